/*
 * Encodes and decodes machine instructions from one 256-entry table, indexed by opcode, that gives
 * a mnemonic and up to two operand shapes for each defined opcode. A shape's kind decides how many
 * bytes an operand takes, and its param, where the kind needs one, holds a fixed register or a set
 * of allowed registers or pointer forms. Both directions keep one byte layout: optional PRE
 * prefix, opcode, optional post-byte, operand bytes, optional displacement. encodeInstruction
 * writes through a shared Encoding that keeps the first error and carries on, while
 * decodeInstruction draws from a Reading and gives up at the first bytes it cannot accept. Both
 * need the instruction's address, because near and relative targets stay in its 64 KB page.
 */
#include "cpu/isa.h"

#include <array>

namespace vorna::isa {

namespace {

using K = OperandKind;

// A register fixed by the opcode itself: param holds the Reg value, not a set. It takes no
// instruction byte, so decodeOperand copies param back into the operand.
constexpr OperandShape reg(Reg r) { return {K::Register, static_cast<uint8_t>(r)}; }

// B, F and IMR have codes above 7, which the register byte, pair byte and post-byte do not accept,
// so forms can name them only as fixed registers.
constexpr OperandShape rA = reg(Reg::A), rB = reg(Reg::B), rIL = reg(Reg::IL), rBA = reg(Reg::BA), rI = reg(Reg::I),
                       rX = reg(Reg::X), rY = reg(Reg::Y), rU = reg(Reg::U), rS = reg(Reg::S), rF = reg(Reg::F),
                       rIMR = reg(Reg::IMR);
// n8 takes one byte, mn two, lmn and imm24 three. lmn has 20 significant bits, so decoding refuses
// a third byte above 0FH; imm24 uses all 24 bits.
constexpr OperandShape n8{K::Imm8, 0}, mn{K::Imm16, 0}, lmn{K::Imm20, 0}, imm24{K::Imm24, 0};
constexpr OperandShape nearTarget{K::Near, 0}, farTarget{K::Far, 0};
// The distance byte is unsigned and the opcode gives the direction, which is why each relative
// jump has two opcodes, such as 0x12 and 0x13 for JR.
constexpr OperandShape relPlus{K::RelativePlus, 0}, relMinus{K::RelativeMinus, 0};
constexpr OperandShape im{K::Imem, 0};
constexpr OperandShape absolute{K::MemAbsolute, 0};
// For MemRegister, param is a set of pointer forms tested with formBit, not a set of registers.
constexpr OperandShape r3{K::MemRegister, anyPointerForm};
// MVL between internal RAM and [r] is split over two opcode pairs by pointer form: 0xE3 and 0xEB
// take the block forms, 0x56 and 0x5E the offset forms.
constexpr OperandShape r3Block{K::MemRegister, blockPointerForms};
constexpr OperandShape r3Offset{K::MemRegister, offsetPointerForms};
constexpr OperandShape pointer{K::MemImem, 0};
// In a register set, bit n admits the register with code n, so 0xFF admits codes 0 to 7, A to S in
// the order of registerName.
constexpr OperandShape anyReg{K::RegisterByte, 0xFF};
// The two halves share one byte, written and read while handling the high half, so a RegisterHigh
// operand must be followed directly by a RegisterLow one. By register code, the mask 0x03 below
// means A and IL, 0x0C means BA and I, and 0xF0 means X, Y, U and S.
constexpr OperandShape pairFirst{K::RegisterHigh, 0xFF}, pairSecond{K::RegisterLow, 0xFF};
// Register-to-register ADD and SUB take the destination's width.
constexpr OperandShape dest8{K::RegisterHigh, 0x03}, dest16{K::RegisterHigh, 0x0C}, dest20{K::RegisterHigh, 0xF0};

// A null mnemonic marks an opcode that starts no instruction of its own. The PRE prefixes have
// such entries too, and readOpcode relies on that to refuse a prefix after a prefix.
constexpr InstructionForm none(uint8_t op) { return {nullptr, op, 0, {}, false}; }
constexpr InstructionForm op0(uint8_t op, const char* m) { return {m, op, 0, {}, false}; }
constexpr InstructionForm op1(uint8_t op, const char* m, OperandShape a) { return {m, op, 1, {a, {}}, false}; }
constexpr InstructionForm op2(uint8_t op, const char* m, OperandShape a, OperandShape b) {
    return {m, op, 2, {a, b}, false};
}
// For forms whose register byte comes before the internal-RAM byte although the register is
// written second. CMPW (20H),X in direct mode is 30 D6 04 20: prefix, opcode, X, address.
constexpr InstructionForm op2RegFirst(uint8_t op, const char* m, OperandShape a, OperandShape b) {
    return {m, op, 2, {a, b}, true};
}

// The position of a row is its opcode, since decoding indexes this table directly. An unused
// opcode still needs its none() row to keep the later ones in place.
constexpr std::array<InstructionForm, 256> forms = {{
    op0(0x00, "NOP"),
    op0(0x01, "RETI"),
    op1(0x02, "JP", nearTarget),
    op1(0x03, "JPF", farTarget),
    op1(0x04, "CALL", nearTarget),
    op1(0x05, "CALLF", farTarget),
    op0(0x06, "RET"),
    op0(0x07, "RETF"),
    op2(0x08, "MV", rA, n8),
    op2(0x09, "MV", rIL, n8),
    op2(0x0A, "MV", rBA, mn),
    op2(0x0B, "MV", rI, mn),
    op2(0x0C, "MV", rX, lmn),
    op2(0x0D, "MV", rY, lmn),
    op2(0x0E, "MV", rU, lmn),
    op2(0x0F, "MV", rS, lmn),
    op1(0x10, "JP", im),
    op1(0x11, "JP", anyReg),
    op1(0x12, "JR", relPlus),
    op1(0x13, "JR", relMinus),
    op1(0x14, "JPZ", nearTarget),
    op1(0x15, "JPNZ", nearTarget),
    op1(0x16, "JPC", nearTarget),
    op1(0x17, "JPNC", nearTarget),
    op1(0x18, "JRZ", relPlus),
    op1(0x19, "JRZ", relMinus),
    op1(0x1A, "JRNZ", relPlus),
    op1(0x1B, "JRNZ", relMinus),
    op1(0x1C, "JRC", relPlus),
    op1(0x1D, "JRC", relMinus),
    op1(0x1E, "JRNC", relPlus),
    op1(0x1F, "JRNC", relMinus),
    none(0x20),
    none(0x21),
    none(0x22),
    none(0x23),
    none(0x24),
    none(0x25),
    none(0x26),
    none(0x27),
    op1(0x28, "PUSHU", rA),
    op1(0x29, "PUSHU", rIL),
    op1(0x2A, "PUSHU", rBA),
    op1(0x2B, "PUSHU", rI),
    op1(0x2C, "PUSHU", rX),
    op1(0x2D, "PUSHU", rY),
    op1(0x2E, "PUSHU", rF),
    op1(0x2F, "PUSHU", rIMR),
    none(0x30),
    none(0x31),
    none(0x32),
    none(0x33),
    none(0x34),
    none(0x35),
    none(0x36),
    none(0x37),
    op1(0x38, "POPU", rA),
    op1(0x39, "POPU", rIL),
    op1(0x3A, "POPU", rBA),
    op1(0x3B, "POPU", rI),
    op1(0x3C, "POPU", rX),
    op1(0x3D, "POPU", rY),
    op1(0x3E, "POPU", rF),
    op1(0x3F, "POPU", rIMR),

    op2(0x40, "ADD", rA, n8),
    op2(0x41, "ADD", im, n8),
    op2(0x42, "ADD", rA, im),
    op2(0x43, "ADD", im, rA),
    op2(0x44, "ADD", dest16, pairSecond),
    op2(0x45, "ADD", dest20, pairSecond),
    op2(0x46, "ADD", dest8, pairSecond),
    op2(0x47, "PMDF", im, n8),
    op2(0x48, "SUB", rA, n8),
    op2(0x49, "SUB", im, n8),
    op2(0x4A, "SUB", rA, im),
    op2(0x4B, "SUB", im, rA),
    op2(0x4C, "SUB", dest16, pairSecond),
    op2(0x4D, "SUB", dest20, pairSecond),
    op2(0x4E, "SUB", dest8, pairSecond),
    op1(0x4F, "PUSHS", rF),
    op2(0x50, "ADC", rA, n8),
    op2(0x51, "ADC", im, n8),
    op2(0x52, "ADC", rA, im),
    op2(0x53, "ADC", im, rA),
    op2(0x54, "ADCL", im, im),
    op2(0x55, "ADCL", im, rA),
    op2(0x56, "MVL", im, r3Offset),
    op2(0x57, "PMDF", im, rA),
    op2(0x58, "SBC", rA, n8),
    op2(0x59, "SBC", im, n8),
    op2(0x5A, "SBC", rA, im),
    op2(0x5B, "SBC", im, rA),
    op2(0x5C, "SBCL", im, im),
    op2(0x5D, "SBCL", im, rA),
    op2(0x5E, "MVL", r3Offset, im),
    op1(0x5F, "POPS", rF),
    op2(0x60, "CMP", rA, n8),
    op2(0x61, "CMP", im, n8),
    op2(0x62, "CMP", absolute, n8),
    op2(0x63, "CMP", im, rA),
    op2(0x64, "TEST", rA, n8),
    op2(0x65, "TEST", im, n8),
    op2(0x66, "TEST", absolute, n8),
    op2(0x67, "TEST", im, rA),
    op2(0x68, "XOR", rA, n8),
    op2(0x69, "XOR", im, n8),
    op2(0x6A, "XOR", absolute, n8),
    op2(0x6B, "XOR", im, rA),
    op1(0x6C, "INC", anyReg),
    op1(0x6D, "INC", im),
    op2(0x6E, "XOR", im, im),
    op2(0x6F, "XOR", rA, im),
    op2(0x70, "AND", rA, n8),
    op2(0x71, "AND", im, n8),
    op2(0x72, "AND", absolute, n8),
    op2(0x73, "AND", im, rA),
    op2(0x74, "MV", rA, rB),
    op2(0x75, "MV", rB, rA),
    op2(0x76, "AND", im, im),
    op2(0x77, "AND", rA, im),
    op2(0x78, "OR", rA, n8),
    op2(0x79, "OR", im, n8),
    op2(0x7A, "OR", absolute, n8),
    op2(0x7B, "OR", im, rA),
    op1(0x7C, "DEC", anyReg),
    op1(0x7D, "DEC", im),
    op2(0x7E, "OR", im, im),
    op2(0x7F, "OR", rA, im),

    op2(0x80, "MV", rA, im),
    op2(0x81, "MV", rIL, im),
    op2(0x82, "MV", rBA, im),
    op2(0x83, "MV", rI, im),
    op2(0x84, "MV", rX, im),
    op2(0x85, "MV", rY, im),
    op2(0x86, "MV", rU, im),
    op2(0x87, "MV", rS, im),
    op2(0x88, "MV", rA, absolute),
    op2(0x89, "MV", rIL, absolute),
    op2(0x8A, "MV", rBA, absolute),
    op2(0x8B, "MV", rI, absolute),
    op2(0x8C, "MV", rX, absolute),
    op2(0x8D, "MV", rY, absolute),
    op2(0x8E, "MV", rU, absolute),
    op2(0x8F, "MV", rS, absolute),
    op2(0x90, "MV", rA, r3),
    op2(0x91, "MV", rIL, r3),
    op2(0x92, "MV", rBA, r3),
    op2(0x93, "MV", rI, r3),
    op2(0x94, "MV", rX, r3),
    op2(0x95, "MV", rY, r3),
    op2(0x96, "MV", rU, r3),
    op0(0x97, "SC"),
    op2(0x98, "MV", rA, pointer),
    op2(0x99, "MV", rIL, pointer),
    op2(0x9A, "MV", rBA, pointer),
    op2(0x9B, "MV", rI, pointer),
    op2(0x9C, "MV", rX, pointer),
    op2(0x9D, "MV", rY, pointer),
    op2(0x9E, "MV", rU, pointer),
    op0(0x9F, "RC"),
    op2(0xA0, "MV", im, rA),
    op2(0xA1, "MV", im, rIL),
    op2(0xA2, "MV", im, rBA),
    op2(0xA3, "MV", im, rI),
    op2(0xA4, "MV", im, rX),
    op2(0xA5, "MV", im, rY),
    op2(0xA6, "MV", im, rU),
    op2(0xA7, "MV", im, rS),
    op2(0xA8, "MV", absolute, rA),
    op2(0xA9, "MV", absolute, rIL),
    op2(0xAA, "MV", absolute, rBA),
    op2(0xAB, "MV", absolute, rI),
    op2(0xAC, "MV", absolute, rX),
    op2(0xAD, "MV", absolute, rY),
    op2(0xAE, "MV", absolute, rU),
    op2(0xAF, "MV", absolute, rS),
    op2(0xB0, "MV", r3, rA),
    op2(0xB1, "MV", r3, rIL),
    op2(0xB2, "MV", r3, rBA),
    op2(0xB3, "MV", r3, rI),
    op2(0xB4, "MV", r3, rX),
    op2(0xB5, "MV", r3, rY),
    op2(0xB6, "MV", r3, rU),
    op2(0xB7, "CMP", im, im),
    op2(0xB8, "MV", pointer, rA),
    op2(0xB9, "MV", pointer, rIL),
    op2(0xBA, "MV", pointer, rBA),
    op2(0xBB, "MV", pointer, rI),
    op2(0xBC, "MV", pointer, rX),
    op2(0xBD, "MV", pointer, rY),
    op2(0xBE, "MV", pointer, rU),
    none(0xBF),

    op2(0xC0, "EX", im, im),
    op2(0xC1, "EXW", im, im),
    op2(0xC2, "EXP", im, im),
    op2(0xC3, "EXL", im, im),
    op2(0xC4, "DADL", im, im),
    op2(0xC5, "DADL", im, rA),
    op2(0xC6, "CMPW", im, im),
    op2(0xC7, "CMPP", im, im),
    op2(0xC8, "MV", im, im),
    op2(0xC9, "MVW", im, im),
    op2(0xCA, "MVP", im, im),
    op2(0xCB, "MVL", im, im),
    op2(0xCC, "MV", im, n8),
    op2(0xCD, "MVW", im, mn),
    op0(0xCE, "TCL"),
    op2(0xCF, "MVLD", im, im),
    op2(0xD0, "MV", im, absolute),
    op2(0xD1, "MVW", im, absolute),
    op2(0xD2, "MVP", im, absolute),
    op2(0xD3, "MVL", im, absolute),
    op2(0xD4, "DSBL", im, im),
    op2(0xD5, "DSBL", im, rA),
    op2RegFirst(0xD6, "CMPW", im, anyReg),
    op2RegFirst(0xD7, "CMPP", im, anyReg),
    op2(0xD8, "MV", absolute, im),
    op2(0xD9, "MVW", absolute, im),
    op2(0xDA, "MVP", absolute, im),
    op2(0xDB, "MVL", absolute, im),
    op2(0xDC, "MVP", im, imm24),
    op2(0xDD, "EX", rA, rB),
    op0(0xDE, "HALT"),
    op0(0xDF, "OFF"),
    op2(0xE0, "MV", im, r3),
    op2(0xE1, "MVW", im, r3),
    op2(0xE2, "MVP", im, r3),
    op2(0xE3, "MVL", im, r3Block),
    op1(0xE4, "ROR", rA),
    op1(0xE5, "ROR", im),
    op1(0xE6, "ROL", rA),
    op1(0xE7, "ROL", im),
    op2(0xE8, "MV", r3, im),
    op2(0xE9, "MVW", r3, im),
    op2(0xEA, "MVP", r3, im),
    op2(0xEB, "MVL", r3Block, im),
    op1(0xEC, "DSLL", im),
    op2(0xED, "EX", pairFirst, pairSecond),
    op1(0xEE, "SWAP", rA),
    op0(0xEF, "WAIT"),
    op2(0xF0, "MV", im, pointer),
    op2(0xF1, "MVW", im, pointer),
    op2(0xF2, "MVP", im, pointer),
    op2(0xF3, "MVL", im, pointer),
    op1(0xF4, "SHR", rA),
    op1(0xF5, "SHR", im),
    op1(0xF6, "SHL", rA),
    op1(0xF7, "SHL", im),
    op2(0xF8, "MV", pointer, im),
    op2(0xF9, "MVW", pointer, im),
    op2(0xFA, "MVP", pointer, im),
    op2(0xFB, "MVL", pointer, im),
    op1(0xFC, "DSRL", im),
    op2(0xFD, "MV", pairFirst, pairSecond),
    op0(0xFE, "IR"),
    op0(0xFF, "RESET"),
}};

// Evaluated at compile time by the assertion below. Dropping the row for 0x20, for example, would
// put 0x21 at index 32 and stop the build.
constexpr bool formsInOpcodeOrder() {
    for (size_t i = 0; i < forms.size(); ++i)
        if (forms[i].opcode != i) return false;
    return true;
}
static_assert(formsInOpcodeOrder(), "one form per opcode, in opcode order");

// PRE opcodes by (first mode, second mode); 0 where no prefix is needed.
constexpr uint8_t prefixTable[4][4] = {
    /* Direct   */ {0x32, 0x30, 0x33, 0x31},
    /* BpOffset */ {0x22, 0x00, 0x23, 0x21},
    /* Index    */ {0x36, 0x34, 0x37, 0x35},
    /* BpIndex  */ {0x26, 0x24, 0x27, 0x25},
};

// Stack operations on S that are written as MV with a pre-decrement or post-increment pointer. F
// is absent because PUSHS F and POPS F have opcodes of their own, 0x4F and 0x5F.
constexpr Alias aliasTable[] = {
    {"PUSHS", "A", "MV [--S],A"},        {"PUSHS", "IL", "MV [--S],IL"},     {"PUSHS", "BA", "MV [--S],BA"},
    {"PUSHS", "I", "MV [--S],I"},        {"PUSHS", "X", "MV [--S],X"},       {"PUSHS", "Y", "MV [--S],Y"},
    {"PUSHS", "IMR", "MV [--S],(0FBH)"}, {"POPS", "A", "MV A,[S++]"},        {"POPS", "IL", "MV IL,[S++]"},
    {"POPS", "BA", "MV BA,[S++]"},       {"POPS", "I", "MV I,[S++]"},        {"POPS", "X", "MV X,[S++]"},
    {"POPS", "Y", "MV Y,[S++]"},         {"POPS", "IMR", "MV (0FBH),[S++]"},
};

bool hasImem(OperandKind k) { return k == K::Imem || k == K::MemImem; }

// Accepts both the signed and the unsigned reading of a field: for 8 bits, -128 to 255.
bool fitsSigned(int64_t v, int bits) { return v >= -(int64_t{1} << (bits - 1)) && v < (int64_t{1} << bits); }

// Keeps bits 16 to 19, so 0x2ABCD lies in page 0x20000; bits above the 20-bit address are dropped.
uint32_t pageOf(uint32_t address) { return address & 0xF0000; }

// Offset of the byte length bytes after address, within the page.
uint32_t advanced(uint32_t address, size_t length) {
    // Only the low 16 bits advance, so an instruction at the end of a page continues at its start:
    // 0x1FFFE plus 3 gives 0x10001, not 0x20001.
    return pageOf(address) | ((address + static_cast<uint32_t>(length)) & 0xFFFF);
}

// Counts just the bytes in the operand's own place. The post-byte and the displacement are added
// separately by the callers that need them, because they sit before and after all operand bytes.
size_t bytesOf(OperandKind k) {
    switch (k) {
        case K::Imm8:
        case K::RelativePlus:
        case K::RelativeMinus:
        case K::Imem:
        case K::RegisterByte:
        case K::RegisterHigh:
        case K::MemImem: return 1;
        case K::Imm16:
        case K::Near: return 2;
        case K::Imm20:
        case K::Imm24:
        case K::Far:
        case K::MemAbsolute: return 3;
        default: return 0;  // Register, RegisterLow (in the pair byte), MemRegister (post-byte apart)
    }
}

bool hasDisplacement(const OperandShape& shape, const Operand& op) {
    // The pointer form has a meaning for these two kinds alone, so it must not be consulted for
    // other operands.
    if (shape.kind != K::MemRegister && shape.kind != K::MemImem) return false;
    return vorna::hasDisplacement(op.pointer);
}

// Operand indices in the order their bytes follow the opcode and post-byte.
void byteOrder(const InstructionForm& form, int order[2]) {
    // Operands normally follow in source order. The flag is set for two-operand forms only; on a
    // one-operand form the loops would visit index 1 instead of 0.
    order[0] = form.registerByteFirst ? 1 : 0;
    order[1] = form.registerByteFirst ? 0 : 1;
}

}  // namespace

std::span<const InstructionForm, 256> instructionForms() { return forms; }

// Returns 0 when both modes are BpOffset, the default that needs no prefix. The masks keep the
// indices inside the table.
uint8_t prefixFor(ImemMode first, ImemMode second) { return prefixTable[first & 3][second & 3]; }

// Inverse of prefixFor. The table's 0 entry means "no prefix" and must not match opcode 0x00,
// which is NOP. On false, both modes keep what the caller put there, so the caller has to set the
// defaults first.
bool prefixModes(uint8_t opcode, ImemMode& first, ImemMode& second) {
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b)
            if (prefixTable[a][b] == opcode && opcode != 0) {
                first = static_cast<ImemMode>(a);
                second = static_cast<ImemMode>(b);
                return true;
            }
    return false;
}

