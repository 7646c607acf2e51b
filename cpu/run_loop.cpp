// The run loop without a step hook: instructions back to back until the
// cycle count reaches serviceLimit, one indirect jump per instruction (a PRE
// prefix jumps straight on to the instruction it prefixes), every handler
// inlined where it is dispatched to.
//
// PC, the cycle count and the service limit live in locals while the loop
// runs. The common instructions have a variant here that works on those
// locals and reads its operand bytes straight from the host array, when the
// whole instruction, and any data it reads or writes, lies in plain RAM or
// ROM (its operands within their page), and its internal-RAM operands lie
// below the I/O registers. Every other instruction, and these ones anywhere
// else, runs its handler with PC and the counters written back first and
// read again after. A variant that declines has changed nothing; the
// equivalence test (tests/session/run_loop_equivalence_test.cpp) compares
// this loop with the general one.
//
// Two dispatches build the same loop: with gcc, one function with a label
// per opcode and computed goto; with clang, a function per opcode that ends
// in a guaranteed tail call to the next, the loop's locals in argument
// registers. `make test` runs the CPU and session tests under both.
#include "cpu/sc62015.h"

// clang guarantees tail calls; gcc builds the loop with computed goto.
#if defined(__clang__) && defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::musttail)
#define VORNA_TAIL_CALL_DISPATCH 1
#endif
#endif
#ifndef VORNA_TAIL_CALL_DISPATCH
#define VORNA_TAIL_CALL_DISPATCH 0
#endif

