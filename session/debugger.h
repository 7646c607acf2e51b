// The debugger: breakpoints, watchpoints, the breaks on interrupts and on
// HALT/OFF, and the run control (step, next, until, continue). The session
// owns one; its emulation thread runs the hooked steps, which consult it,
// whenever something is set, and the plain loop otherwise. Settings change
// only while the thread is parked (Session::whileParked). Its reads never
// disturb the machine: memory through the bus's peek, internal RAM directly.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cpu/disassembler.h"
#include "host/host.h"
#include "machine/machine.h"

namespace vorna {

// Names and addresses from a vorna-asm symbol table: "NAME ADDRESS" per
// line, the address in hex.
class SymbolTable {
public:
    // Adds the lines of text; false with "line N: ..." in error at the first
    // malformed line.
    bool parse(const std::string& text, std::string& error);
    // Reads and parses the file; false with the reason in error.
    bool load(const std::string& path, std::string& error);
    // By name, in any case.
    bool find(const std::string& name, uint32_t& address) const;
    // The first name (in sort order) at address, or nullptr.
    const std::string* nameAt(uint32_t address) const;
    bool empty() const { return byName.empty(); }

private:
    std::map<std::string, uint32_t> byName;  // upper case
    std::map<uint32_t, std::string> byAddress;
};

// A hex number: "C0010", "0xC0010" or "0C0010H". False on anything else or
// beyond 32 bits.
bool parseHex(const std::string& text, uint32_t& value);
// A decimal count.
bool parseCount(const std::string& text, uint32_t& value);
// An address: a symbol's name (0x numbers are never names) or a hex number
// below 100000H. False with a message in error.
bool parseAddress(const std::string& text, const SymbolTable& symbols, uint32_t& address, std::string& error);

struct DebugEntry {
    enum class Kind : uint8_t { Breakpoint, Watchpoint, ImemWatchpoint, Interrupt, Halt };
    int id = 0;
    Kind kind = Kind::Breakpoint;
    uint32_t address = 0;
    uint32_t length = 0;
};

// The names of the internal-RAM registers 0xEC-0xFF ("BP" ... "SSR"); empty
// below.
const char* imemRegisterName(uint32_t address);

class Debugger {
public:
    Debugger();

    // ---- Settings ----

    // Each returns the new entry's number (counted from 1, shared by all
    // kinds), or 0 for a bad address or length.
    int addBreakpoint(uint32_t address);
    // Bus addresses address .. address + length - 1, length 1 to 100000H.
    int addWatchpoint(uint32_t address, uint32_t length);
    // Internal-RAM addresses, 0-FFH, length 1 to 100H (wrapping past FFH).
    int addImemWatchpoint(uint32_t address, uint32_t length);
    int addInterruptBreak();
    int addHaltBreak();  // HALT and OFF
    bool remove(int id);
    // Removes the breakpoint at address, or adds one; true when one is set now.
    bool toggleBreakpoint(uint32_t address);
    const std::vector<DebugEntry>& entries() const { return list; }
    bool breakpointAt(uint32_t address) const { return (breakBits[(address & 0xFFFFF) >> 6] >> (address & 63)) & 1; }

    // ---- Run control: each replaces the one before ----

    // Stop after count instructions.
    void step(uint32_t count);
    // Over a CALL or CALLF at PC: stop at its return address, with S back
    // where it was; any other instruction: one step.
    void next(const Sc62015& cpu);
    // Stop when PC reaches address.
    void runUntil(uint32_t address);
    // No stop but the breakpoints and watchpoints.
    void cont();

    // Something is set: the thread runs the hooked steps.
    bool active() const { return activeFlag; }

    // Every stop now set lies at a marked page (markPages): breakpoints, a
    // run until an address or over a call, watchpoints on RAM-card or ROM
    // addresses (which only the program's own bus writes change). The
    // thread may then run the plain loop wherever PC stands on a page
    // without pcStop (Session::runToMarks). Counted steps, the breaks on
    // interrupts and HALT, internal-RAM watchpoints and watchpoints below
    // 40000H (banked windows, devices) look at every instruction.
    bool stopsOnlyAtMarks() const {
        return mode != Mode::Count && interruptEntry == 0 && haltEntry == 0 && !watchesEverywhere && !skipArmed &&
               !watchHit;
    }
    // Adds the debugger's marks to the CPU's page stops: pcStop on the page
    // of each breakpoint (and run target) and on the page before it in its
    // 64 KB page (which runs into it when its offset wraps or moves on),
    // writeStop on the pages of each watched range and on the page before
    // it (a three-byte write from there reaches it).
    void markPages(uint8_t* pageStops) const {
        for (uint32_t page = 0; page < CpuCore::pageCount; ++page) pageStops[page] |= pageMarks[page];
    }
    // Straight-line code (no jump, call, return or branch) moves PC by at
    // most one byte per cycle (an instruction costs at least one cycle per
    // byte), so in this many cycles from a page without pcStop it reaches at
    // most the next one, which has no breakpoint either.
    static constexpr uint32_t straightLineCycles = 1u << (CpuCore::pageShift - 1);

