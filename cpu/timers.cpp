#include "cpu/timers.h"

#include "cpu/bus.h"
#include "machine/machine.h"

namespace vorna {

namespace {
uint8_t* const io = cpu.imem.bytes;
}  // namespace

// At most one tick per step: cycles beyond it wait for the next steps.
void mainTimerTick() {
    timers.timerCycles -= mainTimerPeriod;
    const uint8_t limit = (io[InternalRam::SCR] & 0x02) ? 7 : 0;
    if (++timers.mainTimerTicks > limit) {
        io[InternalRam::ISR] |= 0x01;
        timers.mainTimerTicks = 0;
    }
}

void subTimerTick() {
    timers.subTimerDeadline = timers.sliceCount + subTimerPeriod;
    const uint8_t limit = (io[InternalRam::SCR] & 0x04) ? 3 : 0;
    if (++timers.subTimerTicks > limit) {
        if (!machine.offFlag) io[InternalRam::ISR] |= 0x02;
        timers.subTimerTicks = 0;
    }
}

void batteryWarning(uint8_t battery) {
    if ((io[InternalRam::EOL] & 0x08) == 0) {
        if (!machine.offFlag) io[InternalRam::ISR] |= 0x40;
    } else if (machine.offFlag) {
        timers.batteryState.store(0, std::memory_order_relaxed);
    } else if (battery == 2) {
        io[InternalRam::ISR] |= 0x40;
    }
}

// Pushes PC, F and IMR (bit 7 still set) as the frame RETI unwinds, with raw
// writes, and jumps through the vector.
void acceptInterrupt() {
    const uint8_t imr = io[InternalRam::IMR];
    cpu.S = (cpu.S - 5) & 0xFFFFF;
    writeMemory(cpu.S + 2, Width20, cpu.PC);
    writeMemory(cpu.S + 1, Width8, cpu.F);
    writeMemory(cpu.S, Width8, imr);
    io[InternalRam::IMR] = imr & 0x7F;
    cpu.PC = readMemory(interruptVector, Width20);
}

}  // namespace vorna
