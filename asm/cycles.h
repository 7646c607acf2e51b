// Cycle counts of assembled instructions, read from the CPU's opcode map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorna {

struct Cycles {
    uint32_t base = 0;   // with I = 0 for the block forms; not taken for conditional jumps
    uint32_t perI = 0;   // block, multi-byte and decimal forms and WAIT: + perI x I
    uint32_t taken = 0;  // conditional jumps: + taken when the jump is taken
    bool known = false;  // false for an undefined opcode
};

// The cycles of the instruction in code (an optional PRE byte, then the
// opcode); extra adds the cycles of the operand forms ([--r] 1, a
// displacement 2), which the caller knows from the operands it encoded.
Cycles instructionCycles(const uint8_t* code, size_t length, uint32_t extra);

// As the listing shows them: "3", "2/3" (not taken/taken), "5+2I".
std::string formatCycles(const Cycles& c);

}  // namespace vorna
