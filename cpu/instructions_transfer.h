// Transfer instructions: immediate loads, moves and exchanges between
// registers, internal RAM and memory in every addressing form, the block
// moves MVL/MVLD/EXL, and the pushes and pops of both stacks. Widths: MV 8
// bits, MVW/EXW 16, MVP/EXP 24 (all three bytes kept); the L forms are
// blocks of I bytes. The cycle counts come from opcodeTable.
#pragma once

#include "cpu/access.h"

namespace vorna {

struct TransferInstructions {
    // MV r,n / MV r,mn / MV r,lmn: the immediate has the register's width; a
    // load of IL clears IH.
    template <uint32_t Code, uint32_t Cycles, class A>
    VORNA_INLINE static void MV_r_imm(A& a) {
        a.addCycles(Cycles);
        a.core.setRegByCode(Code, a.fetchImmediate(width<widthOfCode(Code)>));
    }

    // PUSHU r / POPU r for A, IL, BA, I, X, Y; POPU IL clears IH.
    template <uint32_t Code, uint32_t Cycles, class A>
    VORNA_INLINE static void PUSHU_r(A& a) {
        a.addCycles(Cycles);
        a.pushU(width<widthOfCode(Code)>, a.core.getRegByCode(Code));
    }

    template <uint32_t Code, uint32_t Cycles, class A>
    VORNA_INLINE static void POPU_r(A& a) {
        a.addCycles(Cycles);
        a.core.setRegByCode(Code, a.popU(width<widthOfCode(Code)>));
    }

    template <uint32_t Cycles, class A>
    VORNA_INLINE static void PUSHU_F(A& a) {
        a.addCycles(Cycles);
        a.pushU(width<Width8>, a.cpu.F);
    }

    template <uint32_t Cycles, class A>
    VORNA_INLINE static void POPU_F(A& a) {
        a.addCycles(Cycles);
        a.cpu.F = static_cast<uint8_t>(a.popU(width<Width8>));
    }

    // The pushed byte keeps the old enable bit; interrupts are then disabled.
    template <uint32_t Cycles, class A>
    VORNA_INLINE static void PUSHU_IMR(A& a) {
        a.addCycles(Cycles);
        uint8_t& imr = a.cpu.imem.bytes[InternalRam::IMR];
        a.pushU(width<Width8>, imr);
        imr &= 0x7F;
        a.requestService();
    }

    template <uint32_t Cycles, class A>
    VORNA_INLINE static void POPU_IMR(A& a) {
        a.addCycles(Cycles);
        a.cpu.imem.bytes[InternalRam::IMR] = static_cast<uint8_t>(a.popU(width<Width8>));
        a.requestService();
    }

    template <uint32_t Cycles, class A>
    VORNA_INLINE static void PUSHS_F(A& a) {
        a.addCycles(Cycles);
        a.pushS(width<Width8>, a.cpu.F);
    }

    template <uint32_t Cycles, class A>
    VORNA_INLINE static void POPS_F(A& a) {
        a.addCycles(Cycles);
        a.cpu.F = static_cast<uint8_t>(a.popS(width<Width8>));
    }

    // MVL (n),[r3] / MVL [r3],(n): the decoder moves the pointer once by 1 and
    // adds the extras of its form.
    template <uint32_t Mul, uint32_t Base, class A>
    VORNA_INLINE static void MVL_imem_r3(A& a) {
        a.addBlockCycles(Mul, Base);
        uint32_t n;
        const uint32_t address = a.regIndirectAddressImem(1, n);
        a.runOutOfLine(&CpuCore::blockMemoryToImem, address, a.core.imemAddress(n, 0));
    }

    template <uint32_t Mul, uint32_t Base, class A>
    VORNA_INLINE static void MVL_r3_imem(A& a) {
        a.addBlockCycles(Mul, Base);
        uint32_t n;
        const uint32_t address = a.regIndirectAddressImem(1, n);
        a.runOutOfLine(&CpuCore::blockImemToMemory, address, a.core.imemAddress(n, 0));
    }

