// Packed-decimal instructions: DADL/DSBL, the digit shifts DSLL/DSRL, and
// PMDF.
#pragma once

#include "cpu/instructions_arithmetic.h"

namespace vorna {

class DecimalInstructions : public ArithmeticInstructions {
public:
    using ArithmeticInstructions::ArithmeticInstructions;

    // PMDF: addition without flags.
    template <uint32_t Cycles>
    VORNA_INLINE void PMDF_imem_n() {
        addCycles(Cycles);
        const uint32_t m = fetchByte();
        const uint32_t a = readImemOperand8(m, 0);
        writeImemOperand8(m, a + fetchByte(), 0);
    }

    template <uint32_t Cycles>
    VORNA_INLINE void PMDF_imem_A() {
        addCycles(Cycles);
        const uint32_t n = fetchByte();
        writeImemOperand8(n, readImemOperand8(n, 0) + cpu.A(), 0);
    }

    // DADL/DSBL (m),(n) and (n),A; DSLL/DSRL (n).
    template <uint32_t Mul, uint32_t Base>
    VORNA_INLINE void DADL_imem_imem() {
        addBlockCycles<Mul, Base>();
        const uint32_t d = imemAddress(fetchByte(), 0);
        decimalAdd(d, imemAddress(fetchByte(), 1), true);
    }

    template <uint32_t Mul, uint32_t Base>
    VORNA_INLINE void DADL_imem_A() {
        addBlockCycles<Mul, Base>();
        decimalAdd(imemAddress(fetchByte(), 0), 0, false);
    }

    template <uint32_t Mul, uint32_t Base>
    VORNA_INLINE void DSBL_imem_imem() {
        addBlockCycles<Mul, Base>();
        const uint32_t d = imemAddress(fetchByte(), 0);
        decimalSubtract(d, imemAddress(fetchByte(), 1), true);
    }

    template <uint32_t Mul, uint32_t Base>
    VORNA_INLINE void DSBL_imem_A() {
        addBlockCycles<Mul, Base>();
        decimalSubtract(imemAddress(fetchByte(), 0), 0, false);
    }

    template <uint32_t Mul, uint32_t Base>
    VORNA_INLINE void DSLL_imem() {
        addBlockCycles<Mul, Base>();
        decimalShiftLeft(imemAddress(fetchByte(), 0));
    }

    template <uint32_t Mul, uint32_t Base>
    VORNA_INLINE void DSRL_imem() {
        addBlockCycles<Mul, Base>();
        decimalShiftRight(imemAddress(fetchByte(), 0));
    }
};

}  // namespace vorna
