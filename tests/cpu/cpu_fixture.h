// A fixture for instruction tests: fresh CPU, memory, timers and device
// flags, with helpers that place code in the ROM area and step it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "cpu/bus.h"
#include "cpu/cpu.h"
#include "cpu/dispatch.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/serial.h"

namespace vorna::test {

class CpuTest : public ::testing::Test {
protected:
    static constexpr uint32_t codeBase = 0xC1000;

    void SetUp() override {
        clearAddressSpace();
        powerOnCpu();
        resetTimers();
        machine.haltFlag = false;
        machine.offFlag = false;
        machine.extendedRom = false;
        machine.emsConfig = 0;
        serial.rxdAccessed = false;
        serial.txdAccessed = false;
        serial.plinkActive = false;
        keyboard.keyScanPending = false;
    }

    // Raw bytes into the host array (also into read-only areas).
    static void poke(uint32_t address, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) memory.bytes[address++] = b;
    }
    static uint8_t peek(uint32_t address) { return memory.bytes[address]; }
    static uint32_t peek16(uint32_t address) { return peek(address) | peek(address + 1) << 8; }
    static uint32_t peek24(uint32_t address) { return peek16(address) | peek(address + 2) << 16; }

    // X, Y, U or S by register-field code 4-7.
    static uint32_t& reg20(uint32_t code) {
        switch (code) {
        case 4: return cpu.X;
        case 5: return cpu.Y;
        case 6: return cpu.U;
        default: return cpu.S;
        }
    }

    static uint8_t& imem(uint32_t address) { return cpu.imem.bytes[address & 0xFF]; }
    static void setImem(uint32_t address, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) imem(address++) = b;
    }

    // Executes one instruction (with its prefixes) at PC; returns its cycles.
    static uint32_t step() {
        timers.cycleCount = 0;
        const uint32_t before = timers.timerCycles;
        EXPECT_TRUE(executeInstruction());
        EXPECT_EQ(timers.cycleCount, timers.timerCycles - before);
        return timers.cycleCount;
    }

    // Places one instruction at codeBase and executes it; returns its cycles.
    static uint32_t run(std::initializer_list<uint8_t> code) {
        poke(codeBase, code);
        cpu.PC = codeBase;
        return step();
    }

    // The offset of PC past codeBase.
    static uint32_t pcAdvance() { return cpu.PC - codeBase; }
};

}  // namespace vorna::test
