// The SC62015's state and what the instructions use of it: the bus, internal
// RAM under the PRE modes, register fields, flags, the block loops, the timer
// step and interrupt acceptance. Operand fetch and the operand rules are in
// cpu/access.h; the instructions (cpu/instructions_*.h) are written against
// it, and cpu/sc62015.h puts them together.
#pragma once

#include <cstdint>

#include "cpu/bus.h"
#include "cpu/cpu.h"

namespace vorna {

// The helpers every instruction uses, and the instruction handlers: always
// inlined, so that every compiler builds the run loop (cpu/run_loop.cpp) as
// one function with no call per instruction.
#define VORNA_INLINE [[gnu::always_inline]] inline

class CpuCore;
using Handler = void (*)(CpuCore&);

// The 256 instruction handlers, indexed by opcode (cpu/opcode_table.cpp).
extern const Handler opcodeTable[256];

constexpr uint32_t mainTimerPeriod = 1536;  // cycles
constexpr uint32_t subTimerPeriod = 20;     // slices
constexpr uint32_t interruptVector = 0xFFFFA;
constexpr uint32_t resetVector = 0xFFFFD;

// Width of the register named by a register-field code: A and IL are bytes,
// BA and I words, X, Y, U and S 20 bits.
constexpr uint32_t widthOfCode(uint32_t code) { return code < 2 ? Width8 : code < 4 ? Width16 : Width20; }
// Bytes moved by a transfer of the given width.
constexpr uint32_t bytesOfWidth(uint32_t width) { return width == Width8 ? 1 : width == Width16 ? 2 : 3; }
constexpr uint32_t widthMask(uint32_t width) {
    return width == Width8 ? 0xFF : width == Width16 ? 0xFFFF : width == Width20 ? 0xFFFFF : 0xFFFFFF;
}
// Byte k of a value of the given width as memory and internal RAM store it:
// the value masked to its width, so the third byte of a 20-bit value keeps
// its low nibble.
constexpr uint8_t storedByte(uint32_t width, uint32_t value, uint32_t k) {
    return static_cast<uint8_t>((value & widthMask(width)) >> (8 * k));
}
// The page of pc with a new 16-bit offset.
constexpr uint32_t withOffset(uint32_t pc, uint32_t offset) { return (pc & ~0xFFFFu) | (offset & 0xFFFFu); }
// Stack pointers stay 20-bit through every push and pop.
constexpr uint32_t wrap20(uint32_t v) { return v & 0xFFFFF; }

// Jump conditions on F.
enum class Cond { Z, NZ, C, NC };
// The 8-bit arithmetic and logic operations.
enum class Alu { Add, Adc, Sub, Sbc, Cmp, And, Or, Xor, Test };
// Whether the operation writes its result back to the first operand.
template <Alu Op>
constexpr bool aluStores = Op != Alu::Cmp&& Op != Alu::Test;

class CpuCore {
public:
    explicit CpuCore(CpuBus& owner, HostMemory hostMemory) : memory(hostMemory), bus(owner) { resetPageStops(); }
    CpuCore(const CpuCore&) = delete;
    CpuCore& operator=(const CpuCore&) = delete;

    Cpu cpu{};
    TimerUnit timers;
    HostMemory memory;
    CpuBus& bus;

    // The cycle count below which no device service can do anything, so
    // that the run loop may skip the services until cycleCount reaches it
    // (cpu/run_loop.cpp). Everything that can give a service work (a device
    // window's mark, an access to internal RAM 0xF0-0xFF, a write of IMR or
    // ISR, HALT, OFF, the block and decimal internal-RAM writers) sets it to
    // 0: the services then run after the instruction in progress.
    uint32_t serviceLimit = 0;
    VORNA_INLINE void requestService() { serviceLimit = 0; }

    // Where the run loop (cpu/run_loop.cpp) may not go on, by 4 KB page of
    // the address space (address >> 12): pcStop ends it after an instruction
    // that jumps, calls, returns or branches into the page (always set below
    // DirectRange::begin, whose code the loop does not read in place; the
    // debugger adds the pages around its breakpoints), writeStop after an
    // instruction that writes to the bus there (the debugger's watched
    // pages). Instructions elsewhere pay nothing for them.
    static constexpr uint32_t pageShift = 12;
    static constexpr uint32_t pageCount = 0x100000 >> pageShift;
    enum PageStop : uint8_t { pcStop = 1, writeStop = 2 };
    uint8_t pageStops[pageCount];
    // Every page as the plain loop has it: pcStop below DirectRange::begin.
    void resetPageStops() {
        for (uint32_t page = 0; page < pageCount; ++page)
            pageStops[page] = page < (DirectRange::begin >> pageShift) ? pcStop : 0;
    }
    static constexpr uint32_t pageOf(uint32_t address) { return (address >> pageShift) & (pageCount - 1); }