// Tells which of the prefix's two modes applies to an operand, by counting internal-RAM operands
// and not operand positions. In ADD A,(n) the operand at index 1 has slot 0 and takes the first
// mode; in MV (m),(n) it has slot 1. Returns -1 for an operand without an internal-RAM byte.
int imemSlot(const InstructionForm& form, int operandIndex) {
    int slot = 0;
    for (int i = 0; i < form.operandCount; ++i) {
        if (!hasImem(form.operands[i].kind)) continue;
        if (i == operandIndex) return slot;
        ++slot;
    }
    return -1;
}

// Finds the first operand field longer than one byte, as an offset from the start of the
// instruction. For a prefixed MVP (n),imm24 the prefix, opcode and n come first, giving start 3
// and count 3. When it returns false, start and count are left unchanged.
bool wideOperandField(const InstructionForm& form, bool prefixed, size_t& start, size_t& count) {
    size_t k = prefixed ? 2 : 1;
    for (int i = 0; i < form.operandCount; ++i) {
        const K kind = form.operands[i].kind;
        // The post-byte precedes all operand bytes, whichever operand it belongs to. A
        // displacement follows them all, so it cannot shift the field and is not counted.
        if (kind == K::MemRegister || kind == K::MemImem) ++k;  // the post-byte
    }
    int order[2];
    byteOrder(form, order);
    for (int j = 0; j < form.operandCount; ++j) {
        const K kind = form.operands[order[j]].kind;
        const size_t n = kind == K::RegisterLow ? 0 : bytesOf(kind);
        if (n > 1) {
            start = k;
            count = n;
            return true;
        }
        k += n;
    }
    return false;
}

