// Disassembly of SC62015 code in the assembler's source syntax, and the line
// format of instruction traces.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "cpu/cpu.h"
#include "cpu/isa.h"

namespace vorna {

struct Disassembly {
    uint32_t address = 0;
    uint8_t length = 0;  // 1 for a DB line
    uint8_t bytes[isa::maxInstructionLength] = {};
    std::string text;  // "MV A,[(10H)-3]", "DB 20H"
};

// The instruction at address, its bytes read with readByte (which must not
// touch the bus: no device marks). Operand bytes follow the program counter's
// rule and wrap within the 64 KB page. Bytes without a canonical source form
// come out as a one-byte DB line.
Disassembly disassemble(uint32_t address, const std::function<uint8_t(uint32_t)>& readByte);
// The same for code held in bytes, whose first byte stands at address. An
// instruction cut off by the end of bytes comes out as DB.
Disassembly disassemble(std::span<const uint8_t> bytes, uint32_t address);

// A number as the disassembler writes it: 0-9 in decimal, others in
// hexadecimal with a trailing H ("0FBH").
std::string formatNumber(uint64_t value);

// One trace line: address, bytes, disassembly, and the registers after the
// instruction, without a line end:
// "C0010  30 98 C0 10 03     MV A,[(10H)-3]       BA=0012 I=0000 X=00000 Y=00000 U=B0000 S=C0000 F=02 PC=C0015"
std::string formatTraceLine(const Disassembly& instruction, const Cpu& after);

}  // namespace vorna
