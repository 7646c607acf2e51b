#include <gtest/gtest.h>

#include "cpu/operands.h"

namespace vorna {
namespace {

class Operands : public ::testing::Test {
protected:
    void SetUp() override {
        clearAddressSpace();
        powerOnCpu();
        resetTimers();
    }
    // Operand bytes at a RAM address, PC pointing at the first.
    static void operands(std::initializer_list<uint8_t> bytes) {
        uint32_t a = 0x80000;
        for (uint8_t b : bytes) memory.bytes[a++] = b;
        cpu.PC = 0x80000;
    }
};

TEST_F(Operands, RegisterFieldWrites) {
    cpu.I = 0xAAAA;
    setRegByCode(1, 0x1234);
    EXPECT_EQ(cpu.I, 0x0034);
    cpu.BA = 0xBB00;
    setRegByCode(0, 0x1234);
    EXPECT_EQ(cpu.BA, 0xBB34);
    setRegWideByCode(0, 0x1234);
    EXPECT_EQ(cpu.BA, 0x0034);
    cpu.I = 0xAAAA;
    setRegWideByCode(1, 0x1234);
    EXPECT_EQ(cpu.I, 0x0034);
    setRegByCode(4, 0x123456);
    EXPECT_EQ(cpu.X, 0x23456u);
    setRegByCode(15, 0x1FFFFF);  // only the low three bits name the register
    EXPECT_EQ(cpu.S, 0xFFFFFu);
}

TEST_F(Operands, RegisterFieldReads) {
    cpu.BA = 0x1234;
    cpu.I = 0x5678;
    EXPECT_EQ(getRegByCode(0), 0x34u);
    EXPECT_EQ(getRegWideByCode(0), 0x1234u);
    EXPECT_EQ(getRegByCode(1), 0x78u);
    EXPECT_EQ(getRegWideByCode(1), 0x5678u);
    EXPECT_EQ(getRegWideByCode(2), 0x1234u);
    EXPECT_EQ(getRegWideByCode(3), 0x5678u);
}

TEST_F(Operands, Flags) {
    struct Case {
        uint32_t result, width;
        uint8_t before, after;
    };
    const Case cases[] = {
        {0x100, Width8, 0x00, FlagZ | FlagC},        {0xFFFFFFFF, Width8, 0x00, FlagC},
        {0x10000, Width16, 0x00, FlagZ | FlagC},     {0x0FFFF, Width16, 0x03, 0x00},
        {0x100000, Width20, 0xF0, 0xF0 | FlagZ | FlagC}, {0x1000000, Width24, 0x00, FlagZ | FlagC},
        {0x7F, Width8, 0xFF, 0xFC},
    };
    for (const Case& c : cases) {
        cpu.F = c.before;
        setFlagsCZ(c.result, c.width);
        EXPECT_EQ(cpu.F, c.after) << std::hex << c.result << " width " << c.width;
    }
    cpu.F = FlagC;
    setFlagZ(0x100, Width8);
    EXPECT_EQ(cpu.F, FlagC | FlagZ);
    setFlagZ(0x1, Width8);
    EXPECT_EQ(cpu.F, FlagC);
    cpu.F = 0;
    setFlagZ(0x100, Width8);
    EXPECT_EQ(cpu.F, FlagZ);
}

TEST_F(Operands, RegisterIndirectForms) {
    struct Case {
        std::initializer_list<uint8_t> bytes;
        uint32_t x, step;
        uint32_t address, xAfter, extraCycles, length;
    };
    const Case cases[] = {
        {{0x04}, 0x12345, 1, 0x12345, 0x12345, 0, 1},
        {{0x14}, 0x12345, 1, 0x12345, 0x12345, 0, 1},
        {{0x44}, 0x12345, 1, 0x12345, 0x12345, 0, 1},
        {{0x0C}, 0x12345, 1, 0x12345, 0x12345, 0, 1},  // bit 3 is not looked at
        {{0x24}, 0xFFFFF, 1, 0xFFFFF, 0x00000, 0, 1},
        {{0x34}, 0x00000, 2, 0xFFFFE, 0xFFFFE, 1, 1},
        {{0x84, 0xFF}, 0x10000, 3, 0x100FF, 0x10000, 2, 2},
        {{0xC4, 0x01}, 0x00000, 3, 0xFFFFF, 0x00000, 2, 2},
    };
    for (const Case& c : cases) {
        operands(c.bytes);
        cpu.X = c.x;
        timers.cycleCount = 0;
        EXPECT_EQ(regIndirectAddress(c.step), c.address) << std::hex << int(*c.bytes.begin());
        EXPECT_EQ(cpu.X, c.xAfter);
        EXPECT_EQ(timers.cycleCount, c.extraCycles);
        EXPECT_EQ(cpu.PC, 0x80000 + c.length);
    }
}

TEST_F(Operands, PostIncrementOfACodeBelowFour) {
    operands({0x20});
    cpu.BA = 0x1290;
    EXPECT_EQ(regIndirectAddress(1), 0x90u);
    EXPECT_EQ(cpu.BA, 0x1291);
}

TEST_F(Operands, RegisterIndirectWithImemByte) {
    operands({0x85, 0x42, 0x10});
    cpu.Y = 0x20000;
    uint32_t n = 0;
    EXPECT_EQ(regIndirectAddressImem(1, n), 0x20010u);
    EXPECT_EQ(n, 0x42u);
    EXPECT_EQ(cpu.PC, 0x80003u);
}

TEST_F(Operands, ImemIndirect) {
    cpu.imem.bytes[InternalRam::BP] = 0x10;
    cpu.imem.bytes[0x30] = 0x45;  // pointer at (BP+0x20)
    cpu.imem.bytes[0x31] = 0x23;
    cpu.imem.bytes[0x32] = 0xF1;  // upper nibble dropped
    operands({0x00, 0x20});
    EXPECT_EQ(imemIndirectAddress(), 0x12345u);
    EXPECT_EQ(timers.cycleCount, 0u);
    operands({0x80, 0x20, 0x10});
    EXPECT_EQ(imemIndirectAddress(), 0x12355u);
    EXPECT_EQ(timers.cycleCount, 2u);
    operands({0xC0, 0x20, 0x50});
    EXPECT_EQ(imemIndirectAddress(), 0x122F5u);
    EXPECT_EQ(cpu.PC, 0x80003u);
}

TEST_F(Operands, ImemIndirectPairSelectsThePointer) {
    cpu.imemModes[0] = Direct;
    cpu.imemModes[1] = Direct;
    cpu.imem.bytes[0x10] = 0x01;
    cpu.imem.bytes[0x11] = 0x02;
    cpu.imem.bytes[0x12] = 0x03;
    cpu.imem.bytes[0x20] = 0x0A;
    cpu.imem.bytes[0x21] = 0x0B;
    cpu.imem.bytes[0x22] = 0x0C;
    uint32_t other = 0;
    operands({0x00, 0x10, 0x20});
    EXPECT_EQ(imemIndirectAddressPair(1, other), 0x30201u);
    EXPECT_EQ(other, 0x20u);
    operands({0x80, 0x10, 0x20, 0x05});
    EXPECT_EQ(imemIndirectAddressPair(0, other), 0xC0B0Fu);
    EXPECT_EQ(other, 0x10u);
    EXPECT_EQ(cpu.PC, 0x80004u);
}

}  // namespace
}  // namespace vorna