const char* registerName(Reg r) {
    // Indexed by the numeric value of Reg, so the order must match the enum. A value past the end
    // gives "?".
    static constexpr const char* names[] = {"A", "IL", "BA", "I", "X", "Y", "U", "S", "B", "F", "IMR"};
    const auto i = static_cast<size_t>(r);
    return i < sizeof names / sizeof names[0] ? names[i] : "?";
}

std::span<const Alias> aliases() { return aliasTable; }

namespace {

// The operand with a post-byte ([r] or [(n)]); -1 when the form has none.
int memoryOperandOf(const InstructionForm& form) {
    int memoryOperand = -1;
    for (int i = 0; i < form.operandCount; ++i) {
        const K kind = form.operands[i].kind;
        // No form in the table has two such operands, and the layout has room for one post-byte
        // and one displacement.
        if (kind == K::MemRegister || kind == K::MemImem) memoryOperand = i;
    }
    return memoryOperand;
}

// ---- Encoding ----

// The bytes of an instruction being encoded, and the first error met.
struct Encoding {
    // Provided by the caller; put writes to it without a bounds check.
    uint8_t* out;
    size_t k = 0;
    EncodeError error = EncodeError::None;

    void fail(EncodeError e) {
        // Later errors do not replace the first, so what is reported depends on the encoding
        // order: post-byte, then operands in byte order, then displacement.
        if (error == EncodeError::None) error = e;
    }
    // count bytes of value, low byte first.
    void put(uint32_t value, size_t count) {
        // 0x12345 in three bytes becomes 45 23 01. Bits beyond count bytes are dropped, so range
        // checks must come before.
        for (size_t i = 0; i < count; ++i) out[k++] = static_cast<uint8_t>(value >> (8 * i));
    }
};

// The PRE prefix the modes of the internal-RAM operands call for; 0 for none.
uint8_t prefixOf(const InstructionForm& form, const Operand* ops) {
    // A slot the form does not use stays BpOffset, which makes the prefix unique: one direct
    // operand gives 0x30, two give 0x32. readOpcode applies the same rule when it checks a prefix.
    ImemMode modes[2] = {BpOffset, BpOffset};
    for (int i = 0; i < form.operandCount; ++i) {
        const int slot = imemSlot(form, i);
        if (slot >= 0) modes[slot] = ops[i].mode;
    }
    return prefixFor(modes[0], modes[1]);
}

// The post-byte of the [r] or [(n)] operand op (of the given shape).
uint8_t postByteOf(const OperandShape& shape, const Operand& op, Encoding& e) {
    if (shape.kind == K::MemRegister) {
        // Some opcodes take only part of the pointer forms, so a form valid for MV can still be
        // refused here.
        if (!(shape.param & formBit(op.pointer))) e.fail(EncodeError::BadMode);
        if (static_cast<uint8_t>(op.reg) > 7) e.fail(EncodeError::BadRegister);
        return encodePostByte(op.pointer, static_cast<uint8_t>(op.reg));
    }
    // [(n)] has no register to step, so it takes just the plain form and the two offset forms; the
    // register field of its post-byte is 0.
    if (op.pointer != PointerForm::Plain && op.pointer != PointerForm::PlusOffset &&
        op.pointer != PointerForm::MinusOffset)
        e.fail(EncodeError::BadMode);
    return encodePostByte(op.pointer, 0);
}

// The whole length of the instruction whose prefix, opcode and post-byte take
// head bytes: the end relative targets count from.
size_t encodedLength(const InstructionForm& form, const Operand* ops, size_t head) {
    // Worked out before any operand is written, because a relative distance counts from the end of
    // the instruction. A prefixed MV (m),[(n)+d] has a head of 3, two internal-RAM bytes and a
    // displacement, 6 in all.
    size_t length = head;
    for (int i = 0; i < form.operandCount; ++i) {
        if (form.operands[i].kind == K::RegisterLow) continue;
        length += bytesOf(form.operands[i].kind);
        if (hasDisplacement(form.operands[i], ops[i])) ++length;
    }
    return length;
}

// The register byte of r (any register in the form's set).
void encodeRegisterByte(const OperandShape& shape, const Operand& op, Encoding& e) {
    const auto code = static_cast<uint8_t>(op.reg);
    if (code > 7 || !(shape.param & (1u << code))) e.fail(EncodeError::BadRegister);
    // The byte is written even after an error, so the instruction keeps its length.
    e.put(code & 7, 1);
}

// The pair byte of r,r': the first register in the high nibble.
void encodeRegisterPair(const OperandShape& high, const OperandShape& low, const Operand& first, const Operand& second,
                        Encoding& e) {
    const auto hi = static_cast<uint8_t>(first.reg);
    const auto lo = static_cast<uint8_t>(second.reg);
    if (hi > 7 || !(high.param & (1u << hi))) e.fail(EncodeError::BadRegister);
    if (lo > 7 || !(low.param & (1u << lo))) e.fail(EncodeError::BadRegister);
    // With X as 4 and A as 0, the pair X,A gives 0x40.
    e.put(static_cast<uint32_t>(((hi & 7) << 4) | (lo & 7)), 1);
}

// An immediate of bits bits in count bytes; a negative value is stored in
// two's complement.
void encodeImmediate(int64_t v, int bits, size_t count, Encoding& e) {
    if (!fitsSigned(v, bits)) e.fail(EncodeError::ValueRange);
    // The mask clears the sign bits above the field: -1 as a 20-bit value is stored as FF FF 0F,
    // where the unmasked third byte would be FF.
    e.put(static_cast<uint32_t>(v) & ((uint32_t{1} << bits) - 1), count);
}

// A 20-bit address: a far target or [lmn].
void encodeAddress(int64_t v, Encoding& e) {
    if (v < 0 || v > 0xFFFFF) e.fail(EncodeError::ValueRange);
    e.put(static_cast<uint32_t>(v) & 0xFFFFF, 3);
}

// A near target: the low 16 bits of an address in the page of the instruction.
void encodeNear(int64_t v, uint32_t address, Encoding& e) {
    if (v < 0 || v > 0xFFFFF) {
        e.fail(EncodeError::ValueRange);
    } else if (pageOf(static_cast<uint32_t>(v)) != pageOf(address)) {
        // The page is not stored in the instruction, so a target in another page cannot be
        // expressed. From 0x21000, target 0x2ABCD is stored as CD AB, and decoding takes page
        // 0x20000 from the address.
        e.fail(EncodeError::PageMismatch);
    }
    e.put(static_cast<uint32_t>(v), 2);
}

// The distance byte of a relative jump to v, counted from the end of the
// instruction (length bytes from address); forward or backward by kind.
void encodeRelative(K kind, int64_t v, uint32_t address, size_t length, Encoding& e) {
    uint32_t d = 0;
    if (v < 0 || v > 0xFFFFF) {
        e.fail(EncodeError::ValueRange);
    } else if (pageOf(static_cast<uint32_t>(v)) != pageOf(address)) {
        // Jumps wrap inside the page, so a target just across a page border is out of reach
        // however close it is.
        e.fail(EncodeError::JumpRange);
    } else {
        // Both ends are reduced to page offsets so that a jump may wrap. For a two-byte JR at
        // 0x1FFFE, next is 0, and target 0x10004 is 4 bytes forward.
        const uint32_t next = advanced(address, length) & 0xFFFF;
        const uint32_t target = static_cast<uint32_t>(v) & 0xFFFF;
        // For JR at 0x10010, next is 0x0012: target 0x10020 gives forward distance 0x0E, and
        // target 0x10010 gives backward distance 2. A target on the wrong side wraps to a large
        // number, such as 0xFFFE, and fails the range check.
        d = kind == K::RelativePlus ? (target - next) & 0xFFFF : (next - target) & 0xFFFF;
        // Distance 0 belongs to the forward opcode alone, so that a jump to the next instruction
        // has one encoding. decodeRelative refuses the backward one as well.
        if (d > 255 || (kind == K::RelativeMinus && d == 0)) e.fail(EncodeError::JumpRange);
    }
    e.put(d, 1);
}

// The internal-RAM byte of (n) or [(n)]: an address in direct mode, none
// (0) in (BP+PX)/(BP+PY) mode, an offset otherwise.
void encodeImemOffset(const Operand& op, Encoding& e) {
    const int64_t v = op.value;
    if (op.mode == Direct) {
        if (v < 0 || v > 255) e.fail(EncodeError::ValueRange);
    } else if (op.mode == BpIndex) {
        if (v != 0) e.fail(EncodeError::ValueRange);
    } else if (v < -255 || v > 255) {
        // Offsets may be negative and are stored modulo 256: -16 becomes 0xF0, and -255 gives the
        // same byte as 1. Decoding returns the unsigned value, 0 to 255.
        e.fail(EncodeError::ValueRange);
    }
    e.put(static_cast<uint32_t>(v), 1);
}

// The bytes of operand i, which follow the opcode and post-byte.
void encodeOperand(const InstructionForm& form, const Operand* ops, int i, uint32_t address, size_t length,
                   Encoding& e) {
    const OperandShape& shape = form.operands[i];
    const Operand& op = ops[i];
    switch (shape.kind) {
        case K::Register:
        case K::RegisterLow:         // in the pair byte of the operand before it
        case K::MemRegister: break;  // in the post-byte
        case K::RegisterByte: encodeRegisterByte(shape, op, e); break;
        // Writes the shared byte for both operands; the RegisterLow case then adds nothing.
        case K::RegisterHigh: encodeRegisterPair(shape, form.operands[i + 1], op, ops[i + 1], e); break;
        case K::Imm8: encodeImmediate(op.value, 8, 1, e); break;
        case K::Imm16: encodeImmediate(op.value, 16, 2, e); break;
        case K::Imm20: encodeImmediate(op.value, 20, 3, e); break;
        case K::Imm24: encodeImmediate(op.value, 24, 3, e); break;
        case K::Far:
        case K::MemAbsolute: encodeAddress(op.value, e); break;
        case K::Near: encodeNear(op.value, address, e); break;
        case K::RelativePlus:
        case K::RelativeMinus: encodeRelative(shape.kind, op.value, address, length, e); break;
        case K::Imem:
        case K::MemImem: encodeImemOffset(op, e); break;
    }
}

}  // namespace

