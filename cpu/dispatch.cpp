#include "cpu/dispatch.h"

#include "app/log.h"
#include "machine/keyboard.h"
#include "machine/serial.h"

namespace vorna {

void executeAfterPrefix() {
    const uint8_t opcode = fetchOpcode();
    advancePc(1);
    opcodeTable[opcode]();
    cpu.imemModes[0] = BpOffset;
    cpu.imemModes[1] = BpOffset;
}

void noteIoAccess(uint32_t address, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        switch ((address + k) & 0xFF) {
        case InternalRam::KOL:
        case InternalRam::KOH: keyboard.keyScanPending = true; break;
        case InternalRam::RXD: serial.rxdAccessed = true; break;
        case InternalRam::TXD: serial.txdAccessed = true; break;
        default: break;
        }
    }
}

void undefinedOpcode() {
    logPrintf("Undefined Code !!(pc=%05X)", cpu.PC);
    addCycles(1);
}

}  // namespace vorna
