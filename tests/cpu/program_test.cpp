// A small program in the ROM area, run from power-on through
// executeInstruction: a counted loop around a call, a decimal add, a push/pop
// pair and an internal-RAM block move, checked against hand-computed results.
#include <gtest/gtest.h>

#include <cstring>

#include "cpu_fixture.h"

namespace vorna::test {
namespace {

class ProgramTest : public CpuTest {};

const uint8_t program[] = {
    0x0F, 0x00, 0xFC, 0x0B,  // C0000 MV S,BFC00
    0xCC, 0x30, 0x0F,        // C0004 MV (30),15        loop counter
    0xCD, 0x20, 0x00, 0x00,  // C0007 MVW (20),0000     decimal sum, low byte at 21
    0x04, 0x40, 0x00,        // C000B loop: CALL 0040
    0x7D, 0x30,              // C000E DEC (30)
    0x1B, 0x07,              // C0010 JRNZ loop
    0x0A, 0x34, 0x12,        // C0012 MV BA,1234
    0x2A,                    // C0015 PUSHU BA
    0x0A, 0x00, 0x00,        // C0016 MV BA,0000
    0x3A,                    // C0019 POPU BA
    0x09, 0x02,              // C001A MV IL,2
    0xCB, 0x50, 0x20,        // C001C MVL (50),(20)
    0xDE,                    // C001F HALT
};
const uint8_t subroutine[] = {
    0x08, 0x07,  // C0040 MV A,07
    0x09, 0x02,  // C0042 MV IL,2
    0xC5, 0x21,  // C0044 DADL (21),A
    0x06,        // C0046 RET
};

TEST_F(ProgramTest, LoopCallDecimalAddStackAndBlockMove) {
    std::memcpy(memory.bytes + 0xC0000, program, sizeof program);
    std::memcpy(memory.bytes + 0xC0040, subroutine, sizeof subroutine);
    poke(0xFFFFD, {0x00, 0x00, 0x0C});  // RESET vector
    ASSERT_EQ(cpu.PC, 0u);              // power-on: 0x00000 reads 0xFF, RESET

    uint32_t cycles = 0;
    int steps = 0;
    while (!cpu.haltFlag && steps < 1000) {
        cycles += step();
        ++steps;
    }
    ASSERT_TRUE(cpu.haltFlag);

    // 15 x 7 = 105: the decimal sum 01 05 and its copy.
    EXPECT_EQ(imem(0x20), 0x01);
    EXPECT_EQ(imem(0x21), 0x05);
    EXPECT_EQ(imem(0x50), 0x01);
    EXPECT_EQ(imem(0x51), 0x05);
    EXPECT_EQ(imem(0x30), 0x00);
    EXPECT_EQ(cpu.BA, 0x1234);
    EXPECT_EQ(cpu.I, 0);
    EXPECT_EQ(cpu.U, 0xB0000u);
    EXPECT_EQ(peek16(0xAFFFE), 0x1234u);
    EXPECT_EQ(cpu.S, 0xBFC00u);
    EXPECT_EQ(peek16(0xBFBFE), 0x000Eu);  // return offset of the CALL
    EXPECT_EQ(cpu.PC, 0xC0020u);
    EXPECT_EQ(cpu.F & FlagZ, FlagZ);  // from the last DEC

    // RESET 1; set-up 4 + 3 + 4; 15 loops of CALL 6, MV 2, MV 3, DADL 2+4,
    // RET 4, DEC 3, JRNZ 3 (2 the last time); tail 3 + 4 + 3 + 3 + 3 + 9 + 2.
    const uint32_t expected = 1 + 11 + (15 * 27 - 1) + 27;
    EXPECT_EQ(cycles, expected);
    EXPECT_EQ(timers.timerCycles, expected);
    EXPECT_EQ(steps, 1 + 3 + 15 * 7 + 7);
}

}  // namespace
}  // namespace vorna::test