    // Power-on state without a status file.
    void powerOn();
    // Timer fields back to their program-start values.
    void resetTimers();

    // ---- Cycles and dispatch ----

    // Adds an instruction's cycles to both counters.
    VORNA_INLINE void addCycles(uint32_t n) {
        timers.cycleCount += n;
        timers.timerCycles += n;
    }

    // Adds n to the offset of PC; the page does not change.
    VORNA_INLINE void advancePc(uint32_t n) { cpu.PC = (cpu.PC & ~0xFFFFu) | ((cpu.PC + n) & 0xFFFFu); }

    // The opcode byte at PC, read from the host array without translation.
    VORNA_INLINE uint8_t fetchOpcode() const {
        const uint32_t pc = cpu.PC;
        return pc < memory.size ? memory.bytes[pc] : 0xFF;
    }

    // Runs the instruction at PC through the opcode table.
    VORNA_INLINE void executeNext() {
        const uint8_t opcode = fetchOpcode();
        advancePc(1);
        opcodeTable[opcode](*this);
    }

    // Runs one instruction if the slice's budget allows; false if it does not.
    bool executeInstruction() {
        if (timers.cycleCount >= timers.budget()) return false;
        executeNext();
        return true;
    }

    // Runs the instruction after a PRE prefix, then restores the resting modes.
    void executeAfterPrefix();

    // ---- The memory bus ----

    VORNA_INLINE uint32_t readMem8(uint32_t address) {
        if (address - DirectRange::begin < DirectRange::readEnd - DirectRange::begin) return memory.bytes[address];
        return readMem8Decoded(address);
    }
    VORNA_INLINE void writeMem8(uint32_t address, uint32_t value) {
        if (address - DirectRange::begin < DirectRange::writeEnd - DirectRange::begin) {
            memory.bytes[address] = static_cast<uint8_t>(value);
            return;
        }
        writeMem8Decoded(address, value);
    }
    uint32_t readMem8Decoded(uint32_t address);
    void writeMem8Decoded(uint32_t address, uint32_t value);
    uint32_t readMem16(uint32_t address);
    uint32_t readMem20(uint32_t address);
    uint32_t readMem24(uint32_t address);
    void writeMem16(uint32_t address, uint32_t value);
    void writeMem20(uint32_t address, uint32_t value);
    void writeMem24(uint32_t address, uint32_t value);

    // The byte at address as the program would read it, without marking a
    // device window or changing anything (debugger, disassembly, trace).
    uint8_t peek8(uint32_t address) const;

    // A byte of the instruction at pc as the CPU fetches it, for a
    // disassembly that changes nothing: the opcode bytes (a PRE prefix and
    // the opcode after it) from the host array, operand bytes through peek8.
    uint8_t instructionByte(uint32_t pc, uint32_t address) const;

    // Raw access by host offset: no translation, protection or marks.
    // Offsets outside the array read 0xFF bytes and drop writes.
    uint32_t readMemory(uint32_t offset, uint32_t width) const;
    void writeMemory(uint32_t offset, uint32_t width, uint32_t value);

    // ---- Internal RAM ----

    VORNA_INLINE uint8_t readImem(uint32_t address) const { return cpu.imem.bytes[address & 0xFF]; }
    VORNA_INLINE void writeImem(uint32_t address, uint8_t value) {
        cpu.imem.bytes[address & 0xFF] = value;
        requestService();
    }
    void modifyImem(uint32_t address, ImemOp op, uint8_t value);
    VORNA_INLINE uint8_t& imemByte(uint32_t address) { return cpu.imem.bytes[address & 0xFF]; }

    // Internal-RAM address of operand byte n under imemModes[operandIndex].
    VORNA_INLINE uint32_t imemAddress(uint32_t n, uint32_t operandIndex) const {
        const uint8_t* io = cpu.imem.bytes;
        // The resting mode first: no PRE prefix.
        if (cpu.imemModes[operandIndex] == BpOffset) [[likely]]
            return (io[InternalRam::BP] + n) & 0xFF;
        switch (cpu.imemModes[operandIndex]) {
            case Direct: return n & 0xFF;
            case IndexOffset: return (io[operandIndex ? InternalRam::PY : InternalRam::PX] + n) & 0xFF;
            default: return (io[InternalRam::BP] + io[operandIndex ? InternalRam::PY : InternalRam::PX]) & 0xFF;
        }
    }

