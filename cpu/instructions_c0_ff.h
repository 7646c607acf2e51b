// Handlers of opcodes 0xC0-0xFF: transfers between internal RAM, memory and
// registers, block moves, decimal arithmetic, wide compares, rotates and
// shifts, and machine control. Widths: MV 8 bits, MVW/EXW 16, MVP/EXP 24
// (all three bytes kept); the L forms are blocks of I bytes.
#pragma once

#include "cpu/instructions.h"
#include "machine/machine.h"

namespace vorna {

// EX/EXW/EXP (m),(n): both read, then (m) gets (n) and (n) gets (m).
template <uint32_t Width, uint32_t Cycles>
void EX_imem_imem() {
    addCycles(Cycles);
    const uint32_t m = fetchByte();
    const uint32_t n = fetchByte();
    const uint32_t p = readImemOperand<Width>(m, 0);
    const uint32_t q = readImemOperand<Width>(n, 1);
    writeImemOperand<Width>(m, q, 0);
    writeImemOperand<Width>(n, p, 1);
}

// MV/MVW/MVP (m),(n)
template <uint32_t Width, uint32_t Cycles>
void MV_imem_imem() {
    addCycles(Cycles);
    const uint32_t m = fetchByte();
    const uint32_t n = fetchByte();
    writeImemOperand<Width>(m, readImemOperand<Width>(n, 1), 0);
}

// EXL, MVL and MVLD (m),(n): start addresses formed once.
template <uint32_t Mul, uint32_t Base>
void EXL_imem_imem() {
    addBlockCycles<Mul, Base>();
    const uint32_t m = fetchByte();
    const uint32_t n = fetchByte();
    blockImemExchange(imemAddress(m, 0), imemAddress(n, 1));
}

template <uint32_t Mul, uint32_t Base>
void MVL_imem_imem() {
    addBlockCycles<Mul, Base>();
    const uint32_t m = fetchByte();
    const uint32_t n = fetchByte();
    blockImemMove(imemAddress(m, 0), imemAddress(n, 1), 1);
}

template <uint32_t Mul, uint32_t Base>
void MVLD_imem_imem() {
    addBlockCycles<Mul, Base>();
    const uint32_t m = fetchByte();
    const uint32_t n = fetchByte();
    blockImemMove(imemAddress(m, 0), imemAddress(n, 1), 0xFFFFFFFFu);
}

// MV/MVW/MVP (n),imm
template <uint32_t Width, uint32_t Cycles>
void MV_imem_imm() {
    addCycles(Cycles);
    const uint32_t n = fetchByte();
    writeImemOperand<Width>(n, fetchImmediate<Width>(), 0);
}

// MV/MVW/MVP (n),[lmn]: n, then the address.
template <uint32_t Width, uint32_t Cycles>
void MV_imem_lmn() {
    addCycles(Cycles);
    const uint32_t n = fetchByte();
    writeImemOperand<Width>(n, readBus<Width>(fetchAddress20()), 0);
}

template <uint32_t Mul, uint32_t Base>
void MVL_imem_lmn() {
    addBlockCycles<Mul, Base>();
    const uint32_t n = fetchByte();
    const uint32_t a = fetchAddress20();
    blockMemoryToImem(a, imemAddress(n, 0));
}

// MV/MVW/MVP [lmn],(n): the address, then n.
template <uint32_t Width, uint32_t Cycles>
void MV_lmn_imem() {
    addCycles(Cycles);
    const uint32_t a = fetchAddress20();
    writeBus<Width>(a, readImemOperand<Width>(fetchByte(), 0));
}

template <uint32_t Mul, uint32_t Base>
void MVL_lmn_imem() {
    addBlockCycles<Mul, Base>();
    const uint32_t a = fetchAddress20();
    blockImemToMemory(a, imemAddress(fetchByte(), 0));
}

template <uint32_t Cycles>
void EX_A_B() {
    addCycles(Cycles);
    cpu.BA = static_cast<uint16_t>((cpu.BA >> 8) | (cpu.BA << 8));
}

// MV/MVW/MVP (n),[r3]: post-byte, n, optional displacement.
template <uint32_t Width, uint32_t Cycles>
void MV_imem_r3() {
    addCycles(Cycles);
    uint32_t n;
    const uint32_t a = regIndirectAddressImem(bytesOfWidth(Width), n);
    writeImemOperand<Width>(n, readBus<Width>(a), 0);
}

// MV/MVW/MVP [r3],(n)
template <uint32_t Width, uint32_t Cycles>
void MV_r3_imem() {
    addCycles(Cycles);
    uint32_t n;
    const uint32_t a = regIndirectAddressImem(bytesOfWidth(Width), n);
    writeBus<Width>(a, readImemOperand<Width>(n, 0));
}

// MVL (n),[r] / MVL [r],(n) with a register pointer (0xE3, 0xEB): post-byte
// and n only; bit 4 of the post-byte chooses the direction.
template <uint32_t Mul, uint32_t Base>
void MVL_imem_rptr() {
    addBlockCycles<Mul, Base>();
    const uint32_t p = fetchByte();
    blockRegisterPointer(p, imemAddress(fetchByte(), 0), true);
}

template <uint32_t Mul, uint32_t Base>
void MVL_rptr_imem() {
    addBlockCycles<Mul, Base>();
    const uint32_t p = fetchByte();
    blockRegisterPointer(p, imemAddress(fetchByte(), 0), false);
}

// EX r,r' and MV r,r': first code in bits 0-2, second in bits 4-6, read and
// written with the wide register-field accessors.
template <uint32_t Cycles>
void EX_r_r() {
    addCycles(Cycles);
    const uint32_t b = fetchByte();
    const uint32_t c1 = b & 7, c2 = (b >> 4) & 7;
    const uint32_t t = getRegWideByCode(c1);
    setRegWideByCode(c1, getRegWideByCode(c2));
    setRegWideByCode(c2, t);
}

template <uint32_t Cycles>
void MV_r_r() {
    addCycles(Cycles);
    const uint32_t b = fetchByte();
    setRegWideByCode((b >> 4) & 7, getRegWideByCode(b & 7));
}

// MV/MVW/MVP (m),[(n)]: the pointer comes from (n) under the second mode.
template <uint32_t Width, uint32_t Cycles>
void MV_imem_imemptr() {
    addCycles(Cycles);
    uint32_t m;
    const uint32_t a = imemIndirectAddressPair(0, m);
    writeImemOperand<Width>(m, readBus<Width>(a), 0);
}

template <uint32_t Mul, uint32_t Base>
void MVL_imem_imemptr() {
    addBlockCycles<Mul, Base>();
    uint32_t m;
    const uint32_t a = imemIndirectAddressPair(0, m);
    blockMemoryToImem(a, imemAddress(m, 0));
}

// MV/MVW/MVP [(m)],(n): the pointer comes from (m) under the first mode.
template <uint32_t Width, uint32_t Cycles>
void MV_imemptr_imem() {
    addCycles(Cycles);
    uint32_t n;
    const uint32_t a = imemIndirectAddressPair(1, n);
    writeBus<Width>(a, readImemOperand<Width>(n, 1));
}

template <uint32_t Mul, uint32_t Base>
void MVL_imemptr_imem() {
    addBlockCycles<Mul, Base>();
    uint32_t n;
    const uint32_t a = imemIndirectAddressPair(1, n);
    blockImemToMemory(a, imemAddress(n, 1));
}

// DADL/DSBL (m),(n) and (n),A; DSLL/DSRL (n).
template <uint32_t Mul, uint32_t Base>
void DADL_imem_imem() {
    addBlockCycles<Mul, Base>();
    const uint32_t d = imemAddress(fetchByte(), 0);
    decimalAdd(d, imemAddress(fetchByte(), 1), true);
}

template <uint32_t Mul, uint32_t Base>
void DADL_imem_A() {
    addBlockCycles<Mul, Base>();
    decimalAdd(imemAddress(fetchByte(), 0), 0, false);
}

template <uint32_t Mul, uint32_t Base>
void DSBL_imem_imem() {
    addBlockCycles<Mul, Base>();
    const uint32_t d = imemAddress(fetchByte(), 0);
    decimalSubtract(d, imemAddress(fetchByte(), 1), true);
}

template <uint32_t Mul, uint32_t Base>
void DSBL_imem_A() {
    addBlockCycles<Mul, Base>();
    decimalSubtract(imemAddress(fetchByte(), 0), 0, false);
}

template <uint32_t Mul, uint32_t Base>
void DSLL_imem() {
    addBlockCycles<Mul, Base>();
    decimalShiftLeft(imemAddress(fetchByte(), 0));
}

template <uint32_t Mul, uint32_t Base>
void DSRL_imem() {
    addBlockCycles<Mul, Base>();
    decimalShiftRight(imemAddress(fetchByte(), 0));
}

// CMPW/CMPP (m),(n): P - Q at the operands' width.
template <uint32_t Width, uint32_t Cycles>
void CMP_imem_imem_wide() {
    addCycles(Cycles);
    const uint32_t m = fetchByte();
    const uint32_t p = readImemOperand<Width>(m, 0);
    setFlagsCZ(p - readImemOperand<Width>(fetchByte(), 1), Width);
}

// CMPW (n),r: 16 bits, the register masked to 16 bits.
template <uint32_t Cycles>
void CMPW_imem_r() {
    addCycles(Cycles);
    const uint32_t q = getRegByCode(fetchByte()) & 0xFFFF;
    setFlagsCZ(readImemOperand16(fetchByte(), 0) - q, Width16);
}

// CMPP (n),r: a 20-bit internal-RAM operand against the register as read.
template <uint32_t Cycles>
void CMPP_imem_r() {
    addCycles(Cycles);
    const uint32_t q = getRegByCode(fetchByte());
    setFlagsCZ(readImemOperand20(fetchByte(), 0) - q, Width20);
}

// ROR/ROL rotate the byte on itself, SHR/SHL through C.
enum class Shift { Ror, Rol, Shr, Shl };

// The new byte in bits 0-7, the new C in bit 8.
template <Shift Op>
inline uint32_t shifted(uint32_t v) {
    const uint32_t c = cpu.F & FlagC;
    if constexpr (Op == Shift::Ror) return (((v >> 1) | (v << 7)) & 0xFF) | ((v & 1) << 8);
    else if constexpr (Op == Shift::Rol) return (((v << 1) | (v >> 7)) & 0xFF) | ((v >> 7) << 8);
    else if constexpr (Op == Shift::Shr) return (v >> 1) | (c << 7) | ((v & 1) << 8);
    else return (((v << 1) | c) & 0xFF) | ((v >> 7) << 8);
}

template <Shift Op, uint32_t Cycles>
void SHIFT_A() {
    addCycles(Cycles);
    const uint32_t r = shifted<Op>(cpu.A());
    setFlagsCZ(r, Width8);
    cpu.setA(r);
}

template <Shift Op, uint32_t Cycles>
void SHIFT_imem() {
    addCycles(Cycles);
    const uint32_t n = fetchByte();
    const uint32_t r = shifted<Op>(readImemOperand8(n, 0));
    setFlagsCZ(r, Width8);
    writeImemOperand8(n, r, 0);
}

template <uint32_t Cycles>
void SWAP_A() {
    addCycles(Cycles);
    const uint32_t v = cpu.A();
    const uint32_t r = ((v << 4) | (v >> 4)) & 0xFF;
    setFlagZ(r, Width8);
    cpu.setA(r);
}

template <uint32_t Cycles>
void HALT() {
    addCycles(Cycles);
    machine.haltFlag = true;
}

// Clears every interrupt request directly, then switches the machine off.
template <uint32_t Cycles>
void OFF() {
    addCycles(Cycles);
    cpu.imem.bytes[InternalRam::ISR] = 0;
    machine.offFlag = true;
}

// WAIT: Mul x I + Base cycles, I = 0 afterwards.
template <uint32_t Mul, uint32_t Base>
void WAIT() {
    addBlockCycles<Mul, Base>();
    cpu.I = 0;
}

// The software interrupt: the frame of interrupt acceptance, through the
// write-checking bus, with the address of the IR opcode itself and IMR
// unchanged.
template <uint32_t Cycles>
void IR() {
    addCycles(Cycles);
    pushS<Width20>(withOffset(cpu.PC, cpu.PC - 1));
    pushS<Width8>(cpu.F);
    pushS<Width8>(cpu.imem.bytes[InternalRam::IMR]);
    cpu.PC = readMem20(0xFFFFA);
}

template <uint32_t Cycles>
void RESET() {
    addCycles(Cycles);
    cpu.PC = readMem20(0xFFFFD);
}

}  // namespace vorna
