/*
 * Keeps breakpoints, watchpoints and breaks, decides around the steps of the machine whether it
 * stops, and shows or changes its state. A change of the list or of the run mode ends in rebuild,
 * which derives the breakpoint bits, the watches and the page marks. On the emulation thread
 * lookBefore tests the program counter, compareWatches sets the watched bytes against the last
 * snapshot, and lookAfter turns what was found into a stop. A stop falls back to free running. As
 * rebuild clears the snapshots, takeSnapshot has to run before the next comparison.
 */
#include "session/debugger.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>

#include "cpu/isa.h"
#include "host/input_file.h"

namespace vorna {

namespace {

constexpr uint32_t addressSpan = 0x100000;
constexpr uint64_t symbolFileLimit = 64u << 20;

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string hex(uint32_t value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    return buffer;
}

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

// ---- Symbols and numbers ----

bool SymbolTable::parse(const std::string& text, std::string& error) {
    // Adds to what the table holds already, and rows before a bad one stay in it. Blank rows are
    // skipped but still count in the line number of an error.
    size_t start = 0;
    for (int line = 1; start < text.size(); ++line) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string row = text.substr(start, end - start);
        start = end + 1;
        if (!row.empty() && row.back() == '\r') row.pop_back();
        const size_t first = row.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        const size_t gap = row.find_first_of(" \t", first);
        const size_t second = gap == std::string::npos ? gap : row.find_first_not_of(" \t", gap);
        const size_t after = second == std::string::npos ? second : row.find_first_of(" \t", second);
        uint32_t address = 0;
        // The missing second field is tested first, because the later substr would throw on it. A
        // third field is refused as well: "START C000" passes, "START C000 main" does not.
        if (second == std::string::npos ||
            (after != std::string::npos && row.find_first_not_of(" \t", after) != std::string::npos) ||
            !parseHex(row.substr(second, after == std::string::npos ? std::string::npos : after - second), address) ||
            address >= addressSpan) {
            error = "line " + std::to_string(line) + ": expected NAME ADDRESS (a hex address below 100000H)";
            return false;
        }
        const std::string name = upper(row.substr(first, gap - first));
        byName[name] = address;
        // byAddress keeps the alphabetically first name of an address: INIT and BOOT both at C000H
        // show as BOOT, while byName finds either.
        auto [at, added] = byAddress.emplace(address, name);
        if (!added && name < at->second) at->second = name;
    }
    return true;
}

bool SymbolTable::load(const std::string& path, std::string& error) {
    InputFile file;
    const std::string failed = readInputFile(path, symbolFileLimit, file);
    if (!failed.empty()) {
        error = failed;
        return false;
    }
    return parse(file.content, error);
}

bool SymbolTable::find(const std::string& name, uint32_t& address) const {
    const auto at = byName.find(upper(name));
    if (at == byName.end()) return false;
    address = at->second;
    return true;
}

const std::string* SymbolTable::nameAt(uint32_t address) const {
    const auto at = byAddress.find(address);
    return at == byAddress.end() ? nullptr : &at->second;
}

// Takes 0x1F, 1FH or 1F, but not both marks at once: after 0x is cut, a closing h counts as a
// wrong digit. value is written only on success.
bool parseHex(const std::string& text, uint32_t& value) {
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
    } else if (digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H')) {
        digits.pop_back();
    }
    if (digits.empty() || digits.size() > 16) return false;
    uint64_t v = 0;
    for (const char c : digits) {
        if (!isHexDigit(c)) return false;
        v = v * 16 +
            static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10);
        // Checked after each digit, so v is below 2^32 before the next one and the 64-bit product
        // cannot overflow.
        if (v > 0xFFFFFFFFu) return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

bool parseCount(const std::string& text, uint32_t& value) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFu) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// A symbol wins over a number: with a label BEEF in the table, BEEF gives the label's address and
// 0xBEEF the number. address changes only on success.
bool parseAddress(const std::string& text, const SymbolTable& symbols, uint32_t& address, std::string& error) {
    const bool prefixed = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (!prefixed && symbols.find(text, address)) return true;
    uint32_t value = 0;
    if (!parseHex(text, value)) {
        error = "'" + text + "' is neither a hex address nor a known symbol";
        return false;
    }
    if (value >= addressSpan) {
        error = "address '" + text + "' is beyond FFFFF";
        return false;
    }
    address = value;
    return true;
}

