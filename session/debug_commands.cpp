/*
 * Turns the text a user types into breakpoints, breaks and watchpoints of a Debugger. The text is
 * checked in full before the debugger is asked to add anything, so a false return leaves its list
 * as it was and puts the reason in error. A second interrupt or halt break gets the number of the
 * one already set.
 */
#include "session/debug_commands.h"

#include <cctype>

namespace vorna {

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

bool addBreak(Debugger& debugger, const std::string& text, const SymbolTable& symbols, int& id, std::string& error) {
    const std::string word = lower(text);
    uint32_t address = 0;
    // The keywords go before the symbol table, so a label named HALT can only be reached through
    // its address.
    if (word == "interrupt") {
        id = debugger.addInterruptBreak();
    } else if (word == "halt") {
        id = debugger.addHaltBreak();
    } else if (parseAddress(text, symbols, address, error)) {
        id = debugger.addBreakpoint(address);
    } else {
        return false;
    }
    return true;
}

bool addWatch(Debugger& debugger, const std::string& text, const SymbolTable& symbols, int& id, std::string& error) {
    std::string where = text;
    uint32_t length = 1;
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        where = text.substr(0, colon);
        if (!parseHex(text.substr(colon + 1), length) || length == 0) {
            error = "bad length in '" + text + "' (ADDR[:LEN], LEN in hex, 1 or more)";
            return false;
        }
    }
    // Parentheses mean internal RAM and are read as hex alone, without symbols: "(EC):2" watches
    // ECH and EDH.
    if (where.size() > 2 && where.front() == '(' && where.back() == ')') {
        uint32_t address = 0;
        if (!parseHex(where.substr(1, where.size() - 2), address) || address > 0xFF) {
            error = "bad internal-RAM address in '" + text + "' (00 to FF)";
            return false;
        }
        if (length > 0x100) {
            error = "internal RAM holds 100H bytes; '" + text + "' watches more";
            return false;
        }
        id = debugger.addImemWatchpoint(address, length);
        return true;
    }
    uint32_t address = 0;
    if (!parseAddress(where, symbols, address, error)) return false;
    if (length > 0x100000) {
        error = "the address space holds 100000H bytes; '" + text + "' watches more";
        return false;
    }
    id = debugger.addWatchpoint(address, length);
    return true;
}

}  // namespace vorna
