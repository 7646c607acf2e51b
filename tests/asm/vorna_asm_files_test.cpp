// vorna-asm and the files it reads and writes: sources that are refused,
// outputs that are replaced only on success, links, devices and the standard
// output. vorna-asm runs as a child process with its own file-size limit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"

namespace vorna {
namespace {

namespace fs = std::filesystem;

// What runAsm returns. The status stays -1 if the child could not be started or was ended by a
// signal, so a crash cannot pass for the exit status 1 or 2 that a test expects.
struct Result {
    int status = -1;  // exit status, -1 if it did not exit
    std::string out, err;
    long maxResidentKb = 0;  // the child's peak memory
};

struct RunOptions {
    rlim_t fileSizeLimit = RLIM_INFINITY;  // RLIMIT_FSIZE of the child; SIGXFSZ is ignored
    // Opened by the test process before the child changes folder, so a relative name would be
    // resolved against the folder of the test. Result::out stays empty when this is set.
    std::string stdoutFile;                // the child's standard output goes there instead of a pipe
    // The child's memory: its address-space limit, or with the address
    // sanitizer (which reserves address space of its own) the largest
    // allocation it grants; 0 for none.
    size_t memoryLimitMb = 0;
};

// There is no quoting: a path with a space in it would become two arguments.
std::vector<std::string> splitWords(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Runs vorna-asm in folder with the arguments (split at spaces).
Result runAsm(const fs::path& folder, const std::string& arguments, const RunOptions& options = {}) {
    std::vector<std::string> words = splitWords(arguments);
    words.insert(words.begin(), VORNA_BIN_DIR "/vorna-asm");
    // These pointers lead into the strings of words, so words must not change from here on. The
    // arrays are built before the fork because the child may not allocate memory.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    // An inherited ASAN_OPTIONS is left out, so that the child gets at most one such entry, the
    // one made below.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) environment.emplace_back(*e);
    if (options.memoryLimitMb)
        environment.push_back("ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=" +
                              std::to_string(options.memoryLimitMb));
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string dir = folder.string();
    Result r;
    int outPipe[2], errPipe[2];
    // O_CLOEXEC closes the original pipe ends at the exec. The copies made by dup2 do not carry
    // the flag, so the program keeps just its standard output and error.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return r;
    int outFile = -1;
    if (!options.stdoutFile.empty()) {
        outFile = ::open(options.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (outFile < 0) return r;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        ::dup2(outFile >= 0 ? outFile : outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        // 126 and 127 mark a failed chdir and a failed exec. They differ from the 0, 1 and 2 that
        // the tests expect, so a broken setup cannot look like a result.
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        // By default SIGXFSZ would kill the program at the limit. An ignored signal stays ignored
        // across exec, so the write fails with EFBIG instead, and the program has to report it.
        if (options.fileSizeLimit != RLIM_INFINITY) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(SIGXFSZ, &ignore, nullptr);
            const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
#ifndef __SANITIZE_ADDRESS__
        if (options.memoryLimitMb) {
            // From MiB to bytes: 32 << 20 is 33554432.
            const rlim_t bytes = static_cast<rlim_t>(options.memoryLimitMb) << 20;
            const rlimit limit{bytes, bytes};
            ::setrlimit(RLIMIT_AS, &limit);
        }
#endif
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // Like the write ends above, the parent's copy is not needed after the fork. The write ends
    // must be closed here, or the reads below would never see the end of the output.
    if (outFile >= 0) ::close(outFile);
    // Both pipes are drained as the child writes; a child that hangs is killed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    // Counts the pipes that have not reached their end; the loop is done when both have.
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        // The wait is at most 100 ms, so the deadline is checked again even if the child writes
        // nothing.
        if (::poll(fds, 2, 100) < 0 && errno != EINTR) break;
        for (int k = 0; k < 2; ++k) {
            // A hangup is handled by reading too, since data may still be in the pipe after the
            // child has gone; the end is taken from read returning 0.
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[k]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[k].fd);
                // poll skips a negative descriptor, and so does the closing loop below, which
                // therefore cannot close this one twice.
                fds[k].fd = -1;
                --open;
            }
        }
    }
    // A pipe still open here means that the deadline passed or poll failed. The kill has to come
    // before wait4, which would otherwise wait for a child that may hang.
    if (open > 0) ::kill(pid, SIGKILL);
    for (const pollfd& p : fds)
        if (p.fd >= 0) ::close(p.fd);
    int status = 0;
    // wait4 reports the usage of this one child, so the peak memory of earlier runs does not mix
    // in. Linux gives ru_maxrss in KB.
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    r.maxResidentKb = usage.ru_maxrss;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The last, partial block makes read fail but leaves its size in gcount: 70000 bytes arrive as
// 65536 and then 4464. A file that cannot be opened gives an empty string. Reading a FIFO works
// too and lasts until its writer closes it.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string out;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) out.append(buffer, static_cast<size_t>(in.gcount()));
    return out;
}

// What a folder holds: every entry with its kind and its content (files) or
// target (links), folders included recursively.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> out;
    // The iterator does not enter linked folders by default. Otherwise the link "here", which
    // points to its own folder, would be followed again and again.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        // The status of the entry itself, not of a link's target, so that a dangling link is
        // recorded as well and a link replaced by a file shows up as a difference.
        const fs::file_status s = entry.symlink_status();
        if (fs::is_symlink(s)) {
            out[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_regular_file(s)) {
            const std::string content = readFile(entry.path());
            // Large files (the 64 MiB source) by size and hash.
            out[name] = content.size() <= 4096 ? "file " + content
                                               : "file of " + std::to_string(content.size()) + " bytes, hash " +
                                                     std::to_string(std::hash<std::string>{}(content));
        } else {
            // A FIFO is recorded by its kind alone, because opening it to read would block without
            // a writer.
            out[name] = fs::is_directory(s) ? "folder" : fs::is_fifo(s) ? "fifo" : "other";
        }
    }
    return out;
}

// The stream is a temporary that ends with the statement, so the text is flushed and the file
// closed before a child process can read it.
void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// start lies at C0010 and the two bytes of MV put loop at C0012. The standard output test relies
// on these addresses and on limit being 00100.
const char goodSource[] =
    "\tORG 0C0010H\n"
    "start:\tMV A,12H\n"
    "loop:\tJR loop\n"
    "limit\tEQU 100H\n"
    "\tDT start\n";

// GoogleTest makes a new fixture, and with it a new folder, for each test. Cases looped over
// within one test share the folder and have to clear it themselves.
class VornaAsmFiles : public ::testing::Test {
protected:
    test::TempFolder folder;

