// The SC62015 assembler behind vorna-asm, usable on its own to build code and
// ROM images from source text (for example in tests).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "asm/expression.h"
#include "host/input_file.h"

namespace vorna {

struct AssemblyOptions {
    // The source's file name in error messages; INCLUDE and BINCLUDE names are
    // relative to its folder.
    std::string fileName = "source";
    // The source's own file, so that an INCLUDE of it is seen as a loop.
    FileIdentity identity;
    // Whether to build Assembly::listing (memory in proportion to the source).
    bool listing = true;
    // The lines macro calls and REPT may make in all; more is an error.
    uint64_t expandedLineLimit = uint64_t{1} << 24;
    // When set, every assembled byte must lie in [base, base + size).
    bool window = false;
    uint32_t base = 0;
    uint32_t size = 0;
};

struct Segment {
    uint32_t address;
    std::vector<uint8_t> bytes;
};

// A file read by INCLUDE or BINCLUDE.
struct IncludedFile {
    std::string path;
    FileIdentity identity;
};

struct Assembly {
    bool ok = false;
    // "file:line: message", in source order; a line reached through INCLUDE,
    // a macro or REPT names the way there: "(in macro M called at a.asm:4,
    // included from b.asm:2)".
    std::vector<std::string> errors;
    std::vector<std::string> warnings;   // WARNING and MESSAGE lines, same form
    std::vector<IncludedFile> included;  // every file INCLUDE and BINCLUDE read
    std::vector<Segment> segments;       // assembled bytes, in address order
    // Labels, EQU and SET names, upper case; the labels of a macro expansion
    // or REPT pass are NAME#n, temporary $$NAME labels $$NAME#n.
    std::map<std::string, int64_t> symbols;
    // Address, bytes, cycles, nesting and source per line.
    std::string listing;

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
    // digits; sorted by address, then name. Names with '#' (the labels of
    // macro expansions and temporary labels) are left out.
    std::string symbolTable() const;
};

Assembly assemble(std::string_view source, const AssemblyOptions& options = {});

}  // namespace vorna
