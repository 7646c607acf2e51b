// The SC62015 instruction set as syntax and encoding: one form per opcode,
// with the operands in source order and how each is encoded. The assembler
// and the disassembler both go through encodeInstruction/decodeInstruction,
// so they agree with each other on every length and operand order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "cpu/cpu.h"
#include "cpu/post_byte.h"

namespace vorna::isa {

// Registers as written in source. A to S carry their register-field codes 0-7.
enum class Reg : uint8_t { A, IL, BA, I, X, Y, U, S, B, F, IMR };

// How a pointer register is used in [r] forms, as the CPU decodes the
// post-byte (cpu/post_byte.h).
using vorna::PointerForm;

// Masks of allowed pointer forms for MemRegister operands.
constexpr uint8_t formBit(PointerForm f) {
    switch (f) {
        case PointerForm::Plain: return 1;
        case PointerForm::PostIncrement: return 2;
        case PointerForm::PreDecrement: return 4;
        case PointerForm::PlusOffset: return 8;
        default: return 16;
    }
}
constexpr uint8_t anyPointerForm = 31;
constexpr uint8_t blockPointerForms = 1 | 2 | 4;  // MVL 0xE3/0xEB
constexpr uint8_t offsetPointerForms = 8 | 16;    // MVL 0x56/0x5E

enum class OperandKind : uint8_t {
    Register,      // a named register, no bytes; param = Reg
    RegisterByte,  // register-field byte, code in bits 0-2; param = mask of codes
    RegisterHigh,  // first register of a pair byte, bits 4-6; param = mask of codes
    RegisterLow,   // second register of a pair byte, bits 0-2; param = mask of codes
    Imm8,
    Imm16,
    Imm20,  // three bytes, value below 0x100000
    Imm24,
    Near,           // jump target within the current page, 16-bit offset
    Far,            // 20-bit jump target
    RelativePlus,   // JR +n: target after the instruction
    RelativeMinus,  // JR -n: target before the end of the instruction
    Imem,           // internal-RAM operand, one byte; mode from the PRE prefix
    MemAbsolute,    // [lmn]
    MemRegister,    // [r], [r++], [--r], [r+n], [r-n]; param = mask of forms
    MemImem,        // [(n)], [(n)+m], [(n)-m]
};

struct OperandShape {
    OperandKind kind;
    uint8_t param;
};

struct InstructionForm {
    const char* mnemonic;  // nullptr for the PRE prefixes and undefined opcodes
    uint8_t opcode;
    uint8_t operandCount;
    OperandShape operands[2];
    bool registerByteFirst;  // CMPW/CMPP (n),r: the register byte precedes n
};

// The 256 forms, indexed by opcode.
std::span<const InstructionForm, 256> instructionForms();
inline const InstructionForm& formOf(uint8_t opcode) { return instructionForms()[opcode]; }

// The PRE opcode for a pair of internal-RAM modes; 0 for (BpOffset, BpOffset),
// which needs none.
uint8_t prefixFor(ImemMode first, ImemMode second);
// The modes a PRE opcode selects; false if the opcode is not a prefix.
bool prefixModes(uint8_t opcode, ImemMode& first, ImemMode& second);

// The internal-RAM operand index (0 or 1) of an instruction's operand: its
// Imem operand or the pointer of its [(n)] operand; -1 for other operands.
int imemSlot(const InstructionForm& form, int operandIndex);

// One decoded or to-be-encoded operand.
struct Operand {
    Reg reg = Reg::A;                          // register, or the pointer of [r]
    PointerForm pointer = PointerForm::Plain;  // [r] and [(n)] forms
    ImemMode mode = BpOffset;                  // internal-RAM operand, or the pointer of [(n)]
    int64_t value = 0;                         // immediate, address, jump target, or internal-RAM offset
    int64_t displacement = 0;                  // n of [r+n]/[r-n], m of [(n)+m]/[(n)-m], 0-255
};

enum class EncodeError : uint8_t {
    None,
    ValueRange,    // an immediate, address or offset does not fit
    JumpRange,     // relative target too far, or in the wrong direction
    PageMismatch,  // a near target outside the page of the instruction
    DisplacementRange,
    BadRegister,  // a register outside the form's set
    BadMode,      // (PX..) as second or (PY..) as first operand
};

constexpr size_t maxInstructionLength = 6;

// Encodes the instruction (PRE prefix included) that starts at address.
// Always fills all bytes and returns the length, which does not depend on the
// values; error tells whether the values fit.
size_t encodeInstruction(const InstructionForm& form, const Operand* operands, uint32_t address, uint8_t* out,
                         EncodeError& error);

// Decodes the canonical instruction at bytes[0..available), which start at
// address. Returns its length, or 0 if the bytes have no canonical source form
// (undefined opcode, prefix without use, non-canonical post-byte, too few bytes).
size_t decodeInstruction(const uint8_t* bytes, size_t available, uint32_t address, const InstructionForm*& form,
                         Operand* operands);

// Where the CPU reads an operand of two or three bytes (an immediate, a
// near or far target, [lmn]) in one multi-byte access: its first byte's
// offset in the instruction (PRE prefix included when prefixed) and its byte
// count. Those bytes are consecutive addresses, also past the end of the
// page, where PC and every other operand byte wrap within it. False if the
// form has no such operand.
bool wideOperandField(const InstructionForm& form, bool prefixed, size_t& start, size_t& count);

const char* registerName(Reg r);

// Source aliases: "PUSHS X" stands for "MV [--S],X".
struct Alias {
    const char* mnemonic;
    const char* operand;
    const char* expansion;
};
std::span<const Alias> aliases();

}  // namespace vorna::isa
