/*
 * Reads command lines from a stream, splits them into words and hands them to the handler whose
 * name stands in one table, which also yields the help text. A handler checks its arguments first,
 * reads or changes the machine and the debugger only inside session.whileParked, and prints its
 * answer after that. Handlers that only show or change something return Stay, so run() goes on to
 * the next line. Those that let the machine go on instruct the debugger and return Resume, and
 * running the session is then up to the caller of run().
 */
#include "cli/debug_console.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

namespace vorna::cli {

namespace {

constexpr uint32_t defaultMemoryLength = 0x40;
// Lengths are typed in hex, so this is the "10000" of mem's error message, while the 10000 of
// maxDisassemblyLines is decimal like all counts. The messages spell these limits out and have to
// change with them.
constexpr uint32_t maxMemoryLength = 0x10000;
constexpr uint32_t defaultDisassemblyLines = 8;
constexpr uint32_t maxDisassemblyLines = 10000;
// run() reads a longer line to its end but drops what lies beyond this, so the tail is not taken
// for a command of its own.
constexpr size_t maxLineLength = 4096;

std::vector<std::string> words(const std::string& line) {
    std::istringstream stream(line);
    std::vector<std::string> list;
    for (std::string w; stream >> w;) list.push_back(w);
    return list;
}

std::string lower(std::string text) {
    // The inner cast matters: std::tolower is undefined for negative values, which bytes above 7F
    // have where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

void DebugConsole::print(const std::string& text) {
    std::fputs(text.c_str(), out);
    // The prompt ends without a newline and the output may be a pipe, so without the flush the
    // text could stay in the buffer while the console waits for input.
    std::fflush(out);
}

void DebugConsole::fail(const std::string& message) { print("error: " + message + "\n"); }

// A null stop leaves out the reason line; regs calls it that way. The text is gathered in one
// parked section, so the registers and the instruction belong to the same moment, and is written
// once that section is over.
void DebugConsole::showStop(const DebugStop* stop) {
    std::string text;
    session.whileParked([&] {
        Sc62015& cpu = session.machine().processor;
        if (stop) text += Debugger::stopText(*stop, symbols) + "\n";
        text += Debugger::registerLine(cpu.cpu) + "\n";
        text += Debugger::instructionLine(Debugger::disassembleAt(cpu, cpu.cpu.PC), symbols) + "\n";
    });
    print(text);
}

DebugConsole::Outcome DebugConsole::run() {
    // Only a terminal gets the prompt; with commands from a pipe or a file the output holds
    // nothing but answers.
    const bool prompt = isatty(fileno(in)) != 0;
    std::string line;
    for (;;) {
        if (prompt) print("(vorna) ");
        line.clear();
        // An int, not a char, so that EOF stays distinct from a byte FF.
        int c = 0;
        while ((c = std::fgetc(in)) != EOF && c != '\n')
            if (line.size() < maxLineLength) line += static_cast<char>(c);
        // Input that ends without a newline still has its last line carried out: "regs" followed
        // by EOF is executed, and the check for EOF below then quits. If that last command resumes
        // the machine, Resume is returned first.
        if (c == EOF && line.empty()) return Outcome::Quit;
        const Outcome outcome = execute(line);
        if (outcome != Outcome::Stay) return outcome;
        if (c == EOF) return Outcome::Quit;
    }
}

// In the order of the help; help itself has no line of its own.
struct DebugConsole::Command {
    const char* name;
    const char* usage;  // null: not listed
    const char* what;
    // A pointer to a member function, so it needs an object to be called on; execute() supplies
    // this. All handlers share this signature, even those that ignore their words.
    Outcome (DebugConsole::*run)(const Words&);
};

// Names must be in lower case, since execute() lowers the typed word before comparing. Two
// handlers are called breakCommand and deleteCommand because break and delete are C++ keywords. A
// new command needs its entry here and its declaration in the class.
const DebugConsole::Command DebugConsole::commands[] = {
    {"help", nullptr, nullptr, &DebugConsole::help},
    {"step", "step [N]", "run N instructions (1)", &DebugConsole::step},
    {"next", "next", "one instruction, over a CALL or CALLF to its return address", &DebugConsole::next},
    {"cont", "cont", "go on until a breakpoint or watchpoint", &DebugConsole::cont},
    {"until", "until ADDR", "go on until PC reaches ADDR", &DebugConsole::until},
    {"regs", "regs", "the registers and the instruction at PC", &DebugConsole::regs},
    {"mem", "mem ADDR [LEN]", "LEN bytes of memory from ADDR (40)", &DebugConsole::mem},
    {"imem", "imem [ADDR [LEN]]", "internal RAM with the names of its registers (all of it; 10 bytes from ADDR)",
     &DebugConsole::imem},
    {"dis", "dis [ADDR] [N]", "N instructions from ADDR (PC, 8)", &DebugConsole::dis},
    {"break", "break [ADDR]",
     "a breakpoint at ADDR ('interrupt', 'halt': break on interrupts, on HALT/OFF); alone: the list",
     &DebugConsole::breakCommand},
    {"delete", "delete N", "removes breakpoint or watchpoint N", &DebugConsole::deleteCommand},
    {"watch", "watch ADDR[:LEN]", "stop when an instruction changes a byte of ADDR .. ADDR+LEN-1; (ADDR): internal RAM",
     &DebugConsole::watch},
    {"set", "set REG VALUE", "A B BA IL IH I X Y U S PC F C Z, or an internal-RAM register BP ... SSR",
     &DebugConsole::set},
    {"poke", "poke ADDR BYTES...", "writes the bytes from ADDR", &DebugConsole::poke},
    {"quit", "quit", "ends the run, saving as a normal stop", &DebugConsole::quit},
};

std::string DebugConsole::helpText() {
    constexpr size_t usageWidth = 20;
    std::string text =
        "Commands (addresses and values in hex, C0010 or 0xC0010, or labels of --symbols; counts in decimal):\n";
    for (const Command& c : commands) {
        // Must come before usage is copied: building a std::string from a null pointer is
        // undefined.
        if (c.usage == nullptr) continue;
        std::string usage = c.usage;
        // Pads the usage to 20 columns; one of 20 characters or more still gets a single blank, so
        // it never runs into the description.
        usage.resize(std::max(usage.size() + 1, usageWidth), ' ');
        text += "  " + usage + c.what + "\n";
    }
    return text;
}

DebugConsole::Outcome DebugConsole::execute(const std::string& line) {
    const Words w = words(line);
    // words() yields no empty word, so w[0][0] exists once w is not empty. A '#' makes a comment
    // only at the start of the line: "step # x" is a step with two arguments and fails.
    if (w.empty() || w[0][0] == '#') return Outcome::Stay;
    const std::string name = lower(w[0]);
    // The whole name has to match; "s" is not short for step.
    for (const Command& c : commands)
        if (name == c.name) return (this->*c.run)(w);
    fail("unknown command '" + w[0] + "' (help lists the commands)");
    return Outcome::Stay;
}

bool DebugConsole::tooMany(const Words& w, size_t most) {
    // The command itself is w[0], hence the minus one. w must not be empty, or the unsigned
    // subtraction would wrap; execute() sees to that.
    if (w.size() - 1 <= most) return false;
    fail(lower(w[0]) + " takes at most " + std::to_string(most) + (most == 1 ? " argument" : " arguments"));
    return true;
}

DebugConsole::Outcome DebugConsole::help(const Words&) {
    print(helpText());
    return Outcome::Stay;
}

DebugConsole::Outcome DebugConsole::step(const Words& w) {
    if (tooMany(w, 1)) return Outcome::Stay;
    uint32_t n = 1;
    // Without an argument n keeps its 1. A count of 0 is refused, as nothing would be left to run
    // before the next stop.
    if (w.size() == 2 && (!parseCount(w[1], n) || n == 0)) {
        fail("bad count '" + w[1] + "' (a decimal number, 1 or more)");
        return Outcome::Stay;
    }
    // Only tells the debugger how far to go; the machine moves once the caller has Resume and runs
    // the session.
    session.whileParked([&] { session.debugger().step(n); });
    return Outcome::Resume;
}

DebugConsole::Outcome DebugConsole::next(const Words& w) {
    if (tooMany(w, 0)) return Outcome::Stay;
    session.whileParked([&] { session.debugger().next(session.machine().processor); });
    return Outcome::Resume;
}

DebugConsole::Outcome DebugConsole::cont(const Words& w) {
    if (tooMany(w, 0)) return Outcome::Stay;
    session.whileParked([&] { session.debugger().cont(); });
    return Outcome::Resume;
}

DebugConsole::Outcome DebugConsole::until(const Words& w) {
    uint32_t address = 0;
    std::string error;
    if (w.size() != 2) {
        fail("until needs an address");
    } else if (!parseAddress(w[1], symbols, address, error)) {
        fail(error);
    } else {
        session.whileParked([&] { session.debugger().runUntil(address); });
        return Outcome::Resume;
    }
    // Reached after either failure, so a mistyped address leaves the machine where it is.
    return Outcome::Stay;
}

DebugConsole::Outcome DebugConsole::regs(const Words& w) {
    if (!tooMany(w, 0)) showStop(nullptr);
    return Outcome::Stay;
}

DebugConsole::Outcome DebugConsole::mem(const Words& w) {
    const size_t argc = w.size() - 1;
    // The length stays at this default unless a second argument overwrites it: "mem C0010" shows
    // 40 hex bytes, which is 64.
    uint32_t address = 0, length = defaultMemoryLength;
    std::string error;
    if (argc < 1 || argc > 2) {
        fail("mem needs ADDR [LEN]");
    } else if (!parseAddress(w[1], symbols, address, error)) {
        fail(error);
    } else if (argc == 2 && (!parseHex(w[2], length) || length == 0 || length > maxMemoryLength)) {
        fail("bad length '" + w[2] + "' (hex, 1 to 10000)");
    } else {
        std::string text;
        session.whileParked([&] { text = Debugger::memoryDump(session.machine().processor, address, length); });
        print(text);
    }
    return Outcome::Stay;
}

DebugConsole::Outcome DebugConsole::imem(const Words& w) {
    const size_t argc = w.size() - 1;
    // Three cases: no argument shows all 100 hex bytes from 0, an address alone shows 10 hex bytes
    // from there, and a length replaces that 10. "imem F0 4" gives address F0 and length 4.
    uint32_t address = 0, length = 0x100;
    if (tooMany(w, 2)) return Outcome::Stay;
    if (argc >= 1) {
        length = 0x10;
        // Read as plain hex rather than by parseAddress, so labels of the symbol table are not
        // taken here.
        if (!parseHex(w[1], address) || address > 0xFF) {
            fail("bad internal-RAM address '" + w[1] + "' (00 to FF)");
            return Outcome::Stay;
        }
    }
    if (argc == 2 && (!parseHex(w[2], length) || length == 0 || length > 0x100)) {
        fail("bad length '" + w[2] + "' (hex, 1 to 100)");
        return Outcome::Stay;
    }
    std::string text;
    session.whileParked([&] { text = Debugger::imemDump(session.machine().processor.cpu, address, length); });
    print(text);
    return Outcome::Stay;
}

DebugConsole::Outcome DebugConsole::dis(const Words& w) {
    if (tooMany(w, 2)) return Outcome::Stay;
    const size_t argc = w.size() - 1;
    uint32_t address = 0, lines = defaultDisassemblyLines;
    // Kept as a flag because PC is read only while the machine is parked, inside the lambda below.
    bool fromPc = true;
    std::string error;
    if (argc >= 1) {
        if (!parseAddress(w[1], symbols, address, error)) {
            fail(error);
            return Outcome::Stay;
        }
        fromPc = false;
    }
    if (argc == 2 && (!parseCount(w[2], lines) || lines == 0 || lines > maxDisassemblyLines)) {
        fail("bad count '" + w[2] + "' (a decimal number, 1 to 10000)");
        return Outcome::Stay;
    }
    std::string text;
    session.whileParked([&] {
        Sc62015& cpu = session.machine().processor;
        uint32_t a = fromPc ? cpu.cpu.PC : address;
        for (uint32_t k = 0; k < lines; ++k) {
            if (const std::string* name = symbols.nameAt(a)) text += *name + ":\n";
            const Disassembly d = Debugger::disassembleAt(cpu, a);
            text += Debugger::instructionLine(d, symbols) + "\n";
            // A disassembly of length 0 still advances by one byte; otherwise the loop would show
            // the same address for all its lines.
            a = withOffset(a, a + (d.length ? d.length : 1));
        }
    });
    print(text);
    return Outcome::Stay;
}

DebugConsole::Outcome DebugConsole::breakCommand(const Words& w) {
    if (tooMany(w, 1)) return Outcome::Stay;
    Debugger& debugger = session.debugger();
    if (w.size() == 1) {
        std::string text;
        session.whileParked([&] {
            for (const DebugEntry& e : debugger.entries()) {
                char buffer[64];
                // There is no default case, so a kind added to DebugEntry needs its own case here
                // to fill buffer before it is appended below.
                switch (e.kind) {
                    case DebugEntry::Kind::Breakpoint:
                        std::snprintf(buffer, sizeof buffer, "breakpoint at %05X", e.address);
                        break;
                    case DebugEntry::Kind::Watchpoint:
                        std::snprintf(buffer, sizeof buffer, "watchpoint on %05X:%X", e.address, e.length);
                        break;
                    case DebugEntry::Kind::ImemWatchpoint:
                        std::snprintf(buffer, sizeof buffer, "watchpoint on (%02X):%X", e.address, e.length);
                        break;
                    case DebugEntry::Kind::Interrupt:
                        std::snprintf(buffer, sizeof buffer, "break on interrupts");
                        break;
                    case DebugEntry::Kind::Halt: std::snprintf(buffer, sizeof buffer, "break on HALT and OFF"); break;
                }
                text += std::to_string(e.id) + "  " + buffer + "\n";
            }
        });
        print(text.empty() ? "no breakpoints or watchpoints\n" : text);
        return Outcome::Stay;
    }
    int id = 0;
    bool ok = false;
    std::string error;
    // addBreak gets the raw word, so 'interrupt' and 'halt' reach it as well as addresses and
    // labels. It sets id on success and error otherwise.
    session.whileParked([&] { ok = addBreak(debugger, w[1], symbols, id, error); });
    if (ok) print("breakpoint " + std::to_string(id) + "\n");
    else fail(error);
    return Outcome::Stay;
}

DebugConsole::Outcome DebugConsole::deleteCommand(const Words& w) {
    uint32_t id = 0;
    bool removed = false;
    if (w.size() != 2 || !parseCount(w[1], id)) {
        fail("delete needs the number of a breakpoint or watchpoint");
        return Outcome::Stay;
    }
    // The id is parsed as unsigned but remove() takes an int. The range test comes first and
    // short-circuits, so a number such as 2147483648 is reported as not found instead of being
    // cast to a negative id.
    session.whileParked([&] { removed = id <= 0x7FFFFFFF && session.debugger().remove(static_cast<int>(id)); });
    if (removed) print("deleted " + std::to_string(id) + "\n");
    else fail("no breakpoint or watchpoint " + w[1]);
    return Outcome::Stay;
}

DebugConsole::Outcome DebugConsole::watch(const Words& w) {
    int id = 0;
    bool ok = false;
    std::string error;
    if (w.size() != 2) {
        fail("watch needs ADDR[:LEN]");
        return Outcome::Stay;
    }
    session.whileParked([&] { ok = addWatch(session.debugger(), w[1], symbols, id, error); });
    if (ok) print("watchpoint " + std::to_string(id) + "\n");
    else fail(error);
    return Outcome::Stay;
}

DebugConsole::Outcome DebugConsole::set(const Words& w) {
    uint32_t value = 0;
    bool ok = false;
    std::string error;
    if (w.size() != 3) {
        fail("set needs REG VALUE");
    } else if (!parseHex(w[2], value)) {
        fail("bad value '" + w[2] + "' (hex)");
    } else {
        // Only the hex syntax is checked here; whether the register exists and takes the value is
        // for setRegister to say, through error.
        session.whileParked([&] { ok = Debugger::setRegister(session.machine().processor, w[1], value, error); });
        if (!ok) fail(error);
    }
    return Outcome::Stay;
}

DebugConsole::Outcome DebugConsole::poke(const Words& w) {
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
    std::string error;
    if (w.size() < 3) {
        fail("poke needs ADDR BYTES...");
        return Outcome::Stay;
    }
    if (!parseAddress(w[1], symbols, address, error)) {
        fail(error);
        return Outcome::Stay;
    }
    // All bytes are parsed before the first is written, so "poke C0010 12 XY" changes nothing.
    for (size_t k = 2; k < w.size(); ++k) {
        uint32_t b = 0;
        if (!parseHex(w[k], b) || b > 0xFF) {
            fail("bad byte '" + w[k] + "' (hex, 00 to FF)");
            return Outcome::Stay;
        }
        bytes.push_back(static_cast<uint8_t>(b));
    }
    bool all = false;
    session.whileParked([&] { all = Debugger::poke(session.machine().processor, address, bytes); });
    if (!all) fail("some bytes lie beyond the memory and were not written");
    return Outcome::Stay;
}

// Extra words are ignored, so "quit now" quits too.
DebugConsole::Outcome DebugConsole::quit(const Words&) { return Outcome::Quit; }

}  // namespace vorna::cli
