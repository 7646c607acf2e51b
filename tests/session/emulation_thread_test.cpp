#include "app/emulation_thread.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/emulation_fixture.h"

namespace vorna::test {
namespace {

using EmulationThread = EmulationFixture;

uint32_t pcOffset() { return cpu.PC & 0xFFFF; }

TEST_F(EmulationThread, NothingRunsBeforeTheFirstResume) {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(emulationHost.slicesRun(), 0u);
    EXPECT_EQ(cpu.PC, programPage);
    EXPECT_EQ(timers.sliceCount, 0u);
    // A thread that was never resumed still ends at the stop.
    emulationHost.stopEmulation();
    EXPECT_EQ(emulationHost.emulationEnd(), EmulationEnd::Quit);
    EXPECT_EQ(emulationHost.slicesRun(), 0u);
}

// One-cycle instructions: every slice runs exactly cycleBudget of them, so
// after N slices PC has moved by N x budget, wherever the thread was
// suspended and whatever was changed meanwhile.
TEST_F(EmulationThread, SuspendParksBetweenInstructionsAndResumeGoesOnWhereItStopped) {
    fillPage(0x90000, {oneCycleOpcode});
    timers.cycleBudget = 100;
    emulationHost.options.sliceLimit = 50;
    resumeEmulation();
    for (uint16_t round = 1; round <= 3; ++round) {
        ASSERT_TRUE(waitForSlices(round * 12u));
        suspendEmulation();
        const uint32_t pc = cpu.PC;
        const uint32_t slices = emulationHost.slicesRun();
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        EXPECT_EQ(cpu.PC, pc) << "an instruction ran while suspended";
        EXPECT_EQ(emulationHost.slicesRun(), slices);
        cpu.BA = round;
        if (round == 2) cpu.PC = 0x90000 | (cpu.PC & 0xFFFF);
        resumeEmulation();
    }
    ASSERT_TRUE(emulationHost.waitForEmulationEnd(30000));
    EXPECT_EQ(emulationHost.emulationEnd(), EmulationEnd::SliceLimit);
    EXPECT_EQ(emulationHost.slicesRun(), 50u);
    EXPECT_EQ(cpu.PC, 0x90000u + 50 * 100);
    EXPECT_EQ(cpu.BA, 3);
}

TEST_F(EmulationThread, SuspendsAreCounted) {
    fillPage(0x90000, {oneCycleOpcode});
    timers.cycleBudget = 10;
    resumeEmulation();
    ASSERT_TRUE(waitForSlices(2));
    suspendEmulation();
    suspendEmulation();
    resumeEmulation();
    const uint32_t pc = cpu.PC;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(cpu.PC, pc) << "one resume released two suspends";
    const uint32_t slices = emulationHost.slicesRun();
    resumeEmulation();
    ASSERT_TRUE(waitForSlices(slices + 2));
}

TEST_F(EmulationThread, SuspendAndResumeOnTheEmulationThreadDoNothing) {
    // A key event applied from the slice hook suspends and resumes on the
    // thread itself; that must neither block nor upset the count.
    static int calls;
    calls = 0;
    emulationHost.options.sliceHook = [](uint32_t, void*) {
        EXPECT_TRUE(suspendEmulation());
        EXPECT_TRUE(resumeEmulation());
        EXPECT_TRUE(resumeEmulation());
        ++calls;
    };
    runSlices(3);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(emulationHost.emulationEnd(), EmulationEnd::SliceLimit);
}

TEST_F(EmulationThread, HaltEndsTheRunUntilARequestArrives) {
    machine.haltFlag = true;
    emulationHost.options.turbo = true;
    resumeEmulation();
    ASSERT_TRUE(waitForSlices(5));
    suspendEmulation();
    EXPECT_EQ(cpu.PC, programPage);
    EXPECT_TRUE(machine.haltFlag);
    // With ISR = 0 the halted slices service nothing: the timer step would
    // have raised the serial receive request.
    EXPECT_EQ(readImem(InternalRam::ISR), 0);
    EXPECT_EQ(timers.cycleCount, 0u);

    modifyImem(InternalRam::ISR, 1, 0x04);  // a key request; IMR masks it
    const uint32_t slices = emulationHost.slicesRun();
    resumeEmulation();
    ASSERT_TRUE(waitForSlices(slices + 2));
    suspendEmulation();
    EXPECT_FALSE(machine.haltFlag);
    EXPECT_GT(cpu.PC, programPage);
    EXPECT_EQ(readImem(InternalRam::ISR) & 0x24, 0x24);
    resumeEmulation();
}

TEST_F(EmulationThread, OffWithOtherRequestsServicesDevicesButWakesOnlyOnOn) {
    machine.offFlag = true;
    machine.haltFlag = true;
    writeImem(InternalRam::ISR, 0x04);
    emulationHost.options.turbo = true;
    resumeEmulation();
    // The slices go on although no step adds cycles.
    ASSERT_TRUE(waitForSlices(5));
    suspendEmulation();
    EXPECT_TRUE(machine.offFlag);
    EXPECT_FALSE(machine.haltFlag);
    EXPECT_EQ(cpu.PC, programPage);
    EXPECT_EQ(readImem(InternalRam::ISR), 0x24) << "the devices were not serviced";

    modifyImem(InternalRam::ISR, 1, 0x08);  // ON
    const uint32_t slices = emulationHost.slicesRun();
    resumeEmulation();
    ASSERT_TRUE(waitForSlices(slices + 2));
    suspendEmulation();
    EXPECT_FALSE(machine.offFlag);
    EXPECT_GT(cpu.PC, programPage);
    resumeEmulation();
}

TEST_F(EmulationThread, OffWithoutRequestsServicesNothing) {
    machine.offFlag = true;
    runSlices(5);
    EXPECT_EQ(emulationHost.slicesRun(), 5u);
    EXPECT_TRUE(machine.offFlag);
    EXPECT_EQ(readImem(InternalRam::ISR), 0);
    EXPECT_EQ(cpu.PC, programPage);
}

TEST_F(EmulationThread, CarryOverKeepsOnlyTheOverrun) {
    struct Case {
        const char* name;
        bool halted;
        std::vector<uint8_t> program;
        uint32_t budget, startCount, slices, expected;
    };
    const Case cases[] = {
        {"halted, 5 over the budget", true, {oneCycleOpcode}, 100, 105, 1, 5},
        {"halted, over twice the budget", true, {oneCycleOpcode}, 100, 203, 1, 103},
        {"halted, over twice the budget, two slices", true, {oneCycleOpcode}, 100, 203, 2, 3},
        {"halted, below the budget", true, {oneCycleOpcode}, 100, 99, 1, 0},
        {"one-cycle steps end on the budget", false, {oneCycleOpcode}, 5, 0, 1, 0},
        {"two-cycle steps overrun by one", false, {0x21, oneCycleOpcode}, 5, 0, 1, 1},
        {"overrun paid for in the next slice", false, {0x21, oneCycleOpcode}, 5, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(restart());
        fillPage(programPage, c.program);
        machine.haltFlag = c.halted;
        timers.cycleBudget = c.budget;
        timers.cycleCount = c.startCount;
        runSlices(c.slices);
        EXPECT_EQ(timers.cycleCount, c.expected);
    }
}

TEST_F(EmulationThread, ScreenRefreshFollowsTheFrameInterval) {
    // All deadlines fire after the first slice; the once-a-second report then
    // clears the counters, so 40 slices leave the refreshes of slices 2-40.
    struct Case {
        uint8_t frameInterval;
        uint32_t expected;
    };
    for (const Case c : {Case{1, 39}, Case{4, 9}, Case{5, 7}}) {
        SCOPED_TRACE(int(c.frameInterval));
        ASSERT_TRUE(restart());
        machine.haltFlag = true;
        display.frameInterval = c.frameInterval;
        runSlices(40);
        EXPECT_EQ(display.refreshCount, c.expected);
        EXPECT_EQ(timers.sliceCount, 40u);
    }
}

TEST_F(EmulationThread, TurboRunsExactlyTheSliceLimit) {
    machine.haltFlag = true;
    timers.sliceCount = 1000;
    runSlices(123);
    EXPECT_EQ(emulationHost.emulationEnd(), EmulationEnd::SliceLimit);
    EXPECT_EQ(emulationHost.slicesRun(), 123u);
    EXPECT_EQ(timers.sliceCount, 1123u);
}

TEST_F(EmulationThread, HookRunsBetweenSlicesWithTheSlicesRunSoFar) {
    static std::vector<uint32_t> seen;
    static std::vector<uint32_t> pcOffsets;
    seen.clear();
    pcOffsets.clear();
    timers.cycleBudget = 7;
    emulationHost.options.sliceHook = [](uint32_t slicesRun, void*) {
        seen.push_back(slicesRun);
        pcOffsets.push_back(pcOffset());
    };
    runSlices(4);
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(pcOffsets, (std::vector<uint32_t>{0, 7, 14, 21}));
}

// --until-off: an OFF seen during a slice ends the run after that slice. The
// hook stands in for the OFF instruction (it sets offFlag as OFF does) and
// for the ON key.
struct OffScript {
    uint32_t offAt = ~0u, onAt = ~0u, offAgainAt = ~0u;
};

void offScriptHook(uint32_t slicesRun, void* context) {
    const auto* script = static_cast<OffScript*>(context);
    if (slicesRun == script->offAt || slicesRun == script->offAgainAt) {
        writeImem(InternalRam::ISR, 0);
        machine.offFlag = true;
    }
    if (slicesRun == script->onAt) modifyImem(InternalRam::ISR, 1, 0x08);
}

TEST_F(EmulationThread, UntilOffEndsAfterTheSliceInWhichOffRan) {
    struct Case {
        const char* name;
        bool restoredOff;
        OffScript script;
        EmulationEnd end;
        uint32_t slices;
    };
    const Case cases[] = {
        {"runs into OFF", false, {3, ~0u, ~0u}, EmulationEnd::Off, 4},
        {"restored off never counts", true, {}, EmulationEnd::SliceLimit, 30},
        {"restored off, woken, off again", true, {~0u, 2, 9}, EmulationEnd::Off, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(restart());
        OffScript script = c.script;
        machine.offFlag = c.restoredOff;
        emulationHost.options.endOnOff = true;
        emulationHost.options.sliceHook = offScriptHook;
        emulationHost.options.hookContext = &script;
        runSlices(30);
        EXPECT_EQ(emulationHost.emulationEnd(), c.end);
        EXPECT_EQ(emulationHost.slicesRun(), c.slices);
    }
}

TEST_F(EmulationThread, UntilOffCountsAnOffAfterAResetWhileSuspended) {
    // Off, then RESET from outside (offFlag cleared while suspended), then
    // OFF again: the second OFF ends the run.
    static OffScript script;
    script = OffScript{};
    timers.cycleBudget = 100;
    machine.offFlag = true;
    emulationHost.options.endOnOff = true;
    emulationHost.options.sliceHook = offScriptHook;
    emulationHost.options.hookContext = &script;
    resumeEmulation();
    ASSERT_TRUE(waitForSlices(3));
    suspendEmulation();
    machine.offFlag = false;
    script.offAt = emulationHost.slicesRun() + 2;
    resumeEmulation();
    ASSERT_TRUE(emulationHost.waitForEmulationEnd(30000));
    EXPECT_EQ(emulationHost.emulationEnd(), EmulationEnd::Off);
    EXPECT_EQ(emulationHost.slicesRun(), script.offAt + 1);
}

TEST_F(EmulationThread, StatusTextsFollowTheirDeadlines) {
    // Speed after slices 1 and 21, the frame rate after slice 1, with 40 slices.
    machine.haltFlag = true;
    display.statusUpdatesEnabled = true;
    runSlices(40);
    int speed = 0, frameRate = 0;
    for (const auto& [part, text] : capture.statusTexts()) {
        speed += part == 0;
        frameRate += part == 2;
    }
    EXPECT_EQ(speed, 2);
    EXPECT_EQ(frameRate, 1);
}

}  // namespace
}  // namespace vorna::test