    fs::path at(const std::string& name) const { return folder.path() / name; }

    // The files every case starts from: a good and a bad source, and outputs
    // from an earlier run.
    void prepare() {
        // The unknown mnemonic of bad.s is in its second line, hence "bad.s:2" in the expected
        // messages. The old outputs have texts that vorna-asm would not write, so a replaced file
        // is noticed.
        writeFile(at("good.s"), goodSource);
        writeFile(at("bad.s"), "\tNOP\n\tFOO A\n");
        writeFile(at("out.bin"), "old image");
        writeFile(at("out.lst"), "old listing");
        writeFile(at("out.sym"), "old symbols");
    }

    // What vorna-asm writes for good.s with arguments, made in another folder.
    std::string reference(const std::string& arguments) {
        // A folder of its own keeps the extra files out of the snapshots that tests take of
        // theirs.
        test::TempFolder other;
        writeFile(other.path() / "good.s", goodSource);
        const Result r = runAsm(other.path(), arguments + " -o ref.bin good.s");
        // This has to be EXPECT, since ASSERT returns without a value and does not compile in a
        // function that returns a string.
        EXPECT_EQ(r.status, 0) << r.err;
        return readFile(other.path() / "ref.bin");
    }
};

// One refused or failing run. setup adds to the files of prepare, and the size limit comes last so
// that a row can leave it out.
struct FailureCase {
    const char* what;
    std::function<void(const fs::path& folder)> setup;
    const char* arguments;
    std::string message;  // a line of the standard error
    rlim_t fileSizeLimit = RLIM_INFINITY;
};

TEST_F(VornaAsmFiles, FailuresExitOneAndLeaveEveryFileAsItWas) {
    const auto none = [](const fs::path&) {};
    // Asking strerror for the text keeps the expected message in step with the C library. EFBIG is
    // the error that a write over RLIMIT_FSIZE gives, which here plays the part of a full disk.
    const std::string tooLarge = std::strerror(EFBIG);
    // The two size limits are chosen to fail at different outputs. An image of 0x1000 bytes cannot
    // fit in 100 bytes, so -o fails; with 64 bytes the short image of good.s fits and its listing,
    // with wide columns before the text, does not.
    const FailureCase cases[] = {
        {"an assembly error", none, "-o out.bin -l out.lst -s out.sym bad.s", "bad.s:2: unknown mnemonic 'FOO'"},
        {"an assembly error, default output", [](const fs::path& f) { writeFile(f / "bad.bin", "old"); }, "bad.s",
         "bad.s:2: unknown mnemonic 'FOO'"},
        {"-o the source as ./", none, "-o ./good.s good.s",
         "vorna-asm: -o ./good.s is the source file good.s; it is not overwritten"},
        {"-l the source through a folder", [](const fs::path& f) { fs::create_directory(f / "sub"); },
         "-o out.bin -l sub/../good.s good.s",
         "vorna-asm: -l sub/../good.s is the source file good.s; it is not overwritten"},
        {"-o a symbolic link to the source", [](const fs::path& f) { fs::create_symlink("good.s", f / "alias.bin"); },
         "-o alias.bin good.s", "vorna-asm: -o alias.bin is the source file good.s; it is not overwritten"},
        {"-s a hard link to the source", [](const fs::path& f) { fs::create_hard_link(f / "good.s", f / "hard.sym"); },
         "-o out.bin -s hard.sym good.s", "vorna-asm: -s hard.sym is the source file good.s; it is not overwritten"},
        {"the source through a link, -o the file",
         [](const fs::path& f) { fs::create_symlink("good.s", f / "alias.s"); }, "-o good.s alias.s",
         "vorna-asm: -o good.s is the source file alias.s; it is not overwritten"},
        {"-o and -l one file", none, "-o out.bin -l ./out.bin good.s",
         "vorna-asm: -l ./out.bin names the same file as -o out.bin"},
        // One new file named twice: compared by resolved name.
        {"-o and -l one new file", none, "-o new.bin -l ./new.bin good.s",
         "vorna-asm: -l ./new.bin names the same file as -o new.bin"},
        {"-o and -s one new file through a folder", [](const fs::path& f) { fs::create_directory(f / "sub"); },
         "-o new.bin -s sub/../new.bin good.s", "vorna-asm: -s sub/../new.bin names the same file as -o new.bin"},
        {"-o and -l through a dangling link", [](const fs::path& f) { fs::create_symlink("new.bin", f / "later.lst"); },
         "-o new.bin -l later.lst good.s", "vorna-asm: -l later.lst names the same file as -o new.bin"},
        {"-o and -s through a linked folder", [](const fs::path& f) { fs::create_directory_symlink(".", f / "here"); },
         "-o new.bin -s here/new.bin good.s", "vorna-asm: -s here/new.bin names the same file as -o new.bin"},
        // No output may replace a file the source includes.
        {"-l an included file",
         [](const fs::path& f) {
             writeFile(f / "main.s", "\tINCLUDE \"part.s\"\n"), writeFile(f / "part.s", goodSource);
         },
         "-o out.bin -l part.s main.s", "vorna-asm: -l part.s is the included file part.s; it is not overwritten"},
        {"-o a BINCLUDE file through a link",
         [](const fs::path& f) {
             // The link alias.bin has a name of its own, so comparing names as text would miss
             // that writing to it would overwrite data.bin.
             writeFile(f / "main.s", "\tORG 0C0000H\n\tBINCLUDE \"data.bin\"\n");
             writeFile(f / "data.bin", "DATA");
             fs::create_symlink("data.bin", f / "alias.bin");
         },
         "-o alias.bin main.s", "vorna-asm: -o alias.bin is the included file data.bin; it is not overwritten"},
        {"an include loop",
         [](const fs::path& f) {
             // The loop closes in b.s, whose first line asks for a.s again while a.s is still
             // being read. The message therefore starts with b.s:1 and adds where b.s itself was
             // included.
             writeFile(f / "a.s", "\tNOP\n\tINCLUDE \"b.s\"\n");
             writeFile(f / "b.s", "\tINCLUDE \"a.s\"\n");
         },
         "-o out.bin a.s", "b.s:1: INCLUDE loop: a.s -> b.s -> a.s (included from a.s:2)"},
        {"a FIFO as source", [](const fs::path& f) { ::mkfifo((f / "pipe.s").c_str(), 0600); }, "-o out.bin pipe.s",
         "vorna-asm: cannot read pipe.s: not a regular file"},
        {"a folder as source", [](const fs::path& f) { fs::create_directory(f / "dir.s"); }, "-o out.bin dir.s",
         "vorna-asm: cannot read dir.s: not a regular file"},
        {"an endless device as source", none, "-o out.bin /dev/zero",
         "vorna-asm: cannot read /dev/zero: not a regular file"},
        {"a source over 64 MiB",
         [](const fs::path& f) {
             const int fd = ::open((f / "huge.s").c_str(), O_WRONLY | O_CREAT, 0600);
             // One byte more than allowed, 67108865 in place of 67108864, so the row tests the
             // exact limit without filling the disk.
             EXPECT_EQ(::ftruncate(fd, (off_t{64} << 20) + 1), 0);  // sparse
             ::close(fd);
         },
         "-o out.bin huge.s", "vorna-asm: cannot read huge.s: larger than 64 MiB"},
        {"a missing source", none, "-o out.bin missing.s",
         std::string("vorna-asm: cannot read missing.s: ") + std::strerror(ENOENT)},
        {"-o a folder", [](const fs::path& f) { fs::create_directory(f / "outdir"); }, "-o outdir good.s",
         std::string("vorna-asm: cannot write outdir: ") + std::strerror(EISDIR)},
        {"-o in a missing folder", none, "-o nowhere/out.bin good.s",
         std::string("vorna-asm: cannot write nowhere/out.bin: ") + std::strerror(ENOENT)},
        {"a full disk for -o", none, "--base 0xC0000 --size 0x1000 -o out.bin -l out.lst good.s",
         "vorna-asm: cannot write out.bin: " + tooLarge, 100},
        // The image fits, the listing does not: the image is not replaced either.
        {"a full disk for -l", none, "-o out.bin -l out.lst -s out.sym good.s",
         "vorna-asm: cannot write out.lst: " + tooLarge, 64},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left, including its links; remove_all deletes a link
        // itself and not what it points to.
        for (const auto& entry : fs::directory_iterator(folder.path())) fs::remove_all(entry.path());
        prepare();
        // Runs after prepare, because a hard link needs good.s to exist, and before the snapshot,
        // so that the files it adds count as part of the starting state.
        c.setup(folder.path());
        const auto before = snapshot(folder.path());
        RunOptions options;
        options.fileSizeLimit = c.fileSizeLimit;
        const Result r = runAsm(folder.path(), c.arguments, options);
        EXPECT_EQ(r.status, 1) << r.err;
        // The added line breaks make the message match a complete line, even the first one, while
        // other error lines may stand around it.
        EXPECT_NE(("\n" + r.err).find("\n" + c.message + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        // Comparing the whole folder also catches a new output or a temporary file that was left
        // behind, not just a changed one.
        EXPECT_EQ(snapshot(folder.path()), before);
    }
}

TEST_F(VornaAsmFiles, OutputsNamingOneNewFileByItsAbsoluteName) {
    prepare();
    // The file does not exist yet, so there is no inode to compare: the relative and the absolute
    // name have to be resolved to the same place.
    const std::string absolute = at("rom.bin").string();
    const Result r = runAsm(folder.path(), "-o rom.bin -s " + absolute + " good.s");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vorna-asm: -s " + absolute + " names the same file as -o rom.bin\n");
    EXPECT_FALSE(fs::exists(at("rom.bin")));
}

// A source of nothing but empty lines, as large as a source may be, takes
// memory for its text and little more, with and without a listing.
TEST_F(VornaAsmFiles, ALargeSourceOfEmptyLinesTakesLittleMemory) {
    // The five bytes taken off make room for the tab, NOP and line break, so the file has exactly
    // 67108864 bytes and is still accepted.
    writeFile(at("blank.s"), std::string((size_t{64} << 20) - 5, '\n') + "\tNOP\n");  // 64 MiB
    for (const char* arguments : {"-o out.bin blank.s", "-o out.bin -l out.lst blank.s"}) {
        SCOPED_TRACE(arguments);
        const Result r = runAsm(folder.path(), arguments);
        ASSERT_EQ(r.status, 0) << r.err;
        // Without an ORG the code starts at address 0, and NOP is a single zero byte. The count is
        // given because a plain "\0" literal would make an empty string.
        EXPECT_EQ(readFile(at("out.bin")), std::string(1, '\0'));
        // 1024 * 1024 KB is 1 GiB, 16 times the size of the source. A record of a few dozen bytes
        // for each empty line would break this bound.
        EXPECT_LT(r.maxResidentKb, 1024 * 1024) << "peak memory in KB";
    }
    // One row per line: the empty ones, then the instruction.
    std::string row = "00000  00";
    // Pads to the fixed columns of the listing: the next field starts at column 25 and the source
    // text at 38, counted from 0. With the five bytes of the source line the row is 43 bytes long.
    row.resize(25, ' ');
    row += "1";
    row.resize(38, ' ');
    row += "\tNOP\n";
    const std::string listing = readFile(at("out.lst"));
    // An empty source line takes one byte in the listing, its line break, so the total is 67108859
    // + 43 = 67108902.
    EXPECT_EQ(listing.size(), (size_t{64} << 20) - 5 + row.size());
    // Starting one byte earlier takes in the line break before the row, which shows that the row
    // begins a line of its own.
    EXPECT_EQ(listing.substr(listing.size() - row.size() - 1), "\n" + row);
}

// Running out of memory is a clear error and exit 1, never an abort, and
// leaves the files as they were.
TEST_F(VornaAsmFiles, OutOfMemoryIsAnError) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's runtime cannot load under an address-space limit, and
    // its operator new ends the program instead of throwing: the other builds
    // check this.
    GTEST_SKIP() << "not under ThreadSanitizer";
#endif
    prepare();
    std::string source;
    // 400000 lines of five bytes are 2000000 bytes of text, far below the 32 MiB limit. What uses
    // up the memory is the work on the many lines, not the size of the file.
    for (int i = 0; i < 400000; ++i) source += "\tNOP\n";
    writeFile(at("many.s"), source);
    const auto before = snapshot(folder.path());
    RunOptions options;
    options.memoryLimitMb = 32;
    const Result r = runAsm(folder.path(), "-o out.bin -l out.lst many.s", options);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("out of memory"), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(folder.path()), before);
}

TEST_F(VornaAsmFiles, ASymbolicLinkOutputKeepsTheLinkAndReplacesItsTarget) {
    prepare();
    fs::create_directory(at("real"));
    writeFile(at("real/image.bin"), "old image");
    writeFile(at("real/listing.lst"), "old listing");
    // A relative target counts from the folder that holds the link. Together with the absolute
    // link below, both ways of resolving a target are covered.
    fs::create_symlink("real/image.bin", at("image.bin"));
    fs::create_symlink(at("real/listing.lst"), at("listing.lst"));  // an absolute link
    const Result r = runAsm(folder.path(), "-o image.bin -l listing.lst good.s");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(at("image.bin")));
    // The link has to keep its target as it was written; one made anew with a resolved path would
    // fail here.
    EXPECT_EQ(fs::read_symlink(at("image.bin")), "real/image.bin");
    EXPECT_EQ(fs::read_symlink(at("listing.lst")), at("real/listing.lst"));
    EXPECT_EQ(readFile(at("real/image.bin")), reference(""));
    EXPECT_NE(readFile(at("real/listing.lst")).find("start:\tMV A,12H"), std::string::npos);
    EXPECT_EQ(snapshot(at("real")).size(), 2u);  // no temporary file left
}

TEST_F(VornaAsmFiles, TheStandardOutputIsWrittenStraightInto) {
    prepare();
    const std::string image = reference("");
    for (const char* arguments : {"-o /dev/stdout good.s", "-o - good.s"}) {
        SCOPED_TRACE(arguments);
        // Taken anew for each spelling, so that a file named "-" or any other stray output is
        // blamed on the run that made it.
        const auto before = snapshot(folder.path());
        const Result r = runAsm(folder.path(), arguments);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, image);
        EXPECT_EQ(snapshot(folder.path()), before);
    }
    // A standard output redirected to a file is written through, not replaced.
    test::TempFolder elsewhere;
    const fs::path captured = elsewhere.path() / "captured.bin";
    RunOptions options;
    options.stdoutFile = captured.string();
    // Two outputs may share the standard output, although two options naming one regular file are
    // refused.
    const Result r = runAsm(folder.path(), "-o /dev/stdout -s /dev/stdout good.s", options);
    EXPECT_EQ(r.status, 0) << r.err;
    // The image comes first and the symbols follow it. They stand in order of value, with names in
    // capitals and five hex digits: 00100, C0010, C0012.
    EXPECT_EQ(readFile(captured), image + "LIMIT 00100\nSTART C0010\nLOOP C0012\n");
}

