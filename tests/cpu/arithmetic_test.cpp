// Arithmetic, logic, compares, increments, shifts and the multi-byte
// binary instructions.
#include <gtest/gtest.h>

#include <vector>

#include "cpu_fixture.h"

namespace vorna::test {
namespace {

class ArithmeticTest : public CpuTest {};

constexpr uint8_t CZ = FlagC | FlagZ;

struct AccumulatorCase {
    const char* name;
    uint8_t opcode;
    uint8_t a, n, flagsIn;
    uint8_t result, flagsOut;
};

// op A,n; the upper bits of F must survive every flag operation.
TEST_F(ArithmeticTest, AccumulatorWithImmediate) {
    const AccumulatorCase cases[] = {
        {"ADD carry out", 0x40, 0xFF, 0x01, 0, 0x00, CZ},
        {"ADD plain", 0x40, 0x12, 0x34, CZ, 0x46, 0},
        {"ADD ignores C", 0x40, 0x12, 0x34, FlagC, 0x46, 0},
        {"ADC with C", 0x50, 0x7F, 0x80, FlagC, 0x00, CZ},
        {"ADC without C", 0x50, 0x7F, 0x80, 0, 0xFF, 0},
        {"SUB borrow", 0x48, 0x00, 0x01, 0, 0xFF, FlagC},
        {"SUB to zero", 0x48, 0x42, 0x42, FlagC, 0x00, FlagZ},
        {"SBC with C", 0x58, 0x05, 0x05, FlagC, 0xFF, FlagC},
        {"SBC without C", 0x58, 0x05, 0x05, 0, 0x00, FlagZ},
        {"CMP below", 0x60, 0x10, 0x20, 0, 0x10, FlagC},
        {"CMP equal", 0x60, 0x20, 0x20, FlagC, 0x20, FlagZ},
        {"TEST zero keeps C", 0x64, 0xF0, 0x0F, FlagC, 0xF0, CZ},
        {"TEST nonzero", 0x64, 0xF0, 0x10, FlagZ, 0xF0, 0},
        {"XOR", 0x68, 0xFF, 0xFF, FlagC, 0x00, CZ},
        {"AND", 0x70, 0xF3, 0x3C, 0, 0x30, 0},
        {"OR zero", 0x78, 0x00, 0x00, FlagC, 0x00, CZ},
        {"OR overlapping", 0x78, 0x0F, 0xFF, 0, 0xFF, 0},
        {"XOR overlapping", 0x68, 0x0F, 0xFF, 0, 0xF0, 0},
    };
    for (const AccumulatorCase& c : cases) {
        cpu.BA = static_cast<uint16_t>(0xA500 | c.a);
        cpu.F = static_cast<uint8_t>(0xF0 | c.flagsIn);
        EXPECT_EQ(run({c.opcode, c.n}), 3u) << c.name;
        EXPECT_EQ(cpu.BA, 0xA500 | c.result) << c.name;
        EXPECT_EQ(cpu.F, 0xF0 | c.flagsOut) << c.name;
        EXPECT_EQ(pcAdvance(), 2u) << c.name;
    }
}

// The same operation through each operand form: A,(n), (n),A, (m),n,
// (m),(n), [klm],n. (BP) = 0x40 so that (BP+n) is visible.
TEST_F(ArithmeticTest, InternalRamFormsReadAndWriteTheRightOperand) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint8_t a, first, second;     // A, byte at 0x45 (m or n), byte at 0x47
        uint8_t a2, first2, second2;  // afterwards
        uint8_t flags;
    };
    const std::vector<Case> cases = {
        {"ADD (m),n", {0x41, 0x05, 0x20}, 0x01, 0xF0, 0x00, 0x01, 0x10, 0x00, FlagC},
        {"ADD A,(n)", {0x42, 0x05}, 0x01, 0xFF, 0x00, 0x00, 0xFF, 0x00, CZ},
        {"ADD (n),A", {0x43, 0x05}, 0x01, 0xFF, 0x00, 0x01, 0x00, 0x00, CZ},
        {"SUB (m),n", {0x49, 0x05, 0x01}, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, FlagC},
        {"SUB A,(n)", {0x4A, 0x05}, 0x10, 0x01, 0x00, 0x0F, 0x01, 0x00, 0},
        {"SUB (n),A", {0x4B, 0x05}, 0x10, 0x01, 0x00, 0x10, 0xF1, 0x00, FlagC},
        {"ADC (m),n", {0x51, 0x05, 0x01}, 0x00, 0x01, 0x00, 0x00, 0x03, 0x00, 0},
        {"ADC A,(n)", {0x52, 0x05}, 0x01, 0x01, 0x00, 0x03, 0x01, 0x00, 0},
        {"ADC (n),A", {0x53, 0x05}, 0xFE, 0x01, 0x00, 0xFE, 0x00, 0x00, CZ},
        {"SBC (m),n", {0x59, 0x05, 0x01}, 0x00, 0x03, 0x00, 0x00, 0x01, 0x00, 0},
        {"SBC A,(n)", {0x5A, 0x05}, 0x03, 0x01, 0x00, 0x01, 0x01, 0x00, 0},
        {"SBC (n),A", {0x5B, 0x05}, 0x01, 0x02, 0x00, 0x01, 0x00, 0x00, FlagZ},
        {"CMP (m),n", {0x61, 0x05, 0x30}, 0x00, 0x20, 0x00, 0x00, 0x20, 0x00, FlagC},
        {"CMP (n),A", {0x63, 0x05}, 0x20, 0x20, 0x00, 0x20, 0x20, 0x00, FlagZ},
        {"TEST (m),n", {0x65, 0x05, 0x0F}, 0x00, 0xF0, 0x00, 0x00, 0xF0, 0x00, CZ},
        {"TEST (n),A", {0x67, 0x05}, 0x01, 0x03, 0x00, 0x01, 0x03, 0x00, FlagC},
        {"XOR (m),n", {0x69, 0x05, 0x0F}, 0x00, 0xFF, 0x00, 0x00, 0xF0, 0x00, FlagC},
        {"XOR (n),A", {0x6B, 0x05}, 0x0F, 0xFF, 0x00, 0x0F, 0xF0, 0x00, FlagC},
        {"XOR (m),(n)", {0x6E, 0x05, 0x07}, 0x00, 0x0F, 0x0F, 0x00, 0x00, 0x0F, CZ},
        {"XOR A,(n)", {0x6F, 0x05}, 0x0F, 0xFF, 0x00, 0xF0, 0xFF, 0x00, FlagC},
        {"AND (m),n", {0x71, 0x05, 0x0F}, 0x00, 0x3C, 0x00, 0x00, 0x0C, 0x00, FlagC},
        {"AND (n),A", {0x73, 0x05}, 0x0F, 0x3C, 0x00, 0x0F, 0x0C, 0x00, FlagC},
        {"AND (m),(n)", {0x76, 0x05, 0x07}, 0x00, 0xF0, 0x3C, 0x00, 0x30, 0x3C, FlagC},
        {"AND A,(n)", {0x77, 0x05}, 0x0F, 0xF0, 0x00, 0x00, 0xF0, 0x00, CZ},
        {"OR (m),n", {0x79, 0x05, 0x3C}, 0x00, 0xF0, 0x00, 0x00, 0xFC, 0x00, FlagC},
        {"OR (n),A", {0x7B, 0x05}, 0x3C, 0xF0, 0x00, 0x3C, 0xFC, 0x00, FlagC},
        {"OR (m),(n)", {0x7E, 0x05, 0x07}, 0x00, 0xF0, 0x3C, 0x00, 0xFC, 0x3C, FlagC},
        {"OR A,(n)", {0x7F, 0x05}, 0x3C, 0xF0, 0x00, 0xFC, 0xF0, 0x00, FlagC},
        {"CMP (m),(n)", {0xB7, 0x05, 0x07}, 0x00, 0x10, 0x20, 0x00, 0x10, 0x20, FlagC},
        {"CMP (m),(n) equal", {0xB7, 0x05, 0x07}, 0x00, 0x20, 0x20, 0x00, 0x20, 0x20, FlagZ},
        {"PMDF (m),n", {0x47, 0x05, 0x20}, 0x00, 0xF0, 0x00, 0x00, 0x10, 0x00, FlagC},
        {"PMDF (n),A", {0x57, 0x05}, 0x02, 0xFF, 0x00, 0x02, 0x01, 0x00, FlagC},
    };
    for (const Case& c : cases) {
        SetUp();
        imem(InternalRam::BP) = 0x40;
        imem(0x45) = c.first;
        imem(0x47) = c.second;
        imem(0x05) = 0x99;  // must stay untouched: not (BP+n)
        cpu.BA = static_cast<uint16_t>(0x7700 | c.a);
        // Flags in: C set for the ADC/SBC rows, C set elsewhere to show that
        // the logic operations keep it.
        cpu.F = FlagC;
        for (size_t j = 0; j < c.code.size(); ++j) memory.bytes[codeBase + j] = c.code[j];
        cpu.PC = codeBase;
        step();
        EXPECT_EQ(cpu.BA, 0x7700 | c.a2) << c.name;
        EXPECT_EQ(imem(0x45), c.first2) << c.name;
        EXPECT_EQ(imem(0x47), c.second2) << c.name;
        EXPECT_EQ(imem(0x05), 0x99) << c.name;
        EXPECT_EQ(cpu.F, c.flags) << c.name;
        EXPECT_EQ(pcAdvance(), c.code.size()) << c.name;
    }
}