    // ---- The emulation thread's side ----

    // Keeps the watched bytes as they are now, for afterInstruction to
    // compare with: called after every run of the device services and
    // whenever the thread goes on after a park (the only times they change
    // other than by an instruction).
    void takeSnapshot(const Sc62015& cpu);
    // Before the instruction at PC; true to stop there, with why in stop.
    // The test for the common case, no stop, is inline.
    bool beforeInstruction(const Sc62015& cpu, DebugStop& stop) {
        if (!skipArmed && mode == Mode::Free && !breakpointAt(cpu.cpu.PC)) return false;
        return lookBefore(cpu, stop);
    }
    // Right after the instruction at pc ran, before the device services:
    // notes a watched byte that differs from the snapshot.
    void afterInstruction(const Sc62015& cpu, uint32_t pc) {
        if (!watches.empty() && !watchHit) compareWatches(cpu, pc);
    }
    // After the step's device services; imrBefore is IMR before them
    // (an interrupt's acceptance clears its bit 7). true to stop.
    bool afterStep(const Sc62015& cpu, uint8_t imrBefore, bool executed, DebugStop& stop) {
        if (!watchHit && interruptEntry == 0 && haltEntry == 0 && mode != Mode::Count) return false;
        return lookAfter(cpu, imrBefore, executed, stop);
    }
    // The thread stops at PC: the first look at PC after it goes on does
    // not stop again there.
    void noteStopped(uint32_t pc);

    // ---- Reading and showing the stopped machine ----

    // The instruction at address as the CPU would fetch it: the opcode byte
    // (and the one after a PRE prefix) from the host array, operand bytes
    // through the bus's peek.
    static Disassembly disassembleAt(const Sc62015& cpu, uint32_t address);
    // "C0010  08 05              MV A,5", with the label of a jump or memory
    // target after it ("  <LOOP>").
    static std::string instructionLine(const Disassembly& instruction, const SymbolTable& symbols);
    // "PC=C0010 BA=0000 I=0000 X=00000 Y=00000 U=B0000 S=C0000 F=02 C=0 Z=1"
    static std::string registerLine(const Cpu& cpu);
    // Lines of 16 bytes: "80000  01 02 ... 10  ................".
    static std::string memoryDump(const Sc62015& cpu, uint32_t address, uint32_t length);
    // Internal RAM lines of 16 bytes, then the named registers in the range.
    static std::string imemDump(const Cpu& cpu, uint32_t address, uint32_t length);
    // "breakpoint 1 at C0010 <LOOP>", "watchpoint 2: 80100 changed 00 -> 42 by the
    // instruction at C0012", "interrupt accepted", ...
    static std::string stopText(const DebugStop& stop, const SymbolTable& symbols);

    // ---- Writing to the stopped machine (through Session::whileParked) ----

    // The bytes from address in the host array behind the bus (RAM, ROM and
    // the banked windows; nothing past the array). False when a byte had no
    // place.
    static bool poke(Sc62015& cpu, uint32_t address, const std::vector<uint8_t>& bytes);
    // A register (A, B, BA, IL, IH, I, X, Y, U, S, PC, F), a flag (C, Z) or
    // an internal-RAM register by name (BP ... SSR). False with a message.
    static bool setRegister(Sc62015& cpu, const std::string& name, uint32_t value, std::string& error);

private:
    struct Watch {
        int id;
        bool internal;
        uint32_t address, length;
        std::vector<uint8_t> snapshot;
    };
    enum class Mode : uint8_t { Free, Count, Until, Over };

    std::vector<DebugEntry> list;
    std::vector<uint64_t> breakBits;  // one bit per bus address
    std::vector<Watch> watches;
    int interruptEntry = 0, haltEntry = 0;
    int nextId = 1;
    Mode mode = Mode::Free;
    uint32_t remaining = 0;    // Count
    uint32_t target = 0;       // Until, Over
    uint32_t stackAtCall = 0;  // Over: S at the CALL
    bool skipArmed = false;
    uint32_t skipPc = 0;
    bool watchHit = false;
    DebugStop pendingWatch;
    bool activeFlag = false;
    // A watchpoint that other changes than bus writes to it may reach.
    bool watchesEverywhere = false;
    uint8_t pageMarks[CpuCore::pageCount] = {};

    bool lookBefore(const Sc62015& cpu, DebugStop& stop);
    void compareWatches(const Sc62015& cpu, uint32_t pc);
    bool lookAfter(const Sc62015& cpu, uint8_t imrBefore, bool executed, DebugStop& stop);
    int addEntry(DebugEntry entry);
    void rebuild();
    void markPagesToStopAt();
    static uint8_t watchedByte(const Sc62015& cpu, const Watch& watch, uint32_t k);
};

}  // namespace vorna