TEST_F(VornaAsmFiles, ACharacterDeviceOrFifoIsWrittenStraightInto) {
    prepare();
    const Result toNull = runAsm(folder.path(), "-o /dev/null good.s");
    EXPECT_EQ(toNull.status, 0) << toNull.err;
    // An output put in place by renaming a finished file would have turned the device into a
    // regular file.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    ASSERT_EQ(::mkfifo(at("pipe.bin").c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO blocks until the other end is opened too, so the reader needs a thread of its
    // own, started before the program runs.
    std::thread reader([&] { received = readFile(at("pipe.bin")); });
    const Result toFifo = runAsm(folder.path(), "-o pipe.bin good.s");
    // received belongs to the thread until it has ended, so it may be read only after the join.
    reader.join();
    EXPECT_EQ(toFifo.status, 0) << toFifo.err;
    EXPECT_EQ(received, reference(""));
    EXPECT_TRUE(fs::is_fifo(at("pipe.bin")));
}

TEST_F(VornaAsmFiles, SymbolTable) {
    writeFile(at("prog.s"),
              "\tORG 0C0010H\n"
              "zeta:\tNOP\n"
              "alpha:\tJR zeta\n"
              "same\tEQU zeta\n"
              "small\tEQU 20H\n"
              "minus\tEQU -2\n");
    const Result r = runAsm(folder.path(), "-o prog.bin -s prog.sym prog.s");
    ASSERT_EQ(r.status, 0) << r.err;
    // Sorted by value, not by definition: SAME and ZETA share C0010, and SAME comes first although
    // zeta is defined earlier. ALPHA follows at C0011, after the one-byte NOP. The negative value
    // of minus has no line.
    EXPECT_EQ(readFile(at("prog.sym")), "SMALL 00020\nSAME C0010\nZETA C0010\nALPHA C0011\n");
}