// With PRE (n),(BP+n) the single-operand forms read and write (n) directly
// (operand index 0) and the two-operand forms read the second through BP.
TEST_F(ArithmeticTest, PrefixedFormsUseTheFirstModeForTheirResult) {
    imem(InternalRam::BP) = 0x40;
    imem(0x05) = 0x10;
    imem(0x45) = 0x20;
    imem(0x07) = 0x01;
    imem(0x47) = 0x02;
    run({0x30, 0x41, 0x05, 0x01});  // ADD (05),01
    EXPECT_EQ(imem(0x05), 0x11);
    EXPECT_EQ(imem(0x45), 0x20);
    run({0x30, 0x43, 0x05});  // ADD (05),A
    EXPECT_EQ(imem(0x05), 0x11);
    cpu.BA = 0x0001;
    run({0x30, 0x6B, 0x05});  // XOR (05),A
    EXPECT_EQ(imem(0x05), 0x10);
    EXPECT_EQ(imem(0x45), 0x20);
    run({0x30, 0x7E, 0x05, 0x07});  // OR (05),(BP+07)
    EXPECT_EQ(imem(0x05), 0x12);
    EXPECT_EQ(imem(0x45), 0x20);
    run({0x30, 0x6D, 0x07});  // INC (07)
    EXPECT_EQ(imem(0x07), 0x02);
    EXPECT_EQ(imem(0x47), 0x02);
}

