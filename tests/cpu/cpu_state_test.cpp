#include <gtest/gtest.h>

#include "cpu/bus.h"
#include "cpu/cpu.h"
#include "cpu/dispatch.h"

namespace vorna {
namespace {

class CpuState : public ::testing::Test {
protected:
    void SetUp() override {
        clearAddressSpace();
        powerOnCpu();
        resetTimers();
    }
};

TEST_F(CpuState, PowerOnValues) {
    cpu.BA = 0x1234;
    cpu.imem.bytes[0x10] = 0x55;
    powerOnCpu();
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
    EXPECT_EQ(fetchOpcode(), 0xFF);
}

TEST_F(CpuState, SetRegisterWritesOnlyItsPart) {
    cpu.I = 0xAB00;
    setRegister(RegIL, 0x1234);
    EXPECT_EQ(cpu.I, 0xAB34);
    cpu.BA = 0xCD00;
    setRegister(RegA, 0x77);
    EXPECT_EQ(cpu.BA, 0xCD77);
    setRegister(RegBA, 0x12345);
    EXPECT_EQ(cpu.BA, 0x2345);
    setRegister(RegF, 0x1FF);
    EXPECT_EQ(cpu.F, 0xFF);
}

TEST_F(CpuState, PointersAreStoredUnmasked) {
    setRegister(RegX, 0x100000);
    EXPECT_EQ(getRegister(RegX), 0x100000u);
    setRegister(RegPC, 0xFFFFFFFF);
    EXPECT_EQ(getRegister(RegPC), 0xFFFFFFFFu);
}

TEST_F(CpuState, GetRegisterReadsEachRegister) {
    cpu.BA = 0x1234;
    cpu.I = 0x5678;
    cpu.X = 0x11111;
    cpu.Y = 0x22222;
    cpu.U = 0x33333;
    cpu.S = 0x44444;
    cpu.PC = 0x5ABCD;
    cpu.F = 0x03;
    const uint32_t expected[] = {0x34, 0x78, 0x1234, 0x5678, 0x11111, 0x22222, 0x33333, 0x44444, 0x5ABCD, 0x03};
    for (uint32_t id = 0; id < 10; ++id) EXPECT_EQ(getRegister(id), expected[id]) << "id " << id;
}

TEST_F(CpuState, UnknownRegisterIdReadsZeroAndIgnoresWrites) {
    cpu.BA = 0x1234;
    setRegister(10, 0xFFFF);
    EXPECT_EQ(getRegister(10), 0u);
    EXPECT_EQ(getRegister(0xFFFFFFFF), 0u);
    EXPECT_EQ(cpu.BA, 0x1234);
}

TEST_F(CpuState, ModifyImemOperations) {
    struct Case {
        uint32_t op;
        uint8_t before, value, after;
    };
    const Case cases[] = {
        {0, 0xF0, 0x3C, 0x30}, {1, 0xF0, 0x0F, 0xFF}, {2, 0xFF, 0x0F, 0xF0},
        {3, 0xFF, 0x01, 0x00}, {4, 0x00, 0x01, 0xFF}, {5, 0x42, 0x01, 0x42},
    };
    for (const Case& c : cases) {
        writeImem(0x80, c.before);
        modifyImem(0x80, c.op, c.value);
        EXPECT_EQ(readImem(0x80), c.after) << "op " << c.op;
    }
}

TEST_F(CpuState, AdvancePcStaysInItsPage) {
    cpu.PC = 0x3FFFF;
    advancePc(1);
    EXPECT_EQ(cpu.PC, 0x30000u);
    cpu.PC = 0xCFFFE;
    advancePc(3);
    EXPECT_EQ(cpu.PC, 0xC0001u);
}

}  // namespace
}  // namespace vorna
