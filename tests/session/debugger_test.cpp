// The debugger in the session: a hit parks the thread and is reported through
// the host; settings made while the machine runs take effect at once; the
// debugger's reads leave the machine as it was.
#include "session/debugger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "session/emulation_fixture.h"

namespace vorna::test {
namespace {

// Records the debugger's stops.
class StopHost : public CaptureHost {
public:
    // Stops arrive from the emulation thread while the test's thread waits, so the list is touched
    // under the lock and the waiter is notified after the push.
    void debugStopped(const DebugStop& stop) override {
        std::lock_guard<std::mutex> guard(lock);
        stops.push_back(stop);
        changed.notify_all();
    }
    // Waits (bounded) for the nth stop.
    bool waitForStops(size_t n) {
        std::unique_lock<std::mutex> guard(lock);
        // The predicate looks at the whole list, so a stop that came before the call still counts
        // and a spurious wakeup does not. n is the total since the fixture started: the second
        // stop is awaited with 2, even after the first was read.
        return changed.wait_for(guard, std::chrono::seconds(30), [&] { return stops.size() >= n; });
    }
    DebugStop stop(size_t k) {
        std::lock_guard<std::mutex> guard(lock);
        // Returns a copy, so the caller can keep it while a later stop makes the vector grow. at()
        // throws for a stop that has not come, which happens if a failed wait is ignored.
        return stops.at(k);
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<DebugStop> stops;
};

using DebuggerSession = BasicSessionFixture<StopHost>;

TEST_F(DebuggerSession, ABreakpointSetWhileRunningStopsBeforeItsInstruction) {
    session.options.turbo = true;
    session.run();
    // Two finished slices show that the thread is really executing before the breakpoint is set.
    ASSERT_TRUE(waitForSlices(2));
    const uint32_t target = programPage + 0x1234;
    int id = 0;
    // The debugger's settings are shared with the running thread, so they change only while it is
    // parked. When whileParked returns, the machine runs on with the new breakpoint.
    session.whileParked([&] { id = session.debugger().addBreakpoint(target); });
    ASSERT_TRUE(capture.waitForStops(1));
    const DebugStop stop = capture.stop(0);
    EXPECT_EQ(stop.reason, DebugStop::Reason::Breakpoint);
    EXPECT_EQ(stop.entry, id);
    EXPECT_EQ(stop.pc, target);
    uint32_t pc = 0;
    // PC equal to the target means the instruction there has not run yet; a stop after the
    // one-byte NOP would show 81235.
    session.whileParked([&] { pc = cpu.PC; });
    EXPECT_EQ(pc, target);
    EXPECT_FALSE(session.running());

    // Going on passes the breakpoint it stands on and meets it again a page later.
    session.run();
    // PC wraps from 8FFFF to 80000 inside the page of NOPs, so the second hit comes 65536
    // instructions later.
    ASSERT_TRUE(capture.waitForStops(2));
    EXPECT_EQ(capture.stop(1).pc, target);
}

// The plain loop runs between the breakpoint's pages; a stop there, then PC
// moved to another page, where a jump leads back: the breakpoint's
// instruction has not run, so the breakpoint stops again when PC first
// reaches it.
TEST_F(DebuggerSession, ABreakpointLeftByMovingPcStopsWhenPcReachesItAgain) {
    const uint32_t target = programPage + 0x8010;
    memory.bytes[target] = 0x08;  // MV A,55H
    memory.bytes[target + 1] = 0x55;
    // The operand is the low 16 bits, low byte first; the upper digit comes from PC, so the jump
    // lands on 88010. The first run takes this way too: NOPs from 80000 to 82000, then the jump.
    const uint8_t jump[] = {0x02, 0x10, 0x80};  // JP 8010 at 82000
    std::memcpy(memory.bytes + programPage + 0x2000, jump, sizeof jump);
    // A starts at 0 so that 55 in it would give away a breakpoint instruction that ran.
    cpu.setA(0);
    session.options.turbo = true;
    session.whileParked([&] { session.debugger().addBreakpoint(target); });
    session.run();
    ASSERT_TRUE(capture.waitForStops(1));
    EXPECT_EQ(capture.stop(0).pc, target);
    uint64_t cyclesAtStop = 0;
    session.whileParked([&] {
        cpu.PC = programPage + 0x2000;
        // Cycles so far are the finished slices times the budget plus the part of the current
        // slice. The multiplication is done in 64 bits so that it cannot wrap at 32.
        cyclesAtStop = uint64_t{timers.sliceCount} * timers.budget() + timers.cycleCount;
    });
    session.run();
    ASSERT_TRUE(capture.waitForStops(2));
    EXPECT_EQ(capture.stop(1).pc, target);
    session.whileParked([&] {
        EXPECT_EQ(cpu.A(), 0u) << "the breakpoint's instruction ran";
        const uint64_t cycles = uint64_t{timers.sliceCount} * timers.budget() + timers.cycleCount;
        // Four cycles are the jump's own cost. A stop missed at the first arrival would add the
        // cycles of the instructions run until the next one.
        EXPECT_EQ(cycles - cyclesAtStop, 4u) << "the jump alone ran";
    });
}

TEST_F(DebuggerSession, StepsCountInstructionsAndThePlainLoopReturnsAfterContinue) {
    session.options.turbo = true;
    // Five one-byte NOPs from 80000 leave PC at 80005. The count is set before the first resume,
    // so it starts with the very first instruction.
    session.whileParked([&] { session.debugger().step(5); });
    session.run();
    ASSERT_TRUE(capture.waitForStops(1));
    EXPECT_EQ(capture.stop(0).reason, DebugStop::Reason::Step);
    EXPECT_EQ(capture.stop(0).pc, programPage + 5);

    session.whileParked([&] { session.debugger().cont(); });
    EXPECT_FALSE(session.debugger().active());
    // The baseline is taken while the thread is still stopped; three slices beyond it show that no
    // leftover step count stops the run again.
    const uint32_t slices = session.slicesRun();
    session.run();
    EXPECT_TRUE(waitForSlices(slices + 3));
    EXPECT_TRUE(session.running());
}

// A watchpoint stops for what an instruction changed, never for what the
// device services changed between two instructions: here the main timer and
// the receive request set bits of ISR from the start on, and only the
// instruction 12288 cycles in sets bit 6.
TEST_F(DebuggerSession, AWatchpointStopsForTheInstructionNotForTheServices) {
    const uint32_t writer = programPage + 0x3000;
    const uint8_t orIsr[] = {0x30, 0x79, InternalRam::ISR, IsrBit::battery};  // OR (ISR),40H
    std::memcpy(memory.bytes + writer, orIsr, sizeof orIsr);
    // With IMR at 0 the requests that build up in ISR stay masked, so no interrupt leads PC away
    // from the NOPs before it reaches the writer.
    writeImem(InternalRam::IMR, 0);
    writeImem(InternalRam::ISR, 0);
    session.options.turbo = true;
    int id = 0;
    session.whileParked([&] { id = session.debugger().addImemWatchpoint(InternalRam::ISR, 1); });
    session.run();
    ASSERT_TRUE(capture.waitForStops(1));
    const DebugStop stop = capture.stop(0);
    EXPECT_EQ(stop.reason, DebugStop::Reason::Watchpoint);
    EXPECT_EQ(stop.entry, id);
    // The stop names the instruction that made the change, not the PC that follows it.
    EXPECT_EQ(stop.instruction, writer);
    EXPECT_TRUE(stop.internalRam);
    EXPECT_EQ(stop.address, InternalRam::ISR);
    EXPECT_NE(stop.before & IsrBit::mainTimer, 0) << "the timer ticks came first";
    // Bits the services set earlier are already part of the before value, so the difference is
    // exactly the bit the OR added.
    EXPECT_EQ(stop.after, stop.before | IsrBit::battery);
}

TEST_F(DebuggerSession, StopWhileStoppedAtAHitEndsTheRun) {
    session.options.turbo = true;
    session.whileParked([&] { session.debugger().addBreakpoint(programPage + 0x10); });
    session.run();
    ASSERT_TRUE(capture.waitForStops(1));
    // The thread is held at the hit here, and the stop has to release it to end. The end is Quit
    // and PC stays on the breakpoint, so its instruction does not run on the way out.
    session.stop();
    EXPECT_EQ(session.emulationEnd(), EmulationEnd::Quit);
    EXPECT_EQ(cpu.PC, programPage + 0x10);
}

TEST(DebuggerReads, LeaveTheLcdReadBehindByteAndTheDeviceMarksAsTheyWere) {
    CaptureHost host;
    Machine machine(host);
    machine.memory.clear();
    machine.processor.powerOn();
    ASSERT_TRUE(machine.lcd.initLcd());
    Sc62015& cpu = machine.processor;
    // The byte a read of chip 0 left behind, and the chip's column.
    machine.memory.bytes[lcdRegisterBase + LcdReadChip0] = 0x5A;
    machine.lcd.chips[0].column = 7;
    // Both marks are cleared after the setup, so a mark found set later must come from a read made
    // below.
    machine.lcd.lcdAccessed = false;
    machine.rtc.rtcAccessed = false;

    const std::string dump = Debugger::memoryDump(cpu, 0x2000, 0x10);
    EXPECT_NE(dump.find(" 5A "), std::string::npos) << dump;
    Debugger::memoryDump(cpu, 0x1000, 0x40);
    Debugger::disassembleAt(cpu, 0x200A);
    Debugger watching;
    // A watchpoint compares its bytes before and after an instruction. Both hooks are called by
    // hand over the register window, so that their reads are tested without a running thread.
    watching.addWatchpoint(0x2000, 0x10);
    DebugStop stop;
    watching.beforeInstruction(cpu, stop);
    watching.afterInstruction(cpu, 0);

    EXPECT_FALSE(machine.lcd.lcdAccessed);
    EXPECT_FALSE(machine.rtc.rtcAccessed);
    EXPECT_EQ(machine.memory.bytes[lcdRegisterBase + LcdReadChip0], 0x5A);
    EXPECT_EQ(machine.lcd.chips[0].column, 7);
    // The serial steps act on rxdAccessed and txdAccessed, so a mark left by a debugger read could
    // make the port take or send a byte the program never asked for.
    EXPECT_FALSE(cpu.cpu.keyScanPending || cpu.cpu.rxdAccessed || cpu.cpu.txdAccessed);

    // The program's own read marks the window: the marks above are live.
    cpu.readMem8(lcdRegisterBase + LcdReadChip0);
    EXPECT_TRUE(machine.lcd.lcdAccessed);
}

// Breakpoints and both kinds of watchpoint draw their numbers from one sequence, so remove() needs
// no kind. 0 is the answer to a refused entry.
TEST(DebuggerSettings, NumbersAreSharedAndDeletedEntriesStopNothing) {
    Debugger debugger;
    EXPECT_FALSE(debugger.active());
    const int a = debugger.addBreakpoint(0xC0010);
    const int b = debugger.addWatchpoint(0x80000, 4);
    const int c = debugger.addImemWatchpoint(0xFB, 2);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, b + 1);
    // One past the last 20-bit address, FFFFF; the next check is one past the 256 bytes of
    // internal RAM.
    EXPECT_EQ(debugger.addBreakpoint(0x100000), 0);
    EXPECT_EQ(debugger.addImemWatchpoint(0x100, 1), 0);
    EXPECT_TRUE(debugger.breakpointAt(0xC0010));
    EXPECT_TRUE(debugger.remove(a));
    EXPECT_FALSE(debugger.remove(a));
    EXPECT_FALSE(debugger.breakpointAt(0xC0010));
    // The result is the new state: true when the call set a breakpoint, false when it took one
    // away. The second toggle thus leaves nothing behind for the active() check at the end.
    EXPECT_TRUE(debugger.toggleBreakpoint(0xC0020));
    EXPECT_FALSE(debugger.toggleBreakpoint(0xC0020));
    EXPECT_TRUE(debugger.remove(b));
    EXPECT_TRUE(debugger.remove(c));
    EXPECT_FALSE(debugger.active());
}

// Which stops the plain loop may run between, and the pages it stops at.
TEST(DebuggerSettings, MarkedPagesAroundEachStop) {
    struct Case {
        const char* name;
        void (*set)(Debugger&);
        // False means that marks on pages are not enough for this stop, so markPages is not asked.
        bool onlyAtMarks;
        std::vector<std::pair<uint32_t, uint8_t>> marks;  // page, its stops; every other page has none
    };
    const uint8_t pc = CpuCore::pcStop, write = CpuCore::writeStop;
    // A page is 1000H bytes: 8F010 lies in page 8F. A breakpoint also marks the page PC comes
    // from, and as PC wraps within 64 KB, the one before 80 is 8F. A watchpoint at 71000 also
    // marks 70, where a write of several bytes can begin and run over; one at FFF00 is too far
    // into its page for that. 80FF0 with 20H bytes ends at 8100F, hence pages 80 and 81.
    const Case cases[] = {
        {"a breakpoint", [](Debugger& d) { d.addBreakpoint(0x8F010); }, true, {{0x8F, pc}, {0x8E, pc}}},
        {"a breakpoint in the first page of 80000-8FFFF",
         [](Debugger& d) { d.addBreakpoint(0x80010); },
         true,
         {{0x80, pc}, {0x8F, pc}}},
        {"until an address", [](Debugger& d) { d.runUntil(0xC5000); }, true, {{0xC5, pc}, {0xC4, pc}}},
        {"a watchpoint at a page's start",
         [](Debugger& d) { d.addWatchpoint(0x71000, 1); },
         true,
         {{0x70, write}, {0x71, write}}},
        {"a watchpoint in the ROM", [](Debugger& d) { d.addWatchpoint(0xFFF00, 0x100); }, true, {{0xFF, write}}},
        {"a watchpoint over two pages",
         [](Debugger& d) { d.addWatchpoint(0x80FF0, 0x20); },
         true,
         {{0x80, write}, {0x81, write}}},
        {"a watchpoint in a banked window", [](Debugger& d) { d.addWatchpoint(0x3FFF0, 0x20); }, false, {}},
        {"a watchpoint that wraps past FFFFF", [](Debugger& d) { d.addWatchpoint(0xFFFF0, 0x20); }, false, {}},
        {"an internal-RAM watchpoint", [](Debugger& d) { d.addImemWatchpoint(0xFB, 1); }, false, {}},
        {"counted steps", [](Debugger& d) { d.step(3); }, false, {}},
        {"the break on interrupts", [](Debugger& d) { d.addInterruptBreak(); }, false, {}},
        {"the break on HALT", [](Debugger& d) { d.addHaltBreak(); }, false, {}},
    };
    for (const Case& c : cases) {
        Debugger debugger;
        c.set(debugger);
        EXPECT_EQ(debugger.stopsOnlyAtMarks(), c.onlyAtMarks) << c.name;
        if (!c.onlyAtMarks) continue;
        uint8_t stops[CpuCore::pageCount] = {};
        debugger.markPages(stops);
        // Going through the whole table also catches marks on pages that should have none, which
        // would slow the plain loop without giving a wrong stop.
        for (uint32_t page = 0; page < CpuCore::pageCount; ++page) {
            uint8_t expected = 0;
            for (const auto& [marked, kind] : c.marks)
                if (marked == page) expected = kind;
            EXPECT_EQ(stops[page], expected) << c.name << ", page " << std::hex << page;
        }
    }
}

struct AddressCase {
    const char* text;
    bool ok;
    // Compared only where ok is true.
    uint32_t address;
};

TEST(DebuggerSettings, AddressesAreHexOrSymbols) {
    SymbolTable symbols;
    std::string error;
    ASSERT_TRUE(symbols.parse("LOOP C0010\nbeef 80000\n\n", error)) << error;
    // Symbols match in either case and win over hex digits: BEEF is the symbol at 80000, while the
    // 0x prefix forces the number BEEF. 100000 is hex but lies past FFFFF.
    const AddressCase cases[] = {
        {"C0010", true, 0xC0010}, {"0xC0010", true, 0xC0010}, {"0C0010H", true, 0xC0010},
        {"loop", true, 0xC0010},  {"BEEF", true, 0x80000},    {"0xBEEF", true, 0xBEEF},
        {"100000", false, 0},     {"nowhere", false, 0},      {"", false, 0},
    };
    for (const AddressCase& c : cases) {
        uint32_t address = 0;
        // Cleared for each text, so that a message from an earlier refusal cannot pass for this
        // one's.
        error.clear();
        EXPECT_EQ(parseAddress(c.text, symbols, address, error), c.ok) << c.text;
        if (c.ok) EXPECT_EQ(address, c.address) << c.text;
        else EXPECT_FALSE(error.empty()) << c.text;
    }
    SymbolTable bad;
    EXPECT_FALSE(bad.parse("GOOD 10\nBAD\n", error));
    EXPECT_EQ(error.rfind("line 2:", 0), 0u) << error;
}

}  // namespace
}  // namespace vorna::test
