// Handlers of opcodes 0x80-0xBF: register loads and stores through (n),
// [lmn], [r3] and [(n)], SC and RC. The register code of the opcode fixes
// the width of the transfer; CMP (m),(n) is ALU_imem_imem.
#pragma once

#include "cpu/instructions.h"

namespace vorna {

// MV r,(n)
template <uint32_t Code, uint32_t Cycles>
void MV_r_imem() {
    addCycles(Cycles);
    setRegByCode(Code, readImemOperand<widthOfCode(Code)>(fetchByte(), 0));
}

// MV r,[lmn]
template <uint32_t Code, uint32_t Cycles>
void MV_r_lmn() {
    addCycles(Cycles);
    setRegByCode(Code, readBus<widthOfCode(Code)>(fetchAddress20()));
}

// MV r,[r3]: the pointer is updated before the load, so a load into the
// pointer register itself overwrites the update.
template <uint32_t Code, uint32_t Cycles>
void MV_r_r3() {
    addCycles(Cycles);
    constexpr uint32_t width = widthOfCode(Code);
    setRegByCode(Code, readBus<width>(regIndirectAddress(bytesOfWidth(width))));
}

// MV r,[(n)]
template <uint32_t Code, uint32_t Cycles>
void MV_r_imemptr() {
    addCycles(Cycles);
    setRegByCode(Code, readBus<widthOfCode(Code)>(imemIndirectAddress()));
}

// MV (n),r
template <uint32_t Code, uint32_t Cycles>
void MV_imem_r() {
    addCycles(Cycles);
    const uint32_t n = fetchByte();
    writeImemOperand<widthOfCode(Code)>(n, getRegByCode(Code), 0);
}

// MV [lmn],r
template <uint32_t Code, uint32_t Cycles>
void MV_lmn_r() {
    addCycles(Cycles);
    const uint32_t address = fetchAddress20();
    writeBus<widthOfCode(Code)>(address, getRegByCode(Code));
}

// MV [r3],r: the register is read after the decoder has moved the pointer,
// so storing the pointer register stores its updated value.
template <uint32_t Code, uint32_t Cycles>
void MV_r3_r() {
    addCycles(Cycles);
    constexpr uint32_t width = widthOfCode(Code);
    const uint32_t address = regIndirectAddress(bytesOfWidth(width));
    writeBus<width>(address, getRegByCode(Code));
}

// MV [(n)],r
template <uint32_t Code, uint32_t Cycles>
void MV_imemptr_r() {
    addCycles(Cycles);
    const uint32_t address = imemIndirectAddress();
    writeBus<widthOfCode(Code)>(address, getRegByCode(Code));
}

template <uint32_t Cycles>
void SC() {
    addCycles(Cycles);
    cpu.F |= FlagC;
}

template <uint32_t Cycles>
void RC() {
    addCycles(Cycles);
    cpu.F &= static_cast<uint8_t>(~FlagC);
}

}  // namespace vorna
