#include "cpu/cpu_core.h"

namespace vorna {

// At most one tick per step: cycles beyond it wait for the next steps.
void CpuCore::mainTimerTick() {
    uint8_t* const io = cpu.imem.bytes;
    timers.timerCycles -= mainTimerPeriod;
    const uint8_t limit = (io[InternalRam::SCR] & 0x02) ? 7 : 0;
    if (++timers.mainTimerTicks > limit) {
        io[InternalRam::ISR] |= IsrBit::mainTimer;
        timers.mainTimerTicks = 0;
    }
}

void CpuCore::subTimerTick() {
    uint8_t* const io = cpu.imem.bytes;
    timers.subTimerDeadline = timers.sliceCount + subTimerPeriod;
    const uint8_t limit = (io[InternalRam::SCR] & 0x04) ? 3 : 0;
    if (++timers.subTimerTicks > limit) {
        if (!cpu.offFlag) io[InternalRam::ISR] |= IsrBit::subTimer;
        timers.subTimerTicks = 0;
    }
}

void CpuCore::batteryWarning(uint8_t battery) {
    uint8_t* const io = cpu.imem.bytes;
    if ((io[InternalRam::EOL] & 0x08) == 0) {
        if (!cpu.offFlag) io[InternalRam::ISR] |= IsrBit::battery;
    } else if (cpu.offFlag) {
        timers.batteryState.store(0, std::memory_order_relaxed);
    } else if (battery == 2) {
        io[InternalRam::ISR] |= IsrBit::battery;
    }
}

// Pushes PC, F and IMR (bit 7 still set) as the frame RETI unwinds, with raw
// writes, and jumps through the vector.
void CpuCore::acceptInterrupt() {
    uint8_t* const io = cpu.imem.bytes;
    const uint8_t imr = io[InternalRam::IMR];
    cpu.S = (cpu.S - 5) & 0xFFFFF;
    writeMemory(cpu.S + 2, Width20, cpu.PC);
    writeMemory(cpu.S + 1, Width8, cpu.F);
    writeMemory(cpu.S, Width8, imr);
    io[InternalRam::IMR] = imr & ~imrMasterEnable;
    cpu.PC = readMemory(interruptVector, Width20);
}

}  // namespace vorna