TEST_F(VornaAsmFiles, OptionValuesWithEqualsOrApart) {
    prepare();
    const std::string apart = reference("--base 0xC0000 --size 0x40 --fill 0");
    // Makes sure that the comparison below has a real image on its left side, since reference
    // gives an empty string when no file was written.
    ASSERT_EQ(apart.size(), 0x40u);
    for (const char* arguments : {"--base=0xC0000 --size=0x40 --fill=0", "--base=0C0000H --size 40H --fill=0x00"}) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(reference(arguments), apart);
    }
    // An empty value, a value for --help, a size without a base, a fill over one byte and two
    // spellings that are not accepted. They exit with 2 and the usage text, while a run that fails
    // later exits with 1.
    for (const char* arguments : {"--base= --size=0x40 good.s", "--help=yes", "--size=0x40 good.s",
                                  "--fill=0x100 good.s", "--output=x.bin good.s", "-o=x.bin good.s"}) {
        SCOPED_TRACE(arguments);
        const Result r = runAsm(folder.path(), arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("Usage: vorna-asm"), std::string::npos);
    }
}

TEST_F(VornaAsmFiles, AByteOrderMarkIsSkipped) {
    // The mark is three bytes before the tab of the first line. If it were read as part of the
    // source, the ORG there would not be recognised as it is in good.s.
    writeFile(at("marked.s"), std::string("\xEF\xBB\xBF") + goodSource);
    const Result r = runAsm(folder.path(), "-o marked.bin -l marked.lst marked.s");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(at("marked.bin")), reference(""));
    EXPECT_EQ(readFile(at("marked.lst")).find("\xEF\xBB\xBF"), std::string::npos);
}

}  // namespace
}  // namespace vorna
