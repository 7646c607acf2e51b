/*
 * Sets the CPU's registers, internal RAM and counters to their starting values, and changes single
 * internal-RAM bytes in place.
 */
#include "cpu/cpu_core.h"

#include <cstring>

namespace vorna {

// The wait and access flags, the slice and sub-timer counters and the cycle budget keep their
// values.
void CpuCore::powerOn() {
    std::memset(cpu.imem.bytes, 0, sizeof cpu.imem.bytes);
    cpu.BA = 0;
    cpu.I = 0;
    cpu.X = 0;
    cpu.Y = 0;
    cpu.PC = 0;
    cpu.F = 0;
    cpu.U = 0xB0000;
    cpu.S = 0xC0000;
    cpu.imemModes[0] = BpOffset;
    cpu.imemModes[1] = BpOffset;
    timers.cycleCount = 0;
    timers.timerCycles = 0;
}

void CpuCore::resetTimers() {
    timers.cycleCount = 0;
    timers.cycleBudget = fullSpeedBudget;
    timers.timerCycles = 0;
    timers.sliceCount = 0;
    timers.mainTimerTicks = 0;
    timers.subTimerDeadline = 20;
    timers.subTimerTicks = 0;
    timers.batteryState = 0;
}

// The address wraps modulo 256 and results keep 8 bits, so Add of 1 to 0xFF stores 0; F is not
// touched.
void CpuCore::modifyImem(uint32_t address, ImemOp op, uint8_t value) {
    uint8_t& b = cpu.imem.bytes[address & 0xFF];
    requestService();
    switch (op) {
        case ImemOp::And: b = static_cast<uint8_t>(b & value); break;
        case ImemOp::Or: b = static_cast<uint8_t>(b | value); break;
        case ImemOp::Xor: b = static_cast<uint8_t>(b ^ value); break;
        case ImemOp::Add: b = static_cast<uint8_t>(b + value); break;
        case ImemOp::Sub: b = static_cast<uint8_t>(b - value); break;
    }
}

}  // namespace vorna