    template <uint32_t Cycles, class A>
    VORNA_INLINE static void MV_A_B(A& a) {
        a.addCycles(Cycles);
        a.cpu.setA(a.cpu.B());
    }

    template <uint32_t Cycles, class A>
    VORNA_INLINE static void MV_B_A(A& a) {
        a.addCycles(Cycles);
        a.cpu.setB(a.cpu.A());
    }

    // MV r,(n)
    template <uint32_t Code, uint32_t Cycles, class A>
    VORNA_INLINE static void MV_r_imem(A& a) {
        a.addCycles(Cycles);
        a.core.setRegByCode(Code, a.readImem(width<widthOfCode(Code)>, a.fetchByte(), 0));
    }

    // MV r,[lmn]
    template <uint32_t Code, uint32_t Cycles, class A>
    VORNA_INLINE static void MV_r_lmn(A& a) {
        a.addCycles(Cycles);
        a.core.setRegByCode(Code, a.readBus(width<widthOfCode(Code)>, a.fetchAddress20()));
    }

    // MV r,[r3]: the pointer is updated before the load, so a load into the
    // pointer register itself overwrites the update.
    template <uint32_t Code, uint32_t Cycles, class A>
    VORNA_INLINE static void MV_r_r3(A& a) {
        a.addCycles(Cycles);
        constexpr uint32_t w = widthOfCode(Code);
        a.core.setRegByCode(Code, a.readBus(width<w>, a.regIndirectAddress(bytesOfWidth(w))));
    }

    // MV r,[(n)]
    template <uint32_t Code, uint32_t Cycles, class A>
    VORNA_INLINE static void MV_r_imemptr(A& a) {
        a.addCycles(Cycles);
        a.core.setRegByCode(Code, a.readBus(width<widthOfCode(Code)>, a.imemIndirectAddress()));
    }

    // MV (n),r
    template <uint32_t Code, uint32_t Cycles, class A>
    VORNA_INLINE static void MV_imem_r(A& a) {
        a.addCycles(Cycles);
        const uint32_t n = a.fetchByte();
        a.writeImem(width<widthOfCode(Code)>, n, a.core.getRegByCode(Code), 0);
    }

    // MV [lmn],r
    template <uint32_t Code, uint32_t Cycles, class A>
    VORNA_INLINE static void MV_lmn_r(A& a) {
        a.addCycles(Cycles);
        const uint32_t address = a.fetchAddress20();
        a.writeBus(width<widthOfCode(Code)>, address, a.core.getRegByCode(Code));
    }

    // MV [r3],r: the register is read after the decoder has moved the pointer,
    // so storing the pointer register stores its updated value.
    template <uint32_t Code, uint32_t Cycles, class A>
    VORNA_INLINE static void MV_r3_r(A& a) {
        a.addCycles(Cycles);
        constexpr uint32_t w = widthOfCode(Code);
        const uint32_t address = a.regIndirectAddress(bytesOfWidth(w));
        a.writeBus(width<w>, address, a.core.getRegByCode(Code));
    }

    // MV [(n)],r
    template <uint32_t Code, uint32_t Cycles, class A>
    VORNA_INLINE static void MV_imemptr_r(A& a) {
        a.addCycles(Cycles);
        const uint32_t address = a.imemIndirectAddress();
        a.writeBus(width<widthOfCode(Code)>, address, a.core.getRegByCode(Code));
    }

    // EX/EXW/EXP (m),(n): both read, then (m) gets (n) and (n) gets (m).
    template <uint32_t Width, uint32_t Cycles, class A>
    VORNA_INLINE static void EX_imem_imem(A& a) {
        a.addCycles(Cycles);
        const uint32_t m = a.fetchByte();
        const uint32_t n = a.fetchByte();
        const uint32_t p = a.readImem(width<Width>, m, 0);
        const uint32_t q = a.readImem(width<Width>, n, 1);
        a.writeImem(width<Width>, m, q, 0);
        a.writeImem(width<Width>, n, p, 1);
    }

