// The run loop without a step hook: instructions back to back until the
// cycle count reaches serviceLimit, one indirect jump per instruction (a PRE
// prefix jumps straight on to the instruction it prefixes), every
// instruction inlined where it is dispatched to.
//
// Every instruction runs here from its one definition (cpu/instructions_*.h)
// on an access (cpu/access.h) that keeps PC and the cycle count in the
// loop's locals. That is all that differs from the opcode table's path: the
// operand rules are the same code; serviceLimit is read where the CPU keeps
// it again after every call into the core, so a service requested anywhere
// ends the loop; the CPU's own block loops run with PC and the counters
// written back first and read again after.
//
// The loop is built twice. Started with PC in plain RAM or ROM, it reads the
// instruction bytes in place and ends after an instruction that leaves them;
// started with PC in a banked or device window, its operand bytes go through
// the bus as the opcode table's do (code in plain memory then reads the same
// bytes, one range test more). The equivalence test
// (tests/session/run_loop_equivalence_test.cpp) compares this loop with the
// general one.
//
// The dispatch is one function with a label per opcode and computed goto
// (gcc and clang), the loop's registers in its locals. `make test` runs the
// CPU and session tests from both compilers.
#include <type_traits>

#include "cpu/sc62015.h"

namespace vorna {

using enum Alu;
using enum Cond;
using enum Shift;

// A call of the core on a rare path (the decoder, an I/O register's mark),
// out of line.
template <auto Member, class... Arguments>
[[gnu::noinline, gnu::cold]] auto rareCall(Sc62015& c, Arguments... arguments) {
    return (c.*Member)(arguments...);
}

namespace {

// The run loop's placement of PC and the cycle count. PlainCode: PC lies in
// plain RAM or ROM (0x40000-0xFFFFF) while the loop runs.
template <bool PlainCode>
class InLoop {
public:
    InLoop(Sc62015& c, uint8_t* m, uint64_t pcValue, uint32_t cycleCount, uint32_t serviceLimit)
        : core(c),
          cpu(c.cpu),
          bytes(m),
          programCounter(pcValue),
          cycles(cycleCount),
          limit(serviceLimit),
          entryPc(pcValue) {}
    Sc62015& core;
    Cpu& cpu;
    uint8_t* const bytes;
    // 64 bits wide, so that it indexes the host array as it stands: every
    // value stored in it is a 20-bit address, and the 16-bit add of
    // advancePc keeps the bits above the offset.
    uint64_t programCounter;
    uint32_t cycles;
    // serviceLimit as the CPU keeps it, read again after every call into
    // the core (rare, outOfLine) and set with it everywhere else.
    uint32_t limit;
    // PC right after the opcode of the instruction in progress (after the
    // PRE prefix's opcode too): where it started, should it write. As wide
    // as PC, so that it shares PC's register until the instruction moves PC.
    uint64_t entryPc;

    // With PlainCode a jump, call, return or branch into a page with pcStop
    // (every page below DirectRange::begin, and the debugger's) ends the
    // loop after the instruction, as a service request would; the next loop
    // is then the one for code anywhere. That one, like the opcode table,
    // knows no pcStop: the debugger runs the loop only from a page without
    // it (Session::runsToMarks).
    static constexpr bool codeInPlainMemory = PlainCode;
    VORNA_INLINE uint8_t* memoryBytes() const { return bytes; }
    VORNA_INLINE uint64_t pc() const { return programCounter; }
    VORNA_INLINE void stopAtMarkedPage() {
        if constexpr (PlainCode) {
            if (core.pageStops[CpuCore::pageOf(programCounter)] & CpuCore::pcStop) [[unlikely]]
                requestService();
        }
    }
    VORNA_INLINE void setPc(uint32_t v) {
        programCounter = v;
        stopAtMarkedPage();
    }
    VORNA_INLINE void setPcOffset(uint32_t offset) {
        programCounter = withOffset(programCounter, offset);
        stopAtMarkedPage();
    }
    VORNA_INLINE void branchBy(uint32_t n) {
        advancePc(n);
        stopAtMarkedPage();
    }
    // A bus write into a watched page ends the loop after the instruction.
    VORNA_INLINE void noteWrite(uint32_t address) {
        if (core.pageStops[CpuCore::pageOf(address)] & CpuCore::writeStop) [[unlikely]] {
            noteWriter();
            requestService();
        }
    }
    // The address of the opcode in progress.
    VORNA_INLINE uint32_t opcodeAddress() const {
        const auto after = static_cast<uint32_t>(entryPc);
        return withOffset(after, after - 1);
    }
    // Where the instruction in progress started, for the debugger.
    VORNA_INLINE void noteWriter() const {
        core.runLoop.lastWriter = core.runLoop.prefixed ? core.runLoop.prefixStart : opcodeAddress();
    }
    VORNA_INLINE void advancePc(uint32_t n) {
#if defined(__x86_64__)
        // A 16-bit add wraps the offset within its page in one instruction
        // and leaves the bits above it; both compilers build the masks of
        // withOffset() as several.
        asm("addw %w1, %w0" : "+r"(programCounter) : "ri"(n));
        return;
#endif
        programCounter = withOffset(programCounter, programCounter + n);
    }
    VORNA_INLINE void addCycles(uint32_t n) { cycles += n; }
    VORNA_INLINE void requestService() { core.serviceLimit = limit = 0; }
    template <auto Member, class... Arguments>
    VORNA_INLINE auto rare(Arguments... arguments) {
        if constexpr (std::is_void_v<decltype((core.*Member)(arguments...))>) {
            rareCall<Member>(core, arguments...);
            limit = core.serviceLimit;
        } else {
            const auto v = rareCall<Member>(core, arguments...);
            limit = core.serviceLimit;
            return v;
        }
    }
    // Whether the loop goes on.
    VORNA_INLINE bool belowLimit() const { return cycles < limit; }
    template <class F>
    VORNA_INLINE void outOfLine(F f) {
        // A block loop writes out of sight of noteWrite, and asks for the services.
        noteWriter();
        writeBack();
        f();
        readBack();
    }

