// The window starts the machine, runs it, and saves it or not at its close;
// the desktop program refuses a folder that another VORNA holds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "cli/cli_runner.h"
#include "desktop/main_window.h"
#include "desktop/skin.h"
#include "display/display.h"
#include "machine/machine.h"
#include "qt_fixture.h"
#include "session/session.h"

namespace vorna::qt {
namespace {

class WindowLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::writeRom(folder, "        ORG 0C0000H\nstart:  NOP\n        JR start\n"));
        session.setProgramFolder(folder.folder());
    }

    // Opens the window on the folder, runs the machine and ends with command.
    void runAndEndWith(QAction* WindowActions::*command) {
        MainWindow window(session, host, Layout::Landscape);
        window.confirmExitWithoutSaving = [](bool&) { return true; };
        window.startMachine();
        window.show();
        window.actions().run->trigger();
        EXPECT_FALSE(window.actions().run->isEnabled());
        EXPECT_TRUE(session.running());
        EXPECT_EQ(session.emulationEnd(), EmulationEnd::NotEnded);
        (window.actions().*command)->trigger();
        EXPECT_FALSE(window.isVisible());
        // The machine is stopped and released by the close.
        EXPECT_FALSE(session.started());
        LcdFrame frame;
        EXPECT_FALSE(session.copyFrame(frame));
    }

    QtHost host;
    test::TempFolder folder;
    Session session{host};
};

TEST_F(WindowLifecycleTest, ExitSavesTheMemoryImages) {
    runAndEndWith(&WindowActions::exit);
    EXPECT_EQ(std::filesystem::file_size(folder.file("s1.ram")), 256u * 1024);
    EXPECT_EQ(std::filesystem::file_size(folder.file("s2.ram")), 256u * 1024);
}

TEST_F(WindowLifecycleTest, ExitWithoutSaveLeavesTheFolderAlone) {
    runAndEndWith(&WindowActions::exitNoSave);
    EXPECT_FALSE(std::filesystem::exists(folder.file("s1.ram")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("s2.ram")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("vorna.sta")));
}

// A start that fails (the folder is held) and one that goes on without the
// system ROM (on the built-in firmware) both leave a usable window: the
// keyboard picture with its keys, and the log saying what happened. Neither
// writes to the folder.
struct StartCase {
    const char* name;
    bool holdFolder;
    const char* logged;
};

class WindowStartTest : public WindowLifecycleTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(WindowStartTest, GivesAWindowWithTheKeyboardPictureAndTheReasonInTheLog) {
    const StartCase c = GetParam();
    FolderLock other;
    if (c.holdFolder) {
        std::string error;
        ASSERT_TRUE(other.acquire(folder.folder(), error)) << error;
    } else {
        std::filesystem::remove(folder.file("s3.rom"));
    }
    {
        MainWindow window(session, host, Layout::Portrait);
        window.startMachine();
        EXPECT_EQ(session.started(), !c.holdFolder);
        const QImage picture = window.screen()->skin().convertToFormat(QImage::Format_RGB32);
        // The portrait picture, widened to the LCD's last dot column.
        EXPECT_EQ(picture.size(), QSize(486, 492));
        // "Q" is drawn: a grey outline round its face.
        const QRect q = keyPlace(window.screen()->keypad().layout(), 6, 1, 1);
        ASSERT_FALSE(q.isEmpty());
        EXPECT_EQ(picture.pixel(q.topLeft()), qRgb(0x80, 0x80, 0x80));
        EXPECT_EQ(picture.pixel(q.topLeft() + QPoint(1, 1)), qRgb(0xE0, 0xE0, 0xE0));
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();  // the queued log lines
        QListWidget* list = window.logWindow()->list();
        bool found = false;
        for (int i = 0; i < list->count(); ++i) found = found || list->item(i)->text().contains(c.logged);
        EXPECT_TRUE(found) << c.logged;
        window.close();
    }
    EXPECT_FALSE(std::filesystem::exists(folder.file("s1.ram")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("vorna.sta")));
}