    // MV/MVW/MVP (m),(n)
    template <uint32_t Width, uint32_t Cycles, class A>
    VORNA_INLINE static void MV_imem_imem(A& a) {
        a.addCycles(Cycles);
        const uint32_t m = a.fetchByte();
        const uint32_t n = a.fetchByte();
        a.writeImem(width<Width>, m, a.readImem(width<Width>, n, 1), 0);
    }

    // EXL, MVL and MVLD (m),(n): start addresses formed once.
    template <uint32_t Mul, uint32_t Base, class A>
    VORNA_INLINE static void EXL_imem_imem(A& a) {
        a.addBlockCycles(Mul, Base);
        const uint32_t m = a.fetchByte();
        const uint32_t n = a.fetchByte();
        a.runOutOfLine(&CpuCore::blockImemExchange, a.core.imemAddress(m, 0), a.core.imemAddress(n, 1));
    }

    template <uint32_t Mul, uint32_t Base, class A>
    VORNA_INLINE static void MVL_imem_imem(A& a) {
        a.addBlockCycles(Mul, Base);
        const uint32_t m = a.fetchByte();
        const uint32_t n = a.fetchByte();
        a.runOutOfLine(&CpuCore::blockImemMove, a.core.imemAddress(m, 0), a.core.imemAddress(n, 1), 1);
    }

    template <uint32_t Mul, uint32_t Base, class A>
    VORNA_INLINE static void MVLD_imem_imem(A& a) {
        a.addBlockCycles(Mul, Base);
        const uint32_t m = a.fetchByte();
        const uint32_t n = a.fetchByte();
        a.runOutOfLine(&CpuCore::blockImemMove, a.core.imemAddress(m, 0), a.core.imemAddress(n, 1), 0xFFFFFFFFu);
    }

    // MV/MVW/MVP (n),imm
    template <uint32_t Width, uint32_t Cycles, class A>
    VORNA_INLINE static void MV_imem_imm(A& a) {
        a.addCycles(Cycles);
        const uint32_t n = a.fetchByte();
        a.writeImem(width<Width>, n, a.fetchImmediate(width<Width>), 0);
    }

    // MV/MVW/MVP (n),[lmn]: n, then the address.
    template <uint32_t Width, uint32_t Cycles, class A>
    VORNA_INLINE static void MV_imem_lmn(A& a) {
        a.addCycles(Cycles);
        const uint32_t n = a.fetchByte();
        a.writeImem(width<Width>, n, a.readBus(width<Width>, a.fetchAddress20()), 0);
    }

    template <uint32_t Mul, uint32_t Base, class A>
    VORNA_INLINE static void MVL_imem_lmn(A& a) {
        a.addBlockCycles(Mul, Base);
        const uint32_t n = a.fetchByte();
        const uint32_t address = a.fetchAddress20();
        a.runOutOfLine(&CpuCore::blockMemoryToImem, address, a.core.imemAddress(n, 0));
    }

    // MV/MVW/MVP [lmn],(n): the address, then n.
    template <uint32_t Width, uint32_t Cycles, class A>
    VORNA_INLINE static void MV_lmn_imem(A& a) {
        a.addCycles(Cycles);
        const uint32_t address = a.fetchAddress20();
        a.writeBus(width<Width>, address, a.readImem(width<Width>, a.fetchByte(), 0));
    }

    template <uint32_t Mul, uint32_t Base, class A>
    VORNA_INLINE static void MVL_lmn_imem(A& a) {
        a.addBlockCycles(Mul, Base);
        const uint32_t address = a.fetchAddress20();
        a.runOutOfLine(&CpuCore::blockImemToMemory, address, a.core.imemAddress(a.fetchByte(), 0));
    }

    template <uint32_t Cycles, class A>
    VORNA_INLINE static void EX_A_B(A& a) {
        a.addCycles(Cycles);
        a.cpu.BA = static_cast<uint16_t>((a.cpu.BA >> 8) | (a.cpu.BA << 8));
    }

    // MV/MVW/MVP (n),[r3]: post-byte, n, optional displacement.
    template <uint32_t Width, uint32_t Cycles, class A>
    VORNA_INLINE static void MV_imem_r3(A& a) {
        a.addCycles(Cycles);
        uint32_t n;
        const uint32_t address = a.regIndirectAddressImem(bytesOfWidth(Width), n);
        a.writeImem(width<Width>, n, a.readBus(width<Width>, address), 0);
    }

