// Register fields, flags and the effective-address decoders shared by the
// instruction handlers.
#pragma once

#include <cstdint>

#include "cpu/dispatch.h"

namespace vorna {

// Register-field codes 0-7: A, IL, BA, I, X, Y, U, S. Inline, so that a
// handler with a fixed code reduces to the one register.
inline uint32_t getRegByCode(uint32_t code) {
    switch (code & 7) {
    case 0: return cpu.A();
    case 1: return cpu.IL();
    case 2: return cpu.BA;
    case 3: return cpu.I;
    case 4: return cpu.X;
    case 5: return cpu.Y;
    case 6: return cpu.U;
    default: return cpu.S;
    }
}

// Code 1 (IL) clears IH; X, Y, U and S are masked to 20 bits.
inline void setRegByCode(uint32_t code, uint32_t value) {
    switch (code & 7) {
    case 0: cpu.setA(value); break;
    case 1: cpu.I = static_cast<uint16_t>(value & 0xFF); break;
    case 2: cpu.BA = static_cast<uint16_t>(value); break;
    case 3: cpu.I = static_cast<uint16_t>(value); break;
    case 4: cpu.X = value & 0xFFFFF; break;
    case 5: cpu.Y = value & 0xFFFFF; break;
    case 6: cpu.U = value & 0xFFFFF; break;
    default: cpu.S = value & 0xFFFFF; break;
    }
}

// For register moves and exchanges: codes 0/2 give BA, 1/3 give I.
inline uint32_t getRegWideByCode(uint32_t code) {
    switch (code & 7) {
    case 0:
    case 2: return cpu.BA;
    case 1:
    case 3: return cpu.I;
    default: return getRegByCode(code);
    }
}

// Codes 0 and 1 store the low byte into the whole of BA or I.
inline void setRegWideByCode(uint32_t code, uint32_t value) {
    switch (code & 7) {
    case 0: cpu.BA = static_cast<uint16_t>(value & 0xFF); break;
    case 1: cpu.I = static_cast<uint16_t>(value & 0xFF); break;
    default: setRegByCode(code, value); break;
    }
}

constexpr uint32_t widthMask(uint32_t width) {
    return width == Width8 ? 0xFF : width == Width16 ? 0xFFFF : width == Width20 ? 0xFFFFF : 0xFFFFFF;
}

// Z from the result masked to the width, C from the bit above it.
inline void setFlagsCZ(uint32_t result, uint32_t width) {
    const uint32_t mask = widthMask(width);
    uint8_t f = static_cast<uint8_t>(cpu.F & ~(FlagC | FlagZ));
    if ((result & mask) == 0) f |= FlagZ;
    if (result & (mask + 1)) f |= FlagC;
    cpu.F = f;
}

inline void setFlagZ(uint32_t result, uint32_t width) {
    cpu.F = static_cast<uint8_t>((cpu.F & ~FlagZ) | ((result & widthMask(width)) == 0 ? FlagZ : 0));
}

// [r], [r++], [--r], [r+n], [r-n]; step is the data size (1, 2 or 3).
uint32_t regIndirectAddress(uint32_t step);
// The same, with an internal-RAM operand byte n right after the post-byte.
uint32_t regIndirectAddressImem(uint32_t step, uint32_t& n);
// [(n)], [(n)+m], [(n)-m].
uint32_t imemIndirectAddress();
// The same for two internal-RAM operands; selector 1: the pointer is the
// first byte (first-operand mode), 0: the second (second-operand mode).
uint32_t imemIndirectAddressPair(uint32_t selector, uint32_t& other);

}  // namespace vorna
