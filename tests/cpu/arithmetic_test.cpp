// Arithmetic, logic, compares, increments, shifts and the multi-byte
// binary instructions.
#include <gtest/gtest.h>

#include <vector>

#include "cpu_fixture.h"

namespace vorna::test {
namespace {

// Adds nothing to CpuTest but a suite name. The parameterised ImemForms and RegisterStep derive
// from it too, so the plain and the table-driven tests share one set of helpers for loading code,
// stepping and reading state.
class ArithmeticTest : public CpuTest {};

// Expected when a result is zero and also carried or borrowed, and when a logic operation gives
// zero with C already set, since logic keeps C.
constexpr uint8_t CZ = FlagC | FlagZ;

// flagsIn and flagsOut hold only the C and Z bits; the test adds the upper bits of F itself.
struct AccumulatorCase {
    const char* name;
    uint8_t opcode;
    uint8_t a, n, flagsIn;
    uint8_t result, flagsOut;
};

// op A,n; the upper bits of F must survive every flag operation.
TEST_F(ArithmeticTest, AccumulatorWithImmediate) {
    // C counts as an input only for ADC and SBC: 0x7F + 0x80 is 0xFF without it and wraps to 0x00
    // with it, and 0x05 - 0x05 - 1 gives 0xFF with a borrow. ADD, SUB and CMP overwrite C, while
    // TEST, AND, OR and XOR carry it through and replace only Z. The overlapping rows tell OR from
    // XOR: 0x0F with 0xFF gives 0xFF for one and 0xF0 for the other.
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
    // One machine serves all rows, so BA and F are reloaded each time; otherwise a row would see
    // the result of the one before.
    for (const AccumulatorCase& c : cases) {
        // B holds 0xA5 and the check reads the whole of BA, so a carry leaking from A into B fails
        // the row.
        cpu.BA = static_cast<uint16_t>(0xA500 | c.a);
        cpu.F = static_cast<uint8_t>(0xF0 | c.flagsIn);
        EXPECT_EQ(run({c.opcode, c.n}), 3u) << c.name;
        EXPECT_EQ(cpu.BA, 0xA500 | c.result) << c.name;
        EXPECT_EQ(cpu.F, 0xF0 | c.flagsOut) << c.name;
        EXPECT_EQ(pcAdvance(), 2u) << c.name;
    }
}

// The code is a vector because the forms differ in length: two bytes with one address, three with
// an address and an immediate or a second address.
struct ImemFormCase {
    const char* name;
    std::vector<uint8_t> code;
    uint8_t a, first, second;     // A, byte at 0x45 (m or n), byte at 0x47
    uint8_t a2, first2, second2;  // afterwards
    uint8_t flags;
};
// Every row starts with C set, so the expected values include it where it counts: ADC (m),n gives
// 0x01 + 0x01 + 1 = 0x03 and SBC (m),n gives 0x03 - 0x01 - 1 = 0x01. In the PMDF rows the expected
// FlagC is only the incoming flag kept, not the carry of 0xF0 + 0x20. An operand that is only read
// must come back unchanged, which is why each row lists A and both cells again afterwards.
const std::vector<ImemFormCase> imemFormCases = {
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
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it a failing parameter is shown as a dump of raw bytes.
void PrintTo(const ImemFormCase& c, std::ostream* out) { *out << c.name; }

// Each row runs on a newly built fixture, so the rows can't affect one another.
class ImemForms : public ArithmeticTest, public ::testing::WithParamInterface<ImemFormCase> {};

// The same operation through each operand form: A,(n), (n),A, (m),n,
// (m),(n), [klm],n. (BP) = 0x40 so that (BP+n) is visible.
TEST_P(ImemForms, ReadAndWriteTheRightOperand) {
    const ImemFormCase& c = GetParam();
    // Operand byte 0x05 then means cell 0x45 and 0x07 means cell 0x47.
    imem(InternalRam::BP) = 0x40;
    imem(0x45) = c.first;
    imem(0x47) = c.second;
    imem(0x05) = 0x99;  // must stay untouched: not (BP+n)
    // B gets a marker, 0x77, which the check on BA expects back even when A is the destination.
    cpu.BA = static_cast<uint16_t>(0x7700 | c.a);
    // Flags in: C set for the ADC/SBC rows, C set elsewhere to show that
    // the logic operations keep it.
    cpu.F = FlagC;
    // The bytes go to codeBase and PC is set there before a single step, so the advance checked at
    // the end is the length of this one instruction.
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
// Rows become separate tests named by their index, so a row inserted in the middle renumbers those
// after it.
INSTANTIATE_TEST_SUITE_P(EveryOperation, ImemForms, ::testing::ValuesIn(imemFormCases));

// With PRE (n),(BP+n) the single-operand forms read and write (n) directly
// (operand index 0) and the two-operand forms read the second through BP.
TEST_F(ArithmeticTest, PrefixedFormsUseTheFirstModeForTheirResult) {
    // The direct cells 0x05 and 0x07 and their BP counterparts 0x45 and 0x47 all hold different
    // values, so an operand taken through the wrong mode changes the result.
    imem(InternalRam::BP) = 0x40;
    imem(0x05) = 0x10;
    imem(0x45) = 0x20;
    imem(0x07) = 0x01;
    imem(0x47) = 0x02;
    // The steps build on each other: cell 0x05 goes 0x10, 0x11, 0x11, 0x10, 0x12, so their order
    // matters.
    run({0x30, 0x41, 0x05, 0x01});  // ADD (05),01
    EXPECT_EQ(imem(0x05), 0x11);
    EXPECT_EQ(imem(0x45), 0x20);
    // The cell stays at 0x11 only because A is still zero here; the test relies on the starting
    // state for that. What it shows is that the sum doesn't land in 0x45.
    run({0x30, 0x43, 0x05});  // ADD (05),A
    EXPECT_EQ(imem(0x05), 0x11);
    cpu.BA = 0x0001;
    run({0x30, 0x6B, 0x05});  // XOR (05),A
    EXPECT_EQ(imem(0x05), 0x10);
    EXPECT_EQ(imem(0x45), 0x20);
    // 0x10 | 0x02 = 0x12 proves that the second operand came from cell 0x47. Read directly from
    // 0x07 it would be 0x01 and give 0x11.
    run({0x30, 0x7E, 0x05, 0x07});  // OR (05),(BP+07)
    EXPECT_EQ(imem(0x05), 0x12);
    EXPECT_EQ(imem(0x45), 0x20);
    // Cell 0x07 goes from 0x01 to 0x02, while 0x47 would become 0x03 if INC had used BP.
    run({0x30, 0x6D, 0x07});  // INC (07)
    EXPECT_EQ(imem(0x07), 0x02);
    EXPECT_EQ(imem(0x47), 0x02);
}

// The address follows the opcode low byte first, so 0x34, 0x12, 0x08 is 0x81234. Until the ROM
// part, each step works on the byte the last one left there.
TEST_F(ArithmeticTest, MemoryFormsWriteBackOnlyWhereWritable) {
    poke(0x81234, {0x0F});
    cpu.F = FlagC;
    // 0x0F ^ 0xFF = 0xF0 is not zero, so Z stays clear and the C set above survives.
    EXPECT_EQ(run({0x6A, 0x34, 0x12, 0x08, 0xFF}), 7u);  // XOR [81234],FF
    EXPECT_EQ(peek(0x81234), 0xF0);
    EXPECT_EQ(cpu.F, FlagC);
    EXPECT_EQ(pcAdvance(), 5u);
    // 0xF0 & 0x0F = 0 sets Z; C is still the one set before the XOR.
    run({0x72, 0x34, 0x12, 0x08, 0x0F});  // AND
    EXPECT_EQ(peek(0x81234), 0x00);
    EXPECT_EQ(cpu.F, CZ);
    run({0x7A, 0x34, 0x12, 0x08, 0x81});  // OR
    EXPECT_EQ(peek(0x81234), 0x81);
    // 0x81 | 0x83 stays 0x83, whereas XOR would leave 0x02 and an addition 0x04.
    run({0x7A, 0x34, 0x12, 0x08, 0x83});  // OR of overlapping bits
    EXPECT_EQ(peek(0x81234), 0x83);
    // 0x83 is below 0x84, hence the borrow. The count is one less than for the forms that write
    // back.
    EXPECT_EQ(run({0x62, 0x34, 0x12, 0x08, 0x84}), 6u);  // CMP
    EXPECT_EQ(cpu.F, FlagC);
    // 0x83 & 0x7C is zero, so Z joins the C left by the compare.
    EXPECT_EQ(run({0x66, 0x34, 0x12, 0x08, 0x7C}), 6u);  // TEST
    EXPECT_EQ(cpu.F, CZ);
    EXPECT_EQ(peek(0x81234), 0x83);

    // poke can place a byte here although the CPU's own write must not change it.
    poke(0xC2000, {0x0F});  // ROM
    cpu.F = 0;
    // The flags come from the computed value: 0x0F ^ 0x0F is zero and sets Z even though the cell
    // still reads 0x0F.
    run({0x6A, 0x00, 0x20, 0x0C, 0x0F});  // XOR to zero
    EXPECT_EQ(cpu.F, FlagZ);
    EXPECT_EQ(peek(0xC2000), 0x0F);
}

TEST_F(ArithmeticTest, RegisterAdditionUsesItsWidthForFlagsAndTheDestinationsRules) {
    // ba, i, x and y are loaded before the instruction; ba2, i2 and x2 are expected after it. Y
    // only serves as a source, so it has no expected value.
    struct Case {
        const char* name;
        uint8_t opcode, operand;
        uint16_t ba, i;
        uint32_t x, y;
        uint16_t ba2, i2;
        uint32_t x2;
        uint8_t flags;
    };
    // The opcode picks the width: 0x44 and 0x4C work at 16 bits, 0x45 and 0x4D at 20, 0x46 and
    // 0x4E at 8. The operand's high nibble names the destination and the low nibble the source, so
    // 0x45 is X,Y and 0x23 is BA,I. Both inputs are cut to the width, but the result is stored by
    // the destination's rules: SUB X,BA at 16 bits takes 0x0000 - 0x0001 and leaves 0xFFFFF in X,
    // and ADD BA,A at 8 bits stores 0xFF + 0xFF = 0x1FE whole.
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
        // All four registers are loaded even when a row uses two, because the machine is shared
        // and the unused ones are checked as well. F starts at 0, so an expected C can only come
        // from the operation.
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

// before and after are the values of the named register alone, not of the pair it belongs to; zero
// is the expected Z.
struct StepCase {
    const char* name;
    uint8_t opcode, code;
    uint32_t before, after;
    bool zero;
};
// The rows sit on the edges of each width. INC BA from 0x00FF gives 0x0100 and must not set Z,
// which a test of the low byte alone would do. INC S uses 0xF7 to show that only the low three
// bits choose the register.
const StepCase stepCases[] = {
    {"INC A", 0x6C, 0, 0xFF, 0x00, true},
    {"DEC A", 0x7C, 0, 0x00, 0xFF, false},
    {"INC IL", 0x6C, 1, 0xFF, 0x00, true},
    {"INC BA", 0x6C, 2, 0xFFFF, 0x0000, true},
    {"INC BA 0xFF", 0x6C, 2, 0x00FF, 0x0100, false},
    {"DEC I", 0x7C, 3, 0x0001, 0x0000, true},
    {"INC X", 0x6C, 4, 0xFFFFF, 0x00000, true},
    {"DEC X", 0x7C, 4, 0x00000, 0xFFFFF, false},
    {"INC Y", 0x6C, 5, 0x0FFFF, 0x10000, false},
    {"DEC U", 0x7C, 6, 0x00001, 0x00000, true},
    {"INC S", 0x6C, 0xF7, 0x12345, 0x12346, false},
};
// Names the row in failure messages, as for ImemFormCase.
void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name; }

class RegisterStep : public ArithmeticTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(RegisterStep, SetsZAtTheRegistersWidthAndKeepsC) {
    const StepCase& c = GetParam();
    // B and IH start nonzero because the 8-bit forms treat them differently: a step on A must keep
    // B, a step on IL must clear IH.
    cpu.BA = 0x5500;
    cpu.I = 0x1200;
    // Masked the way the instruction reads its operand, so 0xF7 selects register 7 here too.
    const uint32_t code = c.code & 7;
    if (code == 0) cpu.setA(c.before);
    else if (code == 1) cpu.I = static_cast<uint16_t>(0x1200 | c.before);
    else if (code == 2) cpu.BA = static_cast<uint16_t>(c.before);
    else if (code == 3) cpu.I = static_cast<uint16_t>(c.before);
    else reg20(code) = c.before;
    // C is set so that a step which cleared it would be caught.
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
    // Z follows the result at the register's width; C must still be set, whether or not the value
    // wrapped.
    EXPECT_EQ(cpu.F, FlagC | (c.zero ? FlagZ : 0)) << c.name;
}
INSTANTIATE_TEST_SUITE_P(IncAndDec, RegisterStep, ::testing::ValuesIn(stepCases));

// One cell is taken 0x01, 0x00, 0xFF, 0x00, so each step needs the value left by the one before.
TEST_F(ArithmeticTest, IncrementAndDecrementOfInternalRamSetZ) {
    imem(0x10) = 0x01;
    cpu.F = 0;
    run({0x7D, 0x10});  // DEC (n)
    EXPECT_EQ(imem(0x10), 0x00);
    EXPECT_EQ(cpu.F, FlagZ);
    // Wrapping from 0x00 to 0xFF clears Z and leaves C at 0: a decrement reports no borrow.
    run({0x7D, 0x10});
    EXPECT_EQ(imem(0x10), 0xFF);
    EXPECT_EQ(cpu.F, 0);
    // The wrap from 0xFF to 0x00 sets Z but likewise gives no carry.
    run({0x6D, 0x10});  // INC (n)
    EXPECT_EQ(imem(0x10), 0x00);
    EXPECT_EQ(cpu.F, FlagZ);
}

// BA is reloaded before each instruction, since a move makes both halves equal and would hide what
// the next one does.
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
    // The count is 5 plus two per byte, here 5 + 2 * 2. The bytes add as 0xFF + 0x01 = 0x00 with a
    // carry, then 0x00 + 0x00 + 1 = 0x01, so nothing carries out and Z stays clear.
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
    // With the incoming C added in, the cell would be 0x01 and Z would be clear.
    run({0x54, 0x10, 0x20});
    EXPECT_EQ(imem(0x10), 0x00);
    EXPECT_EQ(cpu.F, FlagZ);

    // ADCL (n),A: A only into the first byte, then the carry.
    setImem(0x10, {0xFF, 0xFF, 0x12});
    cpu.BA = 0x0001;
    cpu.I = 3;
    // 0xFF + 0x01 wraps, 0xFF + 1 wraps again, and 0x12 + 1 ends the chain at 0x13. This form
    // costs 4 plus one per byte.
    EXPECT_EQ(run({0x55, 0x10}), 7u);
    EXPECT_EQ(imem(0x10), 0x00);
    EXPECT_EQ(imem(0x11), 0x00);
    EXPECT_EQ(imem(0x12), 0x13);
    EXPECT_EQ(cpu.F, 0);

    // Carry out of the last byte; all-zero result.
    setImem(0x10, {0x80, 0xFF});
    setImem(0x20, {0x80, 0x00});
    cpu.I = 2;
    // 0x80 + 0x80 and then 0xFF + 0x00 + 1 both leave 0x00. Z needs every byte to be zero, and C
    // is the carry out of the last.
    run({0x54, 0x10, 0x20});
    EXPECT_EQ(cpu.F, CZ);
}

TEST_F(ArithmeticTest, MultiByteSubtractionBorrowsAcrossTheRun) {
    // SBCL (n),A with I = 3, A = 1 over 00 00 01.
    setImem(0x10, {0x00, 0x00, 0x01});
    cpu.BA = 0x0001;
    cpu.I = 3;
    // Z is set beforehand to show that the instruction clears it.
    cpu.F = FlagZ;
    // Read low byte first this is 0x010000 - 1 = 0x00FFFF. The last byte is zero, but Z stays
    // clear because the two before it are not.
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
    // Had the incoming C been subtracted too, the first byte would be 0xFE. As it is, 0x00 - 0x01
    // borrows and 0x01 - 0x01 - 1 borrows again, which leaves C set.
    run({0x5C, 0x10, 0x20});
    EXPECT_EQ(imem(0x10), 0xFF);
    EXPECT_EQ(imem(0x11), 0xFF);
    EXPECT_EQ(cpu.F, FlagC);
}

TEST_F(ArithmeticTest, MultiByteRunsWrapInInternalRamAndSkipTheAccessFlags) {
    // Four bytes from 0xFE fill cells 0xFE, 0xFF, 0x00 and 0x01, the same wrap the instruction has
    // to make.
    setImem(0xFE, {0xFF, 0xFF, 0xFF, 0x00});
    setImem(0xF0, {0x01});  // KOL, the source's first byte
    // The source also runs over 0xF1 to 0xF3, which must be zero for the expected sums: only 0x01
    // and then the carry move through the destination, until 0x00 + 1 stops it in cell 0x01.
    cpu.I = 4;
    cpu.F = 0;
    // PRE (n),(n): d = FE, s = F0 (KOL) directly.
    run({0x32, 0x54, 0xFE, 0xF0});
    EXPECT_EQ(imem(0xFE), 0x00);
    EXPECT_EQ(imem(0xFF), 0x00);
    EXPECT_EQ(imem(0x00), 0x00);
    EXPECT_EQ(imem(0x01), 0x01);
    EXPECT_EQ(cpu.F, 0);
    // KOL was read as the first source byte, yet the multi-byte form leaves the key scan flag
    // alone.
    EXPECT_FALSE(cpu.keyScanPending);
    // A single ADD on KOL notes the access.
    run({0x41, 0xF0, 0x01});
    EXPECT_TRUE(cpu.keyScanPending);
}

TEST_F(ArithmeticTest, MultiByteWithIZeroProcesses65536Bytes) {
    // Every cell must be known, because the run passes over the whole of internal RAM, 65536 / 256
    // = 256 times.
    for (uint32_t k = 0; k < 256; ++k) imem(k) = 0;
    imem(0x00) = 0x01;
    cpu.BA = 0x0001;
    cpu.I = 0;
    // ADCL (n),A from 0x00: every byte is visited 256 times; the first adds 1.
    EXPECT_EQ(run({0x32, 0x55, 0x00}), 1u + 4u);
    EXPECT_EQ(imem(0x00), 0x02);
    EXPECT_EQ(cpu.I, 0);
}

// 0xFF + 0x01 wraps to zero, which would set both C and Z in an ADD. F starts with both clear and
// with upper bits set, so any write to it shows.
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
    // Low byte first the operands are 0x1200 and 0x1201, so the first is below the second.
    EXPECT_EQ(run({0xC6, 0x10, 0x20}), 8u);
    EXPECT_EQ(cpu.F, FlagC);
    // The third byte, 0x55, lies just beyond the 16 bits and must not affect equality.
    setImem(0x20, {0x00, 0x12, 0x55});
    run({0xC6, 0x10, 0x20});
    EXPECT_EQ(cpu.F, FlagZ);

    // CMPP (m),(n) sees the top nibble; CMPP (n),r reads 20 bits.
    setImem(0x10, {0x00, 0x00, 0xF0});
    setImem(0x20, {0x00, 0x00, 0x00});
    // All 24 bits count here: 0xF00000 against 0 is greater, while cut to 20 bits the two would be
    // equal and set Z.
    EXPECT_EQ(run({0xC7, 0x10, 0x20}), 10u);
    EXPECT_EQ(cpu.F, 0);
    cpu.X = 0;
    // The same cells now read as 0x00000, because the register form drops the top nibble, and so
    // they equal X.
    EXPECT_EQ(run({0xD7, 0x04, 0x10}), 9u);
    EXPECT_EQ(cpu.F, FlagZ);
    cpu.X = 0x00001;
    run({0xD7, 0x04, 0x10});
    EXPECT_EQ(cpu.F, FlagC);
    // The register is not masked: BA against 20 bits.
    setImem(0x10, {0x00, 0x00, 0x01});
    cpu.BA = 0xFFFF;
    // 0x10000 is above 0xFFFF, so neither flag is set.
    run({0xD7, 0x02, 0x10});
    EXPECT_EQ(cpu.F, 0);

    // CMPW (n),r: A alone, zero-extended; X masked to 16 bits.
    setImem(0x10, {0x34, 0x00});
    cpu.BA = 0x1234;
    // Only A, 0x34, is compared with 0x0034. Using the whole of BA, 0x1234, would set C instead.
    EXPECT_EQ(run({0xD6, 0x00, 0x10}), 7u);
    EXPECT_EQ(cpu.F, FlagZ);
    cpu.X = 0xF0034;
    // 0xF0034 cut to 16 bits is 0x0034, equal to the cells.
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
    // The rotates ignore the incoming C and copy the bit that leaves into it: ROR of 0x01 gives
    // 0x80 and sets C. The shifts pass through C instead: SHR of 0x02 with C set gives 0x01 plus
    // 0x80 from the old carry, 0x81, and the lost 0 bit clears C. SWAP exchanges the nibbles, sets
    // Z by the result and leaves C as it was.
    const Case cases[] = {
        {"ROR 01", 0xE4, 0x01, 0, 0x80, FlagC},   {"ROR 02", 0xE4, 0x02, FlagC, 0x01, 0},
        {"ROL 80", 0xE6, 0x80, 0, 0x01, FlagC},   {"ROL 00", 0xE6, 0x00, FlagC, 0x00, FlagZ},
        {"SHR 01 C0", 0xF4, 0x01, 0, 0x00, CZ},   {"SHR 02 C1", 0xF4, 0x02, FlagC, 0x81, 0},
        {"SHL 80 C0", 0xF6, 0x80, 0, 0x00, CZ},   {"SHL 40 C1", 0xF6, 0x40, FlagC, 0x81, 0},
        {"SWAP 00", 0xEE, 0x00, FlagC, 0x00, CZ}, {"SWAP 12", 0xEE, 0x12, FlagZ, 0x21, 0},
    };
    for (const Case& c : cases) {
        // A forms
        cpu.BA = static_cast<uint16_t>(0x6600 | c.v);
        // Bit 6 of F is set as a marker that has to survive next to the new flags.
        cpu.F = static_cast<uint8_t>(0x40 | c.flagsIn);
        run({c.opcode});
        EXPECT_EQ(cpu.BA, 0x6600 | c.result) << c.name;
        EXPECT_EQ(cpu.F, 0x40 | c.flagsOut) << c.name;
        // The SWAP rows end with the A form; the opcode + 1 rule below is used for the rotates and
        // shifts alone.
        if (c.opcode == 0xEE) continue;
        // (n) forms, opcode + 1, with (BP+n) and the access noted
        imem(InternalRam::BP) = 0xE0;
        imem(0xF0) = c.v;
        // Cleared for each row, or the flag raised by an earlier row would satisfy the check
        // below.
        cpu.keyScanPending = false;
        cpu.F = c.flagsIn;
        EXPECT_EQ(run({static_cast<uint8_t>(c.opcode + 1), 0x10}), 3u) << c.name;
        EXPECT_EQ(imem(0xF0), c.result) << c.name;
        EXPECT_EQ(cpu.F, c.flagsOut) << c.name;
        EXPECT_TRUE(cpu.keyScanPending) << c.name;
    }
}

// ---- One instruction per row, each on a fresh machine ----

constexpr uint8_t BP = InternalRam::BP, PX = InternalRam::PX, PY = InternalRam::PY;

// Which operand a prefix addresses, which flags each operation sets, and
// which accesses raise the I/O flags.
const std::vector<Scenario> eightBitArithmeticAndLogic = {
    {"SBC (m),n with C = 1 reaching zero clears C",
     [](CpuTest& t) {
         // 0x10 - 0x0F - 1 is zero without a borrow, so the incoming C has to go away while Z is
         // set.
         t.cpu.F = FlagC;
         t.cpu.imem.bytes[0x10] = 0x10;
     },
     {0x59, 0x10, 0x0F},
     4,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.imem.bytes[0x10], 0x00);
         EXPECT_EQ(t.cpu.F, FlagZ);
     }},
    {"SBC A,(n): 0 - C - 0xFF is 0 with a borrow",
     [](CpuTest& t) {
         // 0x00 - 0xFF - 1 is -0x100: the low byte is zero, so Z and C are both set. A borrow
         // taken from the low byte alone, without the carried 1, would be easy to get wrong here.
         t.cpu.F = FlagC;
         t.cpu.BA = 0x1200;
         t.cpu.imem.bytes[0x10] = 0xFF;
     },
     {0x5A, 0x10},
     4,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.BA, 0x1200);
         EXPECT_EQ(t.cpu.F, CZ);
     }},
    {"ADC (n),A carries into bit 8",
     [](CpuTest& t) {
         // 0x7F + 0x80 + 1 = 0x100, a sum that passes 0xFF only because of the carry in.
         t.cpu.F = FlagC;
         t.cpu.BA = 0x007F;
         t.cpu.imem.bytes[0x10] = 0x80;
     },
     {0x53, 0x10},
     4,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.imem.bytes[0x10], 0x00);
         EXPECT_EQ(t.cpu.F, CZ);
     }},
    {"CMP (n),A compares (n) against A and stores nothing",
     [](CpuTest& t) {
         // 0x10 - 0x20 borrows; with the operands in the other order C would stay clear.
         t.cpu.BA = 0x0020;
         t.cpu.imem.bytes[0x10] = 0x10;
     },
     {0x63, 0x10},
     4,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.imem.bytes[0x10], 0x10);
         EXPECT_EQ(t.cpu.A(), 0x20);
         EXPECT_EQ(t.cpu.F, FlagC);
     }},
    {"SUB (n),A stores (n) - A",
     [](CpuTest& t) {
         t.cpu.BA = 0x0001;
         t.cpu.imem.bytes[0x10] = 0x00;
     },
     {0x4B, 0x10},
     4,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.imem.bytes[0x10], 0xFF);
         EXPECT_EQ(t.cpu.F, FlagC);
     }},
    {"TEST (n),A keeps C and both operands",
     [](CpuTest& t) {
         t.cpu.F = FlagC;
         t.cpu.BA = 0x000F;
         t.cpu.imem.bytes[0x10] = 0xF0;
     },
     {0x67, 0x10},
     4,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.imem.bytes[0x10], 0xF0);
         EXPECT_EQ(t.cpu.A(), 0x0F);
         EXPECT_EQ(t.cpu.F, CZ);
     }},
    {"AND (m),(n) under PRE (BP+n),(PY+n): m by BP, n by PY, result to m",
     [](CpuTest& t) {
         // The first address is 0x40 + 0x10 = 0x50 and the second 0x08 + 0x20 = 0x28, and 0xF3 &
         // 0x3C = 0x30. Reading the second through BP would find the zero in 0x60 and give 0x00
         // with Z.
         t.imem(BP) = 0x40;
         t.imem(PY) = 0x08;
         t.cpu.imem.bytes[0x50] = 0xF3;
         t.cpu.imem.bytes[0x28] = 0x3C;
         t.cpu.imem.bytes[0x60] = 0x00;  // (BP+n) for the second byte: not used
     },
     {0x23, 0x76, 0x10, 0x20},
     7,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.imem.bytes[0x50], 0x30);
         EXPECT_EQ(t.cpu.imem.bytes[0x28], 0x3C);
         EXPECT_EQ(t.cpu.F, 0);
     }},
    {"OR (m),(n) under PRE (PX+n),(n)",
     [](CpuTest& t) {
         // The first address is 0x04 + 0x10 = 0x14 and the second is 0x20 as written.
         t.imem(PX) = 0x04;
         t.cpu.imem.bytes[0x14] = 0x01;
         t.cpu.imem.bytes[0x20] = 0x80;
     },
     {0x36, 0x7E, 0x10, 0x20},
     7,
     [](CpuTest& t) { EXPECT_EQ(t.cpu.imem.bytes[0x14], 0x81); }},
    {"XOR A,(n) under PRE (n),(BP+n) uses the first mode",
     [](CpuTest& t) {
         // The direct cell 0x10 cancels A to zero. Cell 0x50, the one BP would reach, would leave
         // 0xF0.
         t.imem(BP) = 0x40;
         t.cpu.BA = 0x00FF;
         t.cpu.imem.bytes[0x10] = 0xFF;
         t.cpu.imem.bytes[0x50] = 0x0F;
     },
     {0x30, 0x6F, 0x10},
     5,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.A(), 0x00);
         EXPECT_EQ(t.cpu.F, FlagZ);
     }},
    {"CMP [klm],n stores nothing",
     [](CpuTest& t) { t.ram(0x80010) = 0x05; },
     {0x62, 0x10, 0x00, 0x08, 0x06},
     6,
     [](CpuTest& t) {
         EXPECT_EQ(t.ram(0x80010), 0x05);
         EXPECT_EQ(t.cpu.F, FlagC);
     }},
    {"OR [klm],n writes back to RAM",
     [](CpuTest& t) { t.ram(0x80010) = 0x05; },
     {0x7A, 0x10, 0x00, 0x08, 0x50},
     7,
     [](CpuTest& t) { EXPECT_EQ(t.ram(0x80010), 0x55); }},
    {"ADD (m),n on KOL raises the key scan",
     {},
     {0x41, 0xF0 - 0x00, 0x01},
     4,
     [](CpuTest& t) { EXPECT_TRUE(t.cpu.keyScanPending); }},
    {"CMP (m),n on TXD raises the transmit flag though it only reads",
     {},
     {0x61, 0xFA, 0x01},
     4,
     [](CpuTest& t) { EXPECT_TRUE(t.cpu.txdAccessed); }},
    {"PMDF (n),A wraps without touching F",
     [](CpuTest& t) {
         // 0xFF + 0x02 = 0x101 keeps 0x01, and the lost carry must not show in F.
         t.cpu.F = 0x00;
         t.cpu.BA = 0x0002;
         t.cpu.imem.bytes[0x10] = 0xFF;
     },
     {0x57, 0x10},
     4,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.imem.bytes[0x10], 0x01);
         EXPECT_EQ(t.cpu.F, 0x00);
     }},
    {"MV B,A and MV A,B",
     [](CpuTest& t) { t.cpu.BA = 0x1234; },
     {0x75},
     1,
     [](CpuTest& t) { EXPECT_EQ(t.cpu.BA, 0x3434); }},
};