namespace vorna {

using enum Alu;
using enum Cond;
using enum Shift;

namespace {

// The CPU state every instruction touches, as the run loop holds it.
struct Regs {
    uint32_t pc;
    uint32_t cycles;
    // serviceLimit, read again after anything that may request a service.
    uint32_t limit;
};

// Whether the n bytes at pc lie in plain RAM or ROM and within pc's page
// (pc is below DirectRange::readEnd while the loop runs).
VORNA_INLINE bool directOperands(uint32_t pc, uint32_t n) {
    return pc >= DirectRange::begin && (pc & 0xFFFF) <= 0x10000 - n;
}
// PC moved on by n bytes within its page.
VORNA_INLINE uint32_t advanced(uint32_t pc, uint32_t n) {
#if VORNA_TAIL_CALL_DISPATCH && defined(__x86_64__)
    // clang builds the masks of withOffset() as four instructions; a 16-bit
    // add wraps the offset within its page in one, as gcc builds it.
    asm("addw %w1, %w0" : "+r"(pc) : "ri"(n));
    return pc;
#else
    return withOffset(pc, pc + n);
#endif
}

// The variants on the locals, named as the handlers they stand for; each
// returns false, having changed nothing, where the handler has to run.
namespace fast {

#define VORNA_NO_VARIANT(name)                               \
    template <auto...>                                       \
    VORNA_INLINE bool name(Sc62015&, Regs&, const uint8_t*) { \
        return false;                                        \
    }
VORNA_NO_VARIANT(ADCL_imem_A)
VORNA_NO_VARIANT(ADCL_imem_imem)
VORNA_NO_VARIANT(ALU_lmn_n)
VORNA_NO_VARIANT(CMPP_imem_r)
VORNA_NO_VARIANT(CMPW_imem_r)
VORNA_NO_VARIANT(CMP_imem_imem_wide)
VORNA_NO_VARIANT(DADL_imem_A)
VORNA_NO_VARIANT(DADL_imem_imem)
VORNA_NO_VARIANT(DSBL_imem_A)
VORNA_NO_VARIANT(DSBL_imem_imem)
VORNA_NO_VARIANT(DSLL_imem)
VORNA_NO_VARIANT(DSRL_imem)
VORNA_NO_VARIANT(EXL_imem_imem)
VORNA_NO_VARIANT(EX_imem_imem)
VORNA_NO_VARIANT(HALT)
VORNA_NO_VARIANT(IR)
VORNA_NO_VARIANT(JPF_lmn)
VORNA_NO_VARIANT(JP_imem)
VORNA_NO_VARIANT(JP_r)
VORNA_NO_VARIANT(MVLD_imem_imem)
VORNA_NO_VARIANT(MVL_imem_imem)
VORNA_NO_VARIANT(MVL_imem_imemptr)
VORNA_NO_VARIANT(MVL_imem_lmn)
VORNA_NO_VARIANT(MVL_imem_r3)
VORNA_NO_VARIANT(MVL_imem_rptr)
VORNA_NO_VARIANT(MVL_imemptr_imem)
VORNA_NO_VARIANT(MVL_lmn_imem)
VORNA_NO_VARIANT(MVL_r3_imem)
VORNA_NO_VARIANT(MVL_rptr_imem)
VORNA_NO_VARIANT(MV_imem_imemptr)
VORNA_NO_VARIANT(MV_imem_lmn)
VORNA_NO_VARIANT(MV_imem_r3)
VORNA_NO_VARIANT(MV_imemptr_imem)
VORNA_NO_VARIANT(MV_imemptr_r)
VORNA_NO_VARIANT(MV_lmn_imem)
VORNA_NO_VARIANT(MV_r3_imem)
VORNA_NO_VARIANT(MV_r_imemptr)
VORNA_NO_VARIANT(OFF)
VORNA_NO_VARIANT(PMDF_imem_A)
VORNA_NO_VARIANT(PMDF_imem_n)
VORNA_NO_VARIANT(POPS_F)
VORNA_NO_VARIANT(POPU_F)
VORNA_NO_VARIANT(POPU_IMR)
VORNA_NO_VARIANT(PUSHS_F)
VORNA_NO_VARIANT(PUSHU_F)
VORNA_NO_VARIANT(PUSHU_IMR)
VORNA_NO_VARIANT(RESET)
VORNA_NO_VARIANT(RETI)
VORNA_NO_VARIANT(SBCL_imem_A)
VORNA_NO_VARIANT(SBCL_imem_imem)
VORNA_NO_VARIANT(SHIFT_A)
VORNA_NO_VARIANT(SHIFT_imem)
VORNA_NO_VARIANT(SWAP_A)
VORNA_NO_VARIANT(WAIT)
#undef VORNA_NO_VARIANT
VORNA_INLINE bool undefinedOpcode(Sc62015&, Regs&, const uint8_t*) { return false; }

template <uint32_t Cycles>
VORNA_INLINE bool NOP(Sc62015&, Regs& r, const uint8_t*) {
    r.cycles += Cycles;
    return true;
}

template <uint32_t Cycles>
VORNA_INLINE bool JP_mn(Sc62015&, Regs& r, const uint8_t* m) {
    if (!directOperands(r.pc, 2)) return false;
    r.cycles += Cycles;
    r.pc = withOffset(r.pc, m[r.pc] | (m[r.pc + 1] << 8));
    return true;
}

template <Cond Condition, uint32_t Cycles>
VORNA_INLINE bool JPcc_mn(Sc62015& c, Regs& r, const uint8_t* m) {
    if (!directOperands(r.pc, 2)) return false;
    const uint32_t target = m[r.pc] | (m[r.pc + 1] << 8);
    if (c.holds<Condition>()) {
        r.pc = withOffset(r.pc, target);
        r.cycles += Cycles + 1;
    } else {
        r.pc = advanced(r.pc, 2);
        r.cycles += Cycles;
    }
    return true;
}

template <bool Back>
VORNA_INLINE uint32_t relativeTarget(uint32_t pc, uint32_t n) {
    return withOffset(pc, Back ? pc + 1 - n : pc + 1 + n);
}

template <bool Back, uint32_t Cycles>
VORNA_INLINE bool JR_n(Sc62015&, Regs& r, const uint8_t* m) {
    if (!directOperands(r.pc, 1)) return false;
    r.cycles += Cycles;
    r.pc = relativeTarget<Back>(r.pc, m[r.pc]);
    return true;
}

template <Cond Condition, bool Back, uint32_t Cycles>
VORNA_INLINE bool JRcc_n(Sc62015& c, Regs& r, const uint8_t* m) {
    if (!directOperands(r.pc, 1)) return false;
    if (c.holds<Condition>()) {
        r.pc = relativeTarget<Back>(r.pc, m[r.pc]);
        r.cycles += Cycles + 1;
    } else {
        r.pc = advanced(r.pc, 1);
        r.cycles += Cycles;
    }
    return true;
}

template <uint32_t Code, uint32_t Cycles>
VORNA_INLINE bool MV_r_imm(Sc62015& c, Regs& r, const uint8_t* m) {
    constexpr uint32_t n = bytesOfWidth(widthOfCode(Code));
    if (!directOperands(r.pc, n)) return false;
    const uint8_t* p = m + r.pc;
    uint32_t v = p[0];
    if constexpr (n > 1) v |= p[1] << 8;
    if constexpr (n > 2) v |= p[2] << 16;
    r.cycles += Cycles;
    r.pc = advanced(r.pc, n);
    c.setRegByCode(Code, v);
    return true;
}

// A little-endian value of the given width, as readBus returns it.
template <uint32_t Width>
VORNA_INLINE uint32_t loadDirect(const uint8_t* p) {
    uint32_t v = p[0];
    if constexpr (Width != Width8) v |= p[1] << 8;
    if constexpr (Width == Width20) v |= (p[2] & 0x0F) << 16;
    if constexpr (Width == Width24) v |= p[2] << 16;
    return v;
}
// The bytes writeBus stores: a 20-bit value's third byte keeps its low nibble.
template <uint32_t Width>
VORNA_INLINE void storeDirect(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    if constexpr (Width != Width8) p[1] = static_cast<uint8_t>(v >> 8);
    if constexpr (Width == Width20) p[2] = static_cast<uint8_t>((v >> 16) & 0x0F);
    if constexpr (Width == Width24) p[2] = static_cast<uint8_t>(v >> 16);
}

// The internal-RAM address of operand byte n (under the mode of operand
// operandIndex) when the count bytes from it lie below the I/O registers at
// 0xF0; an access there takes the handler, which marks it for the machine's
// services.
VORNA_INLINE bool plainImem(const Sc62015& c, uint32_t n, uint32_t count, uint32_t& a, uint32_t operandIndex = 0) {
    a = c.imemAddress(n, operandIndex);
    return a + count <= InternalRam::KOL;
}

template <Alu Op, uint32_t Cycles>
VORNA_INLINE bool ALU_A_n(Sc62015& c, Regs& r, const uint8_t* m) {
    if (!directOperands(r.pc, 1)) return false;
    r.cycles += Cycles;
    const uint32_t v = c.alu8<Op>(c.cpu.A(), m[r.pc]);
    r.pc = advanced(r.pc, 1);
    if constexpr (aluStores<Op>) c.cpu.setA(v);
    return true;
}

template <Alu Op, uint32_t Cycles>
VORNA_INLINE bool ALU_imem_n(Sc62015& c, Regs& r, const uint8_t* m) {
    uint32_t a;
    if (!directOperands(r.pc, 2) || !plainImem(c, m[r.pc], 1, a)) return false;
    r.cycles += Cycles;
    const uint32_t v = c.alu8<Op>(c.imemByte(a), m[r.pc + 1]);
    r.pc = advanced(r.pc, 2);
    if constexpr (aluStores<Op>) c.imemByte(a) = static_cast<uint8_t>(v);
    return true;
}

template <Alu Op, uint32_t Cycles>
VORNA_INLINE bool ALU_A_imem(Sc62015& c, Regs& r, const uint8_t* m) {
    uint32_t a;
    if (!directOperands(r.pc, 1) || !plainImem(c, m[r.pc], 1, a)) return false;
    r.cycles += Cycles;
    const uint32_t v = c.alu8<Op>(c.cpu.A(), c.imemByte(a));
    r.pc = advanced(r.pc, 1);
    if constexpr (aluStores<Op>) c.cpu.setA(v);
    return true;
}

template <Alu Op, uint32_t Cycles>
VORNA_INLINE bool ALU_imem_A(Sc62015& c, Regs& r, const uint8_t* m) {
    uint32_t a;
    if (!directOperands(r.pc, 1) || !plainImem(c, m[r.pc], 1, a)) return false;
    r.cycles += Cycles;
    const uint32_t v = c.alu8<Op>(c.imemByte(a), c.cpu.A());
    r.pc = advanced(r.pc, 1);
    if constexpr (aluStores<Op>) c.imemByte(a) = static_cast<uint8_t>(v);
    return true;
}

// op (m),(n) and MV/MVW/MVP (m),(n): (m) under the first mode, (n) under the second.
template <Alu Op, uint32_t Cycles>
VORNA_INLINE bool ALU_imem_imem(Sc62015& c, Regs& r, const uint8_t* m) {
    uint32_t a, b;
    if (!directOperands(r.pc, 2) || !plainImem(c, m[r.pc], 1, a) || !plainImem(c, m[r.pc + 1], 1, b, 1)) return false;
    r.cycles += Cycles;
    const uint32_t v = c.alu8<Op>(c.imemByte(a), c.imemByte(b));
    r.pc = advanced(r.pc, 2);
    if constexpr (aluStores<Op>) c.imemByte(a) = static_cast<uint8_t>(v);
    return true;
}
template <uint32_t Width, uint32_t Cycles>
VORNA_INLINE bool MV_imem_imem(Sc62015& c, Regs& r, const uint8_t* m) {
    constexpr uint32_t n = bytesOfWidth(Width);
    uint32_t a, b;
    if (!directOperands(r.pc, 2) || !plainImem(c, m[r.pc], n, a) || !plainImem(c, m[r.pc + 1], n, b, 1)) return false;
    r.cycles += Cycles;
    storeDirect<Width>(c.cpu.imem.bytes + a, loadDirect<Width>(c.cpu.imem.bytes + b));
    r.pc = advanced(r.pc, 2);
    return true;
}

template <int Delta, uint32_t Cycles>
VORNA_INLINE bool stepImem(Sc62015& c, Regs& r, const uint8_t* m) {
    uint32_t a;
    if (!directOperands(r.pc, 1) || !plainImem(c, m[r.pc], 1, a)) return false;
    r.cycles += Cycles;
    const uint32_t v = c.imemByte(a) + static_cast<uint32_t>(Delta);
    c.setFlagZ(v, Width8);
    c.imemByte(a) = static_cast<uint8_t>(v);
    r.pc = advanced(r.pc, 1);
    return true;
}
template <uint32_t Cycles>
VORNA_INLINE bool INC_imem(Sc62015& c, Regs& r, const uint8_t* m) {
    return stepImem<1, Cycles>(c, r, m);
}
template <uint32_t Cycles>
VORNA_INLINE bool DEC_imem(Sc62015& c, Regs& r, const uint8_t* m) {
    return stepImem<-1, Cycles>(c, r, m);
}

template <uint32_t Code, uint32_t Cycles>
VORNA_INLINE bool MV_r_imem(Sc62015& c, Regs& r, const uint8_t* m) {
    constexpr uint32_t width = widthOfCode(Code);
    uint32_t a;
    if (!directOperands(r.pc, 1) || !plainImem(c, m[r.pc], bytesOfWidth(width), a)) return false;
    r.cycles += Cycles;
    c.setRegByCode(Code, loadDirect<width>(c.cpu.imem.bytes + a));
    r.pc = advanced(r.pc, 1);
    return true;
}

template <uint32_t Code, uint32_t Cycles>
VORNA_INLINE bool MV_imem_r(Sc62015& c, Regs& r, const uint8_t* m) {
    constexpr uint32_t width = widthOfCode(Code);
    uint32_t a;
    if (!directOperands(r.pc, 1) || !plainImem(c, m[r.pc], bytesOfWidth(width), a)) return false;
    r.cycles += Cycles;
    storeDirect<width>(c.cpu.imem.bytes + a, c.getRegByCode(Code));
    r.pc = advanced(r.pc, 1);
    return true;
}

template <uint32_t Width, uint32_t Cycles>
VORNA_INLINE bool MV_imem_imm(Sc62015& c, Regs& r, const uint8_t* m) {
    constexpr uint32_t n = bytesOfWidth(Width);
    uint32_t a;
    if (!directOperands(r.pc, n + 1) || !plainImem(c, m[r.pc], n, a)) return false;
    r.cycles += Cycles;
    storeDirect<Width>(c.cpu.imem.bytes + a, loadDirect<Width>(m + r.pc + 1));
    r.pc = advanced(r.pc, n + 1);
    return true;
}

// Stack and data transfers in plain memory. Each computes its address
// first, changes nothing when the bytes lie elsewhere (banked windows and
// devices take the handler), and then reads or writes the host array as the
// bus would: bytes of a read in 0x40000-0xFFFFF and of a write in
// 0x40000-0xBFFFF are their own offsets.
VORNA_INLINE bool directRead(uint32_t address, uint32_t n) {
    return address - DirectRange::begin <= DirectRange::readEnd - DirectRange::begin - n;
}
VORNA_INLINE bool directWrite(uint32_t address, uint32_t n) {
    return address - DirectRange::begin <= DirectRange::writeEnd - DirectRange::begin - n;
}
template <uint32_t Cycles>
VORNA_INLINE bool CALL_mn(Sc62015& c, Regs& r, const uint8_t* m) {
    const uint32_t s = wrap20(c.cpu.S - 2);
    if (!directOperands(r.pc, 2) || !directWrite(s, 2)) return false;
    r.cycles += Cycles;
    const uint32_t target = loadDirect<Width16>(m + r.pc);
    const uint32_t back = advanced(r.pc, 2);
    storeDirect<Width16>(c.memory.bytes + s, back);
    c.cpu.S = s;
    r.pc = withOffset(back, target);
    return true;
}

template <uint32_t Cycles>
VORNA_INLINE bool CALLF_lmn(Sc62015& c, Regs& r, const uint8_t* m) {
    const uint32_t s = wrap20(c.cpu.S - 3);
    if (!directOperands(r.pc, 3) || !directWrite(s, 3)) return false;
    r.cycles += Cycles;
    const uint32_t target = loadDirect<Width20>(m + r.pc);
    storeDirect<Width20>(c.memory.bytes + s, advanced(r.pc, 3));
    c.cpu.S = s;
    r.pc = target;
    return true;
}

template <uint32_t Cycles>
VORNA_INLINE bool RET(Sc62015& c, Regs& r, const uint8_t* m) {
    const uint32_t s = c.cpu.S;
    if (!directRead(s, 2)) return false;
    r.cycles += Cycles;
    r.pc = withOffset(r.pc, loadDirect<Width16>(m + s));
    c.cpu.S = wrap20(s + 2);
    return true;
}

template <uint32_t Cycles>
VORNA_INLINE bool RETF(Sc62015& c, Regs& r, const uint8_t* m) {
    const uint32_t s = c.cpu.S;
    if (!directRead(s, 3)) return false;
    r.cycles += Cycles;
    r.pc = loadDirect<Width20>(m + s);
    c.cpu.S = wrap20(s + 3);
    return true;
}

template <uint32_t Code, uint32_t Cycles>
VORNA_INLINE bool PUSHU_r(Sc62015& c, Regs& r, const uint8_t*) {
    constexpr uint32_t width = widthOfCode(Code);
    const uint32_t u = wrap20(c.cpu.U - bytesOfWidth(width));
    if (!directWrite(u, bytesOfWidth(width))) return false;
    r.cycles += Cycles;
    storeDirect<width>(c.memory.bytes + u, c.getRegByCode(Code));
    c.cpu.U = u;
    return true;
}

template <uint32_t Code, uint32_t Cycles>
VORNA_INLINE bool POPU_r(Sc62015& c, Regs& r, const uint8_t* m) {
    constexpr uint32_t width = widthOfCode(Code);
    const uint32_t u = c.cpu.U;
    if (!directRead(u, bytesOfWidth(width))) return false;
    r.cycles += Cycles;
    const uint32_t v = loadDirect<width>(m + u);
    c.cpu.U = wrap20(u + bytesOfWidth(width));
    c.setRegByCode(Code, v);
    return true;
}

// Whether the bytes of a transfer at address lie where the loop reads them
// (Store: writes them) itself, and the transfer between register Code and
// those bytes.
template <uint32_t Width, bool Store>
VORNA_INLINE bool directData(uint32_t address) {
    return Store ? directWrite(address, bytesOfWidth(Width)) : directRead(address, bytesOfWidth(Width));
}
template <uint32_t Code, bool Store>
VORNA_INLINE void transferDirect(Sc62015& c, const uint8_t* m, uint32_t address) {
    constexpr uint32_t width = widthOfCode(Code);
    if constexpr (Store) storeDirect<width>(c.memory.bytes + address, c.getRegByCode(Code));
    else c.setRegByCode(Code, loadDirect<width>(m + address));
}

// MV r,[r3] and MV [r3],r: post-byte p at PC names the pointer register
// (bits 0-2) and the form (bits 4-7): [r], [r++], [--r], [r+n], [r-n]. The
// address is formed and checked before anything changes; the pointer is
// updated before the transfer, as the handler does.
template <uint32_t Code, uint32_t Cycles, bool Store>
VORNA_INLINE bool moveIndirect(Sc62015& c, Regs& r, const uint8_t* m) {
    constexpr uint32_t width = widthOfCode(Code);
    constexpr uint32_t step = bytesOfWidth(width);
    if (!directOperands(r.pc, 1)) return false;
    const uint32_t p = m[r.pc];
    const uint32_t v = c.getRegByCode(p & 7);
    uint32_t address = v, cycles = Cycles, operandBytes = 1;
    switch (p >> 4) {
    case 0x3:
        address = v - step;
        cycles += 1;
        break;
    case 0x8:
    case 0xC:
        if (!directOperands(r.pc, 2)) return false;
        address = (p >> 4) == 0x8 ? v + m[r.pc + 1] : v - m[r.pc + 1];
        cycles += 2;
        operandBytes = 2;
        break;
    default: break;
    }
    address &= 0xFFFFF;
    if (!directData<width, Store>(address)) return false;
    if ((p >> 4) == 0x2) c.setRegByCode(p & 7, v + step);
    if ((p >> 4) == 0x3) c.setRegByCode(p & 7, v - step);
    r.cycles += cycles;
    r.pc = advanced(r.pc, operandBytes);
    transferDirect<Code, Store>(c, m, address);
    return true;
}
template <uint32_t Code, uint32_t Cycles>
VORNA_INLINE bool MV_r_r3(Sc62015& c, Regs& r, const uint8_t* m) {
    return moveIndirect<Code, Cycles, false>(c, r, m);
}
template <uint32_t Code, uint32_t Cycles>
VORNA_INLINE bool MV_r3_r(Sc62015& c, Regs& r, const uint8_t* m) {
    return moveIndirect<Code, Cycles, true>(c, r, m);
}

// Register instructions of one post-byte, and those of none.
template <uint32_t Cycles, typename Apply>
VORNA_INLINE bool withPostByte(Regs& r, const uint8_t* m, Apply apply) {
    if (!directOperands(r.pc, 1)) return false;
    r.cycles += Cycles;
    const uint32_t b = m[r.pc];
    r.pc = advanced(r.pc, 1);
    apply(b);
    return true;
}
template <uint32_t Width, uint32_t Cycles>
VORNA_INLINE bool ADD_r_r(Sc62015& c, Regs& r, const uint8_t* m) {
    return withPostByte<Cycles>(r, m, [&c](uint32_t b) { c.addSubRegisters<false, Width>(b); });
}
template <uint32_t Width, uint32_t Cycles>
VORNA_INLINE bool SUB_r_r(Sc62015& c, Regs& r, const uint8_t* m) {
    return withPostByte<Cycles>(r, m, [&c](uint32_t b) { c.addSubRegisters<true, Width>(b); });
}
template <uint32_t Cycles>
VORNA_INLINE bool INC_r(Sc62015& c, Regs& r, const uint8_t* m) {
    return withPostByte<Cycles>(r, m, [&c](uint32_t b) { c.stepRegister<1>(b); });
}
template <uint32_t Cycles>
VORNA_INLINE bool DEC_r(Sc62015& c, Regs& r, const uint8_t* m) {
    return withPostByte<Cycles>(r, m, [&c](uint32_t b) { c.stepRegister<-1>(b); });
}
template <uint32_t Cycles>
VORNA_INLINE bool MV_r_r(Sc62015& c, Regs& r, const uint8_t* m) {
    return withPostByte<Cycles>(r, m, [&c](uint32_t b) { c.moveRegisters(b); });
}
template <uint32_t Cycles>
VORNA_INLINE bool EX_r_r(Sc62015& c, Regs& r, const uint8_t* m) {
    return withPostByte<Cycles>(r, m, [&c](uint32_t b) { c.exchangeRegisters(b); });
}
template <uint32_t Cycles>
VORNA_INLINE bool MV_A_B(Sc62015& c, Regs& r, const uint8_t*) {
    r.cycles += Cycles;
    c.cpu.setA(c.cpu.B());
    return true;
}
template <uint32_t Cycles>
VORNA_INLINE bool MV_B_A(Sc62015& c, Regs& r, const uint8_t*) {
    r.cycles += Cycles;
    c.cpu.setB(c.cpu.A());
    return true;
}
template <uint32_t Cycles>
VORNA_INLINE bool EX_A_B(Sc62015& c, Regs& r, const uint8_t*) {
    r.cycles += Cycles;
    c.cpu.BA = static_cast<uint16_t>((c.cpu.BA >> 8) | (c.cpu.BA << 8));
    return true;
}
template <uint32_t Cycles>
VORNA_INLINE bool SC(Sc62015& c, Regs& r, const uint8_t*) {
    r.cycles += Cycles;
    c.cpu.F |= FlagC;
    return true;
}
template <uint32_t Cycles>
VORNA_INLINE bool RC(Sc62015& c, Regs& r, const uint8_t*) {
    r.cycles += Cycles;
    c.cpu.F &= static_cast<uint8_t>(~FlagC);
    return true;
}

// MV r,[lmn] and MV [lmn],r with the address in plain memory.
template <uint32_t Code, uint32_t Cycles, bool Store>
VORNA_INLINE bool moveAbsolute(Sc62015& c, Regs& r, const uint8_t* m) {
    if (!directOperands(r.pc, 3)) return false;
    const uint32_t address = loadDirect<Width20>(m + r.pc);
    if (!directData<widthOfCode(Code), Store>(address)) return false;
    r.cycles += Cycles;
    r.pc = advanced(r.pc, 3);
    transferDirect<Code, Store>(c, m, address);
    return true;
}
template <uint32_t Code, uint32_t Cycles>
VORNA_INLINE bool MV_r_lmn(Sc62015& c, Regs& r, const uint8_t* m) {
    return moveAbsolute<Code, Cycles, false>(c, r, m);
}
template <uint32_t Code, uint32_t Cycles>
VORNA_INLINE bool MV_lmn_r(Sc62015& c, Regs& r, const uint8_t* m) {
    return moveAbsolute<Code, Cycles, true>(c, r, m);
}

}  // namespace fast
// ---- The steps every dispatch shares ----

// After a PRE prefix the limit is replaced by a mark that ends the next
// instruction at once; the resting modes are then restored and the limit
// put back, unless the instruction requested a service (limit 0).
constexpr uint32_t prefixMark = 1;

// PC and the counters back into the CPU, and read again from it.
VORNA_INLINE void writeBack(Sc62015& c, const Regs& r) {
    c.cpu.PC = r.pc;
    c.timers.cycleCount = r.cycles;
    c.timers.timerCycles = r.cycles + c.runLoop.timerOffset;
}
VORNA_INLINE void readBack(const Sc62015& c, Regs& r) {
    r.pc = c.cpu.PC;
    r.cycles = c.timers.cycleCount;
    r.limit = c.serviceLimit;
}

// The handler, with PC and the counters written back and read again.
#define VORNA_HANDLER(...) \
    writeBack(c, r);       \
    c.__VA_ARGS__();       \
    readBack(c, r);
// One instruction: its variant on the locals, else its handler.
#define VORNA_STEP(...)                \
    if (!fast::__VA_ARGS__(c, r, m)) { \
        VORNA_HANDLER(__VA_ARGS__)     \
    }

VORNA_INLINE void enterPrefix(Sc62015& c, Regs& r, uint8_t first, uint8_t second) {
    r.cycles += 1;
    c.cpu.imemModes[0] = first;
    c.cpu.imemModes[1] = second;
    if (!c.runLoop.prefixed) c.runLoop.limitBeforePrefix = r.limit;
    c.runLoop.prefixed = true;
    c.serviceLimit = r.limit = prefixMark;
}
// At the limit: ends a prefixed instruction; true if the loop goes on.
VORNA_INLINE bool leavePrefix(Sc62015& c, Regs& r) {
    if (!c.runLoop.prefixed) return false;
    c.cpu.imemModes[0] = BpOffset;
    c.cpu.imemModes[1] = BpOffset;
    c.runLoop.prefixed = false;
    if (r.limit == prefixMark) c.serviceLimit = r.limit = c.runLoop.limitBeforePrefix;
    return r.cycles < r.limit;
}

// The opcode at PC, and PC moved past it.
VORNA_INLINE uint8_t fetch(const uint8_t* m, Regs& r) {
    const uint8_t opcode = m[r.pc];
    r.pc = advanced(r.pc, 1);
    return opcode;
}

#if VORNA_TAIL_CALL_DISPATCH
// ---- Dispatch by guaranteed tail calls (clang) ----
// One function per opcode, the loop's registers in argument registers: each
// ends by jumping to the next instruction's function.

#define VORNA_HANDLER_ARGS Sc62015 &c, const uint8_t *m, uint32_t pc, uint32_t cycles, uint32_t limit
using TailHandler = void (*)(VORNA_HANDLER_ARGS);

#define OPCODE(code, ...) void op_##code(VORNA_HANDLER_ARGS);
#define PREFIX(code, first, second) void op_##code(VORNA_HANDLER_ARGS);
#include "cpu/opcode_map.h"
#undef OPCODE
#undef PREFIX

#define OPCODE(code, ...) &op_##code,
#define PREFIX(code, first, second) &op_##code,
const TailHandler tailTable[256] = {
#include "cpu/opcode_map.h"
};
#undef OPCODE
#undef PREFIX

#define DISPATCH                                                                   \
    do {                                                                           \
        const uint8_t opcode = fetch(m, r);                                        \
        [[clang::musttail]] return tailTable[opcode](c, m, r.pc, r.cycles, r.limit); \
    } while (0)

void limitReached(VORNA_HANDLER_ARGS) {
    Regs r{pc, cycles, limit};
    if (leavePrefix(c, r)) DISPATCH;
    writeBack(c, r);
}

#define NEXT                                                                \
    do {                                                                    \
        if (r.cycles < r.limit) [[likely]] DISPATCH;                        \
        [[clang::musttail]] return limitReached(c, m, r.pc, r.cycles, r.limit); \
    } while (0)

// The variant alone makes no call, so its function saves no register; the
// handler runs in a function of its own, entered with the same arguments.
#define OPCODE(code, ...)                                                                    \
    [[gnu::noinline, gnu::flatten]] void handler_##code(VORNA_HANDLER_ARGS) {                \
        Regs r{pc, cycles, limit};                                                           \
        VORNA_HANDLER(__VA_ARGS__)                                                           \
        NEXT;                                                                                \
    }                                                                                        \
    [[gnu::flatten]] void op_##code(VORNA_HANDLER_ARGS) {                                    \
        Regs r{pc, cycles, limit};                                                           \
        if (!fast::__VA_ARGS__(c, r, m)) [[clang::musttail]] return handler_##code(c, m, pc, cycles, limit); \
        NEXT;                                                                                \
    }
