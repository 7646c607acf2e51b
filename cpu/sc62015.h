// The SC62015 CPU as one component: registers, internal RAM, the cycle and
// timer counters and every instruction, reaching memory through the bus of
// the machine that owns it.
#pragma once

#include "cpu/instructions_control.h"

namespace vorna {

// Every instruction, as the opcode map (cpu/opcode_map.h) names it.
struct Instructions : ControlInstructions {};

class Sc62015 final : public CpuCore {
public:
    // The owner's bus and the host array behind the address space (see
    // HostMemory); both outlive the CPU.
    Sc62015(CpuBus& owner, HostMemory hostMemory) : CpuCore(owner, hostMemory) {}

    // Runs instructions, at least one, until cycleCount reaches serviceLimit
    // (cpu/run_loop.cpp): what executeInstruction does, without the budget
    // test and the table call. The caller services the devices after it.
    void runToServiceLimit();

    // What the run loop keeps outside its registers: the offset of
    // timerCycles from cycleCount, the limit set aside during a PRE
    // prefix, where the prefixed instruction in progress started (its first
    // PRE: prefixes may follow each other), and where the last instruction that
    // wrote to the bus (in a page with writeStop, or in a block loop) started.
    struct RunLoopState {
        uint32_t timerOffset = 0;
        uint32_t limitBeforePrefix = 0;
        bool prefixed = false;
        uint32_t lastWriter = 0;
        uint32_t prefixStart = 0;
    };
    RunLoopState runLoop;

    // Whether the run loop's direct fetches apply to this state; if not,
    // runToServiceLimit runs the opcode table, which knows no page stops.
    bool fastLoopApplies() const;

private:
    // The same instructions through the opcode table.
    void runThroughTable();
};

}  // namespace vorna
