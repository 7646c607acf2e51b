// Arithmetic and logic instructions: the 8-bit ALU forms, register addition
// and subtraction, the multi-byte ADCL/SBCL, INC/DEC, the wide compares, and
// the rotates, shifts and SWAP.
#pragma once

#include "cpu/instructions_transfer.h"

namespace vorna {

// ROR/ROL rotate the byte on itself, SHR/SHL through C.
enum class Shift { Ror, Rol, Shr, Shl };

class ArithmeticInstructions : public TransferInstructions {
public:
    using TransferInstructions::TransferInstructions;

    // op A,n
    template <Alu Op, uint32_t Cycles>
    VORNA_INLINE void ALU_A_n() {
        addCycles(Cycles);
        const uint32_t r = alu8<Op>(cpu.A(), fetchByte());
        if constexpr (aluStores<Op>) cpu.setA(r);
    }

    // op (m),n: the byte is read, combined and written back, each access
    // forming its address afresh.
    template <Alu Op, uint32_t Cycles>
    VORNA_INLINE void ALU_imem_n() {
        addCycles(Cycles);
        const uint32_t m = fetchByte();
        const uint32_t a = readImemOperand8(m, 0);
        const uint32_t r = alu8<Op>(a, fetchByte());
        if constexpr (aluStores<Op>) writeImemOperand8(m, r, 0);
    }

    // op A,(n)
    template <Alu Op, uint32_t Cycles>
    VORNA_INLINE void ALU_A_imem() {
        addCycles(Cycles);
        const uint32_t r = alu8<Op>(cpu.A(), readImemOperand8(fetchByte(), 0));
        if constexpr (aluStores<Op>) cpu.setA(r);
    }

    // op (n),A
    template <Alu Op, uint32_t Cycles>
    VORNA_INLINE void ALU_imem_A() {
        addCycles(Cycles);
        const uint32_t n = fetchByte();
        const uint32_t r = alu8<Op>(readImemOperand8(n, 0), cpu.A());
        if constexpr (aluStores<Op>) writeImemOperand8(n, r, 0);
    }

    // op [klm],n: address first, then the memory byte, then n.
    template <Alu Op, uint32_t Cycles>
    VORNA_INLINE void ALU_lmn_n() {
        addCycles(Cycles);
        const uint32_t address = fetchAddress20();
        const uint32_t a = readMem8(address);
        const uint32_t r = alu8<Op>(a, fetchByte());
        if constexpr (aluStores<Op>) writeMem8(address, r);
    }

    // op (m),(n): (m) under the first mode, (n) under the second.
    template <Alu Op, uint32_t Cycles>
    VORNA_INLINE void ALU_imem_imem() {
        addCycles(Cycles);
        const uint32_t m = fetchByte();
        const uint32_t a = readImemOperand8(m, 0);
        const uint32_t r = alu8<Op>(a, readImemOperand8(fetchByte(), 1));
        if constexpr (aluStores<Op>) writeImemOperand8(m, r, 0);
    }

