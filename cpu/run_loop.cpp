// The run loop without a step hook: instructions back to back until the
// cycle count reaches serviceLimit, one indirect jump per instruction (a PRE
// prefix jumps straight on to the instruction it prefixes), every handler
// inlined into the loop.
//
// PC, the cycle count and the service limit live in locals while the loop
// runs. The common instructions have a variant here that works on those
// locals and reads its operand bytes straight from the host array, when the
// whole instruction lies in plain RAM or ROM within its page. Every other
// instruction, and these ones anywhere else, runs its handler with PC and
// the counters written back first and read again after.
#include "cpu/sc62015.h"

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

// Whether the n bytes at pc lie in plain RAM or ROM and within pc's page.
VORNA_INLINE bool directOperands(uint32_t pc, uint32_t n) {
    return pc - DirectRange::begin < DirectRange::readEnd - DirectRange::begin && (pc & 0xFFFF) <= 0x10000 - n;
}
// PC moved on by n bytes within its page.
VORNA_INLINE uint32_t advanced(uint32_t pc, uint32_t n) { return withOffset(pc, pc + n); }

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
VORNA_NO_VARIANT(ADD_r_r)
VORNA_NO_VARIANT(ALU_imem_imem)
VORNA_NO_VARIANT(ALU_lmn_n)
VORNA_NO_VARIANT(CMPP_imem_r)
VORNA_NO_VARIANT(CMPW_imem_r)
VORNA_NO_VARIANT(CMP_imem_imem_wide)
VORNA_NO_VARIANT(DADL_imem_A)
VORNA_NO_VARIANT(DADL_imem_imem)
VORNA_NO_VARIANT(DEC_r)
VORNA_NO_VARIANT(DSBL_imem_A)
VORNA_NO_VARIANT(DSBL_imem_imem)
VORNA_NO_VARIANT(DSLL_imem)
VORNA_NO_VARIANT(DSRL_imem)
VORNA_NO_VARIANT(EXL_imem_imem)
VORNA_NO_VARIANT(EX_A_B)
VORNA_NO_VARIANT(EX_imem_imem)
VORNA_NO_VARIANT(EX_r_r)
VORNA_NO_VARIANT(HALT)
VORNA_NO_VARIANT(INC_r)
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
VORNA_NO_VARIANT(MV_A_B)
VORNA_NO_VARIANT(MV_B_A)
VORNA_NO_VARIANT(MV_imem_imem)
VORNA_NO_VARIANT(MV_imem_imemptr)
VORNA_NO_VARIANT(MV_imem_lmn)
VORNA_NO_VARIANT(MV_imem_r3)
VORNA_NO_VARIANT(MV_imemptr_imem)
VORNA_NO_VARIANT(MV_imemptr_r)
VORNA_NO_VARIANT(MV_lmn_imem)
VORNA_NO_VARIANT(MV_lmn_r)
VORNA_NO_VARIANT(MV_r3_imem)
VORNA_NO_VARIANT(MV_r_imemptr)
VORNA_NO_VARIANT(MV_r_lmn)
VORNA_NO_VARIANT(MV_r_r)
VORNA_NO_VARIANT(OFF)
VORNA_NO_VARIANT(PMDF_imem_A)
VORNA_NO_VARIANT(PMDF_imem_n)
VORNA_NO_VARIANT(POPS_F)
VORNA_NO_VARIANT(POPU_F)
VORNA_NO_VARIANT(POPU_IMR)
VORNA_NO_VARIANT(PUSHS_F)
VORNA_NO_VARIANT(PUSHU_F)
VORNA_NO_VARIANT(PUSHU_IMR)
VORNA_NO_VARIANT(RC)
VORNA_NO_VARIANT(RESET)
VORNA_NO_VARIANT(RETI)
VORNA_NO_VARIANT(SBCL_imem_A)
VORNA_NO_VARIANT(SBCL_imem_imem)
VORNA_NO_VARIANT(SC)
VORNA_NO_VARIANT(SHIFT_A)
VORNA_NO_VARIANT(SHIFT_imem)
VORNA_NO_VARIANT(SUB_r_r)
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
    if (!directOperands(r.pc, 2)) return false;
    r.cycles += Cycles;
    const uint32_t n = m[r.pc];
    const uint32_t v = c.alu8<Op>(c.readImemOperand8(n, 0), m[r.pc + 1]);
    r.pc = advanced(r.pc, 2);
    if constexpr (aluStores<Op>) c.writeImemOperand8(n, v, 0);
    r.limit = c.serviceLimit;
    return true;
}

template <Alu Op, uint32_t Cycles>
VORNA_INLINE bool ALU_A_imem(Sc62015& c, Regs& r, const uint8_t* m) {
    if (!directOperands(r.pc, 1)) return false;
    r.cycles += Cycles;
    const uint32_t v = c.alu8<Op>(c.cpu.A(), c.readImemOperand8(m[r.pc], 0));
    r.pc = advanced(r.pc, 1);
    if constexpr (aluStores<Op>) c.cpu.setA(v);
    r.limit = c.serviceLimit;
    return true;
}