TEST_F(ArithmeticTest, MemoryFormsWriteBackOnlyWhereWritable) {
    poke(0x81234, {0x0F});
    cpu.F = FlagC;
    EXPECT_EQ(run({0x6A, 0x34, 0x12, 0x08, 0xFF}), 7u);  // XOR [81234],FF
    EXPECT_EQ(peek(0x81234), 0xF0);
    EXPECT_EQ(cpu.F, FlagC);
    EXPECT_EQ(pcAdvance(), 5u);
    run({0x72, 0x34, 0x12, 0x08, 0x0F});  // AND
    EXPECT_EQ(peek(0x81234), 0x00);
    EXPECT_EQ(cpu.F, CZ);
    run({0x7A, 0x34, 0x12, 0x08, 0x81});  // OR
    EXPECT_EQ(peek(0x81234), 0x81);
    run({0x7A, 0x34, 0x12, 0x08, 0x83});  // OR of overlapping bits
    EXPECT_EQ(peek(0x81234), 0x83);
    EXPECT_EQ(run({0x62, 0x34, 0x12, 0x08, 0x84}), 6u);  // CMP
    EXPECT_EQ(cpu.F, FlagC);
    EXPECT_EQ(run({0x66, 0x34, 0x12, 0x08, 0x7C}), 6u);  // TEST
    EXPECT_EQ(cpu.F, CZ);
    EXPECT_EQ(peek(0x81234), 0x83);

    poke(0xC2000, {0x0F});  // ROM
    cpu.F = 0;
    run({0x6A, 0x00, 0x20, 0x0C, 0x0F});  // XOR to zero
    EXPECT_EQ(cpu.F, FlagZ);
    EXPECT_EQ(peek(0xC2000), 0x0F);
}