// Indexed from BP, so IMR, the sixteenth name, answers for FBH. Addresses below BP give an empty
// string, not null.
const char* imemRegisterName(uint32_t address) {
    static const char* const names[20] = {"BP",  "PX",  "PY",  "AMC", "KOL", "KOH", "KIL", "EOL", "EOH", "EIL",
                                          "EIH", "UCR", "USR", "RXD", "TXD", "IMR", "ISR", "SCR", "LCC", "SSR"};
    address &= 0xFF;
    return address >= InternalRam::BP ? names[address - InternalRam::BP] : "";
}

// ---- Settings ----

Debugger::Debugger() : breakBits(addressSpan / 64, 0) {}

// Overwrites the caller's id. The address must have been checked before, since rebuild indexes
// breakBits by it without a test; callers return 0 for a refused setting.
int Debugger::addEntry(DebugEntry entry) {
    entry.id = nextId++;
    list.push_back(entry);
    rebuild();
    return entry.id;
}

int Debugger::addBreakpoint(uint32_t address) {
    if (address >= addressSpan) return 0;
    return addEntry({0, DebugEntry::Kind::Breakpoint, address, 1});
}

// Only the start has to lie in the address space; a range past its end goes on at 0, so FFFFFH
// with length 2 watches FFFFFH and 00000H.
int Debugger::addWatchpoint(uint32_t address, uint32_t length) {
    if (address >= addressSpan || length == 0 || length > addressSpan) return 0;
    return addEntry({0, DebugEntry::Kind::Watchpoint, address, length});
}

int Debugger::addImemWatchpoint(uint32_t address, uint32_t length) {
    if (address > 0xFF || length == 0 || length > 0x100) return 0;
    return addEntry({0, DebugEntry::Kind::ImemWatchpoint, address, length});
}

int Debugger::addInterruptBreak() {
    if (interruptEntry != 0) return interruptEntry;
    return addEntry({0, DebugEntry::Kind::Interrupt, 0, 0});
}

int Debugger::addHaltBreak() {
    if (haltEntry != 0) return haltEntry;
    return addEntry({0, DebugEntry::Kind::Halt, 0, 0});
}

bool Debugger::remove(int id) {
    const auto at = std::find_if(list.begin(), list.end(), [id](const DebugEntry& e) { return e.id == id; });
    if (at == list.end()) return false;
    list.erase(at);
    rebuild();
    return true;
}

// Returns whether the address has a breakpoint afterwards. remove erases from the list being
// walked, so the loop has to be left at once.
bool Debugger::toggleBreakpoint(uint32_t address) {
    for (const DebugEntry& e : list) {
        if (e.kind == DebugEntry::Kind::Breakpoint && e.address == address) {
            remove(e.id);
            // Another breakpoint on the same address keeps it set.
            return breakpointAt(address);
        }
    }
    return addBreakpoint(address) != 0;
}

// Must run after each change of list, mode or target. Watches come back with zeroed snapshots and
// a hit not yet reported is dropped; after a stop, goOnHooked takes the new snapshot.
void Debugger::rebuild() {
    std::fill(breakBits.begin(), breakBits.end(), 0);
    std::vector<Watch> kept;
    interruptEntry = haltEntry = 0;
    for (const DebugEntry& e : list) {
        switch (e.kind) {
            // One bit for each address, 64 to a word: 12345H sets bit 5 of word 48DH.
            case DebugEntry::Kind::Breakpoint: breakBits[e.address >> 6] |= uint64_t{1} << (e.address & 63); break;
            case DebugEntry::Kind::Watchpoint:
            case DebugEntry::Kind::ImemWatchpoint:
                kept.push_back({e.id, e.kind == DebugEntry::Kind::ImemWatchpoint, e.address, e.length,
                                std::vector<uint8_t>(e.length)});
                break;
            case DebugEntry::Kind::Interrupt: interruptEntry = e.id; break;
            case DebugEntry::Kind::Halt: haltEntry = e.id; break;
        }
    }
    watches = std::move(kept);
    watchHit = false;
    // A run mode counts as active even with an empty list, since a step or a run to an address
    // also needs the looks around the instructions.
    activeFlag = !list.empty() || mode != Mode::Free;
    markPagesToStopAt();
}

