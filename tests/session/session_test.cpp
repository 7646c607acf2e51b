// The session's start and stop: the thread's end, the run gate without a
// thread, the folder and the steps of the start, the screen width, the
// program folder.
#include "session/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "session/emulation_fixture.h"

namespace vorna::test {
namespace {

using SessionTest = SessionFixture;

TEST_F(SessionTest, StopWhileStoppedEndsAfterAtMostOneSlice) {
    timers.cycleBudget = 10;
    resumeEmulation();
    ASSERT_TRUE(waitForSlices(3));
    suspendEmulation();
    const uint32_t slices = session.slicesRun();
    EXPECT_TRUE(session.stop().ok());
    EXPECT_EQ(session.emulationEnd(), EmulationEnd::Quit);
    EXPECT_LE(session.slicesRun(), slices + 1);
    EXPECT_FALSE(session.started());
}

TEST_F(SessionTest, StopOpensAGateHeldByMoreThanOneSuspend) {
    resumeEmulation();
    ASSERT_TRUE(waitForSlices(1));
    suspendEmulation();
    suspendEmulation();
    EXPECT_TRUE(session.stop().ok());
    EXPECT_EQ(session.emulationEnd(), EmulationEnd::Quit);
    EXPECT_FALSE(session.started());
}

TEST_F(SessionTest, StopWhileRunningEndsAfterTheSliceInProgress) {
    resumeEmulation();
    ASSERT_TRUE(waitForSlices(2));
    EXPECT_TRUE(session.stop().ok());
    EXPECT_EQ(session.emulationEnd(), EmulationEnd::Quit);
    EXPECT_FALSE(session.started());
}

TEST_F(SessionTest, RunAndPauseFollowTheRunningState) {
    EXPECT_FALSE(session.running());
    session.run();
    EXPECT_TRUE(session.running());
    ASSERT_TRUE(waitForSlices(2));
    session.pause();
    EXPECT_FALSE(session.running());
    const uint32_t pc = cpu.PC;
    const uint32_t slices = session.slicesRun();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(cpu.PC, pc) << "an instruction ran while paused";
    EXPECT_EQ(session.slicesRun(), slices);
    session.run();
    ASSERT_TRUE(waitForSlices(slices + 2));
}

// currentFrame composes the screen between two instructions, while the
// thread runs as well as while it is stopped; after the stop there is none.
TEST_F(SessionTest, CurrentFrameComposesWhileRunningAndStopped) {
    LcdFrame frame;
    EXPECT_TRUE(session.currentFrame(frame));
    resumeEmulation();
    ASSERT_TRUE(waitForSlices(1));
    EXPECT_TRUE(session.currentFrame(frame));
    const uint32_t slices = session.slicesRun();
    ASSERT_TRUE(waitForSlices(slices + 2)) << "the thread did not run on after the frame";
    session.stop();
    EXPECT_FALSE(session.copyFrame(frame));
}

TEST_F(SessionTest, GateCallsWithoutAThreadReturnAtOnce) {
    session.stop();
    suspendEmulation();
    resumeEmulation();
    session.waitForEmulationEnd();
    EXPECT_TRUE(session.waitForEmulationEnd(0));
    EXPECT_TRUE(session.stop().ok());
    EXPECT_FALSE(session.started());
}

TEST_F(SessionTest, SecondStartWhileRunningIsRefused) {
    std::string error;
    EXPECT_FALSE(session.start(error));
    EXPECT_EQ(error, "the machine is already running");
    EXPECT_TRUE(session.started());
}

TEST_F(SessionTest, StartUsesTheFolderAFrontEndSet) { EXPECT_EQ(machine.programFolder(), folder.folder()); }

size_t lineIndex(const std::vector<std::string>& lines, const std::string& start, size_t from = 0) {
    const auto it = std::find_if(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())), lines.end(),
                                 [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    return static_cast<size_t>(it - lines.begin());
}

// The log shows the start's steps in order: memory and images, LCD
// controller, serial port; the stop saves the images only when asked to.
TEST_F(SessionTest, StartAndStopStepsShowInTheLogInOrder) {
    session.stop();
    const size_t before = capture.logLines().size();
    ASSERT_TRUE(start());
    session.setSaveOnStop(true);
    const auto started = capture.logLines();
    const size_t memoryLine = lineIndex(started, "MEMORY initializing...", before);
    const size_t lcdLine = lineIndex(started, "LCDC initializing...", before);
    const size_t serialLine = lineIndex(started, "SIO initializing...", before);
    ASSERT_LT(memoryLine, started.size());
    ASSERT_LT(lcdLine, started.size());
    ASSERT_LT(serialLine, started.size());
    EXPECT_LT(memoryLine, lcdLine);
    EXPECT_LT(lcdLine, serialLine);
    EXPECT_EQ(lineIndex(started, " SLOT3:Loading...", before), memoryLine + 3);

    resumeEmulation();
    ASSERT_TRUE(waitForSlices(1));
    const SaveResult saved = session.stop();
    EXPECT_TRUE(saved.ok());
    const auto stopped = capture.logLines();
    EXPECT_LT(lineIndex(stopped, " SLOT1:Saving...", started.size()), stopped.size());
    EXPECT_TRUE(folder.exists("s1.ram"));
    EXPECT_TRUE(folder.exists("s2.ram"));

    // Exit(no save): nothing written.
    std::filesystem::remove(folder.file("s1.ram"));
    ASSERT_TRUE(start());
    resumeEmulation();
    EXPECT_TRUE(session.stop().ok());
    EXPECT_FALSE(folder.exists("s1.ram"));
}

// A session saves the status file by default: an OFF machine comes back
// from it, with its registers, in the next session on the folder.
TEST(SessionDefaults, StatusFileAndSaveOnStopAreOn) {
    TempFolder folder;
    folder.write("s3.rom", std::vector<unsigned char>(256 * 1024, 0xFF));
    CaptureHost host;
    {
        Session first(host);
        EXPECT_TRUE(first.machine().statusFileEnabled);
        EXPECT_TRUE(first.saveOnStop());
        first.setProgramFolder(folder.folder());
        ASSERT_TRUE(first.start());
        first.machine().cpu.offFlag = true;
        first.machine().cpu.X = 0x12345;
        EXPECT_TRUE(first.stop().ok());
    }
    EXPECT_TRUE(folder.exists("vorna.sta"));
    Session second(host);
    second.setProgramFolder(folder.folder());
    ASSERT_TRUE(second.start());
    EXPECT_TRUE(second.machine().cpu.offFlag);
    EXPECT_EQ(second.machine().cpu.X, 0x12345u);
    second.setSaveOnStop(false);
    second.stop();
}

// Without s3.rom the built-in firmware runs; the stop saves its RAM images
// and status file in builtin/ of the folder and nothing beside them, so that
// the user's own ROM never meets them; the next start takes them from there.
TEST(SessionDefaults, BuiltInFirmwareRunsWithoutARomAndKeepsItsImagesApart) {
    TempFolder folder;
    CaptureHost host;
    {
        Session session(host);
        ASSERT_FALSE(session.machine().builtInRom.empty());
        session.setProgramFolder(folder.folder());
        ASSERT_TRUE(session.start());
        EXPECT_TRUE(session.machine().runningBuiltInRom);
        EXPECT_TRUE(std::equal(session.machine().builtInRom.begin(), session.machine().builtInRom.end(),
                               session.machine().memory.bytes + 0xC0000));
        session.machine().memory.bytes[0x80010] = 0x5A;  // RAM card 1
        session.machine().cpu.offFlag = true;
        EXPECT_TRUE(session.stop().ok());
    }
    std::vector<std::string> top, inside;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        top.push_back(entry.path().filename().string());
    ASSERT_EQ(top, std::vector<std::string>{"builtin"});
    for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "builtin"))
        inside.push_back(entry.path().filename().string());
    std::sort(inside.begin(), inside.end());
    EXPECT_EQ(inside, (std::vector<std::string>{"s1.ram", "s2.ram", "vorna.sta"}));

