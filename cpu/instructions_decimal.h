// Packed-decimal instructions: DADL/DSBL, the digit shifts DSLL/DSRL, and
// PMDF.
#pragma once

#include "cpu/instructions_arithmetic.h"

namespace vorna {

struct DecimalInstructions : ArithmeticInstructions {
    // PMDF: addition without flags.
    template <uint32_t Cycles, class A>
    VORNA_INLINE static void PMDF_imem_n(A& a) {
        a.addCycles(Cycles);
        const uint32_t m = a.imemOperand(width<Width8>, a.fetchByte(), 0);
        const uint32_t x = a.loadImem(width<Width8>, m);
        // A plain binary sum with no decimal adjustment: 0x19 plus 0x01 stores 0x1A.
        a.storeImem(width<Width8>, m, x + a.fetchByte());
    }

    template <uint32_t Cycles, class A>
    VORNA_INLINE static void PMDF_imem_A(A& a) {
        a.addCycles(Cycles);
        const uint32_t n = a.imemOperand(width<Width8>, a.fetchByte(), 0);
        a.storeImem(width<Width8>, n, a.loadImem(width<Width8>, n) + a.cpu.A());
    }

    // DADL/DSBL (m),(n) and (n),A; DSLL/DSRL (n).
    template <uint32_t Mul, uint32_t Base, class A>
    VORNA_INLINE static void DADL_imem_imem(A& a) {
        a.addBlockCycles(Mul, Base);
        // Fetched in its own statement, since C++ leaves the order of argument evaluation open and
        // the operand bytes must be read in sequence.
        const uint32_t d = a.core.imemAddress(a.fetchByte(), 0);
        a.runOutOfLine(&CpuCore::decimalAdd, d, a.core.imemAddress(a.fetchByte(), 1), true);
    }

    template <uint32_t Mul, uint32_t Base, class A>
    VORNA_INLINE static void DADL_imem_A(A& a) {
        a.addBlockCycles(Mul, Base);
        // The source address 0 is never read: A joins the first byte only, and later bytes take
        // just the carry. With A = 0x05, 0x01 0x98 becomes 0x02 0x03.
        a.runOutOfLine(&CpuCore::decimalAdd, a.core.imemAddress(a.fetchByte(), 0), 0, false);
    }

    template <uint32_t Mul, uint32_t Base, class A>
    VORNA_INLINE static void DSBL_imem_imem(A& a) {
        a.addBlockCycles(Mul, Base);
        const uint32_t d = a.core.imemAddress(a.fetchByte(), 0);
        a.runOutOfLine(&CpuCore::decimalSubtract, d, a.core.imemAddress(a.fetchByte(), 1), true);
    }

    template <uint32_t Mul, uint32_t Base, class A>
    VORNA_INLINE static void DSBL_imem_A(A& a) {
        a.addBlockCycles(Mul, Base);
        // A is subtracted from the first byte only, then just the borrow: 0x03 less 0x05 gives
        // 0x98 and borrows 1.
        a.runOutOfLine(&CpuCore::decimalSubtract, a.core.imemAddress(a.fetchByte(), 0), 0, false);
    }

    template <uint32_t Mul, uint32_t Base, class A>
    VORNA_INLINE static void DSLL_imem(A& a) {
        a.addBlockCycles(Mul, Base);
        // The operand names the least significant byte: 0x12 0x34 becomes 0x23 0x40.
        a.runOutOfLine(&CpuCore::decimalShiftLeft, a.core.imemAddress(a.fetchByte(), 0));
    }

    template <uint32_t Mul, uint32_t Base, class A>
    VORNA_INLINE static void DSRL_imem(A& a) {
        a.addBlockCycles(Mul, Base);
        // Here the operand names the most significant byte: 0x12 0x34 becomes 0x01 0x23.
        a.runOutOfLine(&CpuCore::decimalShiftRight, a.core.imemAddress(a.fetchByte(), 0));
    }
};

}  // namespace vorna
