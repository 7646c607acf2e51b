// Transfer instructions: immediate loads, moves and exchanges between
// registers, internal RAM and memory in every addressing form, the block
// moves MVL/MVLD/EXL, and the pushes and pops of both stacks. Widths: MV 8
// bits, MVW/EXW 16, MVP/EXP 24 (all three bytes kept); the L forms are
// blocks of I bytes. The cycle counts come from opcodeTable.
#pragma once

#include "cpu/cpu_core.h"

namespace vorna {

class TransferInstructions : public CpuCore {
public:
    using CpuCore::CpuCore;

    // MV r,n / MV r,mn / MV r,lmn: the immediate has the register's width; a
    // load of IL clears IH.
    template <uint32_t Code, uint32_t Cycles>
    VORNA_INLINE void MV_r_imm() {
        addCycles(Cycles);
        setRegByCode(Code, fetchImmediate<widthOfCode(Code)>());
    }

    // PUSHU r / POPU r for A, IL, BA, I, X, Y; POPU IL clears IH.
    template <uint32_t Code, uint32_t Cycles>
    VORNA_INLINE void PUSHU_r() {
        addCycles(Cycles);
        pushU<widthOfCode(Code)>(getRegByCode(Code));
    }

    template <uint32_t Code, uint32_t Cycles>
    VORNA_INLINE void POPU_r() {
        addCycles(Cycles);
        setRegByCode(Code, popU<widthOfCode(Code)>());
    }

    template <uint32_t Cycles>
    VORNA_INLINE void PUSHU_F() {
        addCycles(Cycles);
        pushU<Width8>(cpu.F);
    }

    template <uint32_t Cycles>
    VORNA_INLINE void POPU_F() {
        addCycles(Cycles);
        cpu.F = static_cast<uint8_t>(popU<Width8>());
    }

    // The pushed byte keeps the old enable bit; interrupts are then disabled.
    template <uint32_t Cycles>
    VORNA_INLINE void PUSHU_IMR() {
        addCycles(Cycles);
        uint8_t& imr = cpu.imem.bytes[InternalRam::IMR];
        pushU<Width8>(imr);
        imr &= 0x7F;
        requestService();
    }

    template <uint32_t Cycles>
    VORNA_INLINE void POPU_IMR() {
        addCycles(Cycles);
        cpu.imem.bytes[InternalRam::IMR] = static_cast<uint8_t>(popU<Width8>());
        requestService();
    }

    template <uint32_t Cycles>
    VORNA_INLINE void PUSHS_F() {
        addCycles(Cycles);
        pushS<Width8>(cpu.F);
    }

    template <uint32_t Cycles>
    VORNA_INLINE void POPS_F() {
        addCycles(Cycles);
        cpu.F = static_cast<uint8_t>(popS<Width8>());
    }

    // MVL (n),[r3] / MVL [r3],(n): the decoder moves the pointer once by 1 and
    // adds the extras of its form.
    template <uint32_t Mul, uint32_t Base>
    VORNA_INLINE void MVL_imem_r3() {
        addBlockCycles<Mul, Base>();
        uint32_t n;
        const uint32_t a = regIndirectAddressImem(1, n);
        blockMemoryToImem(a, imemAddress(n, 0));
    }

    template <uint32_t Mul, uint32_t Base>
    VORNA_INLINE void MVL_r3_imem() {
        addBlockCycles<Mul, Base>();
        uint32_t n;
        const uint32_t a = regIndirectAddressImem(1, n);
        blockImemToMemory(a, imemAddress(n, 0));
    }

    template <uint32_t Cycles>
    VORNA_INLINE void MV_A_B() {
        addCycles(Cycles);
        cpu.setA(cpu.B());
    }

    template <uint32_t Cycles>
    VORNA_INLINE void MV_B_A() {
        addCycles(Cycles);
        cpu.setB(cpu.A());
    }

    // MV r,(n)
    template <uint32_t Code, uint32_t Cycles>
    VORNA_INLINE void MV_r_imem() {
        addCycles(Cycles);
        setRegByCode(Code, readImemOperand<widthOfCode(Code)>(fetchByte(), 0));
    }

    // MV r,[lmn]
    template <uint32_t Code, uint32_t Cycles>
    VORNA_INLINE void MV_r_lmn() {
        addCycles(Cycles);
        setRegByCode(Code, readBus<widthOfCode(Code)>(fetchAddress20()));
    }

    // MV r,[r3]: the pointer is updated before the load, so a load into the
    // pointer register itself overwrites the update.
    template <uint32_t Code, uint32_t Cycles>
    VORNA_INLINE void MV_r_r3() {
        addCycles(Cycles);
        constexpr uint32_t width = widthOfCode(Code);
        setRegByCode(Code, readBus<width>(regIndirectAddress(bytesOfWidth(width))));
    }