INSTANTIATE_TEST_SUITE_P(Starts, WindowStartTest,
                         ::testing::Values(StartCase{"FolderHeld", true, "in use by another VORNA"},
                                           StartCase{"NoSystemRom", false, "running the built-in firmware"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The desktop program on the folder a vorna-cli run holds exits with 1 and
// says why; on another folder it runs, shows its window and saves.
TEST(DesktopFolderLock, RefusesAHeldFolderAndRunsOnAnother) {
    ASSERT_TRUE(std::filesystem::exists(std::string(VORNA_BIN_DIR) + "/vorna"))
        << "build the vorna target before desktop_tests";
    test::TempFolder held, free;
    ASSERT_TRUE(test::writeRom(held, "        ORG 0C0000H\nstart:  HALT\n        JR start\n"));
    ASSERT_TRUE(test::writeRom(free, "        ORG 0C0000H\nstart:  HALT\n        JR start\n"));
    test::CliProcess holder(held, "--seconds 600");
    ASSERT_TRUE(holder.started());
    ASSERT_TRUE(holder.waitForError("SIO initializing...done.")) << holder.err();

    const test::CliResult refused =
        test::runProgram("vorna", held, "--grab '" + held.file("shot.png") + "' --grab-after 100");
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(refused.err.find("in use by another VORNA"), std::string::npos) << refused.err;
    EXPECT_FALSE(held.exists("shot.png"));
    EXPECT_FALSE(held.exists("s1.ram"));

    const test::CliResult runs =
        test::runProgram("vorna", free, "--grab '" + free.file("shot.png") + "' --grab-after 100");
    EXPECT_EQ(runs.status, 0) << runs.err;
    EXPECT_EQ(runs.err.find("in use"), std::string::npos) << runs.err;
    EXPECT_TRUE(free.exists("shot.png"));
    EXPECT_EQ(std::filesystem::file_size(free.file("s1.ram")), 256u * 1024);

    EXPECT_EQ(holder.stop(), 0) << holder.err();
}

// INT, TERM and HUP close the desktop program's window as Exit does: the
// machine is saved and the exit status is 0.
TEST(DesktopSignals, EachQuitSignalSavesTheMachine) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        test::TempFolder folder;
        ASSERT_TRUE(test::writeRom(folder, "        ORG 0C0000H\nstart:  HALT\n        JR start\n"));
        test::CliProcess window(folder, "", "vorna");
        ASSERT_TRUE(window.started());
        // The program has the folder open once it has its signal handlers
        // (they come first) and goes on to start the machine.
        const auto holdsFolder = [&] {
            std::error_code failed;
            const std::filesystem::path fds = "/proc/" + std::to_string(window.processId()) + "/fd";
            for (const auto& fd : std::filesystem::directory_iterator(fds, failed))
                if (std::filesystem::read_symlink(fd.path(), failed) == folder.path()) return true;
            return false;
        };
        bool held = false;
        for (int k = 0; k < 3000 && !held && window.running(); ++k) {
            held = holdsFolder();
            if (!held) usleep(10000);
        }
        ASSERT_TRUE(held) << window.err();
        usleep(300000);
        EXPECT_EQ(window.stop(signal), 0) << window.err();
        EXPECT_EQ(std::filesystem::file_size(folder.file("s1.ram")), 256u * 1024) << window.err();
        EXPECT_EQ(std::filesystem::file_size(folder.file("s2.ram")), 256u * 1024) << window.err();
    }
}

// A --folder that is no folder, and a --grab into a missing folder, end the
// desktop program with 1 and a message.
TEST(DesktopFailures, BadFolderAndFailedGrabExitWithOne) {
    test::TempFolder folder;
    ASSERT_TRUE(test::writeRom(folder, "        ORG 0C0000H\nstart:  HALT\n        JR start\n"));
    folder.write("plain", {1, 2});
    const test::CliResult notFolder = test::runProgram("vorna", folder, "--folder '" + folder.file("plain") + "'");
    EXPECT_EQ(notFolder.status, 1);
    EXPECT_NE(notFolder.err.find("is not a folder"), std::string::npos) << notFolder.err;
    EXPECT_EQ(folder.read("plain"), (std::vector<unsigned char>{1, 2}));

    const test::CliResult grab =
        test::runProgram("vorna", folder, "--grab '" + folder.file("none/shot.png") + "' --grab-after 100");
    EXPECT_EQ(grab.status, 1) << grab.err;
    EXPECT_NE(grab.err.find("cannot write '" + folder.file("none/shot.png") + "'"), std::string::npos) << grab.err;
    EXPECT_EQ(std::filesystem::file_size(folder.file("s1.ram")), 256u * 1024);  // saved all the same
}

}  // namespace
}  // namespace vorna::qt
