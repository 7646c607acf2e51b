// One window per program folder, the socket and locks of it out of other
// users' reach, and one window however close two starts come.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cli/cli_runner.h"
#include "desktop/single_instance.h"
#include "host/files.h"
#include "qt_fixture.h"
#include "support/temp_folder.h"

namespace vorna::qt {
namespace {

using test::TempFolder;

// Sets an environment variable for the life of the object.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const std::string& value) : name(name) {
        if (const char* old = std::getenv(name)) saved = old, had = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvironmentValue() {
        if (had) ::setenv(name, saved.c_str(), 1);
        else ::unsetenv(name);
    }

private:
    const char* name;
    std::string saved;
    bool had = false;
};

TEST(SingleInstance, TheSocketIsInAFolderOnlyThisUserCanEnter) {
    TempFolder folder;
    std::string error;
    const std::string path = instanceSocketPath(folder.folder(), error);
    ASSERT_FALSE(path.empty()) << error;
    const std::string runtime = std::filesystem::path(path).parent_path().string();
    struct stat info {};
    ASSERT_EQ(::lstat(runtime.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 077, 0u) << "others may enter " << runtime;
    SingleInstance instance;
    ASSERT_EQ(instance.claim(folder.folder(), error), SingleInstance::Claim::First) << error;
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
}

TEST(SingleInstance, FoldersThatDifferOnlyInBytesThatAreNoUtf8HaveTheirOwnSockets) {
    TempFolder place;
    const std::string one = place.file("card\xff"), two = place.file("card\xfe");
    ASSERT_EQ(::mkdir(one.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(two.c_str(), 0700), 0);
    std::string error;
    EXPECT_NE(instanceSocketPath(one, error), instanceSocketPath(two, error));
    SingleInstance first, second;
    EXPECT_EQ(first.claim(one, error), SingleInstance::Claim::First) << error;
    EXPECT_EQ(second.claim(two, error, 0), SingleInstance::Claim::First) << error;
}

// Another user who takes the name of this user's folder in the temporary
// folder first does not stop the window: it claims its folder all the same,
// from a private folder in the home folder.
TEST(SingleInstance, AnotherUsersFolderOfTheSameNameIsPassedOver) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to act as a second user (nobody) with setpriv";
    TempFolder place, home, folder;
    ASSERT_EQ(::chmod(place.path().c_str(), 01777), 0);
    const std::string taken = place.file("vorna-" + std::to_string(::geteuid()));
    const std::string command = "setpriv --reuid=nobody --regid=nogroup --clear-groups mkdir -m 0777 '" + taken + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const EnvironmentValue temp("TMPDIR", place.path().string());
    const EnvironmentValue user("HOME", home.path().string());
    ::unsetenv("XDG_RUNTIME_DIR");
    std::string error;
    const std::string runtime = privateRuntimeFolder(error);
    EXPECT_EQ(runtime, home.file(".vorna-run-" + std::to_string(::geteuid()))) << error;
    SingleInstance instance;
    EXPECT_EQ(instance.claim(folder.folder(), error), SingleInstance::Claim::First) << error;
    EXPECT_TRUE(std::filesystem::is_empty(taken)) << "nothing of this user in the other user's folder";
}

// Two starts at the same instant on one folder: one window, whose picture is
// taken; the other start brings it to the front and ends, both with 0.
TEST(SingleInstance, TwoStartsAtTheSameInstantOpenOneWindow) {
    TempFolder folder;
    const std::string program = std::string("'") + VORNA_BIN_DIR + "/vorna' --folder '" + folder.folder() + "'";
    const std::string both = "(" + program + " --grab '" + folder.file("a.png") + "' --grab-after 1500 2> '" +
                             folder.file("a.err") + "'; echo $? > '" + folder.file("a.rc") + "') & (" + program +
                             " --grab '" + folder.file("b.png") + "' --grab-after 1500 2> '" + folder.file("b.err") +
                             "'; echo $? > '" + folder.file("b.rc") + "') & wait";
    ASSERT_EQ(std::system(("sh -c \"" + both + "\"").c_str()), 0);
    EXPECT_EQ(test::slurp(folder.file("a.rc")), "0\n") << test::slurp(folder.file("a.err"));
    EXPECT_EQ(test::slurp(folder.file("b.rc")), "0\n") << test::slurp(folder.file("b.err"));
    EXPECT_NE(folder.exists("a.png"), folder.exists("b.png")) << "exactly one window";
}

}  // namespace
}  // namespace vorna::qt