    // ADD/SUB r,r': destination in bits 4-6, source in bits 0-2. The flags use
    // Width; the result goes through setRegByCode under the destination's rules.
    template <bool Subtract, uint32_t Width, uint32_t Cycles>
    VORNA_INLINE void addSubRegisters() {
        addCycles(Cycles);
        addSubRegisters<Subtract, Width>(fetchByte());
    }
    // The same for post-byte b.
    template <bool Subtract, uint32_t Width>
    VORNA_INLINE void addSubRegisters(uint32_t b) {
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
    VORNA_INLINE void ADD_r_r() {
        addSubRegisters<false, Width, Cycles>();
    }

    template <uint32_t Width, uint32_t Cycles>
    VORNA_INLINE void SUB_r_r() {
        addSubRegisters<true, Width, Cycles>();
    }

    // ADCL/SBCL (m),(n): cycles Mul x I + Base.
    template <bool Subtract, uint32_t Mul, uint32_t Base>
    VORNA_INLINE void multiByteImemImem() {
        addBlockCycles<Mul, Base>();
        const uint32_t m = fetchByte();
        const uint32_t n = fetchByte();
        multiByteArithmetic(imemAddress(m, 0), imemAddress(n, 1), true, Subtract);
    }

    template <bool Subtract, uint32_t Mul, uint32_t Base>
    VORNA_INLINE void multiByteImemA() {
        addBlockCycles<Mul, Base>();
        multiByteArithmetic(imemAddress(fetchByte(), 0), 0, false, Subtract);
    }

    template <uint32_t Mul, uint32_t Base>
    VORNA_INLINE void ADCL_imem_imem() {
        multiByteImemImem<false, Mul, Base>();
    }

    template <uint32_t Mul, uint32_t Base>
    VORNA_INLINE void ADCL_imem_A() {
        multiByteImemA<false, Mul, Base>();
    }

    template <uint32_t Mul, uint32_t Base>
    VORNA_INLINE void SBCL_imem_imem() {
        multiByteImemImem<true, Mul, Base>();
    }

    template <uint32_t Mul, uint32_t Base>
    VORNA_INLINE void SBCL_imem_A() {
        multiByteImemA<true, Mul, Base>();
    }

    // INC r / DEC r: Z at the register's width, C unchanged.
    template <int Delta, uint32_t Cycles>
    VORNA_INLINE void stepRegister() {
        addCycles(Cycles);
        stepRegister<Delta>(fetchByte());
    }
    // The same for post-byte b.
    template <int Delta>
    VORNA_INLINE void stepRegister(uint32_t b) {
        const uint32_t code = b & 7;
        const uint32_t v = getRegByCode(code) + static_cast<uint32_t>(Delta);
        setFlagZ(v, widthOfCode(code));
        setRegByCode(code, v);
    }

    template <int Delta, uint32_t Cycles>
    VORNA_INLINE void stepImem() {
        addCycles(Cycles);
        const uint32_t n = fetchByte();
        const uint32_t v = readImemOperand8(n, 0) + static_cast<uint32_t>(Delta);
        setFlagZ(v, Width8);
        writeImemOperand8(n, v, 0);
    }

    template <uint32_t Cycles>
    VORNA_INLINE void INC_r() {
        stepRegister<1, Cycles>();
    }

    template <uint32_t Cycles>
    VORNA_INLINE void DEC_r() {
        stepRegister<-1, Cycles>();
    }

    template <uint32_t Cycles>
    VORNA_INLINE void INC_imem() {
        stepImem<1, Cycles>();
    }

    template <uint32_t Cycles>
    VORNA_INLINE void DEC_imem() {
        stepImem<-1, Cycles>();
    }

    // CMPW/CMPP (m),(n): P - Q at the operands' width.
    template <uint32_t Width, uint32_t Cycles>
    VORNA_INLINE void CMP_imem_imem_wide() {
        addCycles(Cycles);
        const uint32_t m = fetchByte();
        const uint32_t p = readImemOperand<Width>(m, 0);
        setFlagsCZ(p - readImemOperand<Width>(fetchByte(), 1), Width);
    }

    // CMPW (n),r: 16 bits, the register masked to 16 bits.
    template <uint32_t Cycles>
    VORNA_INLINE void CMPW_imem_r() {
        addCycles(Cycles);
        const uint32_t q = getRegByCode(fetchByte()) & 0xFFFF;
        setFlagsCZ(readImemOperand16(fetchByte(), 0) - q, Width16);
    }

    // CMPP (n),r: a 20-bit internal-RAM operand against the register as read.
    template <uint32_t Cycles>
    VORNA_INLINE void CMPP_imem_r() {
        addCycles(Cycles);
        const uint32_t q = getRegByCode(fetchByte());
        setFlagsCZ(readImemOperand20(fetchByte(), 0) - q, Width20);
    }

    // The new byte in bits 0-7, the new C in bit 8.
    template <Shift Op>
    VORNA_INLINE uint32_t shifted(uint32_t v) {
        const uint32_t c = cpu.F & FlagC;
        if constexpr (Op == Shift::Ror) return (((v >> 1) | (v << 7)) & 0xFF) | ((v & 1) << 8);
        else if constexpr (Op == Shift::Rol) return (((v << 1) | (v >> 7)) & 0xFF) | ((v >> 7) << 8);
        else if constexpr (Op == Shift::Shr) return (v >> 1) | (c << 7) | ((v & 1) << 8);
        else return (((v << 1) | c) & 0xFF) | ((v >> 7) << 8);
    }

    template <Shift Op, uint32_t Cycles>
    VORNA_INLINE void SHIFT_A() {
        addCycles(Cycles);
        const uint32_t r = shifted<Op>(cpu.A());
        setFlagsCZ(r, Width8);
        cpu.setA(r);
    }

    template <Shift Op, uint32_t Cycles>
    VORNA_INLINE void SHIFT_imem() {
        addCycles(Cycles);
        const uint32_t n = fetchByte();
        const uint32_t r = shifted<Op>(readImemOperand8(n, 0));
        setFlagsCZ(r, Width8);
        writeImemOperand8(n, r, 0);
    }

    template <uint32_t Cycles>
    VORNA_INLINE void SWAP_A() {
        addCycles(Cycles);
        const uint32_t v = cpu.A();
        const uint32_t r = ((v << 4) | (v >> 4)) & 0xFF;
        setFlagZ(r, Width8);
        cpu.setA(r);
    }
};

}  // namespace vorna