    // MV/MVW/MVP [r3],(n)
    template <uint32_t Width, uint32_t Cycles, class A>
    VORNA_INLINE static void MV_r3_imem(A& a) {
        a.addCycles(Cycles);
        uint32_t n;
        const uint32_t address = a.regIndirectAddressImem(bytesOfWidth(Width), n);
        a.writeBus(width<Width>, address, a.readImem(width<Width>, n, 0));
    }

    // MVL (n),[r] / MVL [r],(n) with a register pointer (0xE3, 0xEB): post-byte
    // and n only; bit 4 of the post-byte chooses the direction.
    template <uint32_t Mul, uint32_t Base, class A>
    VORNA_INLINE static void MVL_imem_rptr(A& a) {
        a.addBlockCycles(Mul, Base);
        const uint32_t p = a.fetchByte();
        a.runOutOfLine(&CpuCore::blockRegisterPointer, p, a.core.imemAddress(a.fetchByte(), 0), true);
    }

    template <uint32_t Mul, uint32_t Base, class A>
    VORNA_INLINE static void MVL_rptr_imem(A& a) {
        a.addBlockCycles(Mul, Base);
        const uint32_t p = a.fetchByte();
        a.runOutOfLine(&CpuCore::blockRegisterPointer, p, a.core.imemAddress(a.fetchByte(), 0), false);
    }

    // EX r,r' and MV r,r': first code in bits 0-2, second in bits 4-6, read and
    // written with the wide register-field accessors.
    template <uint32_t Cycles, class A>
    VORNA_INLINE static void EX_r_r(A& a) {
        a.addCycles(Cycles);
        const uint32_t b = a.fetchByte();
        const uint32_t c1 = b & 7, c2 = (b >> 4) & 7;
        const uint32_t t = a.core.getRegWideByCode(c1);
        a.core.setRegWideByCode(c1, a.core.getRegWideByCode(c2));
        a.core.setRegWideByCode(c2, t);
    }

    template <uint32_t Cycles, class A>
    VORNA_INLINE static void MV_r_r(A& a) {
        a.addCycles(Cycles);
        const uint32_t b = a.fetchByte();
        a.core.setRegWideByCode((b >> 4) & 7, a.core.getRegWideByCode(b & 7));
    }

    // MV/MVW/MVP (m),[(n)]: the pointer comes from (n) under the second mode.
    template <uint32_t Width, uint32_t Cycles, class A>
    VORNA_INLINE static void MV_imem_imemptr(A& a) {
        a.addCycles(Cycles);
        uint32_t m;
        const uint32_t address = a.imemIndirectAddressPair(0, m);
        a.writeImem(width<Width>, m, a.readBus(width<Width>, address), 0);
    }

    template <uint32_t Mul, uint32_t Base, class A>
    VORNA_INLINE static void MVL_imem_imemptr(A& a) {
        a.addBlockCycles(Mul, Base);
        uint32_t m;
        const uint32_t address = a.imemIndirectAddressPair(0, m);
        a.runOutOfLine(&CpuCore::blockMemoryToImem, address, a.core.imemAddress(m, 0));
    }

    // MV/MVW/MVP [(m)],(n): the pointer comes from (m) under the first mode.
    template <uint32_t Width, uint32_t Cycles, class A>
    VORNA_INLINE static void MV_imemptr_imem(A& a) {
        a.addCycles(Cycles);
        uint32_t n;
        const uint32_t address = a.imemIndirectAddressPair(1, n);
        a.writeBus(width<Width>, address, a.readImem(width<Width>, n, 1));
    }

    template <uint32_t Mul, uint32_t Base, class A>
    VORNA_INLINE static void MVL_imemptr_imem(A& a) {
        a.addBlockCycles(Mul, Base);
        uint32_t n;
        const uint32_t address = a.imemIndirectAddressPair(1, n);
        a.runOutOfLine(&CpuCore::blockImemToMemory, address, a.core.imemAddress(n, 1));
    }
};

}  // namespace vorna
