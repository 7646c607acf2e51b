// The dispatch table: one handler per opcode byte (the list is
// cpu/opcode_map.h).
#include "cpu/sc62015.h"

namespace vorna {

using enum Alu;
using enum Cond;
using enum Shift;

// A handler of the table: the instruction on the CPU's own PC and counters.
#define OPCODE(code, ...)             \
    [](CpuCore& core) {               \
        TableAccess a{core};          \
        Instructions::__VA_ARGS__(a); \
    },
#define PREFIX(code, first, second)          \
    [](CpuCore& core) {                      \
        TableAccess a{core};                 \
        Instructions::PRE<first, second>(a); \
    },

const Handler opcodeTable[256] = {
#include "cpu/opcode_map.h"
};

#undef OPCODE
#undef PREFIX

}  // namespace vorna
