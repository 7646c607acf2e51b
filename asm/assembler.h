// The SC62015 assembler behind vorna-asm, usable on its own to build code and
// ROM images from source text (for example in tests).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "asm/expression.h"

namespace vorna {

struct AssemblyOptions {
    std::string fileName = "source";  // the file name in error messages
    // When set, every assembled byte must lie in [base, base + size).
    bool window = false;
    uint32_t base = 0;
    uint32_t size = 0;
};

struct Segment {
    uint32_t address;
    std::vector<uint8_t> bytes;
};

struct Assembly {
    bool ok = false;
    std::vector<std::string> errors;          // "file:line: message", by line
    std::vector<Segment> segments;            // assembled bytes, in address order
    std::map<std::string, int64_t> symbols;   // labels and EQU names, upper case
    std::string listing;                      // address, bytes and source per line

    bool empty() const { return segments.empty(); }
    uint32_t lowest() const { return segments.empty() ? 0 : segments.front().address; }
    // One past the highest assembled address.
    uint32_t end() const;
    // From the lowest to the highest assembled byte, gaps set to fill.
    std::vector<uint8_t> image(uint8_t fill = 0xFF) const;
    // Exactly size bytes from base, unassembled bytes set to fill; bytes
    // outside the range are left out.
    std::vector<uint8_t> image(uint32_t base, uint32_t size, uint8_t fill = 0xFF) const;
    // One "NAME ADDRESS" line per symbol whose value is an address (every
    // label, and EQU names within 0-0FFFFFH), the address in five hex
    // digits; sorted by address, then name.
    std::string symbolTable() const;
};

Assembly assemble(std::string_view source, const AssemblyOptions& options = {});

}  // namespace vorna