    // MV r,[(n)]
    template <uint32_t Code, uint32_t Cycles>
    VORNA_INLINE void MV_r_imemptr() {
        addCycles(Cycles);
        setRegByCode(Code, readBus<widthOfCode(Code)>(imemIndirectAddress()));
    }

    // MV (n),r
    template <uint32_t Code, uint32_t Cycles>
    VORNA_INLINE void MV_imem_r() {
        addCycles(Cycles);
        const uint32_t n = fetchByte();
        writeImemOperand<widthOfCode(Code)>(n, getRegByCode(Code), 0);
    }

    // MV [lmn],r
    template <uint32_t Code, uint32_t Cycles>
    VORNA_INLINE void MV_lmn_r() {
        addCycles(Cycles);
        const uint32_t address = fetchAddress20();
        writeBus<widthOfCode(Code)>(address, getRegByCode(Code));
    }

    // MV [r3],r: the register is read after the decoder has moved the pointer,
    // so storing the pointer register stores its updated value.
    template <uint32_t Code, uint32_t Cycles>
    VORNA_INLINE void MV_r3_r() {
        addCycles(Cycles);
        constexpr uint32_t width = widthOfCode(Code);
        const uint32_t address = regIndirectAddress(bytesOfWidth(width));
        writeBus<width>(address, getRegByCode(Code));
    }

    // MV [(n)],r
    template <uint32_t Code, uint32_t Cycles>
    VORNA_INLINE void MV_imemptr_r() {
        addCycles(Cycles);
        const uint32_t address = imemIndirectAddress();
        writeBus<widthOfCode(Code)>(address, getRegByCode(Code));
    }