// Returns the number of bytes written, even when error is set, so success has to be read from
// error and not from the length. out needs room for 6 bytes, the longest case, as in a prefixed
// MVP (n),[lmn]. MV A,(10H) in direct mode gives 30 80 10.
size_t encodeInstruction(const InstructionForm& form, const Operand* ops, uint32_t address, uint8_t* out,
                         EncodeError& error) {
    Encoding e{out};
    if (const uint8_t prefix = prefixOf(form, ops)) e.put(prefix, 1);
    e.put(form.opcode, 1);
    const int memoryOperand = memoryOperandOf(form);
    if (memoryOperand >= 0) e.put(postByteOf(form.operands[memoryOperand], ops[memoryOperand], e), 1);
    // At this point e.k counts the prefix, opcode and post-byte, which is the head encodedLength
    // expects.
    const size_t length = encodedLength(form, ops, e.k);

    int order[2];
    byteOrder(form, order);
    for (int j = 0; j < form.operandCount; ++j) encodeOperand(form, ops, order[j], address, length, e);
    // The displacement comes after the bytes of both operands, even when the memory operand is the
    // first one.
    if (memoryOperand >= 0 && hasDisplacement(form.operands[memoryOperand], ops[memoryOperand])) {
        const int64_t d = ops[memoryOperand].displacement;
        // The byte is unsigned; adding or subtracting it is part of the pointer form in the
        // post-byte.
        if (d < 0 || d > 255) e.fail(EncodeError::DisplacementRange);
        e.put(static_cast<uint32_t>(d), 1);
    }
    // Assigned on success too, which clears any value left from an earlier call.
    error = e.error;
    return e.k;
}

