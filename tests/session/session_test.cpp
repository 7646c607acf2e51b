#include "app/emulation_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/emulation_fixture.h"

namespace vorna::test {
namespace {

using EmulationHostTest = EmulationFixture;

TEST_F(EmulationHostTest, StopWhileStoppedEndsAfterAtMostOneSlice) {
    timers.cycleBudget = 10;
    resumeEmulation();
    ASSERT_TRUE(waitForSlices(3));
    suspendEmulation();
    const uint32_t slices = emulationHost.slicesRun();
    EXPECT_TRUE(emulationHost.stopEmulation());
    EXPECT_EQ(emulationHost.emulationEnd(), EmulationEnd::Quit);
    EXPECT_LE(emulationHost.slicesRun(), slices + 1);
    EXPECT_FALSE(emulationHost.emulationThreadHandle.joinable());
}

TEST_F(EmulationHostTest, StopOpensAGateHeldByMoreThanOneSuspend) {
    resumeEmulation();
    ASSERT_TRUE(waitForSlices(1));
    suspendEmulation();
    suspendEmulation();
    EXPECT_TRUE(emulationHost.stopEmulation());
    EXPECT_EQ(emulationHost.emulationEnd(), EmulationEnd::Quit);
}

TEST_F(EmulationHostTest, StopWhileRunningEndsAfterTheSliceInProgress) {
    resumeEmulation();
    ASSERT_TRUE(waitForSlices(2));
    EXPECT_TRUE(emulationHost.stopEmulation());
    EXPECT_EQ(emulationHost.emulationEnd(), EmulationEnd::Quit);
}

TEST_F(EmulationHostTest, GateCallsWithoutAThreadReturnAtOnce) {
    emulationHost.stopEmulation();
    EXPECT_TRUE(suspendEmulation());
    EXPECT_TRUE(resumeEmulation());
    emulationHost.waitForEmulationEnd();
    EXPECT_TRUE(emulationHost.stopEmulation());
}

TEST_F(EmulationHostTest, SecondStartWhileRunningIsRefused) {
    EXPECT_FALSE(emulationHost.startEmulation());
}

TEST_F(EmulationHostTest, StartUsesTheFolderAFrontEndSet) {
    EXPECT_EQ(programFolder(), folder.folder());
}

size_t lineIndex(const std::vector<std::string>& lines, const std::string& start) {
    const auto it = std::find_if(lines.begin(), lines.end(),
                                 [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    return static_cast<size_t>(it - lines.begin());
}

// The log shows the start's steps in order: memory and images, LCD
// controller, serial port; the stop saves the images only when asked to.
TEST_F(EmulationHostTest, StartAndStopStepsShowInTheLogInOrder) {
    emulationHost.stopEmulation();
    CaptureHost log;
    machine.saveStatusOnExit = true;
    ASSERT_TRUE(start());
    machine.saveStatusOnExit = true;
    const auto started = log.logLines();
    const size_t memoryLine = lineIndex(started, "MEMORY initializing...");
    const size_t lcdLine = lineIndex(started, "LCDC initializing...");
    const size_t serialLine = lineIndex(started, "SIO initializing...");
    ASSERT_LT(memoryLine, started.size());
    ASSERT_LT(lcdLine, started.size());
    ASSERT_LT(serialLine, started.size());
    EXPECT_LT(memoryLine, lcdLine);
    EXPECT_LT(lcdLine, serialLine);
    EXPECT_EQ(lineIndex(started, " SLOT3:Loading..."), memoryLine + 3);

    resumeEmulation();
    ASSERT_TRUE(waitForSlices(1));
    emulationHost.stopEmulation();
    const auto stopped = log.logLines();
    EXPECT_LT(lineIndex(stopped, " SLOT1:Saving..."), stopped.size());
    EXPECT_TRUE(folder.exists("s1.ram"));

    // Exit(no save): nothing written.
    std::filesystem::remove(folder.file("s1.ram"));
    ASSERT_TRUE(start());
    resumeEmulation();
    emulationHost.stopEmulation();
    EXPECT_FALSE(folder.exists("s1.ram"));
}

}  // namespace
}  // namespace vorna::test
