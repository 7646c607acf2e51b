// Control instructions: jumps, calls and returns, RETI, SC/RC, HALT, OFF,
// WAIT, IR, RESET, the PRE prefixes and the undefined opcodes.
#pragma once

#include "cpu/instructions_decimal.h"

namespace vorna {

struct ControlInstructions : DecimalInstructions {
    template <uint32_t Cycles, class A>
    VORNA_INLINE static void NOP(A& a) {
        a.addCycles(Cycles);
    }

    // Unwinds the frame of interrupt acceptance and IR: IMR, F, then PC.
    template <uint32_t Cycles, class A>
    VORNA_INLINE static void RETI(A& a) {
        a.addCycles(Cycles);
        a.requestService();
        a.cpu.imem.bytes[InternalRam::IMR] = static_cast<uint8_t>(a.readMem8(a.cpu.S));
        a.cpu.F = static_cast<uint8_t>(a.readMem8(a.cpu.S + 1));
        a.setPc(a.readBus(width<Width20>, a.cpu.S + 2));
        a.cpu.S = wrap20(a.cpu.S + 5);
    }

    template <uint32_t Cycles, class A>
    VORNA_INLINE static void JP_mn(A& a) {
        a.addCycles(Cycles);
        a.setPcOffset(a.fetchImmediate(width<Width16>));
    }

    template <uint32_t Cycles, class A>
    VORNA_INLINE static void JPF_lmn(A& a) {
        a.addCycles(Cycles);
        a.setPc(a.fetchAddress20());
    }

    template <uint32_t Cycles, class A>
    VORNA_INLINE static void CALL_mn(A& a) {
        a.addCycles(Cycles);
        const uint32_t target = a.fetchImmediate(width<Width16>);
        a.pushS(width<Width16>, a.pc() & 0xFFFF);
        a.setPcOffset(target);
    }

    template <uint32_t Cycles, class A>
    VORNA_INLINE static void CALLF_lmn(A& a) {
        a.addCycles(Cycles);
        const uint32_t target = a.fetchAddress20();
        a.pushS(width<Width20>, a.pc());
        a.setPc(target);
    }

    template <uint32_t Cycles, class A>
    VORNA_INLINE static void RET(A& a) {
        a.addCycles(Cycles);
        a.setPcOffset(a.popS(width<Width16>));
    }

    template <uint32_t Cycles, class A>
    VORNA_INLINE static void RETF(A& a) {
        a.addCycles(Cycles);
        a.setPc(a.popS(width<Width20>));
    }

    // JP (n): the whole PC from three internal-RAM bytes.
    template <uint32_t Cycles, class A>
    VORNA_INLINE static void JP_imem(A& a) {
        a.addCycles(Cycles);
        a.setPc(a.readImem(width<Width20>, a.fetchByte(), 0));
    }

    // JP r: the whole PC from a register; BA or A lead into page 0.
    template <uint32_t Cycles, class A>
    VORNA_INLINE static void JP_r(A& a) {
        a.addCycles(Cycles);
        a.setPc(a.core.getRegByCode(a.fetchByte()));
    }

    // Relative target: the offset after the operand byte plus or minus n.
    template <bool Back, class A>
    VORNA_INLINE static void jumpRelative(A& a, uint32_t n) {
        a.branchBy(Back ? 0u - n : n);
    }
    // A conditional jump costs one cycle more when taken.
    template <Cond Condition, uint32_t Cycles, class A, class Jump>
    VORNA_INLINE static void jumpIf(A& a, Jump jump) {
        if (holds<Condition>(a.cpu)) {
            jump();
            a.addCycles(Cycles + 1);
        } else {
            a.addCycles(Cycles);
        }
    }

    template <bool Back, uint32_t Cycles, class A>
    VORNA_INLINE static void JR_n(A& a) {
        a.addCycles(Cycles);
        jumpRelative<Back>(a, a.fetchByte());
    }

    template <Cond Condition, uint32_t Cycles, class A>
    VORNA_INLINE static void JPcc_mn(A& a) {
        const uint32_t target = a.fetchImmediate(width<Width16>);
        jumpIf<Condition, Cycles>(a, [&] { a.setPcOffset(target); });
    }

    template <Cond Condition, bool Back, uint32_t Cycles, class A>
    VORNA_INLINE static void JRcc_n(A& a) {
        const uint32_t n = a.fetchByte();
        jumpIf<Condition, Cycles>(a, [&] { jumpRelative<Back>(a, n); });
    }

    template <uint32_t Cycles, class A>
    VORNA_INLINE static void SC(A& a) {
        a.addCycles(Cycles);
        a.cpu.F |= FlagC;
    }

    template <uint32_t Cycles, class A>
    VORNA_INLINE static void RC(A& a) {
        a.addCycles(Cycles);
        a.cpu.F &= static_cast<uint8_t>(~FlagC);
    }

    template <uint32_t Cycles, class A>
    VORNA_INLINE static void HALT(A& a) {
        a.addCycles(Cycles);
        a.cpu.haltFlag = true;
        a.requestService();
    }

    // Clears every interrupt request directly, then switches the machine off.
    template <uint32_t Cycles, class A>
    VORNA_INLINE static void OFF(A& a) {
        a.addCycles(Cycles);
        a.cpu.imem.bytes[InternalRam::ISR] = 0;
        a.cpu.offFlag = true;
        a.requestService();
    }

    // WAIT: Mul x I + Base cycles, I = 0 afterwards.
    template <uint32_t Mul, uint32_t Base, class A>
    VORNA_INLINE static void WAIT(A& a) {
        a.addBlockCycles(Mul, Base);
        a.cpu.I = 0;
    }

    // The software interrupt: the frame of interrupt acceptance, through the
    // write-checking bus, with the address of the IR opcode itself and IMR
    // unchanged.
    template <uint32_t Cycles, class A>
    VORNA_INLINE static void IR(A& a) {
        a.addCycles(Cycles);
        a.pushS(width<Width20>, withOffset(a.pc(), a.pc() - 1));
        a.pushS(width<Width8>, a.cpu.F);
        a.pushS(width<Width8>, a.cpu.imem.bytes[InternalRam::IMR]);
        a.setPc(a.readBus(width<Width20>, 0xFFFFA));
    }

    template <uint32_t Cycles, class A>
    VORNA_INLINE static void RESET(A& a) {
        a.addCycles(Cycles);
        a.setPc(a.readBus(width<Width20>, 0xFFFFD));
    }

    // The fifteen PRE prefixes: set imemModes to (First, Second), run the next
    // instruction as part of this one.
    template <uint8_t First, uint8_t Second, class A>
    VORNA_INLINE static void PRE(A& a) {
        a.addCycles(1);
        a.cpu.imemModes[0] = First;
        a.cpu.imemModes[1] = Second;
        a.core.executeAfterPrefix();
    }

    // Logs the undefined opcode and costs 1 cycle.
    template <class A>
    VORNA_INLINE static void undefinedOpcode(A& a) {
        a.runOutOfLine(&CpuCore::undefinedOpcode);
    }
};

}  // namespace vorna