TEST_F(ArithmeticTest, RegisterAdditionUsesItsWidthForFlagsAndTheDestinationsRules) {
    struct Case {
        const char* name;
        uint8_t opcode, operand;
        uint16_t ba, i;
        uint32_t x, y;
        uint16_t ba2, i2;
        uint32_t x2;
        uint8_t flags;
    };
    const Case cases[] = {
        // ADD r2,r2' into A: flags from the 16-bit sum, A gets its low byte.
        {"ADD A,I 16-bit", 0x44, 0x03, 0x1280, 0xFF80, 0, 0, 0x1200, 0xFF80, 0, CZ},
        // ADD r1,r1' into BA: the 9-bit sum lands in BA.
        {"ADD BA,A 8-bit", 0x46, 0x20, 0x12FF, 0, 0, 0, 0x01FE, 0, 0, FlagC},
        {"ADD IL,A 8-bit clears IH", 0x46, 0x10, 0x0001, 0x34FF, 0, 0, 0x0001, 0x0000, 0, CZ},
        {"ADD X,Y 20-bit", 0x45, 0x45, 0, 0, 0xFFFFF, 1, 0, 0, 0x00000, CZ},
        {"ADD X,BA 20-bit", 0x45, 0x42, 0x1234, 0, 0x10000, 0, 0x1234, 0, 0x11234, 0},
        {"ADD BA,I 16-bit", 0x44, 0x23, 0x8000, 0x8001, 0, 0, 0x0001, 0x8001, 0, FlagC},
        {"SUB BA,I 16-bit", 0x4C, 0x23, 0x0001, 0x0002, 0, 0, 0xFFFF, 0x0002, 0, FlagC},
        {"SUB X,Y 20-bit", 0x4D, 0x45, 0, 0, 0x00000, 1, 0, 0, 0xFFFFF, FlagC},
        {"SUB A,X 20-bit", 0x4D, 0x04, 0x0010, 0, 0x00010, 0, 0x0000, 0, 0x10, FlagZ},
        {"SUB A,IL 8-bit", 0x4E, 0x01, 0x0505, 0x0305, 0, 0, 0x0500, 0x0305, 0, FlagZ},
        {"SUB r1 ignores bits 3 and 7", 0x4E, 0x89, 0x0505, 0x0306, 0, 0, 0x05FF, 0x0306, 0, FlagC},
        // The width decides what is masked before the subtraction.
        {"SUB X,BA 16-bit", 0x4C, 0x42, 0x0001, 0, 0x10000, 0, 0x0001, 0, 0xFFFFF, FlagC},
        {"SUB X,BA 20-bit", 0x4D, 0x42, 0x0001, 0, 0x10000, 0, 0x0001, 0, 0x0FFFF, 0},
        {"SUB BA,A 8-bit", 0x4E, 0x20, 0x0100, 0, 0, 0, 0x0000, 0, 0, FlagZ},
        // The untruncated sum is stored: X gets 0x10000, the flags see 0x0000.
        {"ADD X,BA 16-bit", 0x44, 0x42, 0x0001, 0, 0x1FFFF, 0, 0x0001, 0, 0x10000, CZ},
    };
    for (const Case& c : cases) {
        cpu.BA = c.ba;
        cpu.I = c.i;
        cpu.X = c.x;
        cpu.Y = c.y;
        cpu.F = 0;
        run({c.opcode, c.operand});
        EXPECT_EQ(cpu.BA, c.ba2) << c.name;
        EXPECT_EQ(cpu.I, c.i2) << c.name;
        EXPECT_EQ(cpu.X, c.x2) << c.name;
        EXPECT_EQ(cpu.F, c.flags) << c.name;
    }
}

