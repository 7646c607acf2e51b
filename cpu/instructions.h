// Operand, stack and flag helpers shared by the instruction handlers.
#pragma once

#include <cstdint>

#include "cpu/operands.h"

namespace vorna {

// Width of the register named by a register-field code: A and IL are bytes,
// BA and I words, X, Y, U and S 20 bits.
constexpr uint32_t widthOfCode(uint32_t code) {
    return code < 2 ? Width8 : code < 4 ? Width16 : Width20;
}

// Bytes moved by a transfer of the given width.
constexpr uint32_t bytesOfWidth(uint32_t width) { return width == Width8 ? 1 : width == Width16 ? 2 : 3; }

// Bus access by width.
template <uint32_t Width>
inline uint32_t readBus(uint32_t address) {
    if constexpr (Width == Width8) return readMem8(address);
    else if constexpr (Width == Width16) return readMem16(address);
    else if constexpr (Width == Width20) return readMem20(address);
    else return readMem24(address);
}

template <uint32_t Width>
inline void writeBus(uint32_t address, uint32_t value) {
    if constexpr (Width == Width8) writeMem8(address, value);
    else if constexpr (Width == Width16) writeMem16(address, value);
    else if constexpr (Width == Width20) writeMem20(address, value);
    else writeMem24(address, value);
}

// Internal-RAM operand access by width.
template <uint32_t Width>
inline uint32_t readImemOperand(uint32_t n, uint32_t operandIndex) {
    if constexpr (Width == Width8) return readImemOperand8(n, operandIndex);
    else if constexpr (Width == Width16) return readImemOperand16(n, operandIndex);
    else if constexpr (Width == Width20) return readImemOperand20(n, operandIndex);
    else return readImemOperand24(n, operandIndex);
}

template <uint32_t Width>
inline void writeImemOperand(uint32_t n, uint32_t value, uint32_t operandIndex) {
    if constexpr (Width == Width8) writeImemOperand8(n, value, operandIndex);
    else if constexpr (Width == Width16) writeImemOperand16(n, value, operandIndex);
    else if constexpr (Width == Width20) writeImemOperand20(n, value, operandIndex);
    else writeImemOperand24(n, value, operandIndex);
}

// An immediate of the given width read at PC with the bus's multi-byte read,
// then skipped. As for fetchByte, code in the RAM cards and the ROM
// (0x40000-0xFFFFF) maps to itself, so three bytes that lie there are read
// directly.
template <uint32_t Width>
inline uint32_t fetchImmediate() {
    if constexpr (Width == Width8) {
        return fetchByte();
    } else {
        const uint32_t pc = cpu.PC;
        uint32_t v;
        if (pc - 0x40000u < 0xBFFFEu) {
            const uint8_t* p = memory.bytes + pc;
            v = p[0] | (p[1] << 8);
            if constexpr (Width != Width16) v |= p[2] << 16;
            if constexpr (Width == Width20) v &= 0xFFFFF;
        } else {
            v = readBus<Width>(pc);
        }
        advancePc(bytesOfWidth(Width));
        return v;
    }
}

// The three-byte address [lmn] at PC.
inline uint32_t fetchAddress20() { return fetchImmediate<Width20>(); }

// The page of pc with a new 16-bit offset.
inline uint32_t withOffset(uint32_t pc, uint32_t offset) { return (pc & ~0xFFFFu) | (offset & 0xFFFFu); }

// Replaces the offset of PC; the page stays.
inline void setPcOffset(uint32_t offset) { cpu.PC = withOffset(cpu.PC, offset); }

// Stack pointers stay 20-bit through every push and pop.
inline uint32_t wrap20(uint32_t v) { return v & 0xFFFFF; }

template <uint32_t Width>
inline void pushS(uint32_t value) {
    cpu.S = wrap20(cpu.S - bytesOfWidth(Width));
    writeBus<Width>(cpu.S, value);
}

template <uint32_t Width>
inline uint32_t popS() {
    const uint32_t v = readBus<Width>(cpu.S);
    cpu.S = wrap20(cpu.S + bytesOfWidth(Width));
    return v;
}

template <uint32_t Width>
inline void pushU(uint32_t value) {
    cpu.U = wrap20(cpu.U - bytesOfWidth(Width));
    writeBus<Width>(cpu.U, value);
}

template <uint32_t Width>
inline uint32_t popU() {
    const uint32_t v = readBus<Width>(cpu.U);
    cpu.U = wrap20(cpu.U + bytesOfWidth(Width));
    return v;
}

inline uint8_t& imemByte(uint32_t address) { return cpu.imem.bytes[address & 0xFF]; }

// Jump conditions on F.
enum class Cond { Z, NZ, C, NC };

template <Cond Condition>
inline bool holds() {
    if constexpr (Condition == Cond::Z) return cpu.zero();
    else if constexpr (Condition == Cond::NZ) return !cpu.zero();
    else if constexpr (Condition == Cond::C) return cpu.carry();
    else return !cpu.carry();
}

// The 8-bit arithmetic and logic operations.
enum class Alu { Add, Adc, Sub, Sbc, Cmp, And, Or, Xor, Test };

// Whether the operation writes its result back to the first operand.
template <Alu Op>
constexpr bool aluStores = Op != Alu::Cmp && Op != Alu::Test;

// a op b at full integer width, with the flags set: C and Z for the
// arithmetic forms, Z alone for the logic forms.
template <Alu Op>
inline uint32_t alu8(uint32_t a, uint32_t b) {
    uint32_t r;
    if constexpr (Op == Alu::Add) r = a + b;
    else if constexpr (Op == Alu::Adc) r = a + b + (cpu.F & FlagC);
    else if constexpr (Op == Alu::Sub || Op == Alu::Cmp) r = a - b;
    else if constexpr (Op == Alu::Sbc) r = a - (cpu.F & FlagC) - b;
    else if constexpr (Op == Alu::And || Op == Alu::Test) r = a & b;
    else if constexpr (Op == Alu::Or) r = a | b;
    else r = a ^ b;
    if constexpr (Op <= Alu::Cmp) setFlagsCZ(r, Width8);
    else setFlagZ(r, Width8);
    return r;
}

// The number of bytes of a block or multi-byte instruction: I, 0 meaning 65536.
inline uint32_t blockCount() { return cpu.I == 0 ? 0x10000 : cpu.I; }

// Cycles of a block, multi-byte or decimal instruction, Mul x I + Base,
// from I at the start.
template <uint32_t Mul, uint32_t Base>
inline void addBlockCycles() {
    addCycles(Mul * cpu.I + Base);
}

// Loops of the block, multi-byte and decimal instructions over blockCount()
// bytes; each leaves I = 0. Internal-RAM addresses d and s step modulo 256
// and are not reported to noteImemAccess; bus addresses step by plain
// addition (instructions_40_7f.cpp, instructions_c0_ff.cpp).
//
// ADCL/SBCL: d op= (s or nothing) with carry between bytes; the first byte
// of the (n),A forms takes A as its second operand.
void multiByteArithmetic(uint32_t d, uint32_t s, bool withSource, bool subtract);
// MVL from the bus at a, a + 1, ... to internal RAM at d, d + 1, ...
void blockMemoryToImem(uint32_t a, uint32_t d);
// MVL from internal RAM at s, s + 1, ... to the bus at a, a + 1, ...
void blockImemToMemory(uint32_t a, uint32_t s);
// EXL: swaps d + k and s + k.
void blockImemExchange(uint32_t d, uint32_t s);
// MVL (step +1) and MVLD (step -1) within internal RAM.
void blockImemMove(uint32_t d, uint32_t s, uint32_t step);
// MVL (n),[r3] and MVL [r3],(n): post-byte p names the pointer register and
// the direction, e is the internal-RAM address.
void blockRegisterPointer(uint32_t p, uint32_t e, bool toImem);
// DADL and DSBL: the (m),(n) forms use s, the (n),A forms A for the first byte.
void decimalAdd(uint32_t d, uint32_t s, bool withSource);
void decimalSubtract(uint32_t d, uint32_t s, bool withSource);
void decimalShiftLeft(uint32_t d);
void decimalShiftRight(uint32_t d);

}  // namespace vorna
