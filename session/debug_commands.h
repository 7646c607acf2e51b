// Breakpoints and watchpoints from the text a user types: an address or a
// label of a symbol table, "interrupt", "halt", a range "ADDR[:LEN]".
#pragma once

#include <string>

#include "session/debugger.h"

namespace vorna {

// "ADDR", "interrupt" or "halt": a breakpoint or a break; its number in id.
bool addBreak(Debugger& debugger, const std::string& text, const SymbolTable& symbols, int& id, std::string& error);
// "ADDR[:LEN]" on the bus or "(ADDR)[:LEN]" in internal RAM, LEN in hex.
bool addWatch(Debugger& debugger, const std::string& text, const SymbolTable& symbols, int& id, std::string& error);

}  // namespace vorna