#define PREFIX(code, first, second)                        \
    [[gnu::flatten]] void op_##code(VORNA_HANDLER_ARGS) { \
        Regs r{pc, cycles, limit};                         \
        enterPrefix(c, r, first, second);                  \
        DISPATCH;                                          \
    }
#include "cpu/opcode_map.h"
#undef OPCODE
#undef PREFIX
#undef DISPATCH
#undef NEXT

#endif
}  // namespace

// PC and the pointer registers hold 20-bit addresses (every loader masks
// them), so with the whole space in the host array no opcode fetch needs a
// bounds check. Any other state, or a smaller array, takes the table path.
bool Sc62015::fastLoopApplies() const {
    return memory.size >= DirectRange::readEnd && (cpu.PC | cpu.X | cpu.Y | cpu.U | cpu.S) < DirectRange::readEnd;
}

void Sc62015::runThroughTable() {
    do {
        executeNext();
    } while (timers.cycleCount < serviceLimit);
}

#if VORNA_TAIL_CALL_DISPATCH

void Sc62015::runToServiceLimit() {
    if (!fastLoopApplies()) return runThroughTable();
    // timerCycles moves with cycleCount: one offset between them.
    runLoop = {timers.timerCycles - timers.cycleCount, 0, false};
    Sc62015& c = *this;
    const uint8_t* const m = memory.bytes;
    Regs r{cpu.PC, timers.cycleCount, serviceLimit};
    const uint8_t opcode = fetch(m, r);
    tailTable[opcode](c, m, r.pc, r.cycles, r.limit);
}