    Session again(host);
    again.setProgramFolder(folder.folder());
    ASSERT_TRUE(again.start());
    EXPECT_TRUE(again.machine().runningBuiltInRom);
    EXPECT_EQ(again.machine().memory.bytes[0x80010], 0x5A);
    EXPECT_TRUE(again.machine().cpu.offFlag);  // restored from builtin/vorna.sta
    again.setSaveOnStop(false);
    again.stop();
}

TEST(Paths, ModuleFilePath) {
    CaptureHost host;
    Machine machine(host);
    machine.setProgramFolder("/opt/vorna");
    EXPECT_EQ(machine.programFolder(), "/opt/vorna/");
    EXPECT_EQ(machine.moduleFilePath("s1.ram"), "/opt/vorna/s1.ram");
    EXPECT_EQ(machine.moduleFilePath(""), "/opt/vorna/");
    machine.setProgramFolder("/opt/vorna/");
    EXPECT_EQ(machine.moduleFilePath("vorna.sta"), "/opt/vorna/vorna.sta");
}

TEST(Paths, ExecutableFolderHoldsThisProgram) {
    const std::string folder = Session::executableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(folder.front(), '/');
    EXPECT_TRUE(std::filesystem::exists(folder + "session_tests"));
}

// Without a folder set, the start takes the executable's folder.
TEST(Paths, StartWithoutAFolderTakesTheExecutablesFolder) {
    CaptureHost host;
    Session session(host);
    session.setSaveOnStop(false);
    session.machine().statusFileEnabled = false;
    ASSERT_TRUE(session.start());
    EXPECT_EQ(session.machine().programFolder(), Session::executableFolder());
    session.stop();
}

}  // namespace
}  // namespace vorna::test