// Marks pages with pcStop where the program counter may meet a breakpoint or target, and with
// writeStop where a write may touch a watch. runsToMarks refuses the fast run while the current
// page has pcStop.
void Debugger::markPagesToStopAt() {
    std::fill(std::begin(pageMarks), std::end(pageMarks), 0);
    watchesEverywhere = false;
    const auto markPc = [this](uint32_t address) {
        const uint32_t page = CpuCore::pageOf(address);
        // The page before it within the 64 KB page: the offset wraps there.
        const uint32_t before = (page & ~0xFu) | ((page - 1) & 0xFu);
        pageMarks[page] |= CpuCore::pcStop;
        pageMarks[before] |= CpuCore::pcStop;
    };
    for (const DebugEntry& e : list)
        if (e.kind == DebugEntry::Kind::Breakpoint) markPc(e.address);
    if (mode == Mode::Until || mode == Mode::Over) markPc(target);
    for (const Watch& w : watches) {
        const uint64_t first = w.address, last = first + w.length - 1;
        // Internal RAM, a range starting below DirectRange and one that wraps past FFFFFH get no
        // page marks; such a watch sets watchesEverywhere instead.
        if (w.internal || first < DirectRange::begin || last >= addressSpan) {
            watchesEverywhere = true;
            continue;
        }
        // Starts two bytes early, as a write of three bytes from there reaches the range: for
        // 81000H the first page is that of 80FFEH, so page 80H is marked too.
        for (uint64_t page = (first - 2) >> CpuCore::pageShift; page <= last >> CpuCore::pageShift; ++page)
            pageMarks[page] |= CpuCore::writeStop;
    }
}

// ---- Run control ----

void Debugger::step(uint32_t count) {
    // A count of 0 means run freely, so remaining is at least 1 when lookAfter begins to count it
    // down.
    mode = count == 0 ? Mode::Free : Mode::Count;
    remaining = count;
    rebuild();
}

// Runs through a call by waiting for the address after it, with the present stack pointer kept for
// lookBefore. Only the beginning of the text is matched, so longer mnemonics starting with CALL
// are included.
void Debugger::next(const Sc62015& cpu) {
    const Disassembly d = disassembleAt(cpu, cpu.cpu.PC);
    if (d.text.rfind("CALL", 0) == 0) {
        mode = Mode::Over;
        target = withOffset(cpu.cpu.PC, cpu.cpu.PC + d.length);
        stackAtCall = cpu.cpu.S;
        rebuild();
    } else {
        step(1);
    }
}

void Debugger::runUntil(uint32_t address) {
    mode = Mode::Until;
    target = address & 0xFFFFF;
    rebuild();
}

void Debugger::cont() {
    mode = Mode::Free;
    rebuild();
}

// The next lookBefore passes over this address once; otherwise going on from a breakpoint would
// stop on the same instruction again without running it.
void Debugger::noteStopped(uint32_t pc) {
    skipArmed = true;
    skipPc = pc;
}

// ---- The emulation thread's side ----

uint8_t Debugger::watchedByte(const Sc62015& cpu, const Watch& watch, uint32_t k) {
    if (watch.internal) return cpu.readImem((watch.address + k) & 0xFF);
    return cpu.peek8((watch.address + k) & 0xFFFFF);
}

// Has to follow the device services too, as in serviceHooked; otherwise a byte changed by a device
// would be blamed on a later instruction.
void Debugger::takeSnapshot(const Sc62015& cpu) {
    for (Watch& w : watches)
        for (uint32_t k = 0; k < w.length; ++k) w.snapshot[k] = watchedByte(cpu, w, k);
}

