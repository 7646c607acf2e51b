// The dispatch table: one handler per opcode byte (the list is
// cpu/opcode_map.h).
#include "cpu/sc62015.h"

namespace vorna {

using enum Alu;
using enum Cond;
using enum Shift;

namespace {
// A handler of the table: the member of Sc62015 that runs the instruction.
template <auto Member>
void run(CpuCore& core) {
    (static_cast<Sc62015&>(core).*Member)();
}
}  // namespace

#define OPCODE(code, ...) run<&Sc62015::__VA_ARGS__>,
#define PREFIX(code, first, second) run<&Sc62015::PRE<first, second>>,

const Handler opcodeTable[256] = {
#include "cpu/opcode_map.h"
};

#undef OPCODE
#undef PREFIX

}  // namespace vorna
