// The window starts the machine, runs it, and saves it or not at its close.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/emulation_host.h"
#include "app/log.h"
#include "cli/cli_runner.h"
#include "display/display.h"
#include "host/qt/main_window.h"
#include "machine/machine.h"
#include "qt_fixture.h"

namespace vorna::qt {
namespace {

class WindowLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetLog();
        setHost(&host);
        ASSERT_TRUE(test::writeRom(folder, "        ORG 0C0000H\nstart:  NOP\n        JR start\n"));
        setProgramFolder(folder.folder());
    }
    void TearDown() override { setHost(nullptr); }

    // Opens the window on the folder, runs the machine and ends with command.
    void runAndEndWith(int command) {
        MainWindow window(host, 640);
        window.startMachine();
        window.show();
        window.runCommand(CmdRun);
        EXPECT_FALSE(window.commandAction(CmdRun)->isEnabled());
        EXPECT_EQ(emulationHost.emulationEnd(), EmulationEnd::NotEnded);
        window.runCommand(command);
        EXPECT_FALSE(window.isVisible());
        // The machine is stopped and released by the close.
        LcdFrame frame;
        EXPECT_FALSE(display.copyFrame(frame));
    }

    QtHost host;
    test::TempFolder folder;
};

TEST_F(WindowLifecycleTest, ExitSavesTheMemoryImages) {
    runAndEndWith(CmdExit);
    EXPECT_EQ(std::filesystem::file_size(folder.file("s1.ram")), 256u * 1024);
    EXPECT_EQ(std::filesystem::file_size(folder.file("s2.ram")), 256u * 1024);
}

TEST_F(WindowLifecycleTest, ExitWithoutSaveLeavesTheFolderAlone) {
    runAndEndWith(CmdExitNoSave);
    EXPECT_FALSE(std::filesystem::exists(folder.file("s1.ram")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("s2.ram")));
    EXPECT_FALSE(std::filesystem::exists(folder.file("vorna.sta")));
}

TEST_F(WindowLifecycleTest, AFailedStartStillGivesAWindowWithTheKeyboardPicture) {
    std::filesystem::remove(folder.file("s3.rom"));
    MainWindow window(host, 480);
    window.startMachine();
    EXPECT_EQ(window.screen()->skin().size(), QSize(480, 492));
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();  // the queued log lines
    EXPECT_GT(window.logWindow()->list()->count(), 0);  // where the start stopped
    window.close();
}

}  // namespace
}  // namespace vorna::qt
