/*
 * Checks how instruction operands are turned into registers, flags and addresses. The first group
 * of tests calls the processor and access helpers directly: it lays operand bytes in RAM, points
 * PC at them, and compares the address, the pointer register, the extra cycles and the bytes
 * consumed. The second group runs whole prefixed instructions from a table. It fills internal RAM
 * and a bus window with predictable patterns, executes one step, and then compares all 256
 * internal-RAM bytes and the bus window, so a write through the wrong operand index shows up as
 * two differences: the missing change and the stray one.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "cpu_fixture.h"

namespace vorna {
namespace {

// Decoder tests run without an instruction being executed. The helpers fetch from PC, so after a
// call the distance from 0x80000 is the number of operand bytes consumed.
class Operands : public test::MachineTest {
protected:
    // Operand bytes at a RAM address, PC pointing at the first.
    void operands(std::initializer_list<uint8_t> bytes) {
        uint32_t a = 0x80000;
        for (uint8_t b : bytes) memory.bytes[a++] = b;
        cpu.PC = 0x80000;
    }
};

// Codes 0 and 1 differ in what happens to the upper byte. A byte write through code 0 keeps it
// (BB00 becomes BB34), while code 1 clears it (AAAA becomes 0034). The wide setter clears it for
// both codes.
TEST_F(Operands, RegisterFieldWrites) {
    cpu.I = 0xAAAA;
    processor.setRegByCode(1, 0x1234);
    EXPECT_EQ(cpu.I, 0x0034);
    cpu.BA = 0xBB00;
    processor.setRegByCode(0, 0x1234);
    EXPECT_EQ(cpu.BA, 0xBB34);
    processor.setRegWideByCode(0, 0x1234);
    EXPECT_EQ(cpu.BA, 0x0034);
    cpu.I = 0xAAAA;
    processor.setRegWideByCode(1, 0x1234);
    EXPECT_EQ(cpu.I, 0x0034);
    // The 20-bit registers are masked on writing: 0x123456 loses its top nibble and leaves
    // 0x23456.
    processor.setRegByCode(4, 0x123456);
    EXPECT_EQ(cpu.X, 0x23456u);
    processor.setRegByCode(15, 0x1FFFFF);  // only the low three bits name the register
    EXPECT_EQ(cpu.S, 0xFFFFFu);
}

// The plain getter returns the low byte for codes 0 and 1, and the wide getter returns all 16
// bits. Through the wide getter, codes 2 and 3 read the same registers as codes 0 and 1.
TEST_F(Operands, RegisterFieldReads) {
    cpu.BA = 0x1234;
    cpu.I = 0x5678;
    EXPECT_EQ(processor.getRegByCode(0), 0x34u);
    EXPECT_EQ(processor.getRegWideByCode(0), 0x1234u);
    EXPECT_EQ(processor.getRegByCode(1), 0x78u);
    EXPECT_EQ(processor.getRegWideByCode(1), 0x5678u);
    EXPECT_EQ(processor.getRegWideByCode(2), 0x1234u);
    EXPECT_EQ(processor.getRegWideByCode(3), 0x5678u);
}

// Z looks only at the bits inside the width, C at whether anything lies above them, and the other
// six bits of F must survive.
TEST_F(Operands, Flags) {
    struct Case {
        uint32_t result, width;
        uint8_t before, after;
    };
    // 0x100 at 8 bits has a zero low byte and an overflow bit, so both flags are set. 0xFFFFFFFF
    // is what 0 - 1 leaves in 32 bits, so a borrow reads as C without Z. The last row starts with
    // F = FF and must only lose the two low bits, giving FC.
    const Case cases[] = {
        {0x100, Width8, 0x00, FlagZ | FlagC},
        {0xFFFFFFFF, Width8, 0x00, FlagC},
        {0x10000, Width16, 0x00, FlagZ | FlagC},
        {0x0FFFF, Width16, 0x03, 0x00},
        {0x100000, Width20, 0xF0, 0xF0 | FlagZ | FlagC},
        {0x1000000, Width24, 0x00, FlagZ | FlagC},
        {0x7F, Width8, 0xFF, 0xFC},
    };
    for (const Case& c : cases) {
        cpu.F = c.before;
        processor.setFlagsCZ(c.result, c.width);
        EXPECT_EQ(cpu.F, c.after) << std::hex << c.result << " width " << c.width;
    }
    // setFlagZ leaves C as it finds it. 0x100 at 8 bits counts as zero, but its bit 8 neither sets
    // C here nor clears it.
    cpu.F = FlagC;
    processor.setFlagZ(0x100, Width8);
    EXPECT_EQ(cpu.F, FlagC | FlagZ);
    processor.setFlagZ(0x1, Width8);
    EXPECT_EQ(cpu.F, FlagC);
    cpu.F = 0;
    processor.setFlagZ(0x100, Width8);
    EXPECT_EQ(cpu.F, FlagZ);
}

// The upper nibble of the first byte picks the form and the low three bits the register, here 4
// for X. Forms 2 and 3 move the register by step, after and before use. Forms 8 and C add or
// subtract an unsigned displacement byte and leave the register alone.
TEST_F(Operands, RegisterIndirectForms) {
    struct Case {
        std::initializer_list<uint8_t> bytes;
        uint32_t x, step;
        uint32_t address, xAfter, extraCycles, length;
    };
    // The edge rows cross the 20-bit limit. Post-increment from FFFFF returns FFFFF and leaves X
    // at 0, pre-decrement by 2 from 0 returns FFFFE, and 0 minus displacement 1 gives FFFFF. The
    // displacement FF adds 255, so it is not sign-extended.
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
        // The helper adds its extra cycles to the running count, so the count is cleared for each
        // row. Otherwise the 1 from pre-decrement would carry into the displacement rows.
        timers.cycleCount = 0;
        EXPECT_EQ(access.regIndirectAddress(c.step), c.address) << std::hex << int(*c.bytes.begin());
        EXPECT_EQ(cpu.X, c.xAfter);
        EXPECT_EQ(timers.cycleCount, c.extraCycles);
        EXPECT_EQ(cpu.PC, 0x80000 + c.length);
    }
}

// With code 0 only the low byte forms the address, so BA = 1290 points at 00090. The update must
// still leave the upper byte 12 in place.
TEST_F(Operands, PostIncrementOfACodeBelowFour) {
    operands({0x20});
    cpu.BA = 0x1290;
    EXPECT_EQ(access.regIndirectAddress(1), 0x90u);
    EXPECT_EQ(cpu.BA, 0x1291);
}

// The internal-RAM byte sits between the form byte and the displacement: 85 selects Y plus
// displacement, 42 is handed back through n, and 10 is added to Y. Reading the displacement first
// would give 20042.
TEST_F(Operands, RegisterIndirectWithImemByte) {
    operands({0x85, 0x42, 0x10});
    cpu.Y = 0x20000;
    uint32_t n = 0;
    EXPECT_EQ(access.regIndirectAddressImem(1, n), 0x20010u);
    EXPECT_EQ(n, 0x42u);
    EXPECT_EQ(cpu.PC, 0x80003u);
}

TEST_F(Operands, ImemIndirect) {
    // With BP = 10, operand byte 20 names internal address 30, where the pointer starts, low byte
    // first.
    cpu.imem.bytes[InternalRam::BP] = 0x10;
    cpu.imem.bytes[0x30] = 0x45;  // pointer at (BP+0x20)
    cpu.imem.bytes[0x31] = 0x23;
    cpu.imem.bytes[0x32] = 0xF1;  // upper nibble dropped
    operands({0x00, 0x20});
    EXPECT_EQ(access.imemIndirectAddress(), 0x12345u);
    EXPECT_EQ(timers.cycleCount, 0u);
    // The displacement applies to the pointer after masking: 12345 + 10 = 12355, and with form C0,
    // 12345 - 50 = 122F5. It costs two extra cycles, which are the first ones counted in this
    // test.
    operands({0x80, 0x20, 0x10});
    EXPECT_EQ(access.imemIndirectAddress(), 0x12355u);
    EXPECT_EQ(timers.cycleCount, 2u);
    operands({0xC0, 0x20, 0x50});
    EXPECT_EQ(access.imemIndirectAddress(), 0x122F5u);
    EXPECT_EQ(cpu.PC, 0x80003u);
}

// The first argument says which operand byte holds the pointer: 1 takes the first byte and returns
// the second in other, 0 does the reverse. A displacement comes after both bytes, so 0C0B0A + 5
// gives C0B0F.
TEST_F(Operands, ImemIndirectPairSelectsThePointer) {
    // Direct mode on both indexes makes the operand bytes the addresses themselves, so a swapped
    // operand cannot be hidden by an offset.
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
    EXPECT_EQ(access.imemIndirectAddressPair(1, other), 0x30201u);
    EXPECT_EQ(other, 0x20u);
    operands({0x80, 0x10, 0x20, 0x05});
    EXPECT_EQ(access.imemIndirectAddressPair(0, other), 0xC0B0Fu);
    EXPECT_EQ(other, 0x10u);
    EXPECT_EQ(cpu.PC, 0x80004u);
}

// ---- Which operand index each internal-RAM operand of 0xC0-0xFF uses ----

// The plain internal-RAM bytes before each case.
constexpr uint8_t pat(uint32_t a) { return static_cast<uint8_t>(a ^ 0xA5); }
// Bus bytes 0x88000 + k hold 0x80 + k.
constexpr uint32_t busBase = 0x88000;

// One instruction and everything it may change. Bytes not listed must keep their values, so an
// empty list asserts that nothing was written. For example, (28) holds 28 ^ A5 = 8D; ROR turns it
// into C6 and shifts a 1 into C, hence flagsAfter = C1.
struct IndexCase {
    const char* name;
    std::vector<uint8_t> code;                           // after the prefix
    uint32_t length;                                     // without the prefix
    std::vector<std::pair<uint8_t, uint8_t>> imemAfter;  // changed bytes
    std::vector<std::pair<uint32_t, uint8_t>> busAfter;  // changed bytes
    uint8_t flagsAfter;
};

// Under PRE 0x37, (PX+n),(PY+n) with PX = 08 and PY = 10, operand byte 20
// names 28 as the first operand and 30 as the second; 30 names 40 as the
// second. The pair forms use m = 50 (first: 58) and n = 60 (second: 70),
// with the pointer 0x88008 at (58) and 0x88004 at (70). BA = 8C8D and
// Y = F8C8D equal the bytes at 28; F = C0 at the start, I = 2, X = 0x88004.
const std::vector<IndexCase> indexCases = {
    {"EX (m),(n)", {0xC0, 0x20, 0x30}, 3, {{0x28, pat(0x40)}, {0x40, pat(0x28)}}, {}, 0xC0},
    {"EXW (m),(n)",
     {0xC1, 0x20, 0x30},
     3,
     {{0x28, pat(0x40)}, {0x29, pat(0x41)}, {0x40, pat(0x28)}, {0x41, pat(0x29)}},
     {},
     0xC0},
    {"EXP (m),(n)",
     {0xC2, 0x20, 0x30},
     3,
     {{0x28, pat(0x40)}, {0x29, pat(0x41)}, {0x2A, pat(0x42)}, {0x40, pat(0x28)}, {0x41, pat(0x29)}, {0x42, pat(0x2A)}},
     {},
     0xC0},
    {"EXL (m),(n)",
     {0xC3, 0x20, 0x30},
     3,
     {{0x28, pat(0x40)}, {0x29, pat(0x41)}, {0x40, pat(0x28)}, {0x41, pat(0x29)}},
     {},
     0xC0},
    {"DADL (m),(n) on one run", {0xC4, 0x20, 0x18}, 3, {{0x28, 0x86}, {0x27, 0x65}}, {}, 0xC1},
    {"DADL (n),A", {0xC5, 0x20}, 2, {{0x28, 0x86}, {0x27, 0x83}}, {}, 0xC0},
    {"CMPW (m),(n) on one word", {0xC6, 0x20, 0x18}, 3, {}, {}, 0xC2},
    {"CMPP (m),(n) on one word", {0xC7, 0x20, 0x18}, 3, {}, {}, 0xC2},
    {"MV (m),(n)", {0xC8, 0x20, 0x30}, 3, {{0x28, pat(0x40)}}, {}, 0xC0},
    {"MVW (m),(n)", {0xC9, 0x20, 0x30}, 3, {{0x28, pat(0x40)}, {0x29, pat(0x41)}}, {}, 0xC0},
    {"MVP (m),(n)", {0xCA, 0x20, 0x30}, 3, {{0x28, pat(0x40)}, {0x29, pat(0x41)}, {0x2A, pat(0x42)}}, {}, 0xC0},
    {"MVL (m),(n)", {0xCB, 0x20, 0x30}, 3, {{0x28, pat(0x40)}, {0x29, pat(0x41)}}, {}, 0xC0},
    {"MV (n),imm8", {0xCC, 0x20, 0x5A}, 3, {{0x28, 0x5A}}, {}, 0xC0},
    {"MVW (n),imm16", {0xCD, 0x20, 0x5A, 0x6B}, 4, {{0x28, 0x5A}, {0x29, 0x6B}}, {}, 0xC0},
    {"MVLD (m),(n)", {0xCF, 0x20, 0x30}, 3, {{0x28, pat(0x40)}, {0x27, pat(0x3F)}}, {}, 0xC0},
    {"MV (n),[lmn]", {0xD0, 0x20, 0x04, 0x80, 0x08}, 5, {{0x28, 0x84}}, {}, 0xC0},
    {"MVW (n),[lmn]", {0xD1, 0x20, 0x04, 0x80, 0x08}, 5, {{0x28, 0x84}, {0x29, 0x85}}, {}, 0xC0},
    {"MVP (n),[lmn]", {0xD2, 0x20, 0x04, 0x80, 0x08}, 5, {{0x28, 0x84}, {0x29, 0x85}, {0x2A, 0x86}}, {}, 0xC0},
    {"MVL (n),[lmn]", {0xD3, 0x20, 0x04, 0x80, 0x08}, 5, {{0x28, 0x84}, {0x29, 0x85}}, {}, 0xC0},
    {"DSBL (m),(n) on one run", {0xD4, 0x20, 0x18}, 3, {{0x28, 0x00}, {0x27, 0x00}}, {}, 0xC2},
    {"DSBL (n),A", {0xD5, 0x20}, 2, {{0x28, 0x00}}, {}, 0xC0},
    {"CMPW (n),BA", {0xD6, 0x02, 0x20}, 3, {}, {}, 0xC2},
    {"CMPP (n),Y", {0xD7, 0x05, 0x20}, 3, {}, {}, 0xC2},
    {"MV [lmn],(n)", {0xD8, 0x04, 0x80, 0x08, 0x20}, 5, {}, {{0x88004, pat(0x28)}}, 0xC0},
    {"MVW [lmn],(n)", {0xD9, 0x04, 0x80, 0x08, 0x20}, 5, {}, {{0x88004, pat(0x28)}, {0x88005, pat(0x29)}}, 0xC0},
    {"MVP [lmn],(n)",
     {0xDA, 0x04, 0x80, 0x08, 0x20},
     5,
     {},
     {{0x88004, pat(0x28)}, {0x88005, pat(0x29)}, {0x88006, pat(0x2A)}},
     0xC0},
    {"MVL [lmn],(n)", {0xDB, 0x04, 0x80, 0x08, 0x20}, 5, {}, {{0x88004, pat(0x28)}, {0x88005, pat(0x29)}}, 0xC0},
    {"MVP (n),imm24", {0xDC, 0x20, 0x5A, 0x6B, 0xF7}, 5, {{0x28, 0x5A}, {0x29, 0x6B}, {0x2A, 0xF7}}, {}, 0xC0},
    {"MV (n),[X]", {0xE0, 0x04, 0x20}, 3, {{0x28, 0x84}}, {}, 0xC0},
    {"MVW (n),[X]", {0xE1, 0x04, 0x20}, 3, {{0x28, 0x84}, {0x29, 0x85}}, {}, 0xC0},
    {"MVP (n),[X]", {0xE2, 0x04, 0x20}, 3, {{0x28, 0x84}, {0x29, 0x85}, {0x2A, 0x86}}, {}, 0xC0},
    {"MVL (n),[X]", {0xE3, 0x04, 0x20}, 3, {{0x28, 0x84}, {0x29, 0x85}}, {}, 0xC0},
    {"ROR (n)", {0xE5, 0x20}, 2, {{0x28, 0xC6}}, {}, 0xC1},
    {"ROL (n)", {0xE7, 0x20}, 2, {{0x28, 0x1B}}, {}, 0xC1},
    {"MV [X],(n)", {0xE8, 0x04, 0x20}, 3, {}, {{0x88004, pat(0x28)}}, 0xC0},
    {"MVW [X],(n)", {0xE9, 0x04, 0x20}, 3, {}, {{0x88004, pat(0x28)}, {0x88005, pat(0x29)}}, 0xC0},
    {"MVP [X],(n)",
     {0xEA, 0x04, 0x20},
     3,
     {},
     {{0x88004, pat(0x28)}, {0x88005, pat(0x29)}, {0x88006, pat(0x2A)}},
     0xC0},
    {"MVL [X],(n)", {0xEB, 0x04, 0x20}, 3, {}, {{0x88004, pat(0x28)}, {0x88005, pat(0x29)}}, 0xC0},
    {"DSLL (n)", {0xEC, 0x20}, 2, {{0x28, 0xD0}, {0x27, 0x28}}, {}, 0xC0},
    {"MV (m),[(n)]", {0xF0, 0x00, 0x50, 0x60}, 4, {{0x58, 0x84}}, {}, 0xC0},
    {"MVW (m),[(n)]", {0xF1, 0x00, 0x50, 0x60}, 4, {{0x58, 0x84}, {0x59, 0x85}}, {}, 0xC0},
    {"MVP (m),[(n)]", {0xF2, 0x00, 0x50, 0x60}, 4, {{0x58, 0x84}, {0x59, 0x85}, {0x5A, 0x86}}, {}, 0xC0},
    {"MVL (m),[(n)]", {0xF3, 0x00, 0x50, 0x60}, 4, {{0x58, 0x84}, {0x59, 0x85}}, {}, 0xC0},
    {"SHR (n)", {0xF5, 0x20}, 2, {{0x28, 0x46}}, {}, 0xC1},
    {"SHL (n)", {0xF7, 0x20}, 2, {{0x28, 0x1A}}, {}, 0xC1},
    {"MV [(m)],(n)", {0xF8, 0x00, 0x50, 0x60}, 4, {}, {{0x88008, 0x04}}, 0xC0},
    {"MVW [(m)],(n)", {0xF9, 0x00, 0x50, 0x60}, 4, {}, {{0x88008, 0x04}, {0x88009, 0x80}}, 0xC0},
    {"MVP [(m)],(n)", {0xFA, 0x00, 0x50, 0x60}, 4, {}, {{0x88008, 0x04}, {0x88009, 0x80}, {0x8800A, 0x08}}, 0xC0},
    {"MVL [(m)],(n)", {0xFB, 0x00, 0x50, 0x60}, 4, {}, {{0x88008, 0x04}, {0x88009, 0x80}}, 0xC0},
    {"DSRL (n)", {0xFC, 0x20}, 2, {{0x28, 0x08}, {0x29, 0xD8}}, {}, 0xC0},
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// IndexCase. It makes a failing parameter print as its mnemonic instead of raw bytes.
void PrintTo(const IndexCase& c, std::ostream* out) { *out << c.name; }

class OperandIndex : public test::CpuTest, public ::testing::WithParamInterface<IndexCase> {};

TEST_P(OperandIndex, EveryInternalRamOperandUsesItsOperandIndex) {
    const IndexCase& c = GetParam();
    // The pattern stops below EC, so the registers above it are not filled with arbitrary values.
    // XOR with a constant gives every address a different byte, which identifies where a moved
    // byte came from.
    for (uint32_t k = 0; k < 0xEC; ++k) imem(k) = pat(k);
    // The two pointers differ so that the result tells which operand was followed. They replace
    // pattern bytes and therefore have to be written after the fill.
    setImem(0x58, {0x08, 0x80, 0x08});
    setImem(0x70, {0x04, 0x80, 0x08});
    // Writes BP, PX and PY in one run. BP = 60 is a decoy: an operand 20 resolved through BP would
    // land on 80 instead of 28.
    setImem(InternalRam::BP, {0x60, 0x08, 0x10});
    for (uint32_t k = 0; k < 0x100; ++k) memory.bytes[busBase + k] = static_cast<uint8_t>(0x80 + k);
    // The snapshot is taken after all set-up and before the step, so it already includes the
    // pointers and index registers.
    uint8_t imemBefore[256];
    for (uint32_t k = 0; k < 256; ++k) imemBefore[k] = imem(k);
    cpu.BA = 0x8C8D;
    cpu.I = 2;
    cpu.X = 0x88004;
    // The three bytes at 28 are 8D 8C 8F. Their low 20 bits are F8C8D, so CMPP with Y finds them
    // equal only when the top nibble is left out.
    cpu.Y = 0xF8C8D;
    cpu.F = 0xC0;

    poke(codeBase, {0x37});
    for (size_t j = 0; j < c.code.size(); ++j) memory.bytes[codeBase + 1 + j] = c.code[j];
    cpu.PC = codeBase;
    // A single step runs the prefix and the instruction behind it, which is why the PC check adds
    // one to the length.
    step();
    EXPECT_EQ(pcAdvance(), 1 + c.length) << c.name;
    EXPECT_EQ(cpu.F, c.flagsAfter) << c.name;

    uint8_t imemExpected[256];
    for (uint32_t k = 0; k < 256; ++k) imemExpected[k] = imemBefore[k];
    for (const auto& [a, v] : c.imemAfter) imemExpected[a] = v;
    // The whole of internal RAM is compared, not just the listed bytes, so a write through the
    // wrong index fails at the address it hit as well.
    for (uint32_t k = 0; k < 256; ++k) {
        EXPECT_EQ(imem(k), imemExpected[k]) << c.name << " imem " << std::hex << k;
    }
    for (uint32_t k = 0; k < 0x100; ++k) {
        uint8_t expected = static_cast<uint8_t>(0x80 + k);
        for (const auto& [a, v] : c.busAfter) {
            if (a == busBase + k) expected = v;
        }
        EXPECT_EQ(peek(busBase + k), expected) << c.name << " bus " << std::hex << busBase + k;
    }
}
// ValuesIn turns each table row into a test of its own. By default the row's position is the
// number in the test name, so inserting a row renumbers the ones after it.
INSTANTIATE_TEST_SUITE_P(Opcodes0xC0To0xFF, OperandIndex, ::testing::ValuesIn(indexCases));

}  // namespace
}  // namespace vorna
