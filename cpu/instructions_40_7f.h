// Handlers of opcodes 0x40-0x7F: 8-bit arithmetic and logic, register
// addition and subtraction, ADCL/SBCL, MVL between memory and internal RAM,
// PMDF, INC/DEC, MV A,B / MV B,A, PUSHS F / POPS F.
#pragma once

#include "cpu/instructions.h"

namespace vorna {

// op A,n
template <Alu Op, uint32_t Cycles>
void ALU_A_n() {
    addCycles(Cycles);
    const uint32_t r = alu8<Op>(cpu.A(), fetchByte());
    if constexpr (aluStores<Op>) cpu.setA(r);
}

// op (m),n: the byte is read, combined and written back, each access
// forming its address afresh.
template <Alu Op, uint32_t Cycles>
void ALU_imem_n() {
    addCycles(Cycles);
    const uint32_t m = fetchByte();
    const uint32_t a = readImemOperand8(m, 0);
    const uint32_t r = alu8<Op>(a, fetchByte());
    if constexpr (aluStores<Op>) writeImemOperand8(m, r, 0);
}

// op A,(n)
template <Alu Op, uint32_t Cycles>
void ALU_A_imem() {
    addCycles(Cycles);
    const uint32_t r = alu8<Op>(cpu.A(), readImemOperand8(fetchByte(), 0));
    if constexpr (aluStores<Op>) cpu.setA(r);
}

// op (n),A
template <Alu Op, uint32_t Cycles>
void ALU_imem_A() {
    addCycles(Cycles);
    const uint32_t n = fetchByte();
    const uint32_t r = alu8<Op>(readImemOperand8(n, 0), cpu.A());
    if constexpr (aluStores<Op>) writeImemOperand8(n, r, 0);
}

// op [klm],n: address first, then the memory byte, then n.
template <Alu Op, uint32_t Cycles>
void ALU_lmn_n() {
    addCycles(Cycles);
    const uint32_t address = fetchAddress20();
    const uint32_t a = readMem8(address);
    const uint32_t r = alu8<Op>(a, fetchByte());
    if constexpr (aluStores<Op>) writeMem8(address, r);
}

// op (m),(n): (m) under the first mode, (n) under the second.
template <Alu Op, uint32_t Cycles>
void ALU_imem_imem() {
    addCycles(Cycles);
    const uint32_t m = fetchByte();
    const uint32_t a = readImemOperand8(m, 0);
    const uint32_t r = alu8<Op>(a, readImemOperand8(fetchByte(), 1));
    if constexpr (aluStores<Op>) writeImemOperand8(m, r, 0);
}

// ADD/SUB r,r': destination in bits 4-6, source in bits 0-2. The flags use
// Width; the result goes through setRegByCode under the destination's rules.
template <bool Subtract, uint32_t Width, uint32_t Cycles>
inline void addSubRegisters() {
    addCycles(Cycles);
    const uint32_t b = fetchByte();
    const uint32_t dst = (b >> 4) & 7;
    uint32_t x = getRegByCode(dst);
    uint32_t y = getRegByCode(b & 7);
    if constexpr (Width != Width20) {
        x &= widthMask(Width);
        y &= widthMask(Width);
    }
    const uint32_t r = Subtract ? x - y : x + y;
    setFlagsCZ(r, Width);
    setRegByCode(dst, r);
}

template <uint32_t Width, uint32_t Cycles>
void ADD_r_r() {
    addSubRegisters<false, Width, Cycles>();
}

template <uint32_t Width, uint32_t Cycles>
void SUB_r_r() {
    addSubRegisters<true, Width, Cycles>();
}

// PMDF: addition without flags.
template <uint32_t Cycles>
void PMDF_imem_n() {
    addCycles(Cycles);
    const uint32_t m = fetchByte();
    const uint32_t a = readImemOperand8(m, 0);
    writeImemOperand8(m, a + fetchByte(), 0);
}

template <uint32_t Cycles>
void PMDF_imem_A() {
    addCycles(Cycles);
    const uint32_t n = fetchByte();
    writeImemOperand8(n, readImemOperand8(n, 0) + cpu.A(), 0);
}

template <uint32_t Cycles>
void PUSHS_F() {
    addCycles(Cycles);
    pushS<Width8>(cpu.F);
}

template <uint32_t Cycles>
void POPS_F() {
    addCycles(Cycles);
    cpu.F = static_cast<uint8_t>(popS<Width8>());
}

// ADCL/SBCL (m),(n): cycles Mul x I + Base.
template <bool Subtract, uint32_t Mul, uint32_t Base>
inline void multiByteImemImem() {
    addBlockCycles<Mul, Base>();
    const uint32_t m = fetchByte();
    const uint32_t n = fetchByte();
    multiByteArithmetic(imemAddress(m, 0), imemAddress(n, 1), true, Subtract);
}

template <bool Subtract, uint32_t Mul, uint32_t Base>
inline void multiByteImemA() {
    addBlockCycles<Mul, Base>();
    multiByteArithmetic(imemAddress(fetchByte(), 0), 0, false, Subtract);
}

template <uint32_t Mul, uint32_t Base>
void ADCL_imem_imem() {
    multiByteImemImem<false, Mul, Base>();
}

template <uint32_t Mul, uint32_t Base>
void ADCL_imem_A() {
    multiByteImemA<false, Mul, Base>();
}

template <uint32_t Mul, uint32_t Base>
void SBCL_imem_imem() {
    multiByteImemImem<true, Mul, Base>();
}

template <uint32_t Mul, uint32_t Base>
void SBCL_imem_A() {
    multiByteImemA<true, Mul, Base>();
}

// MVL (n),[r3] / MVL [r3],(n): the decoder moves the pointer once by 1 and
// adds the extras of its form.
template <uint32_t Mul, uint32_t Base>
void MVL_imem_r3() {
    addBlockCycles<Mul, Base>();
    uint32_t n;
    const uint32_t a = regIndirectAddressImem(1, n);
    blockMemoryToImem(a, imemAddress(n, 0));
}

template <uint32_t Mul, uint32_t Base>
void MVL_r3_imem() {
    addBlockCycles<Mul, Base>();
    uint32_t n;
    const uint32_t a = regIndirectAddressImem(1, n);
    blockImemToMemory(a, imemAddress(n, 0));
}

// INC r / DEC r: Z at the register's width, C unchanged.
template <int Delta, uint32_t Cycles>
inline void stepRegister() {
    addCycles(Cycles);
    const uint32_t code = fetchByte() & 7;
    const uint32_t v = getRegByCode(code) + static_cast<uint32_t>(Delta);
    setFlagZ(v, widthOfCode(code));
    setRegByCode(code, v);
}

template <int Delta, uint32_t Cycles>
inline void stepImem() {
    addCycles(Cycles);
    const uint32_t n = fetchByte();
    const uint32_t v = readImemOperand8(n, 0) + static_cast<uint32_t>(Delta);
    setFlagZ(v, Width8);
    writeImemOperand8(n, v, 0);
}

template <uint32_t Cycles>
void INC_r() {
    stepRegister<1, Cycles>();
}

template <uint32_t Cycles>
void DEC_r() {
    stepRegister<-1, Cycles>();
}

template <uint32_t Cycles>
void INC_imem() {
    stepImem<1, Cycles>();
}

template <uint32_t Cycles>
void DEC_imem() {
    stepImem<-1, Cycles>();
}

template <uint32_t Cycles>
void MV_A_B() {
    addCycles(Cycles);
    cpu.setA(cpu.B());
}

template <uint32_t Cycles>
void MV_B_A() {
    addCycles(Cycles);
    cpu.setB(cpu.A());
}

}  // namespace vorna