bool Debugger::lookBefore(const Sc62015& cpu, DebugStop& stop) {
    const uint32_t pc = cpu.cpu.PC;
    // The skip is used up by the first look, even if the program counter was moved since; a
    // breakpoint at the new address then stops at once.
    if (skipArmed) {
        skipArmed = false;
        if (pc == skipPc) return false;
    }
    // The stack pointer tells the outer return from a recursive one: for a call made with
    // S=BF000H, a nested pass through target has a lower S and runs on, while the outer return has
    // S back at BF000H.
    const bool arrived =
        (mode == Mode::Until && pc == target) || (mode == Mode::Over && pc == target && cpu.cpu.S >= stackAtCall);
    if (!arrived && !breakpointAt(pc)) return false;
    stop = DebugStop{};
    stop.pc = pc;
    bool hit = false;
    if (arrived) {
        stop.reason = DebugStop::Reason::Arrived;
        hit = true;
    }
    // Tested after the arrival so that a breakpoint on the target is reported as a breakpoint; of
    // several at one address the first in the list is named.
    if (breakpointAt(pc)) {
        stop.reason = DebugStop::Reason::Breakpoint;
        for (const DebugEntry& e : list)
            if (e.kind == DebugEntry::Kind::Breakpoint && e.address == pc) {
                stop.entry = e.id;
                break;
            }
        hit = true;
    }
    // Whichever stop comes first ends the pending run, so a breakpoint met on the way to a target
    // drops the target.
    if (hit) cont();
    return hit;
}

// Compares values, so writing 5AH over 5AH is no hit. The first changed byte, in list order, is
// kept for lookAfter with pc as its writer, and further changes are not reported.
void Debugger::compareWatches(const Sc62015& cpu, uint32_t pc) {
    for (const Watch& w : watches)
        for (uint32_t k = 0; k < w.length; ++k) {
            const uint8_t now = watchedByte(cpu, w, k);
            if (now == w.snapshot[k]) continue;
            watchHit = true;
            pendingWatch = DebugStop{};
            pendingWatch.reason = DebugStop::Reason::Watchpoint;
            pendingWatch.entry = w.id;
            pendingWatch.instruction = pc;
            pendingWatch.internalRam = w.internal;
            pendingWatch.address = w.internal ? (w.address + k) & 0xFF : (w.address + k) & 0xFFFFF;
            pendingWatch.before = w.snapshot[k];
            pendingWatch.after = now;
            return;
        }
}

// The first matching cause wins, so a watch hit on the last counted step is reported as the
// watchpoint. executed is false for idle steps, which neither use up the count nor report the same
// halt again.
bool Debugger::lookAfter(const Sc62015& cpu, uint8_t imrBefore, bool executed, DebugStop& stop) {
    const Cpu& state = cpu.cpu;
    bool hit = false;
    stop = DebugStop{};
    if (watchHit) {
        watchHit = false;
        stop = pendingWatch;
        hit = true;
    } else if (interruptEntry != 0 && (imrBefore & imrMasterEnable) &&
               !(state.imem.bytes[InternalRam::IMR] & imrMasterEnable)) {
        // Accepting an interrupt clears the master enable. hookedStep reads imrBefore after the
        // instruction and before the services, so an instruction that clears the bit itself does
        // not count.
        stop.reason = DebugStop::Reason::Interrupt;
        stop.entry = interruptEntry;
        hit = true;
    } else if (executed && haltEntry != 0 && (state.haltFlag || state.offFlag)) {
        stop.reason = state.offFlag ? DebugStop::Reason::Off : DebugStop::Reason::Halt;
        stop.entry = haltEntry;
        hit = true;
    } else if (executed && mode == Mode::Count && --remaining == 0) {
        stop.reason = DebugStop::Reason::Step;
        hit = true;
    }
    // Set for a watch hit as well; the writing instruction stays in stop.instruction.
    stop.pc = state.PC;
    if (hit) cont();
    return hit;
}

// ---- Reading and showing ----

Disassembly Debugger::disassembleAt(const Sc62015& cpu, uint32_t address) {
    address &= 0xFFFFF;
    return disassemble(address, [&](uint32_t a) { return cpu.instructionByte(address, a); });
}

