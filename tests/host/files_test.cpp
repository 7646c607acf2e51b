// The POSIX file helpers the machine's images and saves rest on.
#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/file_size_limit.h"
#include "support/temp_folder.h"

namespace vorna {
namespace {

using test::TempFolder;
using Bytes = std::vector<unsigned char>;

std::vector<std::string> folderEntries(const TempFolder& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ReplacingFile, ReplacesOnlyAtCommitAndLeavesNoTemporaryFile) {
    TempFolder folder;
    folder.write("image", {1, 2, 3});
    {
        ReplacingFile file(folder.file("image"));
        ASSERT_TRUE(file.isOpen());
        ASSERT_TRUE(file.write("\x07\x08", 2));
        // Until the commit the old content stands.
        EXPECT_EQ(folder.read("image"), (Bytes{1, 2, 3}));
        ASSERT_TRUE(file.commit());
    }
    EXPECT_EQ(folder.read("image"), (Bytes{7, 8}));
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"image"});
}

TEST(ReplacingFile, WithoutCommitTheTargetStaysAndTheTemporaryFileGoes) {
    TempFolder folder;
    folder.write("image", {1, 2, 3});
    {
        ReplacingFile file(folder.file("image"));
        ASSERT_TRUE(file.write("\x09", 1));
    }
    EXPECT_EQ(folder.read("image"), (Bytes{1, 2, 3}));
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"image"});
}

TEST(ReplacingFile, AFailedWriteKeepsTheOldFile) {
    TempFolder folder;
    const Bytes old(100, 0x55);
    folder.write("image", old);
    {
        const test::FileSizeLimit limit(16);
        ReplacingFile file(folder.file("image"));
        ASSERT_TRUE(file.isOpen());
        const std::vector<char> big(4096, 'x');
        EXPECT_FALSE(file.write(big.data(), big.size()));
        EXPECT_FALSE(file.commit());
    }
    EXPECT_EQ(folder.read("image"), old);
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"image"});
}