template <Alu Op, uint32_t Cycles>
VORNA_INLINE bool ALU_imem_A(Sc62015& c, Regs& r, const uint8_t* m) {
    if (!directOperands(r.pc, 1)) return false;
    r.cycles += Cycles;
    const uint32_t n = m[r.pc];
    const uint32_t v = c.alu8<Op>(c.readImemOperand8(n, 0), c.cpu.A());
    r.pc = advanced(r.pc, 1);
    if constexpr (aluStores<Op>) c.writeImemOperand8(n, v, 0);
    r.limit = c.serviceLimit;
    return true;
}

template <int Delta, uint32_t Cycles>
VORNA_INLINE bool stepImem(Sc62015& c, Regs& r, const uint8_t* m) {
    if (!directOperands(r.pc, 1)) return false;
    r.cycles += Cycles;
    const uint32_t n = m[r.pc];
    const uint32_t v = c.readImemOperand8(n, 0) + static_cast<uint32_t>(Delta);
    c.setFlagZ(v, Width8);
    c.writeImemOperand8(n, v, 0);
    r.pc = advanced(r.pc, 1);
    r.limit = c.serviceLimit;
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
    if (!directOperands(r.pc, 1)) return false;
    r.cycles += Cycles;
    c.setRegByCode(Code, c.readImemOperand<widthOfCode(Code)>(m[r.pc], 0));
    r.pc = advanced(r.pc, 1);
    r.limit = c.serviceLimit;
    return true;
}

template <uint32_t Code, uint32_t Cycles>
VORNA_INLINE bool MV_imem_r(Sc62015& c, Regs& r, const uint8_t* m) {
    if (!directOperands(r.pc, 1)) return false;
    r.cycles += Cycles;
    c.writeImemOperand<widthOfCode(Code)>(m[r.pc], c.getRegByCode(Code), 0);
    r.pc = advanced(r.pc, 1);
    r.limit = c.serviceLimit;
    return true;
}

template <uint32_t Width, uint32_t Cycles>
VORNA_INLINE bool MV_imem_imm(Sc62015& c, Regs& r, const uint8_t* m) {
    constexpr uint32_t n = bytesOfWidth(Width);
    if (!directOperands(r.pc, n + 1)) return false;
    const uint8_t* p = m + r.pc;
    uint32_t v = p[1];
    if constexpr (n > 1) v |= p[2] << 8;
    if constexpr (n > 2) v |= p[3] << 16;
    if constexpr (Width == Width20) v &= 0xFFFFF;
    r.cycles += Cycles;
    c.writeImemOperand<Width>(p[0], v, 0);
    r.pc = advanced(r.pc, n + 1);
    r.limit = c.serviceLimit;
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
// A little-endian value of the given width, as readBus returns it.
template <uint32_t Width>
VORNA_INLINE uint32_t loadDirect(const uint8_t* p) {
    uint32_t v = p[0];
    if constexpr (Width != Width8) v |= p[1] << 8;
    if constexpr (Width == Width20) v |= (p[2] & 0x0F) << 16;
    return v;
}
// The bytes writeBus stores: a 20-bit value's third byte keeps its low nibble.
template <uint32_t Width>
VORNA_INLINE void storeDirect(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    if constexpr (Width != Width8) p[1] = static_cast<uint8_t>(v >> 8);
    if constexpr (Width == Width20) p[2] = static_cast<uint8_t>((v >> 16) & 0x0F);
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

// [r], [r++], [--r], [r+n] and [r-n] for post-byte p at PC: the address,
// the register's new value, the extra cycles and the operand bytes.
struct RegIndirect {
    uint32_t address;
    uint32_t newValue;
    uint32_t extraCycles;
    uint32_t operandBytes;
    bool writesRegister;
};
// False when the operand bytes do not lie wholly in plain memory.
VORNA_INLINE bool regIndirect(const Sc62015& c, const Regs& r, const uint8_t* m, uint32_t step, RegIndirect& out) {
    if (!directOperands(r.pc, 1)) return false;
    const uint32_t p = m[r.pc];
    uint32_t v = c.getRegByCode(p & 7);
    out = {0, 0, 0, 1, false};
    switch (p >> 4) {
    case 0x2:
        out.newValue = v + step;
        out.writesRegister = true;
        break;
    case 0x3:
        v -= step;
        out.newValue = v;
        out.writesRegister = true;
        out.extraCycles = 1;
        break;
    case 0x8:
    case 0xC:
        if (!directOperands(r.pc, 2)) return false;
        v = (p >> 4) == 0x8 ? v + m[r.pc + 1] : v - m[r.pc + 1];
        out.extraCycles = 2;
        out.operandBytes = 2;
        break;
    default: break;
    }
    out.address = v & 0xFFFFF;
    return true;
}
VORNA_INLINE void commitRegIndirect(Sc62015& c, Regs& r, const uint8_t* m, uint32_t cycles, const RegIndirect& a) {
    if (a.writesRegister) c.setRegByCode(m[r.pc] & 7, a.newValue);
    r.cycles += cycles + a.extraCycles;
    r.pc = advanced(r.pc, a.operandBytes);
}

template <uint32_t Code, uint32_t Cycles>
VORNA_INLINE bool MV_r_r3(Sc62015& c, Regs& r, const uint8_t* m) {
    constexpr uint32_t width = widthOfCode(Code);
    RegIndirect a;
    if (!regIndirect(c, r, m, bytesOfWidth(width), a) || !directRead(a.address, bytesOfWidth(width))) return false;
    commitRegIndirect(c, r, m, Cycles, a);
    c.setRegByCode(Code, loadDirect<width>(m + a.address));
    return true;
}

template <uint32_t Code, uint32_t Cycles>
VORNA_INLINE bool MV_r3_r(Sc62015& c, Regs& r, const uint8_t* m) {
    constexpr uint32_t width = widthOfCode(Code);
    RegIndirect a;
    if (!regIndirect(c, r, m, bytesOfWidth(width), a) || !directWrite(a.address, bytesOfWidth(width))) return false;
    commitRegIndirect(c, r, m, Cycles, a);
    storeDirect<width>(c.memory.bytes + a.address, c.getRegByCode(Code));
    return true;
}

}  // namespace fast
}  // namespace

