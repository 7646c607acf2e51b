// Handlers of opcodes 0x00-0x3F: returns, jumps and calls, immediate loads,
// user-stack pushes and pops. The cycle counts come from opcodeTable.
#pragma once

#include "cpu/instructions.h"

namespace vorna {

template <uint32_t Cycles>
void NOP() {
    addCycles(Cycles);
}

// Unwinds the frame of interrupt acceptance and IR: IMR, F, then PC.
template <uint32_t Cycles>
void RETI() {
    addCycles(Cycles);
    cpu.imem.bytes[InternalRam::IMR] = static_cast<uint8_t>(readMem8(cpu.S));
    cpu.F = static_cast<uint8_t>(readMem8(cpu.S + 1));
    cpu.PC = readMem20(cpu.S + 2);
    cpu.S = wrap20(cpu.S + 5);
}

template <uint32_t Cycles>
void JP_mn() {
    addCycles(Cycles);
    setPcOffset(fetchImmediate<Width16>());
}

template <uint32_t Cycles>
void JPF_lmn() {
    addCycles(Cycles);
    cpu.PC = fetchAddress20();
}

template <uint32_t Cycles>
void CALL_mn() {
    addCycles(Cycles);
    const uint32_t target = fetchImmediate<Width16>();
    pushS<Width16>(cpu.PC & 0xFFFF);
    setPcOffset(target);
}

template <uint32_t Cycles>
void CALLF_lmn() {
    addCycles(Cycles);
    const uint32_t target = fetchAddress20();
    pushS<Width20>(cpu.PC);
    cpu.PC = target;
}

template <uint32_t Cycles>
void RET() {
    addCycles(Cycles);
    setPcOffset(popS<Width16>());
}

template <uint32_t Cycles>
void RETF() {
    addCycles(Cycles);
    cpu.PC = popS<Width20>();
}

// MV r,n / MV r,mn / MV r,lmn: the immediate has the register's width; a
// load of IL clears IH.
template <uint32_t Code, uint32_t Cycles>
void MV_r_imm() {
    addCycles(Cycles);
    setRegByCode(Code, fetchImmediate<widthOfCode(Code)>());
}

// JP (n): the whole PC from three internal-RAM bytes.
template <uint32_t Cycles>
void JP_imem() {
    addCycles(Cycles);
    cpu.PC = readImemOperand20(fetchByte(), 0);
}

// JP r: the whole PC from a register; BA or A lead into page 0.
template <uint32_t Cycles>
void JP_r() {
    addCycles(Cycles);
    cpu.PC = getRegByCode(fetchByte());
}

// Relative target: the offset after the operand byte plus or minus n.
template <bool Back>
inline void jumpRelative(uint32_t n) {
    setPcOffset(Back ? cpu.PC - n : cpu.PC + n);
}

template <bool Back, uint32_t Cycles>
void JR_n() {
    addCycles(Cycles);
    jumpRelative<Back>(fetchByte());
}

// Conditional jumps cost one cycle more when taken.
template <Cond Condition, uint32_t Cycles>
void JPcc_mn() {
    const uint32_t target = fetchImmediate<Width16>();
    if (holds<Condition>()) {
        setPcOffset(target);
        addCycles(Cycles + 1);
    } else {
        addCycles(Cycles);
    }
}

template <Cond Condition, bool Back, uint32_t Cycles>
void JRcc_n() {
    const uint32_t n = fetchByte();
    if (holds<Condition>()) {
        jumpRelative<Back>(n);
        addCycles(Cycles + 1);
    } else {
        addCycles(Cycles);
    }
}

// PUSHU r / POPU r for A, IL, BA, I, X, Y; POPU IL clears IH.
template <uint32_t Code, uint32_t Cycles>
void PUSHU_r() {
    addCycles(Cycles);
    pushU<widthOfCode(Code)>(getRegByCode(Code));
}

template <uint32_t Code, uint32_t Cycles>
void POPU_r() {
    addCycles(Cycles);
    setRegByCode(Code, popU<widthOfCode(Code)>());
}

template <uint32_t Cycles>
void PUSHU_F() {
    addCycles(Cycles);
    pushU<Width8>(cpu.F);
}

template <uint32_t Cycles>
void POPU_F() {
    addCycles(Cycles);
    cpu.F = static_cast<uint8_t>(popU<Width8>());
}

// The pushed byte keeps the old enable bit; interrupts are then disabled.
template <uint32_t Cycles>
void PUSHU_IMR() {
    addCycles(Cycles);
    uint8_t& imr = cpu.imem.bytes[InternalRam::IMR];
    pushU<Width8>(imr);
    imr &= 0x7F;
}

template <uint32_t Cycles>
void POPU_IMR() {
    addCycles(Cycles);
    cpu.imem.bytes[InternalRam::IMR] = static_cast<uint8_t>(popU<Width8>());
}

}  // namespace vorna
