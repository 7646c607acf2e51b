// The debugger console of vorna-cli: commands read line by line from a
// stream (a terminal or a pipe), answers written to another.
#pragma once

#include <cstdio>
#include <string>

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

private:
    Session& session;
    const SymbolTable& symbols;
    std::FILE* in;
    std::FILE* out;

    void print(const std::string& text);
    void fail(const std::string& message);
};

}  // namespace vorna::cli