// The width of a register addition, increment or decrement decides Z and C;
// IL clears IH, A keeps B.
const std::vector<Scenario> registerAdditionIncrementAndDecrement = {
    {"ADD X,Y at 20 bits carries at bit 20",
     [](CpuTest& t) {
         // 0xFFFFF + 1 = 0x100000: bit 20 becomes C and the 20 bits left are zero.
         t.cpu.X = 0xFFFFF;
         t.cpu.Y = 0x00001;
     },
     {0x45, 0x45},
     7,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.X, 0x00000u);
         EXPECT_EQ(t.cpu.F, CZ);
     }},
    {"SUB X,Y at 20 bits borrows at bit 20",
     [](CpuTest& t) {
         t.cpu.X = 0x00000;
         t.cpu.Y = 0x00001;
     },
     {0x4D, 0x45},
     7,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.X, 0xFFFFFu);
         EXPECT_EQ(t.cpu.F, FlagC);
     }},
    {"SUB BA,I at 16 bits borrows",
     [](CpuTest& t) {
         t.cpu.BA = 0x0001;
         t.cpu.I = 0x0002;
     },
     {0x4C, 0x23},
     5,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.BA, 0xFFFF);
         EXPECT_EQ(t.cpu.F, FlagC);
     }},
    {"ADD X,I at 16 bits: X masked first, 17-bit sum stored into X",
     [](CpuTest& t) {
         // X is first cut to 0xFFFF, and 0xFFFF + 1 = 0x10000 is stored whole. Z looks at the low
         // 16 bits, so it is set although X is not zero.
         t.cpu.X = 0x1FFFF;
         t.cpu.I = 0x0001;
     },
     {0x44, 0x43},
     5,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.X, 0x10000u);
         EXPECT_EQ(t.cpu.F, CZ);
     }},
    {"ADD IL,A at 8 bits clears IH",
     [](CpuTest& t) {
         // 0x80 + 0x80 leaves a zero low byte; IH starts as 0xAB, so its clearing is visible.
         t.cpu.I = 0xAB80;
         t.cpu.BA = 0x1280;
     },
     {0x46, 0x10},
     3,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.I, 0x0000);
         EXPECT_EQ(t.cpu.F, CZ);
     }},
    {"SUB A,IL at 8 bits keeps B",
     [](CpuTest& t) {
         // 0x00 - 0x01 borrows into C, not into B, so BA becomes 0x12FF.
         t.cpu.BA = 0x1200;
         t.cpu.I = 0x0001;
     },
     {0x4E, 0x01},
     3,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.BA, 0x12FF);
         EXPECT_EQ(t.cpu.F, FlagC);
     }},
    {"ADD r,r' ignores bits 3 and 7 of its byte (0xAB: BA += I)",
     [](CpuTest& t) {
         // 0xAB without bits 3 and 7 is 0x23, the code for BA,I.
         t.cpu.BA = 0x1000;
         t.cpu.I = 0x0234;
     },
     {0x44, 0xAB},
     5,
     [](CpuTest& t) { EXPECT_EQ(t.cpu.BA, 0x1234); }},
    {"INC r reads only bits 0-2 (0xFC: X); Z at 20 bits, C kept",
     [](CpuTest& t) {
         t.cpu.X = 0xFFFFF;
         t.cpu.F = FlagC;
     },
     {0x6C, 0xFC},
     3,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.X, 0u);
         EXPECT_EQ(t.cpu.F, CZ);
     }},
    {"INC BA at 0xFFFF gives Z = 1",
     [](CpuTest& t) { t.cpu.BA = 0xFFFF; },
     {0x6C, 0x02},
     3,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.BA, 0);
         EXPECT_EQ(t.cpu.F, FlagZ);
     }},
    {"INC A at 0xFF: Z at 8 bits, B kept",
     [](CpuTest& t) { t.cpu.BA = 0x12FF; },
     {0x6C, 0x00},
     3,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.BA, 0x1200);
         EXPECT_EQ(t.cpu.F, FlagZ);
     }},
    {"DEC IL clears IH",
     [](CpuTest& t) { t.cpu.I = 0x1200; },
     {0x7C, 0x01},
     3,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.I, 0x00FF);
         EXPECT_EQ(t.cpu.F, 0);
     }},
    {"DEC U at 0 wraps to 0xFFFFF, C kept",
     [](CpuTest& t) {
         // Both flags are set on entry: Z has to be cleared by the nonzero result while C stays.
         t.cpu.U = 0;
         t.cpu.F = FlagC | FlagZ;
     },
     {0x7C, 0x06},
     3,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.U, 0xFFFFFu);
         EXPECT_EQ(t.cpu.F, FlagC);
     }},
    {"DEC (n) under PRE (PX+n) at 0 gives 0xFF, C kept",
     [](CpuTest& t) {
         // PX + 0x10 is cell 0x18. The prefix adds one to the expected count.
         t.imem(PX) = 0x08;
         t.cpu.imem.bytes[0x18] = 0x00;
         t.cpu.F = FlagC;
     },
     {0x34, 0x7D, 0x10},
     4,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.imem.bytes[0x18], 0xFF);
         EXPECT_EQ(t.cpu.F, FlagC);
     }},
};

