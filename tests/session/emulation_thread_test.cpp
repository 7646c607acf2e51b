// The emulation thread: the run gate, halted and off machines, the cycle
// carry-over, the screen and status deadlines, the slice limit, the hooks,
// the end on OFF, and the pacing of an overrun slice.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <string>
#include <vector>

#include "host/clock.h"
#include "session/emulation_fixture.h"

namespace vorna::test {
namespace {

using EmulationThread = SessionFixture;

TEST_F(EmulationThread, NothingRunsBeforeTheFirstResume) {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(session.slicesRun(), 0u);
    EXPECT_EQ(cpu.PC, programPage);
    EXPECT_EQ(timers.sliceCount, 0u);
    // A thread that was never resumed still ends at the stop.
    session.stop();
    EXPECT_EQ(session.emulationEnd(), EmulationEnd::Quit);
    EXPECT_EQ(session.slicesRun(), 0u);
    EXPECT_EQ(cpu.PC, programPage);
}

// One-cycle instructions: every slice runs exactly cycleBudget of them, so
// after N slices PC has moved by N x budget, wherever the thread was
// suspended and whatever was changed meanwhile.
TEST_F(EmulationThread, SuspendParksBetweenInstructionsAndResumeGoesOnWhereItStopped) {
    fillPage(0x90000, {oneCycleOpcode});
    timers.cycleBudget = 100;
    session.options.sliceLimit = 50;
    resumeEmulation();
    for (uint16_t round = 1; round <= 3; ++round) {
        ASSERT_TRUE(waitForSlices(round * 12u));
        suspendEmulation();
        const uint32_t pc = cpu.PC;
        const uint32_t slices = session.slicesRun();
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        EXPECT_EQ(cpu.PC, pc) << "an instruction ran while suspended";
        EXPECT_EQ(session.slicesRun(), slices);
        cpu.BA = round;
        if (round == 2) cpu.PC = 0x90000 | (cpu.PC & 0xFFFF);
        resumeEmulation();
    }
    ASSERT_TRUE(session.waitForEmulationEnd(30000));
    EXPECT_EQ(session.emulationEnd(), EmulationEnd::SliceLimit);
    EXPECT_EQ(session.slicesRun(), 50u);
    EXPECT_EQ(cpu.PC, 0x90000u + 50 * 100);
    EXPECT_EQ(cpu.BA, 3);
}

TEST_F(EmulationThread, SuspendsAreCounted) {
    timers.cycleBudget = 10;
    resumeEmulation();
    ASSERT_TRUE(waitForSlices(2));
    suspendEmulation();
    suspendEmulation();
    resumeEmulation();
    const uint32_t pc = cpu.PC;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(cpu.PC, pc) << "one resume released two suspends";
    const uint32_t slices = session.slicesRun();
    resumeEmulation();
    ASSERT_TRUE(waitForSlices(slices + 2));
}

TEST_F(EmulationThread, SuspendAndResumeOnTheEmulationThreadDoNothing) {
    // A key event applied from the slice hook suspends and resumes on the
    // thread itself; that must neither block nor upset the count.
    struct Calls {
        Session* session;
        int count = 0;
    } calls{&session};
    session.options.sliceHook = [](uint32_t, void* context) {
        auto* c = static_cast<Calls*>(context);
        c->session->suspendEmulation();
        c->session->resumeEmulation();
        c->session->resumeEmulation();
        c->session->pocketKey(keyShift, true);
        c->session->pocketKey(keyShift, false);
        ++c->count;
    };
    session.options.hookContext = &calls;
    runSlices(3);
    EXPECT_EQ(calls.count, 3);
    EXPECT_EQ(session.emulationEnd(), EmulationEnd::SliceLimit);
    EXPECT_EQ(session.slicesRun(), 3u);
}

// The session's key press parks the thread for the matrix change; the key
// then reaches the program's scan.
TEST_F(EmulationThread, PocketKeyWhileRunningReachesTheMatrix) {
    resumeEmulation();
    ASSERT_TRUE(waitForSlices(1));
    session.pocketKey(keyShift, true);
    EXPECT_NE(keyboard.pressedLines[keyShift / 8].load() & (1u << (keyShift % 8)), 0u);
    session.pocketKey(keyShift, false);
    // The release comes once the key was down for its slices.
    const uint32_t slices = session.slicesRun();
    ASSERT_TRUE(waitForSlices(slices + KeyPresses::minimumSlices + 1)) << "the thread did not run on after the key";
    EXPECT_EQ(keyboard.pressedLines[keyShift / 8].load() & (1u << (keyShift % 8)), 0u);
}

TEST_F(EmulationThread, HaltEndsTheRunUntilARequestArrives) {
    cpu.haltFlag = true;
    session.options.turbo = true;
    resumeEmulation();
    ASSERT_TRUE(waitForSlices(5));
    suspendEmulation();
    EXPECT_EQ(cpu.PC, programPage);
    EXPECT_TRUE(cpu.haltFlag);
    // With ISR = 0 the halted slices service nothing: the timer step would
    // have raised the serial receive request.
    EXPECT_EQ(readImem(InternalRam::ISR), 0);
    EXPECT_EQ(timers.cycleCount, 0u);

    orImem(InternalRam::ISR, IsrBit::key);  // a key request; IMR masks it
    const uint32_t slices = session.slicesRun();
    resumeEmulation();
    ASSERT_TRUE(waitForSlices(slices + 2));
    suspendEmulation();
    EXPECT_FALSE(cpu.haltFlag);
    EXPECT_GT(cpu.PC, programPage);
    EXPECT_EQ(readImem(InternalRam::ISR) & 0x24, 0x24);
    resumeEmulation();
}

TEST_F(EmulationThread, OffWithOtherRequestsServicesDevicesButWakesOnlyOnOn) {
    cpu.offFlag = true;
    cpu.haltFlag = true;
    writeImem(InternalRam::ISR, IsrBit::key);
    session.options.turbo = true;
    resumeEmulation();
    // The slices go on although no step adds cycles.
    ASSERT_TRUE(waitForSlices(5));
    suspendEmulation();
    EXPECT_TRUE(cpu.offFlag);
    EXPECT_FALSE(cpu.haltFlag);
    EXPECT_EQ(cpu.PC, programPage);
    EXPECT_EQ(readImem(InternalRam::ISR), 0x24) << "the devices were not serviced";

    // Woken, the program marks internal RAM and loops on one jump: the
    // result does not depend on how far the thread ran before the suspend.
    fillPage(programPage, {0x13});
    const std::vector<uint8_t> markThenLoop = {0xCC, 0x10, 0x5A, 0x13, 0x02};  // MV (10),5A; JR -2
    std::copy(markThenLoop.begin(), markThenLoop.end(), memory.bytes + programPage);
    const uint8_t marked = static_cast<uint8_t>(readImem(InternalRam::BP) + 0x10);
    writeImem(marked, 0);
    orImem(InternalRam::ISR, IsrBit::onKey);
    const uint32_t slices = session.slicesRun();
    resumeEmulation();
    ASSERT_TRUE(waitForSlices(slices + 2));
    suspendEmulation();
    EXPECT_FALSE(cpu.offFlag);
    EXPECT_EQ(readImem(marked), 0x5A) << "the woken program did not run";
    EXPECT_EQ(cpu.PC, programPage + 3);
    resumeEmulation();
}

TEST_F(EmulationThread, OffWithoutRequestsServicesNothing) {
    cpu.offFlag = true;
    runSlices(5);
    EXPECT_EQ(session.slicesRun(), 5u);
    EXPECT_TRUE(cpu.offFlag);
    EXPECT_EQ(readImem(InternalRam::ISR), 0);
    EXPECT_EQ(cpu.PC, programPage);
}

struct CarryCase {
    const char* name;
    bool halted;
    std::vector<uint8_t> program;
    uint32_t budget, startCount, slices, expected;
};

class CarryOver : public SessionFixture, public ::testing::WithParamInterface<CarryCase> {};

TEST_P(CarryOver, KeepsOnlyTheOverrun) {
    const CarryCase& c = GetParam();
    fillPage(programPage, c.program);
    cpu.haltFlag = c.halted;
    timers.cycleBudget = c.budget;
    timers.cycleCount = c.startCount;
    runSlices(c.slices);
    EXPECT_EQ(timers.cycleCount, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CarryOver,
    ::testing::Values(CarryCase{"halted, 5 over the budget", true, {oneCycleOpcode}, 100, 105, 1, 5},
                      CarryCase{"halted, over twice the budget", true, {oneCycleOpcode}, 100, 203, 1, 103},
                      CarryCase{"halted, over twice the budget, two slices", true, {oneCycleOpcode}, 100, 203, 2, 3},
                      CarryCase{"halted, below the budget", true, {oneCycleOpcode}, 100, 99, 1, 0},
                      CarryCase{"one-cycle steps end on the budget", false, {oneCycleOpcode}, 5, 0, 1, 0},
                      CarryCase{"two-cycle steps overrun by one", false, {0x21, oneCycleOpcode}, 5, 0, 1, 1},
                      CarryCase{"overrun paid for in the next slice", false, {0x21, oneCycleOpcode}, 5, 0, 2, 0}),
    [](const ::testing::TestParamInfo<CarryCase>& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

// All deadlines fire after the first slice; the once-a-second report then
// clears the counters, so 40 slices leave the refreshes of slices 2-40.
struct RefreshCase {
    uint8_t frameInterval;
    uint32_t expected;
};

class ScreenRefresh : public SessionFixture, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(ScreenRefresh, FollowsTheFrameInterval) {
    const RefreshCase c = GetParam();
    cpu.haltFlag = true;
    display.frameInterval = c.frameInterval;
    runSlices(40);
    EXPECT_EQ(display.refreshCount, c.expected);
    EXPECT_EQ(timers.sliceCount, 40u);
}

INSTANTIATE_TEST_SUITE_P(Intervals, ScreenRefresh,
                         ::testing::Values(RefreshCase{1, 39}, RefreshCase{4, 9}, RefreshCase{5, 7}));

// The frame skip of the settings is the frame interval less one.
TEST_F(EmulationThread, FrameskipSetsTheFrameInterval) {
    session.setFrameskip(2);
    EXPECT_EQ(display.frameInterval.load(), 3);
    EXPECT_EQ(session.frameskip(), 2u);
    session.setFrameskip(5);  // out of range: unchanged
    EXPECT_EQ(session.frameskip(), 2u);
    session.setSpeed(50);
    EXPECT_EQ(timers.budget(), fullSpeedBudget / 2);
    EXPECT_EQ(session.speed(), 50u);
    session.setSpeed(0);  // out of range: unchanged
    EXPECT_EQ(session.speed(), 50u);
}

TEST_F(EmulationThread, TurboRunsExactlyTheSliceLimit) {
    cpu.haltFlag = true;
    timers.sliceCount = 1000;
    runSlices(123);
    EXPECT_EQ(session.emulationEnd(), EmulationEnd::SliceLimit);
    EXPECT_EQ(session.slicesRun(), 123u);
    EXPECT_EQ(timers.sliceCount, 1123u);
}

TEST_F(EmulationThread, HookRunsBetweenSlicesWithTheSlicesRunSoFar) {
    struct Seen {
        const Cpu* cpu;
        std::vector<uint32_t> slices, pcOffsets;
    } seen{&cpu, {}, {}};
    timers.cycleBudget = 7;
    session.options.sliceHook = [](uint32_t slicesRun, void* context) {
        auto* s = static_cast<Seen*>(context);
        s->slices.push_back(slicesRun);
        s->pcOffsets.push_back(s->cpu->PC & 0xFFFF);
    };
    session.options.hookContext = &seen;
    runSlices(4);
    EXPECT_EQ(seen.slices, (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(seen.pcOffsets, (std::vector<uint32_t>{0, 7, 14, 21}));
}

// The step hook runs right before and right after every instruction.
TEST_F(EmulationThread, StepHookSurroundsEveryInstruction) {
    struct Steps {
        const Cpu* cpu;
        std::vector<uint32_t> before, after;
    } steps{&cpu, {}, {}};
    timers.cycleBudget = 3;
    session.options.stepHook = [](bool after, void* context) {
        auto* s = static_cast<Steps*>(context);
        (after ? s->after : s->before).push_back(s->cpu->PC & 0xFFFF);
    };
    session.options.stepContext = &steps;
    runSlices(2);
    EXPECT_EQ(steps.before, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(steps.after, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
}

// --until-off: an OFF seen during a slice ends the run after that slice. The
// hook stands in for the OFF instruction (it sets offFlag as OFF does) and
// for the ON key.
struct OffScript {
    Machine* machine = nullptr;
    uint32_t offAt = ~0u, onAt = ~0u, offAgainAt = ~0u;
};

void offScriptHook(uint32_t slicesRun, void* context) {
    const auto* script = static_cast<OffScript*>(context);
    CpuCore& core = script->machine->processor;
    if (slicesRun == script->offAt || slicesRun == script->offAgainAt) {
        core.writeImem(InternalRam::ISR, 0);
        core.cpu.offFlag = true;
    }
    if (slicesRun == script->onAt) core.modifyImem(InternalRam::ISR, ImemOp::Or, IsrBit::onKey);
}

struct OffCase {
    const char* name;
    bool restoredOff;
    uint32_t offAt, onAt, offAgainAt;
    EmulationEnd end;
    uint32_t slices;
};

class UntilOff : public SessionFixture, public ::testing::WithParamInterface<OffCase> {};

TEST_P(UntilOff, EndsAfterTheSliceInWhichOffRan) {
    const OffCase& c = GetParam();
    OffScript script{&machine, c.offAt, c.onAt, c.offAgainAt};
    cpu.offFlag = c.restoredOff;
    session.options.endOnOff = true;
    session.options.sliceHook = offScriptHook;
    session.options.hookContext = &script;
    runSlices(30);
    EXPECT_EQ(session.emulationEnd(), c.end);
    EXPECT_EQ(session.slicesRun(), c.slices);
}

INSTANTIATE_TEST_SUITE_P(Cases, UntilOff,
                         ::testing::Values(OffCase{"RunsIntoOff", false, 3, ~0u, ~0u, EmulationEnd::Off, 4},
                                           OffCase{"RestoredOffNeverCounts", true, ~0u, ~0u, ~0u,
                                                   EmulationEnd::SliceLimit, 30},
                                           OffCase{"RestoredOffWokenOffAgain", true, ~0u, 2, 9, EmulationEnd::Off, 10}),
                         [](const ::testing::TestParamInfo<OffCase>& info) { return std::string(info.param.name); });

// An OFF during the run reaches the host once.
class OffCountingHost : public CaptureHost {
public:
    void machineWentOff() override { ++offs; }
    std::atomic<int> offs{0};
};

using OffReport = BasicSessionFixture<OffCountingHost>;

TEST_F(OffReport, OffReachesTheHostOnce) {
    OffScript script{&machine, 3, ~0u, ~0u};
    session.options.endOnOff = true;
    session.options.sliceHook = offScriptHook;
    session.options.hookContext = &script;
    runSlices(30);
    EXPECT_EQ(session.emulationEnd(), EmulationEnd::Off);
    EXPECT_EQ(capture.offs.load(), 1);
}

TEST_F(EmulationThread, UntilOffCountsAnOffAfterAResetWhileSuspended) {
    // Off, then RESET from outside (offFlag cleared while suspended), then
    // OFF again: the second OFF ends the run.
    OffScript script{&machine};
    timers.cycleBudget = 100;
    cpu.offFlag = true;
    session.options.endOnOff = true;
    session.options.sliceHook = offScriptHook;
    session.options.hookContext = &script;
    resumeEmulation();
    ASSERT_TRUE(waitForSlices(3));
    suspendEmulation();
    cpu.offFlag = false;
    script.offAt = session.slicesRun() + 2;
    resumeEmulation();
    ASSERT_TRUE(session.waitForEmulationEnd(30000));
    EXPECT_EQ(session.emulationEnd(), EmulationEnd::Off);
    EXPECT_EQ(session.slicesRun(), script.offAt + 1);
}

TEST_F(EmulationThread, StatusTextsFollowTheirDeadlines) {
    // Speed after slices 1 and 21, the frame rate after slice 1, with 40 slices.
    cpu.haltFlag = true;
    display.statusUpdatesEnabled = true;
    runSlices(40);
    EXPECT_EQ(capture.speedTexts().size(), 2u);
    EXPECT_EQ(capture.frameRateTexts().size(), 1u);
}

// A machine that waits with nothing to do sleeps through its slices up to the
// next one with work between slices; each slice is still counted and every
// deadline met in its own slice: at Speed 100 %, 45 slices of a halted
// machine show the speed after slices 1, 21 and 41 and the frame rate after
// 1 and 41, with 10 refreshes counted in between and one after; a CPU Stop
// and Run in the middle change nothing of it.
TEST_F(EmulationThread, AWaitingMachineCountsEverySliceAndMeetsItsDeadlines) {
    cpu.haltFlag = true;
    writeImem(InternalRam::ISR, 0);
    display.statusUpdatesEnabled = true;
    session.options.turbo = false;
    session.options.sliceLimit = 45;
    session.run();
    ASSERT_TRUE(waitForSlices(10));
    session.pause();
    session.run();
    ASSERT_TRUE(session.waitForEmulationEnd(30000));
    EXPECT_EQ(session.slicesRun(), 45u);
    EXPECT_EQ(timers.sliceCount, 45u);
    EXPECT_EQ(capture.speedTexts(), (std::vector<std::string>{"  0%", "  0%", "  0%"}));
    EXPECT_EQ(capture.frameRateTexts(), (std::vector<std::string>{" 1( 0)fps", "10( 0)fps"}));
    EXPECT_EQ(display.refreshCount, 1u);  // slice 45 since the report after slice 41
}

// The sleep of a waiting machine ends for a key, for typing and for the stop:
// the ON key wakes an OFF machine, which then runs its instructions.
TEST_F(EmulationThread, AWaitingMachineWakesForTheOnKeyAndTypingAndTheStop) {
    cpu.offFlag = true;
    writeImem(InternalRam::ISR, 0);
    writeImem(InternalRam::IMR, 0);
    session.options.turbo = false;
    session.run();
    ASSERT_TRUE(waitForSlices(3));
    session.pocketKey(keyOn, true);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool ran = false;
    while (!ran && std::chrono::steady_clock::now() < limit) {
        session.whileParked([&] { ran = !cpu.offFlag && cpu.PC != programPage; });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(ran) << "the ON key did not wake the machine";
    session.pocketKey(keyOn, false);

    // Off again, waiting: typed text is pressed on the keys.
    session.whileParked([&] {
        cpu.offFlag = true;
        writeImem(InternalRam::ISR, 0);
    });
    session.typeText("a");
    bool typed = false;
    while (!typed && std::chrono::steady_clock::now() < limit) {
        typed = session.typingProgress().typed == 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(typed) << "the typing did not go on";
    session.stop();
    EXPECT_EQ(session.emulationEnd(), EmulationEnd::Quit);
}

// The pacing after a slice whose run overran its 25 ms: one 1 ms wait, and
// the next slice is timed from the tick read before that wait. A session
// without a thread: the gate never holds the caller.
TEST(Pacing, OverrunSliceWaitsOnceAndTimesTheNextSliceFromTheTickBeforeTheWait) {
    CaptureHost host;
    Session session(host);
    session.options.turbo = false;
    for (int round = 0; round < 5; ++round) {
        const uint32_t before = tickCount();
        const uint32_t sliceStart = session.paceSlice(before - 3 * tickLength);
        const uint32_t after = tickCount();
        // The tick read before the wait, not after it.
        EXPECT_GE(static_cast<int32_t>(sliceStart - before), 0) << round;
        EXPECT_GE(static_cast<int32_t>(after - sliceStart), 1) << round;
    }
}

}  // namespace
}  // namespace vorna::test