    // Records that an instruction touched count bytes from address (KOL/KOH,
    // RXD, TXD set their marks for the machine's services).
    void noteIoAccess(uint32_t address, uint32_t count);

    // ---- Register fields and flags ----

    // Register-field codes 0-7: A, IL, BA, I, X, Y, U, S.
    VORNA_INLINE uint32_t getRegByCode(uint32_t code) const {
        switch (code & 7) {
            case 0: return cpu.A();
            case 1: return cpu.IL();
            case 2: return cpu.BA;
            case 3: return cpu.I;
            case 4: return cpu.X;
            case 5: return cpu.Y;
            case 6: return cpu.U;
            default: return cpu.S;
        }
    }
    // Code 1 (IL) clears IH; X, Y, U and S are masked to 20 bits.
    VORNA_INLINE void setRegByCode(uint32_t code, uint32_t value) {
        switch (code & 7) {
            case 0: cpu.setA(value); break;
            case 1: cpu.I = static_cast<uint16_t>(value & 0xFF); break;
            case 2: cpu.BA = static_cast<uint16_t>(value); break;
            case 3: cpu.I = static_cast<uint16_t>(value); break;
            case 4: cpu.X = value & 0xFFFFF; break;
            case 5: cpu.Y = value & 0xFFFFF; break;
            case 6: cpu.U = value & 0xFFFFF; break;
            default: cpu.S = value & 0xFFFFF; break;
        }
    }
    // For register moves and exchanges: codes 0/2 give BA, 1/3 give I.
    VORNA_INLINE uint32_t getRegWideByCode(uint32_t code) const {
        switch (code & 7) {
            case 0:
            case 2: return cpu.BA;
            case 1:
            case 3: return cpu.I;
            default: return getRegByCode(code);
        }
    }
    // Codes 0 and 1 store the low byte into the whole of BA or I.
    VORNA_INLINE void setRegWideByCode(uint32_t code, uint32_t value) {
        switch (code & 7) {
            case 0: cpu.BA = static_cast<uint16_t>(value & 0xFF); break;
            case 1: cpu.I = static_cast<uint16_t>(value & 0xFF); break;
            default: setRegByCode(code, value); break;
        }
    }

    // Z from the result masked to the width, C from the bit above it.
    VORNA_INLINE void setFlagsCZ(uint32_t result, uint32_t width) {
        const uint32_t mask = widthMask(width);
        uint8_t f = static_cast<uint8_t>(cpu.F & ~(FlagC | FlagZ));
        if ((result & mask) == 0) f |= FlagZ;
        if (result & (mask + 1)) f |= FlagC;
        cpu.F = f;
    }
    VORNA_INLINE void setFlagZ(uint32_t result, uint32_t width) {
        cpu.F = static_cast<uint8_t>((cpu.F & ~FlagZ) | ((result & widthMask(width)) == 0 ? FlagZ : 0));
    }

    // ---- Block, multi-byte and decimal instructions ----

    // The number of bytes of a block or multi-byte instruction: I, 0 meaning 65536.
    VORNA_INLINE uint32_t blockCount() const { return cpu.I == 0 ? 0x10000 : cpu.I; }

    // Loops over blockCount() bytes; each leaves I = 0. Internal-RAM
    // addresses d and s step modulo 256 and are not reported to
    // noteImemAccess; bus addresses step by plain addition.
    //
    // ADCL/SBCL: d op= (s or nothing) with carry between bytes; the first
    // byte of the (n),A forms takes A as its second operand.
    void multiByteArithmetic(uint32_t d, uint32_t s, bool withSource, bool subtract);
    // MVL from the bus at a, a + 1, ... to internal RAM at d, d + 1, ...
    void blockMemoryToImem(uint32_t a, uint32_t d);
    // MVL from internal RAM at s, s + 1, ... to the bus at a, a + 1, ...
    void blockImemToMemory(uint32_t a, uint32_t s);
    // EXL: swaps d + k and s + k.
    void blockImemExchange(uint32_t d, uint32_t s);
    // MVL (step +1) and MVLD (step -1) within internal RAM.
    void blockImemMove(uint32_t d, uint32_t s, uint32_t step);
    // MVL (n),[r3] and MVL [r3],(n): post-byte p names the pointer register
    // and the direction, e is the internal-RAM address.
    void blockRegisterPointer(uint32_t p, uint32_t e, bool toImem);
    // DADL and DSBL: the (m),(n) forms use s, the (n),A forms A for the first byte.
    void decimalAdd(uint32_t d, uint32_t s, bool withSource);
    void decimalSubtract(uint32_t d, uint32_t s, bool withSource);
    void decimalShiftLeft(uint32_t d);
    void decimalShiftRight(uint32_t d);

