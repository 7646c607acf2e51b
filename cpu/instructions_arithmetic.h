// Arithmetic and logic instructions: the 8-bit ALU forms, register addition
// and subtraction, the multi-byte ADCL/SBCL, INC/DEC, the wide compares, and
// the rotates, shifts and SWAP.
#pragma once

#include "cpu/instructions_transfer.h"

namespace vorna {

// ROR/ROL rotate the byte on itself, SHR/SHL through C.
enum class Shift { Ror, Rol, Shr, Shl };

// Each handler is a template over an accessor A that supplies cycles, operand fetches and memory
// access, while a.core and a.cpu give it the flag helpers and the registers. Operation, width and
// cycle count are template arguments, so their choices are settled at compile time. Fetching
// consumes instruction bytes in sequence, so the order of the fetch calls must follow the encoding
// of the instruction.
struct ArithmeticInstructions : TransferInstructions {
    // op A,n
    template <Alu Op, uint32_t Cycles, class A>
    VORNA_INLINE static void ALU_A_n(A& a) {
        a.addCycles(Cycles);
        const uint32_t r = alu8<Op>(a.core, a.cpu.A(), a.fetchByte());
        // CMP and TEST stop at the flags and leave A as it was.
        if constexpr (aluStores<Op>) a.cpu.setA(r);
    }

    // The first operand's address: read and written back, or (CMP, TEST) only read.
    template <Alu Op, class A>
    VORNA_INLINE static uint32_t imemOperandOf(A& a, uint32_t n, uint32_t operandIndex) {
        // Operations that store need an address valid for both load and store; CMP and TEST ask
        // for a read-only one. Callers keep the result, so the address is formed once for both
        // accesses.
        if constexpr (aluStores<Op>) return a.imemOperand(width<Width8>, n, operandIndex);
        else return a.imemReadOperand(width<Width8>, n, operandIndex);
    }

    // op (m),n: the byte is read, combined and written back.
    template <Alu Op, uint32_t Cycles, class A>
    VORNA_INLINE static void ALU_imem_n(A& a) {
        a.addCycles(Cycles);
        // The address of (m) is resolved before n is fetched, since m comes first in the
        // instruction.
        const uint32_t m = imemOperandOf<Op>(a, a.fetchByte(), 0);
        const uint32_t x = a.loadImem(width<Width8>, m);
        const uint32_t r = alu8<Op>(a.core, x, a.fetchByte());
        if constexpr (aluStores<Op>) a.storeImem(width<Width8>, m, r);
    }

    // op A,(n)
    template <Alu Op, uint32_t Cycles, class A>
    VORNA_INLINE static void ALU_A_imem(A& a) {
        a.addCycles(Cycles);
        const uint32_t r = alu8<Op>(a.core, a.cpu.A(), a.readImem(width<Width8>, a.fetchByte(), 0));
        if constexpr (aluStores<Op>) a.cpu.setA(r);
    }

    // op (n),A
    template <Alu Op, uint32_t Cycles, class A>
    VORNA_INLINE static void ALU_imem_A(A& a) {
        a.addCycles(Cycles);
        const uint32_t n = imemOperandOf<Op>(a, a.fetchByte(), 0);
        const uint32_t r = alu8<Op>(a.core, a.loadImem(width<Width8>, n), a.cpu.A());
        if constexpr (aluStores<Op>) a.storeImem(width<Width8>, n, r);
    }

    // op [klm],n: address first, then the memory byte, then n.
    template <Alu Op, uint32_t Cycles, class A>
    VORNA_INLINE static void ALU_lmn_n(A& a) {
        a.addCycles(Cycles);
        const uint32_t address = a.fetchAddress20();
        const uint32_t x = a.readMem8(address);
        const uint32_t r = alu8<Op>(a.core, x, a.fetchByte());
        // For CMP and TEST no bus write takes place at all, not even one of the unchanged value.
        if constexpr (aluStores<Op>) a.writeMem8(address, r);
    }

    // op (m),(n): (m) under the first mode, (n) under the second.
    template <Alu Op, uint32_t Cycles, class A>
    VORNA_INLINE static void ALU_imem_imem(A& a) {
        a.addCycles(Cycles);
        const uint32_t m = imemOperandOf<Op>(a, a.fetchByte(), 0);
        const uint32_t x = a.loadImem(width<Width8>, m);
        // Both operands are read before the store, so the instruction also works when (m) and (n)
        // are the same byte.
        const uint32_t r = alu8<Op>(a.core, x, a.readImem(width<Width8>, a.fetchByte(), 1));
        if constexpr (aluStores<Op>) a.storeImem(width<Width8>, m, r);
    }

