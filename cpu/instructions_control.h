// Control instructions: jumps, calls and returns, RETI, SC/RC, HALT, OFF,
// WAIT, IR, RESET, the PRE prefixes and the undefined opcodes.
#pragma once

#include "cpu/instructions_decimal.h"

namespace vorna {

class ControlInstructions : public DecimalInstructions {
public:
    using DecimalInstructions::DecimalInstructions;

    template <uint32_t Cycles>
    VORNA_INLINE void NOP() {
        addCycles(Cycles);
    }

    // Unwinds the frame of interrupt acceptance and IR: IMR, F, then PC.
    template <uint32_t Cycles>
    VORNA_INLINE void RETI() {
        addCycles(Cycles);
        requestService();
        cpu.imem.bytes[InternalRam::IMR] = static_cast<uint8_t>(readMem8(cpu.S));
        cpu.F = static_cast<uint8_t>(readMem8(cpu.S + 1));
        cpu.PC = readMem20(cpu.S + 2);
        cpu.S = wrap20(cpu.S + 5);
    }

    template <uint32_t Cycles>
    VORNA_INLINE void JP_mn() {
        addCycles(Cycles);
        setPcOffset(fetchImmediate<Width16>());
    }

    template <uint32_t Cycles>
    VORNA_INLINE void JPF_lmn() {
        addCycles(Cycles);
        cpu.PC = fetchAddress20();
    }

    template <uint32_t Cycles>
    VORNA_INLINE void CALL_mn() {
        addCycles(Cycles);
        const uint32_t target = fetchImmediate<Width16>();
        pushS<Width16>(cpu.PC & 0xFFFF);
        setPcOffset(target);
    }

    template <uint32_t Cycles>
    VORNA_INLINE void CALLF_lmn() {
        addCycles(Cycles);
        const uint32_t target = fetchAddress20();
        pushS<Width20>(cpu.PC);
        cpu.PC = target;
    }

    template <uint32_t Cycles>
    VORNA_INLINE void RET() {
        addCycles(Cycles);
        setPcOffset(popS<Width16>());
    }

    template <uint32_t Cycles>
    VORNA_INLINE void RETF() {
        addCycles(Cycles);
        cpu.PC = popS<Width20>();
    }

    // JP (n): the whole PC from three internal-RAM bytes.
    template <uint32_t Cycles>
    VORNA_INLINE void JP_imem() {
        addCycles(Cycles);
        cpu.PC = readImemOperand20(fetchByte(), 0);
    }

    // JP r: the whole PC from a register; BA or A lead into page 0.
    template <uint32_t Cycles>
    VORNA_INLINE void JP_r() {
        addCycles(Cycles);
        cpu.PC = getRegByCode(fetchByte());
    }

    // Relative target: the offset after the operand byte plus or minus n.
    template <bool Back>
    VORNA_INLINE void jumpRelative(uint32_t n) {
        setPcOffset(Back ? cpu.PC - n : cpu.PC + n);
    }

    template <bool Back, uint32_t Cycles>
    VORNA_INLINE void JR_n() {
        addCycles(Cycles);
        jumpRelative<Back>(fetchByte());
    }

    // Conditional jumps cost one cycle more when taken.
    template <Cond Condition, uint32_t Cycles>
    VORNA_INLINE void JPcc_mn() {
        const uint32_t target = fetchImmediate<Width16>();
        if (holds<Condition>()) {
            setPcOffset(target);
            addCycles(Cycles + 1);
        } else {
            addCycles(Cycles);
        }
    }

    template <Cond Condition, bool Back, uint32_t Cycles>
    VORNA_INLINE void JRcc_n() {
        const uint32_t n = fetchByte();
        if (holds<Condition>()) {
            jumpRelative<Back>(n);
            addCycles(Cycles + 1);
        } else {
            addCycles(Cycles);
        }
    }

    template <uint32_t Cycles>
    VORNA_INLINE void SC() {
        addCycles(Cycles);
        cpu.F |= FlagC;
    }

    template <uint32_t Cycles>
    VORNA_INLINE void RC() {
        addCycles(Cycles);
        cpu.F &= static_cast<uint8_t>(~FlagC);
    }

    template <uint32_t Cycles>
    VORNA_INLINE void HALT() {
        addCycles(Cycles);
        cpu.haltFlag = true;
        requestService();
    }

    // Clears every interrupt request directly, then switches the machine off.
    template <uint32_t Cycles>
    VORNA_INLINE void OFF() {
        addCycles(Cycles);
        cpu.imem.bytes[InternalRam::ISR] = 0;
        cpu.offFlag = true;
        requestService();
    }

    // WAIT: Mul x I + Base cycles, I = 0 afterwards.
    template <uint32_t Mul, uint32_t Base>
    VORNA_INLINE void WAIT() {
        addBlockCycles<Mul, Base>();
        cpu.I = 0;
    }

    // The software interrupt: the frame of interrupt acceptance, through the
    // write-checking bus, with the address of the IR opcode itself and IMR
    // unchanged.
    template <uint32_t Cycles>
    VORNA_INLINE void IR() {
        addCycles(Cycles);
        pushS<Width20>(withOffset(cpu.PC, cpu.PC - 1));
        pushS<Width8>(cpu.F);
        pushS<Width8>(cpu.imem.bytes[InternalRam::IMR]);
        cpu.PC = readMem20(0xFFFFA);
    }

    template <uint32_t Cycles>
    VORNA_INLINE void RESET() {
        addCycles(Cycles);
        cpu.PC = readMem20(0xFFFFD);
    }

    // The fifteen PRE prefixes: set imemModes to (First, Second), run the next
    // instruction as part of this one.
    template <uint8_t First, uint8_t Second>
    VORNA_INLINE void PRE() {
        addCycles(1);
        cpu.imemModes[0] = First;
        cpu.imemModes[1] = Second;
        executeAfterPrefix();
    }
};

}  // namespace vorna
