/*
 * Drives the CPU's periodic work by hand and checks which request bits it raises in ISR and when a
 * pending request diverts the program. Tests preset registers, cycle counts or slice counts, call
 * timerStep() directly or through step(), then inspect the result. A raised bit stays in ISR until
 * the test zeroes it, so tests clear it between checks to tell a new request from an old one.
 */
#include <gtest/gtest.h>

#include "cpu_fixture.h"

namespace vorna {
namespace {

class Timers : public test::MachineTest {
protected:
    void SetUp() override {
        // Keep the serial requests quiet unless a test asks for them.
        cpu.rxdAccessed = true;
    }
    uint8_t& io(uint8_t reg) { return cpu.imem.bytes[reg]; }
    // Steps as the emulation thread does after an instruction of n cycles.
    void step(uint32_t n) {
        processor.addCycles(n);
        timerStep();
    }
};

TEST_F(Timers, MainTimerFirstTickAt1536Cycles) {
    // 767 steps of 2 make 1534 cycles, just short of 1536; the next step lands exactly on it, so
    // nothing is carried over.
    for (int k = 0; k < 767; ++k) step(2);
    EXPECT_EQ(io(InternalRam::ISR) & 1, 0);
    step(2);
    EXPECT_EQ(io(InternalRam::ISR) & 1, 1);
    EXPECT_EQ(timers.timerCycles, 0u);
}

TEST_F(Timers, MainTimerDividerRaisesOnTheEighthTick) {
    io(InternalRam::SCR) = 0x02;
    for (int tick = 1; tick <= 8; ++tick) {
        step(1536);
        EXPECT_EQ(io(InternalRam::ISR) & 1, tick == 8 ? 1 : 0) << "tick " << tick;
    }
}

TEST_F(Timers, LongInstructionDelaysTicksWithoutLosingThem) {
    // One call consumes at most one tick: 4000 - 1536 leaves 2464, and the next step gives 2464 +
    // 1 - 1536 = 929.
    step(4000);
    EXPECT_EQ(timers.timerCycles, 2464u);
    EXPECT_EQ(io(InternalRam::ISR) & 1, 1);
    io(InternalRam::ISR) = 0;
    step(1);
    EXPECT_EQ(timers.timerCycles, 929u);
    EXPECT_EQ(io(InternalRam::ISR) & 1, 1);
    io(InternalRam::ISR) = 0;
    // 929 + 606 = 1535, one cycle short of the third tick.
    for (int k = 0; k < 606; ++k) step(1);
    EXPECT_EQ(io(InternalRam::ISR) & 1, 0);
    step(1);
    EXPECT_EQ(io(InternalRam::ISR) & 1, 1);
}

TEST_F(Timers, SubTimerCountsSlices) {
    timers.sliceCount = 19;
    timerStep();
    EXPECT_EQ(io(InternalRam::ISR) & 2, 0);
    timers.sliceCount = 20;
    timerStep();
    EXPECT_EQ(io(InternalRam::ISR) & 2, 2);
    EXPECT_EQ(timers.subTimerDeadline, 40u);

    io(InternalRam::ISR) = 0;
    io(InternalRam::SCR) = 0x04;
    int raised = 0;
    // Slices 40, 60 and 80 pass silently, 100 is the fourth tick since the request at 20, and 120
    // starts the next group.
    for (uint32_t slice = 40; slice <= 120; slice += 20) {
        timers.sliceCount = slice;
        timerStep();
        if (io(InternalRam::ISR) & 2) {
            ++raised;
            EXPECT_EQ(slice, 100u);  // every fourth tick
            io(InternalRam::ISR) = 0;
        }
    }
    EXPECT_EQ(raised, 1);
}

// The deadline still advances from 20 to 40 while off, but the tick is neither counted nor raised.
TEST_F(Timers, SubTimerIsSilentWhileOff) {
    cpu.offFlag = true;
    timers.sliceCount = 20;
    timers.subTimerTicks = 0;
    timerStep();
    EXPECT_EQ(io(InternalRam::ISR) & 2, 0);
    EXPECT_EQ(timers.subTimerTicks, 0);
    EXPECT_EQ(timers.subTimerDeadline, 40u);
}

// The two flags work in opposite senses: receive is requested while rxdAccessed is false, transmit
// once txdAccessed is true.
TEST_F(Timers, SerialRequests) {
    cpu.rxdAccessed = false;
    timerStep();
    EXPECT_EQ(io(InternalRam::ISR), 0x20);
    io(InternalRam::ISR) = 0;
    cpu.txdAccessed = true;
    cpu.rxdAccessed = true;
    timerStep();
    EXPECT_EQ(io(InternalRam::ISR), 0x10);

    // PLINK holds the receive request back while bit 0 of (BP+4) is set.
    io(InternalRam::ISR) = 0;
    cpu.txdAccessed = false;
    cpu.rxdAccessed = false;
    timers.plinkActive = true;
    // BP + 4 wraps within the 256 bytes: 0xFE + 4 = 0x102, so the tested byte is at 0x02.
    io(InternalRam::BP) = 0xFE;
    io(0x02) = 0x01;
    timerStep();
    EXPECT_EQ(io(InternalRam::ISR), 0);
    io(0x02) = 0x00;
    timerStep();
    EXPECT_EQ(io(InternalRam::ISR), 0x20);
}

TEST_F(Timers, BatteryWarning) {
    struct Case {
        uint8_t battery, eol;
        bool off;
        bool raised;
        uint8_t batteryAfter;
    };
    // EOL bit 3 silences state 1 but not state 2. While off nothing is raised, and state 2 with
    // that bit set falls back to 0.
    const Case cases[] = {
        {0, 0x00, false, false, 0}, {1, 0x00, false, true, 1}, {2, 0x00, false, true, 2}, {1, 0x00, true, false, 1},
        {1, 0x08, false, false, 1}, {2, 0x08, false, true, 2}, {2, 0x08, true, false, 0},
    };
    for (const Case& c : cases) {
        io(InternalRam::ISR) = 0;
        io(InternalRam::EOL) = c.eol;
        cpu.offFlag = c.off;
        timers.batteryState = c.battery;
        timerStep();
        EXPECT_EQ((io(InternalRam::ISR) & 0x40) != 0, c.raised)
            << "battery " << int(c.battery) << " EOL " << int(c.eol) << " off " << c.off;
        EXPECT_EQ(timers.batteryState, c.batteryAfter);
    }
}

TEST_F(Timers, InterruptAcceptance) {
    struct Case {
        uint8_t imr, isr;
        bool accepted;
    };
    // Acceptance needs both IMR bit 7 and a mask bit matching ISR: 0x81 lacks the match, 0x03
    // lacks bit 7.
    const Case cases[] = {{0x81, 0x02, false}, {0x03, 0x02, false}, {0x82, 0x02, true}};
    for (const Case& c : cases) {
        memory.clear();
        processor.writeMemory(0xFFFFA, Width24, 0x0C1234);
        cpu.S = 0xBFC05;
        cpu.PC = 0xC5678;
        cpu.F = 0x03;
        io(InternalRam::IMR) = c.imr;
        io(InternalRam::ISR) = c.isr;
        timerStep();
        if (!c.accepted) {
            EXPECT_EQ(cpu.PC, 0xC5678u);
            EXPECT_EQ(cpu.S, 0xBFC05u);
            continue;
        }
        EXPECT_EQ(cpu.PC, 0xC1234u);
        // The frame takes five bytes: IMR lowest, then F, then three for PC. The saved IMR keeps
        // bit 7 (0x82) while the live one loses it (0x02).
        EXPECT_EQ(cpu.S, 0xBFC00u);
        EXPECT_EQ(io(InternalRam::IMR), 0x02);
        EXPECT_EQ(io(InternalRam::ISR), 0x02);  // left for the program to clear
        EXPECT_EQ(memory.bytes[0xBFC00], 0x82);
        EXPECT_EQ(memory.bytes[0xBFC01], 0x03);
        EXPECT_EQ(processor.readMemory(0xBFC02, Width20), 0xC5678u);
    }
}

TEST_F(Timers, InterruptFrameWrapsAndIgnoresProtection) {
    processor.writeMemory(0xFFFFA, Width24, 0x0C0000);
    cpu.S = 0x00002;
    cpu.PC = 0x81234;
    io(InternalRam::IMR) = 0x81;
    io(InternalRam::ISR) = 0x01;
    timerStep();
    // 0x00002 - 5 wraps to 0xFFFFD, directly above the vector bytes at 0xFFFFA to 0xFFFFC.
    EXPECT_EQ(cpu.S, 0xFFFFDu);
    EXPECT_EQ(memory.bytes[0xFFFFD], 0x81);  // raw write into the ROM area
    EXPECT_EQ(processor.readMemory(0xFFFFF, Width20), 0x81234u);
}

}  // namespace
}  // namespace vorna
