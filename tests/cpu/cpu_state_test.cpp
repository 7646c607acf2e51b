#include <gtest/gtest.h>

#include "cpu_fixture.h"

namespace vorna {
namespace {

class CpuState : public test::MachineTest {};

TEST_F(CpuState, PowerOnValues) {
    cpu.BA = 0x1234;
    cpu.imem.bytes[0x10] = 0x55;
    processor.powerOn();
    EXPECT_EQ(cpu.BA, 0);
    EXPECT_EQ(cpu.I, 0);
    EXPECT_EQ(cpu.PC, 0u);
    EXPECT_EQ(cpu.X, 0u);
    EXPECT_EQ(cpu.Y, 0u);
    EXPECT_EQ(cpu.U, 0xB0000u);
    EXPECT_EQ(cpu.S, 0xC0000u);
    EXPECT_EQ(cpu.F, 0);
    EXPECT_EQ(cpu.imemModes[0], BpOffset);
    EXPECT_EQ(cpu.imemModes[1], BpOffset);
    EXPECT_EQ(cpu.imem.bytes[0x10], 0);
    // The first opcode is the 0xFF fill at address 0.
    EXPECT_EQ(processor.fetchOpcode(), 0xFF);
}

// Every register-field code reads its register and writes only its part:
// A keeps B, IL clears IH, the pointers are masked to 20 bits.
TEST_F(CpuState, RegisterFieldCodesReadAndWriteTheirRegister) {
    struct Case {
        uint32_t code;
        uint32_t read;     // from the loaded registers below
        uint32_t written;  // 0xFFFFFF written to the code
        uint16_t ba, i;    // BA and I afterwards
    };
    const Case cases[] = {
        {0, 0x34, 0xFF, 0x12FF, 0x5678},       {1, 0x78, 0xFF, 0x1234, 0x00FF},
        {2, 0x1234, 0xFFFF, 0xFFFF, 0x5678},   {3, 0x5678, 0xFFFF, 0x1234, 0xFFFF},
        {4, 0x11111, 0xFFFFF, 0x1234, 0x5678}, {5, 0x22222, 0xFFFFF, 0x1234, 0x5678},
        {6, 0x33333, 0xFFFFF, 0x1234, 0x5678}, {7, 0x44444, 0xFFFFF, 0x1234, 0x5678},
    };
    for (const Case& c : cases) {
        cpu.BA = 0x1234;
        cpu.I = 0x5678;
        cpu.X = 0x11111;
        cpu.Y = 0x22222;
        cpu.U = 0x33333;
        cpu.S = 0x44444;
        cpu.PC = 0x5ABCD;
        cpu.F = 0x03;
        EXPECT_EQ(processor.getRegByCode(c.code), c.read) << "code " << c.code;
        processor.setRegByCode(c.code, 0xFFFFFF);
        EXPECT_EQ(processor.getRegByCode(c.code), c.written) << "code " << c.code;
        EXPECT_EQ(cpu.BA, c.ba) << "code " << c.code;
        EXPECT_EQ(cpu.I, c.i) << "code " << c.code;
        // The other registers stay as they were.
        const uint32_t pointers[] = {0x11111, 0x22222, 0x33333, 0x44444};
        for (uint32_t p = 4; p < 8; ++p) {
            if (p != c.code) {
                EXPECT_EQ(processor.getRegByCode(p), pointers[p - 4]) << "code " << c.code;
            }
        }
        EXPECT_EQ(cpu.PC, 0x5ABCDu);
        EXPECT_EQ(cpu.F, 0x03);
    }
}

TEST_F(CpuState, ModifyImemOperations) {
    struct Case {
        ImemOp op;
        uint8_t before, value, after;
    };
    const Case cases[] = {
        {ImemOp::And, 0xF0, 0x3C, 0x30}, {ImemOp::Or, 0xF0, 0x0F, 0xFF},
        {ImemOp::Xor, 0xFF, 0x0F, 0xF0}, {ImemOp::Add, 0xFF, 0x01, 0x00},
        {ImemOp::Sub, 0x00, 0x01, 0xFF}, {static_cast<ImemOp>(5), 0x42, 0x01, 0x42},  // no such operation: unchanged
    };
    for (const Case& c : cases) {
        processor.writeImem(0x80, c.before);
        processor.modifyImem(0x80, c.op, c.value);
        EXPECT_EQ(processor.readImem(0x80), c.after) << "op " << static_cast<uint32_t>(c.op);
    }
}

TEST_F(CpuState, AdvancePcStaysInItsPage) {
    cpu.PC = 0x3FFFF;
    processor.advancePc(1);
    EXPECT_EQ(cpu.PC, 0x30000u);
    cpu.PC = 0xCFFFE;
    processor.advancePc(3);
    EXPECT_EQ(cpu.PC, 0xC0001u);
}

}  // namespace
}  // namespace vorna