TEST_F(ArithmeticTest, IncrementAndDecrementSetZAtTheRegistersWidthAndKeepC) {
    struct Case {
        const char* name;
        uint8_t opcode, code;
        uint32_t before, after;
        bool zero;
    };
    const Case cases[] = {
        {"INC A", 0x6C, 0, 0xFF, 0x00, true},   {"DEC A", 0x7C, 0, 0x00, 0xFF, false},
        {"INC IL", 0x6C, 1, 0xFF, 0x00, true},  {"INC BA", 0x6C, 2, 0xFFFF, 0x0000, true},
        {"INC BA 0xFF", 0x6C, 2, 0x00FF, 0x0100, false},
        {"DEC I", 0x7C, 3, 0x0001, 0x0000, true}, {"INC X", 0x6C, 4, 0xFFFFF, 0x00000, true},
        {"DEC X", 0x7C, 4, 0x00000, 0xFFFFF, false}, {"INC Y", 0x6C, 5, 0x0FFFF, 0x10000, false},
        {"DEC U", 0x7C, 6, 0x00001, 0x00000, true}, {"INC S", 0x6C, 0xF7, 0x12345, 0x12346, false},
    };
    for (const Case& c : cases) {
        SetUp();
        cpu.BA = 0x5500;
        cpu.I = 0x1200;
        const uint32_t code = c.code & 7;
        if (code == 0) cpu.setA(c.before);
        else if (code == 1) cpu.I = static_cast<uint16_t>(0x1200 | c.before);
        else if (code == 2) cpu.BA = static_cast<uint16_t>(c.before);
        else if (code == 3) cpu.I = static_cast<uint16_t>(c.before);
        else reg20(code) = c.before;
        cpu.F = FlagC;
        EXPECT_EQ(run({c.opcode, c.code}), 3u) << c.name;
        if (code == 0) {
            EXPECT_EQ(cpu.BA, 0x5500 | c.after) << c.name;  // B unchanged
        } else if (code == 1) {
            EXPECT_EQ(cpu.I, c.after) << c.name;  // IH cleared
        } else if (code == 2) {
            EXPECT_EQ(cpu.BA, c.after) << c.name;
        } else if (code == 3) {
            EXPECT_EQ(cpu.I, c.after) << c.name;
        } else {
            EXPECT_EQ(reg20(code), c.after) << c.name;
        }
        EXPECT_EQ(cpu.F, FlagC | (c.zero ? FlagZ : 0)) << c.name;
    }

    imem(0x10) = 0x01;
    cpu.F = 0;
    run({0x7D, 0x10});  // DEC (n)
    EXPECT_EQ(imem(0x10), 0x00);
    EXPECT_EQ(cpu.F, FlagZ);
    run({0x7D, 0x10});
    EXPECT_EQ(imem(0x10), 0xFF);
    EXPECT_EQ(cpu.F, 0);
    run({0x6D, 0x10});  // INC (n)
    EXPECT_EQ(imem(0x10), 0x00);
    EXPECT_EQ(cpu.F, FlagZ);
}

TEST_F(ArithmeticTest, MoveBetweenAAndB) {
    cpu.BA = 0x12AB;
    EXPECT_EQ(run({0x74}), 1u);  // MV A,B
    EXPECT_EQ(cpu.BA, 0x1212);
    cpu.BA = 0x12AB;
    run({0x75});  // MV B,A
    EXPECT_EQ(cpu.BA, 0xABAB);
    cpu.BA = 0x12AB;
    EXPECT_EQ(run({0xDD}), 3u);  // EX A,B
    EXPECT_EQ(cpu.BA, 0xAB12);
}