TEST(ReplacingFile, FollowsASymbolicLinkAndKeepsItAndThePermissions) {
    TempFolder folder;
    folder.write("target", {1});
    ASSERT_EQ(::chmod(folder.file("target").c_str(), 0640), 0);
    std::filesystem::create_symlink("target", folder.file("link"));
    {
        ReplacingFile file(folder.file("link"));
        ASSERT_TRUE(file.write("\x02\x03", 2));
        ASSERT_TRUE(file.commit());
    }
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("link")));
    EXPECT_EQ(folder.read("target"), (Bytes{2, 3}));
    struct stat info {};
    ASSERT_EQ(::stat(folder.file("target").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(ReplacingFile, NeverTouchesAFileNamedLikeItsTemporaryFile) {
    TempFolder folder;
    // The first two names it would try are taken already.
    const std::string lookalike = std::filesystem::path(temporaryName(folder.file("image"), 0)).filename().string();
    const std::string second = std::filesystem::path(temporaryName(folder.file("image"), 1)).filename().string();
    folder.write(lookalike, {4, 4});
    folder.write(second, {5});
    {
        ReplacingFile file(folder.file("image"));
        ASSERT_TRUE(file.write("\x01", 1));
        ASSERT_TRUE(file.commit());
    }
    EXPECT_EQ(folder.read(lookalike), (Bytes{4, 4}));
    EXPECT_EQ(folder.read(second), (Bytes{5}));
    EXPECT_EQ(folder.read("image"), (Bytes{1}));
}

TEST(ReadUpTo, CollectsShortReadsUntilTheCountOrTheEnd) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    std::thread writer([&] {
        // Three separate writes: the reader sees them as short reads.
        for (const char* part : {"ab", "cde", "f"}) {
            ASSERT_TRUE(writeAll(pipeEnds[1], part, std::char_traits<char>::length(part)));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::close(pipeEnds[1]);
    });
    char buffer[16] = {};
    EXPECT_EQ(readUpTo(pipeEnds[0], buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    // Fewer bytes than asked for: the read ends at the end of the input.
    EXPECT_EQ(readUpTo(pipeEnds[0], buffer, sizeof buffer), 2u);
    EXPECT_EQ(std::string(buffer, 2), "ef");
    writer.join();
    ::close(pipeEnds[0]);
}

TEST(ReadUpTo, AReadErrorEndsTheLoop) {
    TempFolder folder;
    // Reading a folder fails with EISDIR, which is no reason to try again.
    FileHandle directory(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(directory.isOpen());
    char buffer[8];
    EXPECT_EQ(readUpTo(directory, buffer, sizeof buffer), 0u);
    EXPECT_EQ(readUpTo(FileHandle(), buffer, sizeof buffer), 0u);
}

TEST(WriteAll, ReportsAFullDevice) {
    FileHandle full(::open("/dev/full", O_WRONLY));
    if (!full.isOpen()) GTEST_SKIP() << "no /dev/full here";
    EXPECT_FALSE(writeAll(full.fd(), "x", 1));
}

TEST(FileHelpers, OpenSizeAndRemove) {
    TempFolder folder;
    folder.write("data", Bytes(300, 1));
    const FileHandle data = openForReading(folder.file("data"));
    ASSERT_TRUE(data.isOpen());
    EXPECT_EQ(fileSize(data), 300);
    EXPECT_EQ(fileSize(FileHandle()), -1);

    errno = 0;
    EXPECT_FALSE(openForReading(folder.file("missing")).isOpen());
    EXPECT_EQ(errno, ENOENT);

    EXPECT_TRUE(removeFile(folder.file("data")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("data")));
    EXPECT_TRUE(removeFile(folder.file("data")));  // already gone: not an error
}

TEST(FileHandle, MovesOwnershipAndClosesOnce) {
    TempFolder folder;
    folder.write("data", {1});
    FileHandle first = openForReading(folder.file("data"));
    const int fd = first.fd();
    FileHandle second(std::move(first));
    EXPECT_FALSE(first.isOpen());
    EXPECT_EQ(second.fd(), fd);
    FileHandle third;
    third = std::move(second);
    EXPECT_EQ(third.fd(), fd);
    EXPECT_TRUE(third.close());
    EXPECT_FALSE(third.isOpen());
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // really closed
}

}  // namespace
}  // namespace vorna

namespace vorna {
namespace {

// A process id that no process has: a child that has ended and been reaped.
long endedProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// Which names are temporaries of a save, and which are removed: only regular
// files of this user, named by createTemporaryFile for one of the bases,
// whose process no longer runs.
TEST(StaleTemporaries, OnlyThoseOfEndedSavesAreRemoved) {
    TempFolder folder;
    const std::string dead = std::to_string(endedProcess());
    const std::string alive = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool isLink;
        bool removed;
    } const cases[] = {
        {"s1.ram." + dead + "-1a2b-0.tmp", false, true},
        {"vorna.sta." + dead + "-0-12.tmp", false, true},
        {".state-3.vst." + dead + "-ff-1.tmp", false, true},
        {"s1.ram." + alive + "-1a2b-0.tmp", false, false},  // this process may be writing it
        {"s1.ram.tmp", false, false},                       // the user's
        {"s1.ram." + dead + ".tmp", false, false},
        {"s1.ram." + dead + "-xyz-0.tmp", false, false},
        {"s1.ram." + dead + "-1a-0.tmp.keep", false, false},
        {"notes." + dead + "-1a-0.tmp", false, false},   // not a file of the folder
        {"s3.rom." + dead + "-1a-0.tmp", false, false},  // the ROM is never saved
        {"s2.ram." + dead + "-1a-0.tmp", true, false},   // a link is never removed
    };
    for (const Case& c : cases) {
        if (c.isLink) std::filesystem::create_symlink(folder.file("target"), folder.file(c.name));
        else folder.write(c.name, {1, 2, 3});
    }
    folder.write("target", {7});
    const std::vector<std::string> bases = {"s1.ram", "s2.ram", "ems.ram", "vorna.sta", "state-3.vst"};
    std::vector<std::string> removed = removeStaleTemporaries(folder.folder(), bases);
    std::sort(removed.begin(), removed.end());
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(folder.file(c.name))), !c.removed);
        if (c.removed) expected.push_back(c.name);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
    EXPECT_EQ(folder.read("target"), (Bytes{7}));
}

// The names ReplacingFile gives its temporary files are recognised as such.
TEST(StaleTemporaries, TheNamesOfCreateTemporaryFileAreRecognised) {
    long process = 0;
    for (unsigned attempt : {0u, 7u, 99u}) {
        const std::string name = std::filesystem::path(temporaryName("/x/s1.ram", attempt)).filename().string();
        EXPECT_TRUE(isTemporaryName(name, {"s1.ram"}, process)) << name;
        EXPECT_EQ(process, ::getpid());
    }
}

}  // namespace
}  // namespace vorna

namespace vorna {
namespace {

// One holder at a time; the file goes with the last holder, so that none
// pile up in the runtime folder, and the next taker makes a new one.
TEST(LockFile, OneHolderAtATimeAndNoFileLeftBehind) {
    TempFolder folder;
    const std::string path = folder.file("folder.lock");
    std::string error;
    LockFile first, second;
    EXPECT_EQ(first.take(path, error), LockFile::Result::Taken) << error;
    EXPECT_EQ(second.take(path, error), LockFile::Result::Busy);
    EXPECT_FALSE(second.held());
    first.release();
    EXPECT_FALSE(folder.exists("folder.lock"));
    EXPECT_EQ(second.take(path, error), LockFile::Result::Taken) << error;
    EXPECT_EQ(first.take(path, error), LockFile::Result::Busy);
    EXPECT_EQ(first.take(folder.file("none/folder.lock"), error), LockFile::Result::Failed);
    EXPECT_NE(error.find("none/folder.lock"), std::string::npos) << error;
}

}  // namespace
}  // namespace vorna