    // ADD/SUB r,r': destination in bits 4-6, source in bits 0-2. The flags use
    // Width; the result goes through setRegByCode under the destination's rules.
    template <bool Subtract, uint32_t Width, uint32_t Cycles, class A>
    VORNA_INLINE static void addSubRegisters(A& a) {
        a.addCycles(Cycles);
        const uint32_t b = a.fetchByte();
        // Bits 3 and 7 are ignored. For example, 0x42 selects code 4, a 20-bit register, as
        // destination and code 2, a word register, as source.
        const uint32_t dst = (b >> 4) & 7;
        uint32_t x = a.core.getRegByCode(dst);
        uint32_t y = a.core.getRegByCode(b & 7);
        // Without the mask, the upper bits of a wider register would reach the sum and disturb C.
        // At Width8 a source holding 0x1234 counts as 0x34.
        if constexpr (Width != Width20) {
            x &= widthMask(Width);
            y &= widthMask(Width);
        }
        const uint32_t r = Subtract ? x - y : x + y;
        a.core.setFlagsCZ(r, Width);
        a.core.setRegByCode(dst, r);
    }

    template <uint32_t Width, uint32_t Cycles, class A>
    VORNA_INLINE static void ADD_r_r(A& a) {
        addSubRegisters<false, Width, Cycles>(a);
    }

    template <uint32_t Width, uint32_t Cycles, class A>
    VORNA_INLINE static void SUB_r_r(A& a) {
        addSubRegisters<true, Width, Cycles>(a);
    }

    // ADCL/SBCL (m),(n): cycles Mul x I + Base.
    template <bool Subtract, uint32_t Mul, uint32_t Base, class A>
    VORNA_INLINE static void multiByteImemImem(A& a) {
        // The cycles depend on I, which multiByteArithmetic leaves at 0, so they must be charged
        // before the loop runs.
        a.addBlockCycles(Mul, Base);
        // The two fetches are separate statements because C++ does not fix the order in which call
        // arguments are evaluated, and m must be read first.
        const uint32_t m = a.fetchByte();
        const uint32_t n = a.fetchByte();
        // The loop goes from the low byte upward and ignores the incoming C. With I = 2, adding 01
        // 00 to FF 01 gives 00 with a carry, then 02.
        a.runOutOfLine(&CpuCore::multiByteArithmetic, a.core.imemAddress(m, 0), a.core.imemAddress(n, 1), true,
                       Subtract);
    }

    template <bool Subtract, uint32_t Mul, uint32_t Base, class A>
    VORNA_INLINE static void multiByteImemA(A& a) {
        a.addBlockCycles(Mul, Base);
        // The source address 0 is unused because withSource is false. A goes into the first byte
        // and later bytes take only the carry: with I = 2 and A = 01, ADCL turns FF 00 into 00 01.
        a.runOutOfLine(&CpuCore::multiByteArithmetic, a.core.imemAddress(a.fetchByte(), 0), 0, false, Subtract);
    }

    template <uint32_t Mul, uint32_t Base, class A>
    VORNA_INLINE static void ADCL_imem_imem(A& a) {
        multiByteImemImem<false, Mul, Base>(a);
    }

    template <uint32_t Mul, uint32_t Base, class A>
    VORNA_INLINE static void ADCL_imem_A(A& a) {
        multiByteImemA<false, Mul, Base>(a);
    }

    template <uint32_t Mul, uint32_t Base, class A>
    VORNA_INLINE static void SBCL_imem_imem(A& a) {
        // With I = 2, subtracting 01 00 from 00 01 gives FF with a borrow, then 00. Z ends up
        // clear although the last byte is zero, because it covers all the bytes together.
        multiByteImemImem<true, Mul, Base>(a);
    }

    template <uint32_t Mul, uint32_t Base, class A>
    VORNA_INLINE static void SBCL_imem_A(A& a) {
        multiByteImemA<true, Mul, Base>(a);
    }

    // INC r / DEC r: Z at the register's width, C unchanged.
    template <int Delta, uint32_t Cycles, class A>
    VORNA_INLINE static void stepRegister(A& a) {
        a.addCycles(Cycles);
        const uint32_t code = a.fetchByte() & 7;
        // A Delta of -1 becomes 0xFFFFFFFF, and adding that modulo 2^32 subtracts one.
        const uint32_t v = a.core.getRegByCode(code) + static_cast<uint32_t>(Delta);
        // The register is known only from the operand byte, so the width is looked up at run time.
        // INC of a byte register holding 0xFF gives 0x100, whose low eight bits are zero, so Z is
        // set.
        a.core.setFlagZ(v, widthOfCode(code));
        a.core.setRegByCode(code, v);
    }

    template <int Delta, uint32_t Cycles, class A>
    VORNA_INLINE static void stepImem(A& a) {
        a.addCycles(Cycles);
        const uint32_t n = a.imemOperand(width<Width8>, a.fetchByte(), 0);
        const uint32_t v = a.loadImem(width<Width8>, n) + static_cast<uint32_t>(Delta);
        // Only Z is updated, so a carry from earlier arithmetic survives the step.
        a.core.setFlagZ(v, Width8);
        a.storeImem(width<Width8>, n, v);
    }

