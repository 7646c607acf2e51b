// vorna-cli in a folder others can write (a sticky shared folder such as
// /tmp): a link another user plants there, named like an output or like an
// image during a run, never makes the run write that user's chosen file.
// The other user is nobody, through setpriv; the tests need root for that.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "cli/cli_runner.h"

namespace vorna::test {
namespace {

const char* const haltRom = "        ORG 0C0000H\nstart:  HALT\n        JR start\n";

// Runs a shell command as nobody; its exit status.
int asOtherUser(const std::string& command) {
    const std::string line = "setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c '" + command + "'";
    const int raw = std::system(line.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A program folder and, beside it, a root-owned sticky folder that everyone
// may write, and the victim: a file of this user that the other user names.
class SharedFolderRun : public ::testing::Test {
protected:
    TempFolder place;
    std::string shared, victim;
    const std::vector<unsigned char> victimBytes = {'m', 'i', 'n', 'e'};

    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as a second user (nobody) with setpriv";
        if (std::system("command -v setpriv > /dev/null") != 0) GTEST_SKIP() << "setpriv (util-linux) is not installed";
        ASSERT_EQ(::chmod(place.path().c_str(), 0755), 0);  // the other user reaches the shared folder
        shared = place.file("shared");
        std::filesystem::create_directory(shared);
        ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
        victim = place.file("victim");
        place.write("victim", victimBytes);
        ASSERT_TRUE(writeRom(place, haltRom));
        ASSERT_EQ(asOtherUser("true"), 0) << "setpriv cannot run as nobody here";
    }
    void plant(const std::string& name) {
        ASSERT_EQ(asOtherUser("ln -s " + victim + " " + shared + "/" + name), 0);
        struct stat info {};
        ASSERT_EQ(::lstat((shared + "/" + name).c_str(), &info), 0);
        ASSERT_EQ(info.st_uid, 65534u) << "the link is the other user's";
    }
};

struct OutputAttack {
    const char* option;
    const char* name;
};

// Each output through a planted link: refused with the reason, exit 1,
// the victim byte for byte as it was and the link in place.
TEST_F(SharedFolderRun, AnOutputNeverFollowsAnotherUsersLink) {
    const OutputAttack attacks[] = {
        {"--save-state", "out.vst"}, {"--lcd-png", "lcd.png"}, {"--trace", "trace.txt"}, {"--so", "serial.out"}};
    for (const OutputAttack& a : attacks) {
        SCOPED_TRACE(a.option);
        plant(a.name);
        const CliResult r = runCli(
            place, std::string("--turbo --seconds 0.2 --no-save ") + a.option + " '" + shared + "/" + a.name + "'");
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("is a link of another user in a folder others can write"), std::string::npos) << r.err;
        EXPECT_EQ(place.read("victim"), victimBytes);
        EXPECT_TRUE(std::filesystem::is_symlink(shared + "/" + a.name));
    }
}

// A folder link of the other user on the way to an output is not followed
// either: the victim's folder gets no new file.
TEST_F(SharedFolderRun, AFolderLinkOnTheWayIsNotFollowed) {
    std::filesystem::create_directory(place.file("victims"));
    ASSERT_EQ(asOtherUser("ln -s " + place.file("victims") + " " + shared + "/pics"), 0);
    const CliResult r = runCli(place, "--turbo --seconds 0.2 --no-save --lcd-png '" + shared + "/pics/lcd.png'");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("'" + shared + "/pics' is a link of another user"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(place.file("victims")));
}

// The program folder is the shared folder. A card that was missing at the
// start gets a planted link during the run: the stop does not write the
// victim, names the card and exits 1; the other card is saved.
TEST_F(SharedFolderRun, AnImageLinkPlantedDuringTheRunIsNotFollowed) {
    std::filesystem::copy_file(place.file("s3.rom"), shared + "/s3.rom");
    // The later --folder counts; the run's output files stay outside the shared folder.
    CliProcess run(place, "--folder '" + shared + "/' --seconds 600");
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitForError("SIO initializing...done.")) << run.err();
    plant("s2.ram");
    EXPECT_EQ(run.stop(SIGTERM), 1) << run.err();
    const std::string err = run.err();
    EXPECT_NE(err.find("could not save " + shared + "/s2.ram"), std::string::npos) << err;
    EXPECT_EQ(err.find("could not save " + shared + "/s1.ram"), std::string::npos) << err;
    EXPECT_EQ(std::filesystem::file_size(shared + "/s1.ram"), 256u * 1024) << err;
    EXPECT_EQ(place.read("victim"), victimBytes);
    EXPECT_TRUE(std::filesystem::is_symlink(shared + "/s2.ram"));
}

}  // namespace
}  // namespace vorna::test