namespace {

// ---- Decoding ----

// The bytes of an instruction being decoded, taken one at a time.
struct Reading {
    const uint8_t* bytes;
    size_t available;
    size_t k = 0;

    // The next byte; false when the bytes have ended.
    bool next(uint32_t& b) {
        // On failure b is left untouched, so callers must test the result before using it.
        if (k >= available) return false;
        b = bytes[k++];
        return true;
    }
};

// The form of the opcode, after a PRE prefix if there is one, and the modes
// the prefix selects; nullptr for an undefined opcode, a prefix after a
// prefix, too few bytes, or a prefix the operands' own modes do not call for
// exactly (it has no source form).
const InstructionForm* readOpcode(Reading& r, ImemMode modes[2]) {
    uint32_t opcode;
    if (!r.next(opcode)) return nullptr;
    const bool prefixed = prefixModes(static_cast<uint8_t>(opcode), modes[0], modes[1]);
    if (prefixed && !r.next(opcode)) return nullptr;
    // opcode came from a single byte, so it is a valid index. After a prefix it is the second
    // byte.
    const InstructionForm& form = forms[opcode];
    if (!form.mnemonic) return nullptr;
    if (!prefixed) return &form;
    ImemMode used[2] = {BpOffset, BpOffset};
    int slots = 0;
    for (int i = 0; i < form.operandCount; ++i) {
        const int slot = imemSlot(form, i);
        if (slot < 0) continue;
        used[slot] = modes[slot];
        slots = slot + 1;
    }
    // A prefix must match what prefixOf would produce. In 32 80 10 the opcode has one internal-RAM
    // operand, which calls for 0x30, so 0x32 is refused; a prefix before an opcode with no such
    // operand is refused too.
    return slots == 0 || prefixFor(used[0], used[1]) != r.bytes[0] ? nullptr : &form;
}

// The post-byte of the [r] or [(n)] operand op (of the given shape), read as
// the CPU reads it; false when the CPU runs it in another way than the
// assembler writes it (no source form) or the form does not take it.
bool decodePostByte(const OperandShape& shape, Reading& r, Operand& op) {
    uint32_t post;
    if (!r.next(post)) return false;
    const PostByte decoded = shape.kind == K::MemRegister ? registerPostByte(post) : imemPostByte(post);
    if (!decoded.canonical) return false;
    op.pointer = decoded.form;
    if (shape.kind != K::MemRegister) return true;
    if (!(shape.param & formBit(op.pointer))) return false;
    // For [r] the post-byte also carries the register; for [(n)] the internal-RAM byte is read
    // later by decodeOperand.
    op.reg = static_cast<Reg>(decoded.code);
    return true;
}

// The pair byte of r,r' into both operands; false for a register outside
// either set.
bool decodeRegisterPair(const OperandShape& high, const OperandShape& low, Reading& r, Operand& first,
                        Operand& second) {
    uint32_t b;
    // Bits 3 and 7 must be clear, since each nibble holds a code from 0 to 7. 0x45 reads as X,Y.
    if (!r.next(b) || (b & 0x88)) return false;
    if (!(high.param & (1u << (b >> 4))) || !(low.param & (1u << (b & 7)))) return false;
    first.reg = static_cast<Reg>(b >> 4);
    second.reg = static_cast<Reg>(b & 7);
    return true;
}

// count bytes, low byte first.
bool readValue(Reading& r, size_t count, uint32_t& value) {
    value = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t b;
        if (!r.next(b)) return false;
        value |= b << (8 * i);
    }
    return true;
}

