// The two interval timers, the serial and battery requests, and interrupt
// acceptance.
#pragma once

#include <atomic>

#include "cpu/cpu.h"
#include "machine/serial.h"

namespace vorna {

constexpr uint32_t mainTimerPeriod = 1536;  // cycles
constexpr uint32_t subTimerPeriod = 20;     // slices
constexpr uint32_t interruptVector = 0xFFFFA;

// The rare parts of the timer step, out of line.
void mainTimerTick();
void subTimerTick();
void batteryWarning(uint8_t battery);
void acceptInterrupt();

// Runs after every step of the emulation thread: the main timer, the sub
// timer, the serial receive and transmit requests, the battery warning and
// interrupt acceptance, in this order.
inline void timerStep() {
    uint8_t* const io = cpu.imem.bytes;
    if (timers.timerCycles >= mainTimerPeriod) mainTimerTick();
    if (timers.sliceCount >= timers.subTimerDeadline) subTimerTick();
    if (!serial.rxdAccessed &&
        !(serial.plinkActive.load(std::memory_order_relaxed) && (io[(io[InternalRam::BP] + 4) & 0xFF] & 1))) {
        io[InternalRam::ISR] |= 0x20;
    }
    if (serial.txdAccessed) io[InternalRam::ISR] |= 0x10;
    // With a normal battery no branch of the warning changes anything.
    const uint8_t battery = timers.batteryState.load(std::memory_order_relaxed);
    if (battery != 0) batteryWarning(battery);
    const uint8_t imr = io[InternalRam::IMR];
    if ((imr & 0x80) && (imr & io[InternalRam::ISR])) acceptInterrupt();
}

}  // namespace vorna