// ADCL and SBCL: the carry between bytes, the first byte of the (n),A forms,
// no I/O flags.
const std::vector<Scenario> multiByteArithmetic = {
    {"ADCL (m),(n) under PRE (BP+PX),(BP+PY): carry in ignored, carried between bytes",
     [](CpuTest& t) {
         // The addresses are 0x40 + 0x10 = 0x50 and 0x40 + 0x20 = 0x60. The two operand bytes,
         // 0x99, are still fetched but play no part in these modes.
         t.imem(BP) = 0x40;
         t.imem(PX) = 0x10;
         t.imem(PY) = 0x20;
         t.cpu.I = 2;
         t.cpu.F = FlagC;
         t.setImem(0x50, {0xFF, 0x00});
         t.setImem(0x60, {0x01, 0x00});
     },
     {0x25, 0x54, 0x99, 0x99},
     1 + 2 * 2 + 5,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.imem.bytes[0x50], 0x00);
         EXPECT_EQ(t.cpu.imem.bytes[0x51], 0x01);
         EXPECT_EQ(t.cpu.imem.bytes[0x60], 0x01);
         EXPECT_EQ(t.cpu.F, 0);
         EXPECT_EQ(t.cpu.I, 0);
     }},
    {"SBCL (n),A: A for the first byte, then the borrow only",
     [](CpuTest& t) {
         t.cpu.I = 3;
         t.cpu.BA = 0x0001;
         t.setImem(0x10, {0x00, 0x00, 0x01});
     },
     {0x5D, 0x10},
     3 + 4,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.imem.bytes[0x10], 0xFF);
         EXPECT_EQ(t.cpu.imem.bytes[0x11], 0xFF);
         EXPECT_EQ(t.cpu.imem.bytes[0x12], 0x00);
         EXPECT_EQ(t.cpu.F, 0);
         EXPECT_EQ(t.cpu.I, 0);
     }},
    {"SBCL (m),(n) all zero: Z from every byte, borrow out of the last",
     [](CpuTest& t) {
         // 0x00 - 0x00 leaves zero, then 0x00 - 0x01 gives 0xFF with a borrow. One zero byte is
         // not enough for Z.
         t.cpu.I = 2;
         t.setImem(0x10, {0x00, 0x00});
         t.setImem(0x20, {0x00, 0x01});
     },
     {0x5C, 0x10, 0x20},
     2 * 2 + 5,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.imem.bytes[0x11], 0xFF);
         EXPECT_EQ(t.cpu.F, FlagC);
     }},
    {"ADCL (n),A over KOL..KIL raises no I/O flag",
     [](CpuTest& t) {
         // Four bytes from 0xEF cover 0xEF to 0xF2. A goes into the first and no carry follows, so
         // the others are rewritten with their own values, still without raising the flag.
         t.cpu.I = 4;
         t.cpu.BA = 0x0001;
     },
     {0x55, 0xEF},
     4 + 4,
     [](CpuTest& t) {
         EXPECT_FALSE(t.cpu.keyScanPending);
         EXPECT_EQ(t.cpu.imem.bytes[0xEF], 0x01);
     }},
    {"ADCL (m),(n) from RXD, TXD raises no I/O flag",
     [](CpuTest& t) {
         // The source cells are only read here; the destination starts at zero, so it ends up as a
         // copy of them.
         t.cpu.I = 2;
         t.setImem(0xF9, {0x01, 0x02});
     },
     {0x54, 0x10, 0xF9},
     2 * 2 + 5,
     [](CpuTest& t) {
         EXPECT_FALSE(t.cpu.rxdAccessed);
         EXPECT_FALSE(t.cpu.txdAccessed);
         EXPECT_EQ(t.cpu.imem.bytes[0x10], 0x01);
         EXPECT_EQ(t.cpu.imem.bytes[0x11], 0x02);
     }},
};

