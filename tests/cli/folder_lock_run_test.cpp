// One program folder to one VORNA: while a vorna-cli run holds its folder, a
// second vorna-cli on that folder is refused and leaves the folder alone,
// and one on another folder runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "cli/cli_runner.h"
#include "host/files.h"

namespace vorna::test {
namespace {

// Stores 0x5A at 0x80010 (RAM card 1) and stays on, halted.
const char* const storer = R"(
        ORG 0C0000H
start:  MV A,5AH
        MV [80010H],A
done:   HALT
        JR done
)";

TEST(CliFolderLock, ASecondRunOnAHeldFolderIsRefusedAndOneOnAnotherFolderRuns) {
    TempFolder held, other;
    ASSERT_TRUE(writeRom(held, storer));
    ASSERT_TRUE(writeRom(other, storer));

    // Paced, so that it holds the folder until it is stopped; the serial
    // port's line comes after the lock is taken.
    CliProcess holder(held, "--seconds 600");
    ASSERT_TRUE(holder.started());
    ASSERT_TRUE(holder.waitForError("SIO initializing...done.")) << holder.err();

    const CliResult refused = runCli(held, "--turbo --seconds 0.1 --state");
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(refused.err.find("in use by another VORNA"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(held.folder()), std::string::npos) << refused.err;  // names the folder
    EXPECT_TRUE(refused.out.empty()) << refused.out;
    EXPECT_FALSE(held.exists("s1.ram"));  // nothing saved by the refused run

    const CliResult runs = runCli(other, "--turbo --seconds 0.1 --state");
    EXPECT_EQ(runs.status, 0) << runs.err;
    EXPECT_EQ(runs.err.find("in use"), std::string::npos) << runs.err;
    const auto ram = other.read("s1.ram");
    ASSERT_EQ(ram.size(), 0x40000u);
    EXPECT_EQ(ram[0x10], 0x5A);

    // The holder ends as after Ctrl-C and saves its own machine; then the
    // folder is free again.
    EXPECT_EQ(holder.stop(), 0) << holder.err();
    const auto heldRam = held.read("s1.ram");
    ASSERT_EQ(heldRam.size(), 0x40000u);
    EXPECT_EQ(heldRam[0x10], 0x5A);
    EXPECT_EQ(runCli(held, "--turbo --seconds 0.1").status, 0);
}

// Another user holds a lock on the program folder. One who cannot write the
// folder cannot hold it: the run goes on and saves. One who may write it (a
// folder both share) is another VORNA's run there: the run is refused.
TEST(CliFolderLock, ALockOfAnotherUserHoldsTheFolderOnlyWhenThatUserMayWriteIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as a second user (nobody) with setpriv";
    if (std::system("command -v setpriv > /dev/null && command -v flock > /dev/null") != 0)
        GTEST_SKIP() << "setpriv or flock (util-linux) is not installed";
    struct Case {
        const char* name;
        bool otherMayWrite;
        int status;
    } const cases[] = {{"reader only", false, 0}, {"writer too", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        ASSERT_TRUE(writeRom(folder, storer));
        ASSERT_EQ(::chmod(folder.path().c_str(), c.otherMayWrite ? 0777 : 0755), 0);
        const std::string hold = "exec setpriv --reuid=nobody --regid=nogroup --clear-groups flock -x '" +
                                 folder.path().string() + "' sleep 120";
        const char* const argv[] = {"/bin/sh", "-c", hold.c_str(), nullptr};
        // In a process group of its own, so that the kill below also ends the
        // sleep that flock runs as its child: left running, it would keep the
        // test's output open, and ctest would wait for it the whole 120 s.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        pid_t holder = -1;
        const int spawned =
            posix_spawn(&holder, "/bin/sh", nullptr, &attributes, const_cast<char* const*>(argv), environ);
        posix_spawnattr_destroy(&attributes);
        ASSERT_EQ(spawned, 0);
        // Held once a lock of this process on the folder is refused.
        FileHandle probe(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY));
        bool held = false;
        for (int i = 0; i < 3000 && !held; ++i) {
            held = ::flock(probe.fd(), LOCK_EX | LOCK_NB) != 0;
            if (!held) {
                ::flock(probe.fd(), LOCK_UN);
                usleep(10000);
            }
        }
        ASSERT_TRUE(held);
        const CliResult r = runCli(folder, "--turbo --seconds 0.1");
        kill(-holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err.find("in use by another VORNA") != std::string::npos, c.status == 1) << r.err;
        EXPECT_EQ(folder.exists("s1.ram"), c.status == 0) << r.err;
    }
}

}  // namespace
}  // namespace vorna::test