    // ---- Timers and interrupts (cpu/timers.cpp) ----

    // Runs after every step: the main timer, the sub timer, the serial
    // receive and transmit requests, the battery warning and interrupt
    // acceptance, in this order.
    void timerStep() {
        uint8_t* const io = cpu.imem.bytes;
        if (mainTimerDue()) mainTimerTick();
        if (subTimerDue()) subTimerTick();
        if (receiveRequestDue()) io[InternalRam::ISR] |= IsrBit::receive;
        if (cpu.txdAccessed) io[InternalRam::ISR] |= IsrBit::transmit;
        // With a normal battery no branch of the warning changes anything.
        const uint8_t battery = timers.batteryState.load(std::memory_order_relaxed);
        if (battery != 0) batteryWarning(battery);
        if (interruptPending()) acceptInterrupt();
    }
    // The timer step's triggers.
    bool mainTimerDue() const { return timers.timerCycles >= mainTimerPeriod; }
    bool subTimerDue() const { return timers.sliceCount >= timers.subTimerDeadline; }
    // RXD untouched raises the receive request, unless the PLINK partner's
    // gate (bit 0 of (BP+4)) holds it back.
    bool receiveRequestDue() const {
        const uint8_t* io = cpu.imem.bytes;
        return !cpu.rxdAccessed &&
               !(timers.plinkActive.load(std::memory_order_relaxed) && (io[(io[InternalRam::BP] + 4) & 0xFF] & 1));
    }
    bool interruptPending() const {
        const uint8_t* io = cpu.imem.bytes;
        const uint8_t imr = io[InternalRam::IMR];
        return (imr & imrMasterEnable) && (imr & io[InternalRam::ISR]);
    }
    // Whether the timer step may change anything now: one of its triggers,
    // a receive request not yet raised, a battery warning, or the PLINK
    // partner (its gate moves with internal RAM).
    bool timerStepMayAct() const {
        return mainTimerDue() || subTimerDue() || cpu.txdAccessed || interruptPending() ||
               timers.plinkActive.load(std::memory_order_relaxed) ||
               timers.batteryState.load(std::memory_order_relaxed) != 0 ||
               (receiveRequestDue() && (cpu.imem.bytes[InternalRam::ISR] & IsrBit::receive) == 0);
    }
    // The rare parts of the timer step, out of line.
    void mainTimerTick();
    void subTimerTick();
    void batteryWarning(uint8_t battery);
    void acceptInterrupt();

    // Logs the undefined opcode at PC - 1 and costs 1 cycle.
    void undefinedOpcode();
};

template <Cond Condition>
VORNA_INLINE bool holds(const Cpu& cpu) {
    if constexpr (Condition == Cond::Z) return cpu.zero();
    else if constexpr (Condition == Cond::NZ) return !cpu.zero();
    else if constexpr (Condition == Cond::C) return cpu.carry();
    else return !cpu.carry();
}

// a op b at full integer width, with the flags set: C and Z for the
// arithmetic forms, Z alone for the logic forms.
template <Alu Op>
VORNA_INLINE uint32_t alu8(CpuCore& core, uint32_t a, uint32_t b) {
    uint32_t r;
    if constexpr (Op == Alu::Add) r = a + b;
    else if constexpr (Op == Alu::Adc) r = a + b + (core.cpu.F & FlagC);
    else if constexpr (Op == Alu::Sub || Op == Alu::Cmp) r = a - b;
    else if constexpr (Op == Alu::Sbc) r = a - (core.cpu.F & FlagC) - b;
    else if constexpr (Op == Alu::And || Op == Alu::Test) r = a & b;
    else if constexpr (Op == Alu::Or) r = a | b;
    else r = a ^ b;
    if constexpr (Op <= Alu::Cmp) core.setFlagsCZ(r, Width8);
    else core.setFlagZ(r, Width8);
    return r;
}

}  // namespace vorna