TEST_F(ArithmeticTest, MultiByteAdditionCarriesBetweenBytesNotIn) {
    // ADCL (m),(n), I = 2: FF 00 + 01 00 (low byte first).
    setImem(0x10, {0xFF, 0x00});
    setImem(0x20, {0x01, 0x00});
    cpu.I = 2;
    cpu.F = FlagC;
    EXPECT_EQ(run({0x54, 0x10, 0x20}), 9u);
    EXPECT_EQ(imem(0x10), 0x00);
    EXPECT_EQ(imem(0x11), 0x01);
    EXPECT_EQ(cpu.F, 0);
    EXPECT_EQ(cpu.I, 0);

    // The incoming carry is not used for the first byte.
    setImem(0x10, {0x00});
    setImem(0x20, {0x00});
    cpu.I = 1;
    cpu.F = FlagC;
    run({0x54, 0x10, 0x20});
    EXPECT_EQ(imem(0x10), 0x00);
    EXPECT_EQ(cpu.F, FlagZ);

    // ADCL (n),A: A only into the first byte, then the carry.
    setImem(0x10, {0xFF, 0xFF, 0x12});
    cpu.BA = 0x0001;
    cpu.I = 3;
    EXPECT_EQ(run({0x55, 0x10}), 7u);
    EXPECT_EQ(imem(0x10), 0x00);
    EXPECT_EQ(imem(0x11), 0x00);
    EXPECT_EQ(imem(0x12), 0x13);
    EXPECT_EQ(cpu.F, 0);

    // Carry out of the last byte; all-zero result.
    setImem(0x10, {0x80, 0xFF});
    setImem(0x20, {0x80, 0x00});
    cpu.I = 2;
    run({0x54, 0x10, 0x20});
    EXPECT_EQ(cpu.F, CZ);
}

TEST_F(ArithmeticTest, MultiByteSubtractionBorrowsAcrossTheRun) {
    // SBCL (n),A with I = 3, A = 1 over 00 00 01.
    setImem(0x10, {0x00, 0x00, 0x01});
    cpu.BA = 0x0001;
    cpu.I = 3;
    cpu.F = FlagZ;
    run({0x5D, 0x10});
    EXPECT_EQ(imem(0x10), 0xFF);
    EXPECT_EQ(imem(0x11), 0xFF);
    EXPECT_EQ(imem(0x12), 0x00);
    EXPECT_EQ(cpu.F, 0);

    // SBCL (m),(n): 00 01 - 01 01 borrows out of the top.
    setImem(0x10, {0x00, 0x01});
    setImem(0x20, {0x01, 0x01});
    cpu.I = 2;
    cpu.F = FlagC;  // not used for the first byte
    run({0x5C, 0x10, 0x20});
    EXPECT_EQ(imem(0x10), 0xFF);
    EXPECT_EQ(imem(0x11), 0xFF);
    EXPECT_EQ(cpu.F, FlagC);
}

TEST_F(ArithmeticTest, MultiByteRunsWrapInInternalRamAndSkipTheAccessFlags) {
    setImem(0xFE, {0xFF, 0xFF, 0xFF, 0x00});
    setImem(0xF0, {0x01});  // KOL, the source's first byte
    cpu.I = 4;
    cpu.F = 0;
    // PRE (n),(n): d = FE, s = F0 (KOL) directly.
    run({0x32, 0x54, 0xFE, 0xF0});
    EXPECT_EQ(imem(0xFE), 0x00);
    EXPECT_EQ(imem(0xFF), 0x00);
    EXPECT_EQ(imem(0x00), 0x00);
    EXPECT_EQ(imem(0x01), 0x01);
    EXPECT_EQ(cpu.F, 0);
    EXPECT_FALSE(keyboard.keyScanPending);
    // A single ADD on KOL notes the access.
    run({0x41, 0xF0, 0x01});
    EXPECT_TRUE(keyboard.keyScanPending);
}

TEST_F(ArithmeticTest, MultiByteWithIZeroProcesses65536Bytes) {
    for (uint32_t k = 0; k < 256; ++k) imem(k) = 0;
    imem(0x00) = 0x01;
    cpu.BA = 0x0001;
    cpu.I = 0;
    // ADCL (n),A from 0x00: every byte is visited 256 times; the first adds 1.
    EXPECT_EQ(run({0x32, 0x55, 0x00}), 1u + 4u);
    EXPECT_EQ(imem(0x00), 0x02);
    EXPECT_EQ(cpu.I, 0);
}

TEST_F(ArithmeticTest, PmdfNeverChangesF) {
    imem(0x10) = 0xFF;
    cpu.F = 0xA0;
    run({0x47, 0x10, 0x01});
    EXPECT_EQ(imem(0x10), 0x00);
    EXPECT_EQ(cpu.F, 0xA0);
}

