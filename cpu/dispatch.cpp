/*
 * Runs the instruction behind a prefix, raises device request flags for the internal-RAM bytes
 * touched, and logs undefined opcodes.
 */
#include <cstdio>

#include "cpu/cpu_core.h"

namespace vorna {

void CpuCore::executeAfterPrefix() {
    executeNext();
    // The resting modes come back only after the instruction has run, because its operands are
    // addressed through imemModes.
    cpu.imemModes[0] = BpOffset;
    cpu.imemModes[1] = BpOffset;
}

void CpuCore::noteIoAccess(uint32_t address, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        switch ((address + k) & 0xFF) {
            case InternalRam::KOL:
            case InternalRam::KOH: cpu.keyScanPending = true; break;
            case InternalRam::RXD: cpu.rxdAccessed = true; break;
            case InternalRam::TXD: cpu.txdAccessed = true; break;
            default: break;
        }
    }
}

void CpuCore::undefinedOpcode() {
    char text[48];
    std::snprintf(text, sizeof text, "Undefined Code !!(pc=%05X)", cpu.PC);
    bus.cpuLog(text);
    addCycles(1);
}

}  // namespace vorna
