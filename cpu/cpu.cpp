#include "cpu/cpu.h"

#include <cstring>

namespace vorna {

Cpu cpu;
TimerUnit timers;

void powerOnCpu() {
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

void resetTimers() {
    timers.cycleCount = 0;
    timers.cycleBudget = fullSpeedBudget;
    timers.timerCycles = 0;
    timers.sliceCount = 0;
    timers.mainTimerTicks = 0;
    timers.subTimerDeadline = 20;
    timers.subTimerTicks = 0;
    timers.batteryState = 0;
}

uint32_t getRegister(uint32_t id) {
    switch (id) {
    case RegA: return cpu.A();
    case RegIL: return cpu.IL();
    case RegBA: return cpu.BA;
    case RegI: return cpu.I;
    case RegX: return cpu.X;
    case RegY: return cpu.Y;
    case RegU: return cpu.U;
    case RegS: return cpu.S;
    case RegPC: return cpu.PC;
    case RegF: return cpu.F;
    default: return 0;
    }
}

void setRegister(uint32_t id, uint32_t value) {
    switch (id) {
    case RegA: cpu.setA(value); break;
    case RegIL: cpu.I = static_cast<uint16_t>((cpu.I & 0xFF00) | (value & 0xFF)); break;
    case RegBA: cpu.BA = static_cast<uint16_t>(value); break;
    case RegI: cpu.I = static_cast<uint16_t>(value); break;
    case RegX: cpu.X = value; break;
    case RegY: cpu.Y = value; break;
    case RegU: cpu.U = value; break;
    case RegS: cpu.S = value; break;
    case RegPC: cpu.PC = value; break;
    case RegF: cpu.F = static_cast<uint8_t>(value); break;
    default: break;
    }
}

uint8_t readImem(uint32_t address) { return cpu.imem.bytes[address & 0xFF]; }

void writeImem(uint32_t address, uint8_t value) { cpu.imem.bytes[address & 0xFF] = value; }

void modifyImem(uint32_t address, uint32_t op, uint8_t value) {
    uint8_t& b = cpu.imem.bytes[address & 0xFF];
    switch (op) {
    case 0: b = static_cast<uint8_t>(b & value); break;
    case 1: b = static_cast<uint8_t>(b | value); break;
    case 2: b = static_cast<uint8_t>(b ^ value); break;
    case 3: b = static_cast<uint8_t>(b + value); break;
    case 4: b = static_cast<uint8_t>(b - value); break;
    default: break;
    }
}

}  // namespace vorna
