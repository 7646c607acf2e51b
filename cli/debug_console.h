// The debugger console of vorna-cli: commands read line by line from a
// stream (a terminal or a pipe), answers written to another.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "session/debug_commands.h"
#include "session/debugger.h"
#include "session/session.h"

namespace vorna::cli {

class DebugConsole {
public:
    DebugConsole(Session& session, const SymbolTable& symbols, std::FILE* in, std::FILE* out)
        : session(session), symbols(symbols), in(in), out(out) {}

    enum class Outcome { Resume, Quit, Stay };

    // Why the machine stopped (when it did), the registers and the
    // instruction at PC.
    void showStop(const DebugStop* stop);
    // Reads and carries out commands until one lets the machine go on
    // (Resume: the caller runs the session) or quits (also at the end of
    // the input).
    Outcome run();
    // One command line.
    Outcome execute(const std::string& line);

    // The commands' help, one line each.
    static std::string helpText();

private:
    using Words = std::vector<std::string>;  // the command and its arguments
    // A command: its name, its help line and what carries it out.
    struct Command;
    static const Command commands[];

    Session& session;
    const SymbolTable& symbols;
    std::FILE* in;
    std::FILE* out;

    void print(const std::string& text);
    void fail(const std::string& message);
    // Fails the command when it has more than most arguments.
    bool tooMany(const Words& w, size_t most);

    Outcome help(const Words& w);
    Outcome step(const Words& w);
    Outcome next(const Words& w);
    Outcome cont(const Words& w);
    Outcome until(const Words& w);
    Outcome regs(const Words& w);
    Outcome mem(const Words& w);
    Outcome imem(const Words& w);
    Outcome dis(const Words& w);
    Outcome breakCommand(const Words& w);
    Outcome deleteCommand(const Words& w);
    Outcome watch(const Words& w);
    Outcome set(const Words& w);
    Outcome poke(const Words& w);
    Outcome quit(const Words& w);
};

}  // namespace vorna::cli