// CMP (m),(n) under a prefix and at each ordering.
const std::vector<Scenario> byteCompare = {
    {"CMP (m),(n) under PRE (BP+PX),(BP+n): P < Q",
     [](CpuTest& t) {
         // The first address is BP + PX = 0x45, with its operand byte 0x99 ignored; the second is
         // 0x40 + 0x20 = 0x60.
         t.imem(BP) = 0x40;
         t.imem(PX) = 0x05;
         t.cpu.imem.bytes[0x45] = 0x10;
         t.cpu.imem.bytes[0x60] = 0x20;
     },
     {0x24, 0xB7, 0x99, 0x20},
     7,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.F, FlagC);
         EXPECT_EQ(t.cpu.imem.bytes[0x45], 0x10);
         EXPECT_EQ(t.cpu.imem.bytes[0x60], 0x20);
     }},
    {"CMP (m),(n) equal",
     [](CpuTest& t) {
         t.setImem(0x10, {0x33});
         t.setImem(0x20, {0x33});
         // C is set on entry because an equal compare must clear it, not just set Z.
         t.cpu.F = FlagC;
     },
     {0xB7, 0x10, 0x20},
     6,
     [](CpuTest& t) { EXPECT_EQ(t.cpu.F, FlagZ); }},
    {"CMP (m),(n) P > Q",
     [](CpuTest& t) {
         t.setImem(0x10, {0x34});
         t.setImem(0x20, {0x33});
         // Both flags start set, so the result 0 shows that the compare writes each of them.
         t.cpu.F = CZ;
     },
     {0xB7, 0x10, 0x20},
     6,
     [](CpuTest& t) { EXPECT_EQ(t.cpu.F, 0); }},
};

// Gives the four scenario tables one shared suite, so each needs only an instantiation below.
class ArithmeticScenario : public ScenarioTest {};

// A row holds its name, a setup, the code bytes, the expected count and a check of the state left
// behind. An empty setup means that the starting state is used as it is.
TEST_P(ArithmeticScenario, LeavesTheStateOfItsRow) { runScenario(GetParam()); }

// The prefix tells the tables apart in the test names, so it must differ for each instantiation of
// this suite. A table without one would never run.
INSTANTIATE_TEST_SUITE_P(EightBitArithmeticAndLogic, ArithmeticScenario,
                         ::testing::ValuesIn(eightBitArithmeticAndLogic));
INSTANTIATE_TEST_SUITE_P(RegisterAdditionIncrementAndDecrement, ArithmeticScenario,
                         ::testing::ValuesIn(registerAdditionIncrementAndDecrement));
INSTANTIATE_TEST_SUITE_P(MultiByteArithmetic, ArithmeticScenario, ::testing::ValuesIn(multiByteArithmetic));
INSTANTIATE_TEST_SUITE_P(ByteCompare, ArithmeticScenario, ::testing::ValuesIn(byteCompare));

}  // namespace
}  // namespace vorna::test