std::string Debugger::instructionLine(const Disassembly& d, const SymbolTable& symbols) {
    std::string bytes;
    for (uint32_t k = 0; k < d.length; ++k) bytes += hex(d.bytes[k], 2) + ' ';
    // Six bytes at three characters fill 18 columns and one more separates the text; a longer row
    // is left uncut.
    bytes.resize(std::max<size_t>(bytes.size(), 19), ' ');
    std::string line = hex(d.address, 5) + "  " + bytes + d.text;
    // The label of a jump target or memory operand.
    const isa::InstructionForm* form = nullptr;
    isa::Operand ops[2];
    if (!symbols.empty() && isa::decodeInstruction(d.bytes, d.length, d.address, form, ops) != 0) {
        // Only operands that hold an address are looked up, and the first with a label ends the
        // search.
        for (int i = 0; i < form->operandCount; ++i) {
            const isa::OperandKind kind = form->operands[i].kind;
            if (kind != isa::OperandKind::Near && kind != isa::OperandKind::Far &&
                kind != isa::OperandKind::RelativePlus && kind != isa::OperandKind::RelativeMinus &&
                kind != isa::OperandKind::MemAbsolute)
                continue;
            if (const std::string* name = symbols.nameAt(static_cast<uint32_t>(ops[i].value) & 0xFFFFF)) {
                line += "  <" + *name + ">";
                break;
            }
        }
    }
    return line;
}

std::string Debugger::registerLine(const Cpu& cpu) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "PC=%05X BA=%04X I=%04X X=%05X Y=%05X U=%05X S=%05X F=%02X C=%d Z=%d", cpu.PC,
                  cpu.BA, cpu.I, cpu.X, cpu.Y, cpu.U, cpu.S, cpu.F, cpu.carry() ? 1 : 0, cpu.zero() ? 1 : 0);
    return buffer;
}

std::string Debugger::memoryDump(const Sc62015& cpu, uint32_t address, uint32_t length) {
    std::string out;
    for (uint32_t row = 0; row < length; row += 16) {
        const uint32_t n = std::min<uint32_t>(16, length - row);
        std::string bytes, text;
        for (uint32_t k = 0; k < n; ++k) {
            const uint8_t b = cpu.peek8((address + row + k) & 0xFFFFF);
            bytes += hex(b, 2) + ' ';
            text += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
        }
        // Sixteen bytes at three characters make 48, so a short last row keeps its text column in
        // line.
        bytes.resize(48, ' ');
        out += hex((address + row) & 0xFFFFF, 5) + "  " + bytes + ' ' + text + '\n';
    }
    return out;
}

std::string Debugger::imemDump(const Cpu& cpu, uint32_t address, uint32_t length) {
    std::string out, named;
    for (uint32_t row = 0; row < length; row += 16) {
        const uint32_t n = std::min<uint32_t>(16, length - row);
        out += hex((address + row) & 0xFF, 2) + " ";
        for (uint32_t k = 0; k < n; ++k) out += ' ' + hex(cpu.imem.bytes[(address + row + k) & 0xFF], 2);
        out += '\n';
    }
    for (uint32_t k = 0; k < length; ++k) {
        const uint32_t a = (address + k) & 0xFF;
        if (a < InternalRam::BP) continue;
        named += std::string(named.empty() ? "" : " ") + imemRegisterName(a) + "=" + hex(cpu.imem.bytes[a], 2);
    }
    if (!named.empty()) out += named + '\n';
    return out;
}

std::string Debugger::stopText(const DebugStop& stop, const SymbolTable& symbols) {
    const auto at = [&symbols](uint32_t address) {
        const std::string* name = symbols.nameAt(address);
        return hex(address, 5) + (name ? " <" + *name + ">" : "");
    };
    const std::string number = std::to_string(stop.entry);
    switch (stop.reason) {
        case DebugStop::Reason::Step: return "stepped to " + at(stop.pc);
        case DebugStop::Reason::Arrived: return "arrived at " + at(stop.pc);
        case DebugStop::Reason::Breakpoint: return "breakpoint " + number + " at " + at(stop.pc);
        case DebugStop::Reason::Watchpoint:
            return "watchpoint " + number + ": " +
                   (stop.internalRam ? "(" + hex(stop.address, 2) + ")" : hex(stop.address, 5)) + " changed " +
                   hex(stop.before, 2) + " -> " + hex(stop.after, 2) + " by the instruction at " + at(stop.instruction);
        case DebugStop::Reason::Interrupt: return "interrupt accepted, routine at " + at(stop.pc);
        case DebugStop::Reason::Halt: return "HALT ran, PC at " + at(stop.pc);
        case DebugStop::Reason::Off: return "OFF ran, PC at " + at(stop.pc);
    }
    return {};
}

