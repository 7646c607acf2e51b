// The run loop without a step hook: instructions back to back until the
// cycle count reaches serviceLimit, one indirect jump per instruction (a PRE
// prefix jumps straight on to the instruction it prefixes), every handler
// inlined into the loop.
#include "cpu/sc62015.h"

namespace vorna {

using enum Alu;
using enum Cond;
using enum Shift;

// The handlers are flattened into the loop: gcc and clang then build the
// same code, with no call per instruction.
[[gnu::flatten]] void Sc62015::runToServiceLimit() {
#define OPCODE(code, ...) &&op_##code,
#define PREFIX(code, first, second) &&op_##code,
    static void* const labels[256] = {
#include "cpu/opcode_map.h"
    };
#undef OPCODE
#undef PREFIX

    // The prefixed instruction restores the resting modes after it runs.
    bool prefixed = false;

#define DISPATCH                                  \
    do {                                          \
        const uint8_t opcode = fetchOpcode();     \
        advancePc(1);                             \
        goto* labels[opcode];                     \
    } while (0)
#define NEXT                                      \
    do {                                          \
        if (prefixed) {                           \
            cpu.imemModes[0] = BpOffset;          \
            cpu.imemModes[1] = BpOffset;          \
            prefixed = false;                     \
        }                                         \
        if (timers.cycleCount < serviceLimit) DISPATCH; \
        return;                                   \
    } while (0)

    DISPATCH;

#define OPCODE(code, ...) \
    op_##code:            \
    __VA_ARGS__();        \
    NEXT;
#define PREFIX(code, first, second) \
    op_##code:                      \
    addCycles(1);                   \
    cpu.imemModes[0] = first;       \
    cpu.imemModes[1] = second;      \
    prefixed = true;                \
    DISPATCH;
#include "cpu/opcode_map.h"
#undef OPCODE
#undef PREFIX
#undef DISPATCH
#undef NEXT
}

}  // namespace vorna