    // PC and the counters into the CPU, and read again from it.
    VORNA_INLINE void writeBack() const {
        core.cpu.PC = static_cast<uint32_t>(programCounter);
        core.timers.cycleCount = cycles;
        core.timers.timerCycles = cycles + core.runLoop.timerOffset;
    }
    VORNA_INLINE void readBack() {
        cycles = core.timers.cycleCount;
        limit = core.serviceLimit;
        setPc(core.cpu.PC);
    }
    // The opcode at PC (below DirectRange::readEnd while the loop runs) from
    // the host array, as the opcode table's fetch reads it, and PC moved past it.
    VORNA_INLINE uint32_t fetchOpcode() {
        const uint32_t opcode = bytes[programCounter];
#if defined(__x86_64__)
        // The opcode as an input of the add keeps the read before it: clang
        // would otherwise read after it, from an address computed before.
        asm("addw $1, %w0" : "+r"(programCounter) : "r"(opcode));
#else
        advancePc(1);
#endif
        entryPc = programCounter;
        return opcode;
    }
};
template <bool PlainCode>
using LoopAccess = Access<InLoop<PlainCode>>;

// ---- The PRE prefix ----

// After a PRE prefix the limit is replaced by a mark that ends the next
// instruction at once; the resting modes are then restored and the limit
// put back, unless the instruction requested a service (limit 0).
constexpr uint32_t prefixMark = 1;

template <class Loop>
VORNA_INLINE void enterPrefix(Loop& a, uint8_t first, uint8_t second) {
    Sc62015& c = a.core;
    a.addCycles(1);
    c.cpu.imemModes[0] = first;
    c.cpu.imemModes[1] = second;
    if (!c.runLoop.prefixed) {
        c.runLoop.limitBeforePrefix = c.serviceLimit;
        c.runLoop.prefixStart = a.opcodeAddress();
    }
    c.runLoop.prefixed = true;
    c.serviceLimit = a.limit = prefixMark;
}
// At the limit: ends a prefixed instruction; true if the loop goes on.
template <class Loop>
VORNA_INLINE bool leavePrefix(Loop& a) {
    Sc62015& c = a.core;
    if (!c.runLoop.prefixed) return false;
    c.cpu.imemModes[0] = BpOffset;
    c.cpu.imemModes[1] = BpOffset;
    c.runLoop.prefixed = false;
    if (a.limit == prefixMark) c.serviceLimit = a.limit = c.runLoop.limitBeforePrefix;
    return a.belowLimit();
}

// ---- The dispatch ----
// The instructions are flattened into one function with a label per opcode,
// the loop's registers in its locals.

template <bool PlainCode>
[[gnu::flatten, gnu::noinline]] void runInstructions(Sc62015& c) {
#define OPCODE(code, ...) &&op_##code,
#define PREFIX(code, first, second) &&op_##code,
    static void* const labels[256] = {
#include "cpu/opcode_map.h"
    };
#undef OPCODE
#undef PREFIX

    LoopAccess<PlainCode> a{c, c.memory.bytes, c.cpu.PC, c.timers.cycleCount, c.serviceLimit};

    // The dispatch stays small: the compilers copy it into every handler only then.
#define DISPATCH goto* labels[a.fetchOpcode()]
#define NEXT                           \
    do {                               \
        if (a.belowLimit()) [[likely]] \
            DISPATCH;                  \
        goto limitReached;             \
    } while (0)

    DISPATCH;

#define OPCODE(code, ...)                     \
    op_##code : Instructions::__VA_ARGS__(a); \
    NEXT;
#define PREFIX(code, first, second)            \
    op_##code : enterPrefix(a, first, second); \
    DISPATCH;
#include "cpu/opcode_map.h"
#undef OPCODE
#undef PREFIX

limitReached:
    if (leavePrefix(a)) DISPATCH;
    a.writeBack();
#undef DISPATCH
#undef NEXT
}

}  // namespace

// PC and the pointer registers hold 20-bit addresses (every loader masks
// them), so with the whole space in the host array no fetch needs a bounds
// check. Any other state, or a smaller array, takes the table path.
bool Sc62015::fastLoopApplies() const {
    return memory.size >= DirectRange::readEnd && (cpu.PC | cpu.X | cpu.Y | cpu.U | cpu.S) < DirectRange::readEnd;
}

void Sc62015::runThroughTable() {
    do {
        executeNext();
    } while (timers.cycleCount < serviceLimit);
}

void Sc62015::runToServiceLimit() {
    if (!fastLoopApplies()) return runThroughTable();
    // timerCycles moves with cycleCount: one offset between them.
    runLoop = {timers.timerCycles - timers.cycleCount, 0, false, runLoop.lastWriter};
    if (cpu.PC >= DirectRange::begin) runInstructions<true>(*this);
    else runInstructions<false>(*this);
}

}  // namespace vorna