// ---- Writing ----

bool Debugger::poke(Sc62015& cpu, uint32_t address, const std::vector<uint8_t>& bytes) {
    // translateAddress changes offset in place, and the result is tested against the memory size.
    // A byte that falls outside is left out while the others are still written, so false can mean
    // a partial write.
    bool all = true;
    for (size_t k = 0; k < bytes.size(); ++k) {
        uint32_t offset = (address + static_cast<uint32_t>(k)) & 0xFFFFF;
        cpu.bus.translateAddress(offset, false);
        if (offset >= cpu.memory.size) {
            all = false;
            continue;
        }
        cpu.memory.bytes[offset] = bytes[k];
    }
    return all;
}

bool Debugger::setRegister(Sc62015& core, const std::string& name, uint32_t value, std::string& error) {
    Cpu& cpu = core.cpu;
    const std::string n = upper(name);
    struct Limit {
        const char* name;
        uint32_t max;
    };
    static const Limit limits[] = {{"A", 0xFF},     {"B", 0xFF},    {"IL", 0xFF},   {"IH", 0xFF},   {"BA", 0xFFFF},
                                   {"I", 0xFFFF},   {"X", 0xFFFFF}, {"Y", 0xFFFFF}, {"U", 0xFFFFF}, {"S", 0xFFFFF},
                                   {"PC", 0xFFFFF}, {"F", 0xFF},    {"C", 1},       {"Z", 1}};
    uint32_t max = 0xFF;  // internal-RAM registers
    bool known = false;
    for (const Limit& l : limits)
        if (n == l.name) {
            max = l.max;
            known = true;
        }
    uint32_t imemAddress = 0;
    // Skipped when a CPU register matched, and then imemAddress is not used.
    for (uint32_t a = InternalRam::BP; a <= 0xFF && !known; ++a)
        if (n == imemRegisterName(a)) {
            imemAddress = a;
            known = true;
        }
    if (!known) {
        error = "unknown register '" + name + "' (A B BA IL IH I X Y U S PC F C Z, or BP ... SSR)";
        return false;
    }
    if (value > max) {
        error = "value " + hex(value, 1) + " does not fit " + n + " (at most " + hex(max, 1) + ")";
        return false;
    }
    // Name and range are checked by now, so a refused call has changed nothing. IL and IH keep the
    // other half of I: with I=1234H, IL=FFH gives 12FFH and IH=FFH gives FF34H.
    if (n == "A") cpu.setA(value);
    else if (n == "B") cpu.setB(value);
    else if (n == "IL") cpu.I = static_cast<uint16_t>((cpu.I & 0xFF00) | value);
    else if (n == "IH") cpu.I = static_cast<uint16_t>((cpu.I & 0x00FF) | (value << 8));
    else if (n == "BA") cpu.BA = static_cast<uint16_t>(value);
    else if (n == "I") cpu.I = static_cast<uint16_t>(value);
    else if (n == "X") cpu.X = value;
    else if (n == "Y") cpu.Y = value;
    else if (n == "U") cpu.U = value;
    else if (n == "S") cpu.S = value;
    else if (n == "PC") cpu.PC = value;
    else if (n == "F") cpu.F = static_cast<uint8_t>(value);
    else if (n == "C") cpu.F = static_cast<uint8_t>((cpu.F & ~FlagC) | (value ? FlagC : 0));
    else if (n == "Z") cpu.F = static_cast<uint8_t>((cpu.F & ~FlagZ) | (value ? FlagZ : 0));
    else core.writeImem(imemAddress, static_cast<uint8_t>(value));
    return true;
}

}  // namespace vorna
