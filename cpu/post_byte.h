// The post-byte of the [r] and [(n)] operands, decoded in one place for the
// CPU (cpu/access.h), the assembler's operand table and the disassembler
// (cpu/isa.cpp).
#pragma once

#include <cstdint>

namespace vorna {

// How the pointer is used; the value is the post-byte's high nibble. [(n)]
// has only Plain, PlusOffset and MinusOffset.
enum class PointerForm : uint8_t {
    Plain = 0x0,
    PostIncrement = 0x2,
    PreDecrement = 0x3,
    PlusOffset = 0x8,
    MinusOffset = 0xC,
};

struct PostByte {
    PointerForm form;  // what the CPU does with it
    uint8_t code;      // [r]: the pointer register's field code (bits 0-2)
    bool canonical;    // a post-byte the assembler writes (every other one still runs)
};

constexpr bool hasDisplacement(PointerForm f) { return f == PointerForm::PlusOffset || f == PointerForm::MinusOffset; }

// [r]: high nibble 2 steps the pointer after the access, 3 before it, 8 and C
// take a displacement byte; any other nibble runs as plain [r].
// A table by nibble: the CPU looks the form up when the instruction runs.
inline constexpr PointerForm registerPointerForms[16] = {
    PointerForm::Plain,       PointerForm::Plain, PointerForm::PostIncrement, PointerForm::PreDecrement,
    PointerForm::Plain,       PointerForm::Plain, PointerForm::Plain,         PointerForm::Plain,
    PointerForm::PlusOffset,  PointerForm::Plain, PointerForm::Plain,         PointerForm::Plain,
    PointerForm::MinusOffset, PointerForm::Plain, PointerForm::Plain,         PointerForm::Plain,
};
constexpr PointerForm registerPointerForm(uint32_t p) { return registerPointerForms[(p >> 4) & 0xF]; }
// The pointer register's field code of an [r] post-byte.
constexpr uint32_t pointerRegister(uint32_t p) { return p & 7; }

// [(n)]: high nibble 8 and C take a displacement byte, any other is plain.
constexpr PointerForm imemPointerForm(uint32_t p) {
    switch ((p >> 4) & 0xF) {
        case 0x8: return PointerForm::PlusOffset;
        case 0xC: return PointerForm::MinusOffset;
        default: return PointerForm::Plain;
    }
}

// The post-bytes the assembler writes (every other one still runs as
// above): for [r] one of the five nibbles with bit 3 clear, for [(n)]
// nibble 0, 8 or C with the low nibble clear.
constexpr PostByte registerPostByte(uint32_t p) {
    const PointerForm f = registerPointerForm(p);
    return {f, static_cast<uint8_t>(pointerRegister(p)), (p >> 4) == static_cast<uint32_t>(f) && (p & 0x08) == 0};
}
constexpr PostByte imemPostByte(uint32_t p) {
    const PointerForm f = imemPointerForm(p);
    return {f, 0, (p >> 4) == static_cast<uint32_t>(f) && (p & 0x0F) == 0};
}

// The cycles a form adds to its instruction: [--r] 1, a displacement 2.
constexpr uint32_t pointerCycles(PointerForm f) {
    return f == PointerForm::PreDecrement ? 1 : hasDisplacement(f) ? 2 : 0;
}

// The post-byte for a form and, for [r], a register code.
constexpr uint8_t encodePostByte(PointerForm f, uint32_t code) {
    return static_cast<uint8_t>((static_cast<uint32_t>(f) << 4) | (code & 7));
}

}  // namespace vorna
