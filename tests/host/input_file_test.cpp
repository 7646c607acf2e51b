// readInputFile and readAllFrom: only regular files, a size limit, and a read
// loop that finishes short reads, retries interrupted ones and stops on errors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "host/input_file.h"
#include "support/temp_folder.h"

namespace vorna {
namespace {

namespace fs = std::filesystem;

// Byte k is (k * 7 + k / 251) mod 256: 0 at k = 0, 7 at k = 1, 222 at k = 251. The second term
// breaks the period of 256 that k * 7 alone would have, so byte 256 is 1 and not 0 again, and a
// lost or doubled block shows in a comparison.
std::string pattern(size_t size) {
    std::string out(size, '\0');
    for (size_t k = 0; k < size; ++k) out[k] = static_cast<char>((k * 7 + k / 251) & 0xFF);
    return out;
}

class InputFileTest : public ::testing::Test {
protected:
    test::TempFolder folder;

    std::string make(const std::string& name, const std::string& content) {
        const std::string path = folder.file(name);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // EXPECT and not ASSERT here: a fatal gtest assertion returns without a value, which a
        // function returning a string cannot do.
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        ::close(fd);
        return path;
    }
};

TEST_F(InputFileTest, ReadsARegularFileWholeWithItsIdentity) {
    const std::string content = pattern(300000);
    const std::string path = make("source.s", content);
    fs::create_symlink("source.s", folder.path() / "link.s");
    InputFile file;
    // Read through the link, the identity must be the target's, whichever of the two paths
    // identifyFile is given.
    ASSERT_EQ(readInputFile(folder.file("link.s"), 1 << 20, file), "");
    EXPECT_EQ(file.content, content);
    FileIdentity id;
    ASSERT_TRUE(identifyFile(path, id));
    EXPECT_EQ(file.identity, id);
    ASSERT_TRUE(identifyFile(folder.file("link.s"), id));
    EXPECT_EQ(file.identity, id);
    EXPECT_FALSE(identifyFile(folder.file("missing"), id));

    // An empty file fits a limit of 0. The object still holds the 300000 bytes of the first read,
    // so this also shows that content is replaced, not appended to.
    ASSERT_EQ(readInputFile(make("empty.s", ""), 0, file), "");
    EXPECT_EQ(file.content, "");
}

TEST_F(InputFileTest, RefusesWhatIsNoRegularFileWithoutBlocking) {
    ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0600), 0);
    fs::create_directory(folder.path() / "dir");
    // /dev/zero has no end and /dev/null would read as an empty file, so a size check alone would
    // not give these reasons.
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {folder.file("fifo"), "not a regular file"},  // no writer: an open without O_NONBLOCK would wait
        {folder.file("dir"), "not a regular file"},  {"/dev/zero", "not a regular file"},
        {"/dev/null", "not a regular file"},         {folder.file("missing"), std::strerror(ENOENT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        InputFile file;
        // Old content must not survive a refusal, or a caller reusing the object could take it for
        // the file's.
        file.content = "left over";
        EXPECT_EQ(readInputFile(c.path, 1 << 20, file), c.reason);
        EXPECT_EQ(file.content, "");
    }
}

TEST_F(InputFileTest, TheSizeLimitHolds) {
    const uint64_t mib = 1 << 20;
    // The limit itself is still allowed: 100 bytes pass a limit of 100, 101 do not. The reason
    // names the limit and not the file's size, in MiB for the whole MiB limits here.
    const struct {
        uint64_t size, limit;
        std::string reason;
    } cases[] = {
        {100, 100, ""},
        {101, 100, "larger than 100 bytes"},
        {mib, mib, ""},
        {mib + 1, mib, "larger than 1 MiB"},
        {64 * mib + 1, 64 * mib, "larger than 64 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path = folder.file("sized");
        // O_TRUNC lets the cases share one path: the file is cut to 0 bytes, then ftruncate
        // extends it to the case's size.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(c.size)), 0);  // sparse: no disk used
        ::close(fd);
        InputFile file;
        EXPECT_EQ(readInputFile(path, c.limit, file), c.reason);
        EXPECT_EQ(file.content.size(), c.reason.empty() ? c.size : 0);
    }
}

TEST(ReadAllFrom, FinishesShortReadsAndKeepsTheLimit) {
    const std::string data = pattern(100000);
    // The first limit is exactly the size of the data, the second one byte short of it.
    for (const uint64_t limit : {uint64_t{100000}, uint64_t{99999}}) {
        SCOPED_TRACE(limit);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        // Small pieces with pauses: every read returns less than asked for.
        std::thread writer([&] {
            // 100000 bytes make 100 pieces of 997 and a last one of 300.
            for (size_t k = 0; k < data.size(); k += 997) {
                const size_t n = std::min<size_t>(997, data.size() - k);
                if (::write(ends[1], data.data() + k, n) != static_cast<ssize_t>(n)) break;
                if (k % (997 * 20) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ::close(ends[1]);
        });
        // The text already in the string shows that readAllFrom appends to what it is given.
        std::string content = "kept:";
        const std::string reason = readAllFrom(ends[0], limit, content);
        ::close(ends[0]);  // a writer still at work gets EPIPE
        // The join has to follow the close of the read end: a writer blocked on a full pipe would
        // otherwise wait for a reader that has stopped.
        writer.join();
        if (limit >= data.size()) {
            EXPECT_EQ(reason, "");
            EXPECT_EQ(content, "kept:" + data);
        } else {
            EXPECT_EQ(reason, "larger than 99999 bytes");
            // The 5 is the length of "kept:"; a refused input may leave some data behind, but no
            // more than the limit.
            EXPECT_LE(content.size(), 5 + limit);
        }
    }
}

std::atomic<int> interruptions{0};
// A handler that does something is needed: an ignored signal would not interrupt the read, and the
// default action of SIGUSR1 ends the process.
void countInterruption(int) { ++interruptions; }

TEST(ReadAllFrom, RetriesInterruptedReads) {
    struct sigaction action {};
    action.sa_handler = countInterruption;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read fails with EINTR
    struct sigaction saved {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &saved), 0);
    ::signal(SIGPIPE, SIG_IGN);

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // The starting value keeps the check for an empty reason from passing if readAllFrom never set
    // it.
    std::string content, reason = "not run";
    std::atomic<bool> started{false};
    std::thread reader([&] {
        started = true;
        reason = readAllFrom(ends[0], 1 << 20, content);
    });
    while (!started) std::this_thread::yield();
    for (int k = 0; k < 10; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Sent to the reader's thread, not to the process, where the main thread could take the
        // signal instead and leave the read undisturbed.
        pthread_kill(reader.native_handle(), SIGUSR1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(::write(ends[1], "after the signals", 17), 17);
    ::close(ends[1]);
    // The reader writes both plain strings, so they may be looked at only after the join.
    reader.join();
    ::close(ends[0]);
    ::sigaction(SIGUSR1, &saved, nullptr);
    // Not compared with 10: signals of the same kind that are pending together merge into one.
    EXPECT_GT(interruptions.load(), 0);
    EXPECT_EQ(reason, "");
    EXPECT_EQ(content, "after the signals");
}

TEST(ReadAllFrom, AnyOtherReadErrorEndsTheLoop) {
    test::TempFolder folder;
    int ends[2];
    // The write end stays open until the end of the test. Were it closed, the empty pipe would
    // report the end of the input instead of EAGAIN.
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    const int directory = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
    const int writeOnly = ::open(folder.file("w").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(directory, 0);
    ASSERT_GE(writeOnly, 0);
    const struct {
        const char* what;
        int fd;
        int error;
    } cases[] = {
        {"an empty non-blocking pipe", ends[0], EAGAIN},
        {"a folder", directory, EISDIR},
        {"a write-only file", writeOnly, EBADF},
        {"a closed descriptor", 1000, EBADF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string content;
        EXPECT_EQ(readAllFrom(c.fd, 1 << 20, content), std::strerror(c.error));
        EXPECT_EQ(content, "");
    }
    for (int fd : {ends[0], ends[1], directory, writeOnly}) ::close(fd);
}

}  // namespace
}  // namespace vorna