TEST_F(ArithmeticTest, WideComparesUseTheirStatedWidths) {
    // CMPW (m),(n)
    setImem(0x10, {0x00, 0x12});
    setImem(0x20, {0x01, 0x12});
    cpu.F = 0;
    EXPECT_EQ(run({0xC6, 0x10, 0x20}), 8u);
    EXPECT_EQ(cpu.F, FlagC);
    setImem(0x20, {0x00, 0x12, 0x55});
    run({0xC6, 0x10, 0x20});
    EXPECT_EQ(cpu.F, FlagZ);

    // CMPP (m),(n) sees the top nibble; CMPP (n),r reads 20 bits.
    setImem(0x10, {0x00, 0x00, 0xF0});
    setImem(0x20, {0x00, 0x00, 0x00});
    EXPECT_EQ(run({0xC7, 0x10, 0x20}), 10u);
    EXPECT_EQ(cpu.F, 0);
    cpu.X = 0;
    EXPECT_EQ(run({0xD7, 0x04, 0x10}), 9u);
    EXPECT_EQ(cpu.F, FlagZ);
    cpu.X = 0x00001;
    run({0xD7, 0x04, 0x10});
    EXPECT_EQ(cpu.F, FlagC);
    // The register is not masked: BA against 20 bits.
    setImem(0x10, {0x00, 0x00, 0x01});
    cpu.BA = 0xFFFF;
    run({0xD7, 0x02, 0x10});
    EXPECT_EQ(cpu.F, 0);

    // CMPW (n),r: A alone, zero-extended; X masked to 16 bits.
    setImem(0x10, {0x34, 0x00});
    cpu.BA = 0x1234;
    EXPECT_EQ(run({0xD6, 0x00, 0x10}), 7u);
    EXPECT_EQ(cpu.F, FlagZ);
    cpu.X = 0xF0034;
    run({0xD6, 0x04, 0x10});
    EXPECT_EQ(cpu.F, FlagZ);
    EXPECT_EQ(imem(0x10), 0x34);
    EXPECT_EQ(pcAdvance(), 3u);
}

TEST_F(ArithmeticTest, RotatesShiftsAndSwap) {
    struct Case {
        const char* name;
        uint8_t opcode;
        uint8_t v, flagsIn;
        uint8_t result, flagsOut;
    };
    const Case cases[] = {
        {"ROR 01", 0xE4, 0x01, 0, 0x80, FlagC},     {"ROR 02", 0xE4, 0x02, FlagC, 0x01, 0},
        {"ROL 80", 0xE6, 0x80, 0, 0x01, FlagC},     {"ROL 00", 0xE6, 0x00, FlagC, 0x00, FlagZ},
        {"SHR 01 C0", 0xF4, 0x01, 0, 0x00, CZ},     {"SHR 02 C1", 0xF4, 0x02, FlagC, 0x81, 0},
        {"SHL 80 C0", 0xF6, 0x80, 0, 0x00, CZ},     {"SHL 40 C1", 0xF6, 0x40, FlagC, 0x81, 0},
        {"SWAP 00", 0xEE, 0x00, FlagC, 0x00, CZ},   {"SWAP 12", 0xEE, 0x12, FlagZ, 0x21, 0},
    };
    for (const Case& c : cases) {
        // A forms
        cpu.BA = static_cast<uint16_t>(0x6600 | c.v);
        cpu.F = static_cast<uint8_t>(0x40 | c.flagsIn);
        run({c.opcode});
        EXPECT_EQ(cpu.BA, 0x6600 | c.result) << c.name;
        EXPECT_EQ(cpu.F, 0x40 | c.flagsOut) << c.name;
        if (c.opcode == 0xEE) continue;
        // (n) forms, opcode + 1, with (BP+n) and the access noted
        imem(InternalRam::BP) = 0xE0;
        imem(0xF0) = c.v;
        keyboard.keyScanPending = false;
        cpu.F = c.flagsIn;
        EXPECT_EQ(run({static_cast<uint8_t>(c.opcode + 1), 0x10}), 3u) << c.name;
        EXPECT_EQ(imem(0xF0), c.result) << c.name;
        EXPECT_EQ(cpu.F, c.flagsOut) << c.name;
        EXPECT_TRUE(keyboard.keyScanPending) << c.name;
    }
}

}  // namespace
}  // namespace vorna::test