    template <uint32_t Cycles, class A>
    VORNA_INLINE static void INC_r(A& a) {
        stepRegister<1, Cycles>(a);
    }

    template <uint32_t Cycles, class A>
    VORNA_INLINE static void DEC_r(A& a) {
        stepRegister<-1, Cycles>(a);
    }

    template <uint32_t Cycles, class A>
    VORNA_INLINE static void INC_imem(A& a) {
        stepImem<1, Cycles>(a);
    }

    template <uint32_t Cycles, class A>
    VORNA_INLINE static void DEC_imem(A& a) {
        stepImem<-1, Cycles>(a);
    }

    // CMPW/CMPP (m),(n): P - Q at the operands' width.
    template <uint32_t Width, uint32_t Cycles, class A>
    VORNA_INLINE static void CMP_imem_imem_wide(A& a) {
        a.addCycles(Cycles);
        const uint32_t m = a.fetchByte();
        const uint32_t p = a.readImem(width<Width>, m, 0);
        // The difference serves only for the flags and is not stored. If P is smaller than Q, the
        // unsigned subtraction wraps, and the high bits that this sets are what signals the
        // borrow.
        a.core.setFlagsCZ(p - a.readImem(width<Width>, a.fetchByte(), 1), Width);
    }

    // CMPW (n),r: 16 bits, the register masked to 16 bits.
    template <uint32_t Cycles, class A>
    VORNA_INLINE static void CMPW_imem_r(A& a) {
        a.addCycles(Cycles);
        // The register byte precedes n in the instruction, although the source form names (n)
        // first. The mask makes a 20-bit register holding 0x12345 compare as 0x2345.
        const uint32_t q = a.core.getRegByCode(a.fetchByte()) & 0xFFFF;
        a.core.setFlagsCZ(a.readImem(width<Width16>, a.fetchByte(), 0) - q, Width16);
    }

    // CMPP (n),r: a 20-bit internal-RAM operand against the register as read.
    template <uint32_t Cycles, class A>
    VORNA_INLINE static void CMPP_imem_r(A& a) {
        a.addCycles(Cycles);
        // Here too the register byte is fetched before the internal-RAM operand byte.
        const uint32_t q = a.core.getRegByCode(a.fetchByte());
        a.core.setFlagsCZ(a.readImem(width<Width20>, a.fetchByte(), 0) - q, Width20);
    }

    // The new byte in bits 0-7, the new C in bit 8.
    template <Shift Op>
    VORNA_INLINE static uint32_t shifted(const Cpu& cpu, uint32_t v) {
        // Only SHR and SHL bring the old C into the byte; the rotates just report the bit that
        // went round.
        const uint32_t c = cpu.F & FlagC;
        // 0x01 gives 0x180: the byte 0x80 with C set.
        if constexpr (Op == Shift::Ror) return (((v >> 1) | (v << 7)) & 0xFF) | ((v & 1) << 8);
        else if constexpr (Op == Shift::Rol) return (((v << 1) | (v >> 7)) & 0xFF) | ((v >> 7) << 8);
        else if constexpr (Op == Shift::Shr) return (v >> 1) | (c << 7) | ((v & 1) << 8);
        else return (((v << 1) | c) & 0xFF) | ((v >> 7) << 8);
    }

    template <Shift Op, uint32_t Cycles, class A>
    VORNA_INLINE static void SHIFT_A(A& a) {
        a.addCycles(Cycles);
        // The shift must come before setFlagsCZ, which replaces the C that SHR and SHL take in.
        const uint32_t r = shifted<Op>(a.cpu, a.cpu.A());
        a.core.setFlagsCZ(r, Width8);
        a.cpu.setA(r);
    }

    template <Shift Op, uint32_t Cycles, class A>
    VORNA_INLINE static void SHIFT_imem(A& a) {
        a.addCycles(Cycles);
        const uint32_t n = a.imemOperand(width<Width8>, a.fetchByte(), 0);
        const uint32_t r = shifted<Op>(a.cpu, a.loadImem(width<Width8>, n));
        // Bit 8 of r supplies C and the low byte Z, as for an addition that carries out of eight
        // bits.
        a.core.setFlagsCZ(r, Width8);
        a.storeImem(width<Width8>, n, r);
    }

    template <uint32_t Cycles, class A>
    VORNA_INLINE static void SWAP_A(A& a) {
        a.addCycles(Cycles);
        const uint32_t v = a.cpu.A();
        // 0x3A becomes 0xA3; the mask drops the copy of the high nibble that the left shift moves
        // above bit 7. C is not changed.
        const uint32_t r = ((v << 4) | (v >> 4)) & 0xFF;
        a.core.setFlagZ(r, Width8);
        a.cpu.setA(r);
    }
};

}  // namespace vorna