// The target of a relative jump, counted from the end of the instruction so
// far (the distance byte is its last operand byte).
bool decodeRelative(K kind, uint32_t address, Reading& r, Operand& op) {
    uint32_t d;
    if (!r.next(d)) return false;
    if (kind == K::RelativeMinus && d == 0) return false;
    // r.k already includes the distance byte, so this is the address after the instruction, the
    // same origin encodeRelative uses.
    const uint32_t end = advanced(address, r.k) & 0xFFFF;
    // end - d may go below zero; unsigned wrapping and the mask below turn that into an offset
    // near the end of the same page.
    const uint32_t target = kind == K::RelativePlus ? end + d : end - d;
    op.value = pageOf(address) | (target & 0xFFFF);
    return true;
}

// Operand i from its bytes; false when they have no source form.
bool decodeOperand(const InstructionForm& form, int i, const ImemMode modes[2], uint32_t address, Reading& r,
                   Operand* ops) {
    const OperandShape& shape = form.operands[i];
    Operand& op = ops[i];
    uint32_t value = 0;
    switch (shape.kind) {
        // No byte to read: the opcode has already chosen the register.
        case K::Register: op.reg = static_cast<Reg>(shape.param); return true;
        case K::RegisterLow:               // in the pair byte of the operand before it
        case K::MemRegister: return true;  // in the post-byte
        case K::RegisterByte:
            if (!r.next(value) || value > 7 || !(shape.param & (1u << value))) return false;
            op.reg = static_cast<Reg>(value);
            return true;
        case K::RegisterHigh: return decodeRegisterPair(shape, form.operands[i + 1], r, op, ops[i + 1]);
        case K::Imm8:
        case K::Imm16:
        case K::Near:
            if (!readValue(r, bytesOf(shape.kind), value)) return false;
            // The bytes hold 16 bits, so a near target gets its page back from the instruction's
            // own address.
            op.value = shape.kind == K::Near ? value | pageOf(address) : value;
            return true;
        case K::Imm20:
        case K::Imm24:
        case K::Far:
        case K::MemAbsolute:
            if (!readValue(r, 3, value)) return false;
            // The 20-bit kinds are written with the upper four bits clear, so a value above
            // 0xFFFFF matches nothing the encoder produces.
            if (shape.kind != K::Imm24 && value > 0xFFFFF) return false;
            op.value = value;
            return true;
        case K::RelativePlus:
        case K::RelativeMinus: return decodeRelative(shape.kind, address, r, op);
        case K::Imem:
        case K::MemImem:
            if (!r.next(value)) return false;
            // imemSlot cannot return -1 here, because both kinds in this case have an internal-RAM
            // byte.
            op.mode = modes[imemSlot(form, i)];
            // This mode uses no offset, and the encoder accepts nothing but 0 for it.
            if (op.mode == BpIndex && value != 0) return false;
            op.value = value;
            return true;
    }
    return false;
}

}  // namespace

