// OutputFile: a file is replaced only once complete, through a link its
// target; devices, FIFOs and the standard output are written straight into.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/output_file.h"
#include "support/file_size_limit.h"
#include "support/temp_folder.h"

namespace vorna {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as "", just like an empty one. The loop runs until the end of
// the input, so on a pipe it waits until the write ends are closed.
std::string readAll(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::string out;
    if (fd < 0) return out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return out;
}

// A failed ASSERT leaves only this helper, not the test that called it; the test goes on with the
// failure recorded.
void writeText(const std::string& path, const std::string& text) {
    std::string error;
    ASSERT_TRUE(writeOutput(path, text, error)) << error;
}

// Sorted because a directory iterator has no fixed order. The tests compare the whole list, so a
// temporary file left behind shows as an extra name.
std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

class OutputFileTest : public ::testing::Test {
protected:
    test::TempFolder folder;
};

TEST_F(OutputFileTest, ReplacesAFileOnlyAtCommit) {
    const std::string path = folder.file("out.bin");
    writeText(path, std::string(1000, 'o'));
    ::chmod(path.c_str(), 0640);
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    OutputFile file;
    ASSERT_EQ(file.open(path), "");
    EXPECT_TRUE(file.replacing());
    ASSERT_TRUE(file.write("new"));
    // Until the commit the old content stays and the new one lies beside it.
    EXPECT_EQ(readAll(path), std::string(1000, 'o'));
    // The target and the temporary file.
    EXPECT_EQ(names(folder.path()).size(), 2u);
    std::string error;
    ASSERT_TRUE(file.commit(error)) << error;
    EXPECT_EQ(readAll(path), "new");
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"out.bin"});
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // The mask takes in the set-id and sticky bits too. The new file must have taken over the 0640
    // set above.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    // Another inode means the file was swapped, not rewritten in place. The number cannot be a
    // reused one, as both files existed before the commit.
    EXPECT_NE(after.st_ino, before.st_ino);
}

TEST_F(OutputFileTest, WithoutCommitNothingChanges) {
    const std::string path = folder.file("keep.bin");
    writeText(path, "old");
    {
        // The end of the block destroys the uncommitted file, which must take its temporary file
        // with it.
        OutputFile file;
        ASSERT_EQ(file.open(path), "");
        file.write("partial");
    }
    EXPECT_EQ(readAll(path), "old");
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"keep.bin"});
    {
        OutputFile file;
        // Opening alone must not create the target either.
        ASSERT_EQ(file.open(folder.file("new.bin")), "");
    }
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"keep.bin"});
}

TEST_F(OutputFileTest, AFailedWriteKeepsTheOldFileAndTellsWhy) {
    const std::string path = folder.file("out.bin");
    writeText(path, "old content");
    std::string error;
    {
        test::FileSizeLimit limit(16);
        ASSERT_TRUE(limit.ok());
        // 4096 bytes cannot fit under the limit of 16. The reason must still be that of the failed
        // write, EFBIG, after the temporary file has been cleaned up.
        EXPECT_FALSE(writeOutput(path, std::string(4096, 'x'), error));
    }
    EXPECT_EQ(error, std::strerror(EFBIG));
    EXPECT_EQ(readAll(path), "old content");
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"out.bin"});
}

TEST_F(OutputFileTest, ASymbolicLinkKeepsPointingAtItsReplacedTarget) {
    fs::create_directory(folder.path() / "real");
    writeText(folder.file("real/target.bin"), "old");
    // The link's text is relative to the link's own folder, so following it must start there and
    // not in the working directory.
    fs::create_symlink("real/target.bin", folder.path() / "link.bin");
    // A link to a link, and a dangling link whose target is created.
    fs::create_symlink("link.bin", folder.path() / "second.bin");
    fs::create_symlink("real/fresh.bin", folder.path() / "dangling.bin");

    writeText(folder.file("link.bin"), "one");
    EXPECT_EQ(readAll(folder.file("real/target.bin")), "one");
    writeText(folder.file("second.bin"), "two");
    EXPECT_EQ(readAll(folder.file("real/target.bin")), "two");
    writeText(folder.file("dangling.bin"), "three");
    EXPECT_EQ(readAll(folder.file("real/fresh.bin")), "three");

    // read_symlink gives the stored text and throws if the path is no link, so a link replaced by
    // a regular file would fail here.
    EXPECT_EQ(fs::read_symlink(folder.path() / "link.bin"), "real/target.bin");
    EXPECT_EQ(fs::read_symlink(folder.path() / "second.bin"), "link.bin");
    EXPECT_EQ(fs::read_symlink(folder.path() / "dangling.bin"), "real/fresh.bin");
    EXPECT_EQ(names(folder.path() / "real"), (std::vector<std::string>{"fresh.bin", "target.bin"}));
}