    // EX/EXW/EXP (m),(n): both read, then (m) gets (n) and (n) gets (m).
    template <uint32_t Width, uint32_t Cycles>
    VORNA_INLINE void EX_imem_imem() {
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
    VORNA_INLINE void MV_imem_imem() {
        addCycles(Cycles);
        const uint32_t m = fetchByte();
        const uint32_t n = fetchByte();
        writeImemOperand<Width>(m, readImemOperand<Width>(n, 1), 0);
    }

    // EXL, MVL and MVLD (m),(n): start addresses formed once.
    template <uint32_t Mul, uint32_t Base>
    VORNA_INLINE void EXL_imem_imem() {
        addBlockCycles<Mul, Base>();
        const uint32_t m = fetchByte();
        const uint32_t n = fetchByte();
        blockImemExchange(imemAddress(m, 0), imemAddress(n, 1));
    }

    template <uint32_t Mul, uint32_t Base>
    VORNA_INLINE void MVL_imem_imem() {
        addBlockCycles<Mul, Base>();
        const uint32_t m = fetchByte();
        const uint32_t n = fetchByte();
        blockImemMove(imemAddress(m, 0), imemAddress(n, 1), 1);
    }

    template <uint32_t Mul, uint32_t Base>
    VORNA_INLINE void MVLD_imem_imem() {
        addBlockCycles<Mul, Base>();
        const uint32_t m = fetchByte();
        const uint32_t n = fetchByte();
        blockImemMove(imemAddress(m, 0), imemAddress(n, 1), 0xFFFFFFFFu);
    }

    // MV/MVW/MVP (n),imm
    template <uint32_t Width, uint32_t Cycles>
    VORNA_INLINE void MV_imem_imm() {
        addCycles(Cycles);
        const uint32_t n = fetchByte();
        writeImemOperand<Width>(n, fetchImmediate<Width>(), 0);
    }

    // MV/MVW/MVP (n),[lmn]: n, then the address.
    template <uint32_t Width, uint32_t Cycles>
    VORNA_INLINE void MV_imem_lmn() {
        addCycles(Cycles);
        const uint32_t n = fetchByte();
        writeImemOperand<Width>(n, readBus<Width>(fetchAddress20()), 0);
    }

    template <uint32_t Mul, uint32_t Base>
    VORNA_INLINE void MVL_imem_lmn() {
        addBlockCycles<Mul, Base>();
        const uint32_t n = fetchByte();
        const uint32_t a = fetchAddress20();
        blockMemoryToImem(a, imemAddress(n, 0));
    }

    // MV/MVW/MVP [lmn],(n): the address, then n.
    template <uint32_t Width, uint32_t Cycles>
    VORNA_INLINE void MV_lmn_imem() {
        addCycles(Cycles);
        const uint32_t a = fetchAddress20();
        writeBus<Width>(a, readImemOperand<Width>(fetchByte(), 0));
    }

    template <uint32_t Mul, uint32_t Base>
    VORNA_INLINE void MVL_lmn_imem() {
        addBlockCycles<Mul, Base>();
        const uint32_t a = fetchAddress20();
        blockImemToMemory(a, imemAddress(fetchByte(), 0));
    }

    template <uint32_t Cycles>
    VORNA_INLINE void EX_A_B() {
        addCycles(Cycles);
        cpu.BA = static_cast<uint16_t>((cpu.BA >> 8) | (cpu.BA << 8));
    }

    // MV/MVW/MVP (n),[r3]: post-byte, n, optional displacement.
    template <uint32_t Width, uint32_t Cycles>
    VORNA_INLINE void MV_imem_r3() {
        addCycles(Cycles);
        uint32_t n;
        const uint32_t a = regIndirectAddressImem(bytesOfWidth(Width), n);
        writeImemOperand<Width>(n, readBus<Width>(a), 0);
    }

    // MV/MVW/MVP [r3],(n)
    template <uint32_t Width, uint32_t Cycles>
    VORNA_INLINE void MV_r3_imem() {
        addCycles(Cycles);
        uint32_t n;
        const uint32_t a = regIndirectAddressImem(bytesOfWidth(Width), n);
        writeBus<Width>(a, readImemOperand<Width>(n, 0));
    }

    // MVL (n),[r] / MVL [r],(n) with a register pointer (0xE3, 0xEB): post-byte
    // and n only; bit 4 of the post-byte chooses the direction.
    template <uint32_t Mul, uint32_t Base>
    VORNA_INLINE void MVL_imem_rptr() {
        addBlockCycles<Mul, Base>();
        const uint32_t p = fetchByte();
        blockRegisterPointer(p, imemAddress(fetchByte(), 0), true);
    }

    template <uint32_t Mul, uint32_t Base>
    VORNA_INLINE void MVL_rptr_imem() {
        addBlockCycles<Mul, Base>();
        const uint32_t p = fetchByte();
        blockRegisterPointer(p, imemAddress(fetchByte(), 0), false);
    }

    // EX r,r' and MV r,r': first code in bits 0-2, second in bits 4-6, read and
    // written with the wide register-field accessors.
    template <uint32_t Cycles>
    VORNA_INLINE void EX_r_r() {
        addCycles(Cycles);
        exchangeRegisters(fetchByte());
    }
    // EX r,r' for post-byte b.
    VORNA_INLINE void exchangeRegisters(uint32_t b) {
        const uint32_t c1 = b & 7, c2 = (b >> 4) & 7;
        const uint32_t t = getRegWideByCode(c1);
        setRegWideByCode(c1, getRegWideByCode(c2));
        setRegWideByCode(c2, t);
    }

    template <uint32_t Cycles>
    VORNA_INLINE void MV_r_r() {
        addCycles(Cycles);
        moveRegisters(fetchByte());
    }
    // MV r,r' for post-byte b.
    VORNA_INLINE void moveRegisters(uint32_t b) { setRegWideByCode((b >> 4) & 7, getRegWideByCode(b & 7)); }

    // MV/MVW/MVP (m),[(n)]: the pointer comes from (n) under the second mode.
    template <uint32_t Width, uint32_t Cycles>
    VORNA_INLINE void MV_imem_imemptr() {
        addCycles(Cycles);
        uint32_t m;
        const uint32_t a = imemIndirectAddressPair(0, m);
        writeImemOperand<Width>(m, readBus<Width>(a), 0);
    }

    template <uint32_t Mul, uint32_t Base>
    VORNA_INLINE void MVL_imem_imemptr() {
        addBlockCycles<Mul, Base>();
        uint32_t m;
        const uint32_t a = imemIndirectAddressPair(0, m);
        blockMemoryToImem(a, imemAddress(m, 0));
    }

    // MV/MVW/MVP [(m)],(n): the pointer comes from (m) under the first mode.
    template <uint32_t Width, uint32_t Cycles>
    VORNA_INLINE void MV_imemptr_imem() {
        addCycles(Cycles);
        uint32_t n;
        const uint32_t a = imemIndirectAddressPair(1, n);
        writeBus<Width>(a, readImemOperand<Width>(n, 1));
    }

    template <uint32_t Mul, uint32_t Base>
    VORNA_INLINE void MVL_imemptr_imem() {
        addBlockCycles<Mul, Base>();
        uint32_t n;
        const uint32_t a = imemIndirectAddressPair(1, n);
        blockImemToMemory(a, imemAddress(n, 1));
    }
};

}  // namespace vorna