// Returns the length in bytes, or 0 when the bytes are too few or not accepted. formOut is set on
// success only, but ops may be partly filled on failure. ops must have room for two operands
// whatever the opcode.
size_t decodeInstruction(const uint8_t* bytes, size_t available, uint32_t address, const InstructionForm*& formOut,
                         Operand* ops) {
    Reading r{bytes, available};
    ImemMode modes[2] = {BpOffset, BpOffset};
    const InstructionForm* form = readOpcode(r, modes);
    if (!form) return 0;

    // Must come before the post-byte is read, which stores the pointer form and register that
    // decodeOperand later leaves in place.
    for (int i = 0; i < 2; ++i) ops[i] = Operand{};
    const int memoryOperand = memoryOperandOf(*form);
    if (memoryOperand >= 0 && !decodePostByte(form->operands[memoryOperand], r, ops[memoryOperand])) return 0;

    int order[2];
    byteOrder(*form, order);
    for (int j = 0; j < form->operandCount; ++j)
        if (!decodeOperand(*form, order[j], modes, address, r, ops)) return 0;
    // Read last to match the encoder: the operand loop has by now consumed the bytes of both
    // operands.
    if (memoryOperand >= 0 && vorna::hasDisplacement(ops[memoryOperand].pointer)) {
        uint32_t d;
        if (!r.next(d)) return 0;
        ops[memoryOperand].displacement = d;
    }
    formOut = form;
    return r.k;
}

}  // namespace vorna::isa