TEST_F(OutputFileTest, PathsThatCannotBeWrittenGiveTheReason) {
    fs::create_directory(folder.path() / "dir");
    // A link to itself, which cannot be resolved.
    fs::create_symlink("loop", folder.path() / "loop");
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {folder.file("dir"), std::strerror(EISDIR)},
        {folder.file("missing/out.bin"), std::strerror(ENOENT)},
        {folder.file("loop"), std::strerror(ELOOP)},
        {"", std::strerror(ENOENT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        OutputFile file;
        EXPECT_EQ(file.open(c.path), c.reason);
        // After a failed open, write and commit fail too, and commit still gives the reason of the
        // open. A caller may therefore check just the commit.
        EXPECT_FALSE(file.write("x"));
        std::string error;
        EXPECT_FALSE(file.commit(error));
        EXPECT_EQ(error, c.reason);
    }
    EXPECT_EQ(names(folder.path()), (std::vector<std::string>{"dir", "loop"}));
    EXPECT_TRUE(fs::is_empty(folder.path() / "dir"));
}

TEST_F(OutputFileTest, AFifoIsWrittenStraightInto) {
    const std::string path = folder.file("pipe");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const std::string data(200000, 'f');  // more than a pipe holds at once
    std::string received;
    // The reader must run beside the write: the data does not fit into the pipe, so writeOutput
    // cannot finish until someone takes it out. readAll ends once the writing side is closed.
    std::thread reader([&] { received = readAll(path); });
    std::string error;
    const bool ok = writeOutput(path, data, error);
    // Joined before received is read, since the thread fills it without a lock.
    reader.join();
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(received, data);
    EXPECT_TRUE(fs::is_fifo(path));
    EXPECT_EQ(names(folder.path()), std::vector<std::string>{"pipe"});
}

TEST_F(OutputFileTest, ACharacterDeviceIsWrittenStraightInto) {
    OutputFile file;
    ASSERT_EQ(file.open("/dev/null"), "");
    EXPECT_FALSE(file.replacing());
    EXPECT_TRUE(file.write("discarded"));
    std::string error;
    EXPECT_TRUE(file.commit(error)) << error;
    // Replacing the path by a renamed temporary file would have left a regular file here.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(OutputFileTest, WhichOutputsAreWrittenStraightInto) {
    ASSERT_EQ(::mkfifo(folder.file("pipe").c_str(), 0600), 0);
    writeText(folder.file("file"), "x");
    fs::create_symlink("/dev/null", folder.path() / "null-link");
    // A link counts as what it points at, so null-link goes with the device. A missing path counts
    // as a file to be created and is not written straight into.
    const struct {
        std::string path;
        bool straight;
    } cases[] = {
        {"-", true},
        {"/dev/null", true},
        {folder.file("null-link"), true},
        {folder.file("pipe"), true},
        {folder.file("file"), false},
        {folder.file("missing"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(writesStraightInto(c.path), c.straight);
    }
}

// Points the standard output at fd while it lives.
class StandardOutputTo {
public:
    // The member is initialised before the body runs, so the old standard output is duplicated
    // before dup2 closes it.
    explicit StandardOutputTo(int fd) : saved_(::dup(STDOUT_FILENO)) { ::dup2(fd, STDOUT_FILENO); }
    // Putting the old output back also drops the copy of fd held as standard output. Without that
    // a pipe would keep a writer, and its reader would not see the end.
    ~StandardOutputTo() {
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }

private:
    // Owned duplicate of the former standard output, closed by the destructor.
    int saved_;
};

TEST_F(OutputFileTest, TheStandardOutputIsWrittenThroughItsDescriptor) {
    for (const std::string path : {"-", "/dev/stdout"}) {
        SCOPED_TRACE(path);
        // Into a pipe.
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        std::string error;
        bool ok;
        {
            // The block ends before the checks, because gtest prints failures to the standard
            // output and they would land in the pipe. The 16 bytes fit into the pipe, so no reader
            // thread is needed.
            StandardOutputTo redirect(pipeEnds[1]);
            ok = writeOutput(path, "through the pipe", error);
        }
        ::close(pipeEnds[1]);
        EXPECT_TRUE(ok) << error;
        EXPECT_EQ(readAll("/dev/fd/" + std::to_string(pipeEnds[0])), "through the pipe");
        ::close(pipeEnds[0]);

        // Into a regular file, which is appended to, not replaced.
        const std::string capture = folder.file("capture.txt");
        const int fd = ::open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // This moves the offset to 5, which the duplicated descriptor shares. Writing through it
        // gives "head:body"; a fresh open at offset 0 would give "body:", or "body" if it
        // truncated.
        ASSERT_EQ(::write(fd, "head:", 5), 5);
        struct stat before, after;
        ASSERT_EQ(::fstat(fd, &before), 0);
        {
            StandardOutputTo redirect(fd);
            ok = writeOutput(path, "body", error);
        }
        ::close(fd);
        EXPECT_TRUE(ok) << error;
        EXPECT_EQ(readAll(capture), "head:body");
        ASSERT_EQ(::stat(capture.c_str(), &after), 0);
        // The same inode shows that the file was written in place, so whoever holds the descriptor
        // still sees the output.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(names(folder.path()), std::vector<std::string>{"capture.txt"});
        fs::remove(capture);
    }
}

}  // namespace
}  // namespace vorna