#else
// ---- Dispatch by computed goto (gcc) ----
// The handlers are flattened into one function with a label per opcode, the
// loop's registers in its locals.

[[gnu::flatten]] void Sc62015::runToServiceLimit() {
#define OPCODE(code, ...) &&op_##code,
#define PREFIX(code, first, second) &&op_##code,
    static void* const labels[256] = {
#include "cpu/opcode_map.h"
    };
#undef OPCODE
#undef PREFIX

    if (!fastLoopApplies()) return runThroughTable();
    // timerCycles moves with cycleCount: one offset between them.
    runLoop = {timers.timerCycles - timers.cycleCount, 0, false};
    Sc62015& c = *this;
    const uint8_t* const m = memory.bytes;
    Regs r{cpu.PC, timers.cycleCount, serviceLimit};

    // The dispatch stays small: gcc copies it into every handler only then.
#define DISPATCH goto* labels[fetch(m, r)]
#define NEXT                                         \
    do {                                             \
        if (r.cycles < r.limit) [[likely]] DISPATCH; \
        goto limitReached;                           \
    } while (0)

    DISPATCH;

#define OPCODE(code, ...)      \
    op_##code:                 \
    VORNA_STEP(__VA_ARGS__)    \
    NEXT;
#define PREFIX(code, first, second)        \
    op_##code:                             \
    enterPrefix(c, r, first, second);      \
    DISPATCH;
#include "cpu/opcode_map.h"
#undef OPCODE
#undef PREFIX

limitReached:
    if (leavePrefix(c, r)) DISPATCH;
    writeBack(c, r);
#undef DISPATCH
#undef NEXT
}

#endif
#undef VORNA_STEP
#undef VORNA_HANDLER

}  // namespace vorna
