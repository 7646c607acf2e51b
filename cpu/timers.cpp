#include "cpu/timers.h"

#include "cpu/bus.h"
#include "cpu/cpu.h"
#include "machine/machine.h"
#include "machine/serial.h"

namespace vorna {

namespace {

constexpr uint32_t mainTimerPeriod = 1536;
constexpr uint32_t subTimerPeriod = 20;  // slices
constexpr uint32_t interruptVector = 0xFFFFA;

uint8_t* const io = cpu.imem.bytes;

void raise(uint8_t bits) { io[InternalRam::ISR] |= bits; }

void mainTimer() {
    if (timers.timerCycles < mainTimerPeriod) return;
    timers.timerCycles -= mainTimerPeriod;
    const uint8_t limit = (io[InternalRam::SCR] & 0x02) ? 7 : 0;
    if (++timers.mainTimerTicks > limit) {
        raise(0x01);
        timers.mainTimerTicks = 0;
    }
}

void subTimer() {
    if (timers.sliceCount < timers.subTimerDeadline) return;
    timers.subTimerDeadline = timers.sliceCount + subTimerPeriod;
    const uint8_t limit = (io[InternalRam::SCR] & 0x04) ? 3 : 0;
    if (++timers.subTimerTicks > limit) {
        if (!machine.offFlag) raise(0x02);
        timers.subTimerTicks = 0;
    }
}

void serialRequests() {
    const bool heldBack = serial.plinkActive && (io[(io[InternalRam::BP] + 4) & 0xFF] & 1);
    if (!heldBack && !serial.rxdAccessed) raise(0x20);
    if (serial.txdAccessed) raise(0x10);
}

void batteryWarning() {
    const uint8_t battery = timers.batteryState.load(std::memory_order_relaxed);
    if ((io[InternalRam::EOL] & 0x08) == 0) {
        if (battery != 0 && !machine.offFlag) raise(0x40);
    } else if (machine.offFlag) {
        timers.batteryState.store(0, std::memory_order_relaxed);
    } else if (battery == 2) {
        raise(0x40);
    }
}

void acceptInterrupt() {
    const uint8_t imr = io[InternalRam::IMR];
    if ((imr & 0x80) == 0 || (imr & io[InternalRam::ISR]) == 0) return;
    cpu.S = (cpu.S - 5) & 0xFFFFF;
    writeMemory(cpu.S + 2, Width20, cpu.PC);
    writeMemory(cpu.S + 1, Width8, cpu.F);
    writeMemory(cpu.S, Width8, imr);
    io[InternalRam::IMR] = imr & 0x7F;
    cpu.PC = readMemory(interruptVector, Width20);
}

}  // namespace

void timerStep() {
    mainTimer();
    subTimer();
    serialRequests();
    batteryWarning();
    acceptInterrupt();
}

}  // namespace vorna