// The handlers are flattened into the loop: gcc and clang then build the
// same code, with no call per instruction.
[[gnu::flatten]] void Sc62015::runToServiceLimit() {
#define OPCODE(code, ...) &&op_##code,
#define PREFIX(code, first, second) &&op_##code,
    static void* const labels[256] = {
#include "cpu/opcode_map.h"
    };
#undef OPCODE
#undef PREFIX

    // PC and the pointer registers hold 20-bit addresses (every loader masks
    // them), so with the whole space in the host array no opcode fetch needs
    // a bounds check. Any other state, or a smaller array, takes the table path.
    if (memory.size < DirectRange::readEnd || (cpu.PC | cpu.X | cpu.Y | cpu.U | cpu.S) >= DirectRange::readEnd) {
        do {
            const uint8_t opcode = fetchOpcode();
            advancePc(1);
            opcodeTable[opcode](*this);
        } while (timers.cycleCount < serviceLimit);
        return;
    }
    const uint8_t* const bytes = memory.bytes;
    // timerCycles moves with cycleCount: one offset between them.
    const uint32_t timerOffset = timers.timerCycles - timers.cycleCount;
    Regs r{cpu.PC, timers.cycleCount, serviceLimit};
    // After a PRE prefix the limit is replaced by a mark that ends the next
    // instruction at once; the resting modes are then restored and the limit
    // put back, unless the instruction requested a service (limit 0).
    constexpr uint32_t prefixMark = 1;
    bool prefixed = false;
    uint32_t limitBeforePrefix = 0;

    // The dispatch stays small: gcc copies it into every handler only then.
#define DISPATCH                                                                            \
    do {                                                                                    \
        const uint8_t opcode = bytes[r.pc];                  \
        r.pc = advanced(r.pc, 1);                                                           \
        goto* labels[opcode];                                                               \
    } while (0)
#define NEXT                                   \
    do {                                       \
        if (r.cycles < r.limit) DISPATCH;      \
        goto limitReached;                     \
    } while (0)

    DISPATCH;

#define OPCODE(code, ...)                            \
    op_##code:                                       \
    if (!fast::__VA_ARGS__(*this, r, bytes)) {       \
        cpu.PC = r.pc;                               \
        timers.cycleCount = r.cycles;                \
        timers.timerCycles = r.cycles + timerOffset; \
        __VA_ARGS__();                               \
        r.pc = cpu.PC;                               \
        r.cycles = timers.cycleCount;                \
        r.limit = serviceLimit;                      \
    }                                                \
    NEXT;
#define PREFIX(code, first, second)                 \
    op_##code:                                      \
    r.cycles += 1;                                  \
    cpu.imemModes[0] = first;                       \
    cpu.imemModes[1] = second;                      \
    if (!prefixed) limitBeforePrefix = r.limit;      \
    prefixed = true;                                \
    serviceLimit = r.limit = prefixMark;            \
    DISPATCH;
#include "cpu/opcode_map.h"
#undef OPCODE
#undef PREFIX

limitReached:
    if (prefixed) {
        cpu.imemModes[0] = BpOffset;
        cpu.imemModes[1] = BpOffset;
        prefixed = false;
        if (r.limit == prefixMark) serviceLimit = r.limit = limitBeforePrefix;
        if (r.cycles < r.limit) DISPATCH;
    }
#undef DISPATCH
#undef NEXT
    cpu.PC = r.pc;
    timers.cycleCount = r.cycles;
    timers.timerCycles = r.cycles + timerOffset;
}

}  // namespace vorna
