#include "cpu/dispatch.h"

#include "app/log.h"
#include "machine/keyboard.h"
#include "machine/serial.h"

namespace vorna {

bool executeInstruction() {
    if (timers.cycleCount >= timers.budget()) return false;
    const uint8_t opcode = fetchOpcode();
    advancePc(1);
    opcodeTable[opcode]();
    return true;
}

void executeAfterPrefix() {
    const uint8_t opcode = fetchOpcode();
    advancePc(1);
    opcodeTable[opcode]();
    cpu.imemModes[0] = BpOffset;
    cpu.imemModes[1] = BpOffset;
}

void noteImemAccess(uint32_t address, uint32_t count) {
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

namespace {
inline uint32_t imemByte(uint32_t address) { return cpu.imem.bytes[address & 0xFF]; }
inline void setImemByte(uint32_t address, uint32_t value) {
    cpu.imem.bytes[address & 0xFF] = static_cast<uint8_t>(value);
}
}  // namespace

uint32_t readImemOperand8(uint32_t n, uint32_t operandIndex) {
    const uint32_t a = imemAddress(n, operandIndex);
    noteImemAccess(a, 1);
    return imemByte(a);
}

uint32_t readImemOperand16(uint32_t n, uint32_t operandIndex) {
    const uint32_t a = imemAddress(n, operandIndex);
    noteImemAccess(a, 2);
    return imemByte(a) | (imemByte(a + 1) << 8);
}

uint32_t readImemOperand20(uint32_t n, uint32_t operandIndex) {
    const uint32_t a = imemAddress(n, operandIndex);
    noteImemAccess(a, 3);
    return (imemByte(a) | (imemByte(a + 1) << 8) | (imemByte(a + 2) << 16)) & 0xFFFFF;
}

uint32_t readImemOperand24(uint32_t n, uint32_t operandIndex) {
    const uint32_t a = imemAddress(n, operandIndex);
    noteImemAccess(a, 3);
    return imemByte(a) | (imemByte(a + 1) << 8) | (imemByte(a + 2) << 16);
}

void writeImemOperand8(uint32_t n, uint32_t value, uint32_t operandIndex) {
    const uint32_t a = imemAddress(n, operandIndex);
    noteImemAccess(a, 1);
    setImemByte(a, value);
}

void writeImemOperand16(uint32_t n, uint32_t value, uint32_t operandIndex) {
    const uint32_t a = imemAddress(n, operandIndex);
    noteImemAccess(a, 2);
    setImemByte(a, value);
    setImemByte(a + 1, value >> 8);
}

void writeImemOperand20(uint32_t n, uint32_t value, uint32_t operandIndex) {
    const uint32_t a = imemAddress(n, operandIndex);
    noteImemAccess(a, 3);
    setImemByte(a, value);
    setImemByte(a + 1, value >> 8);
    setImemByte(a + 2, (value >> 16) & 0x0F);
}

void writeImemOperand24(uint32_t n, uint32_t value, uint32_t operandIndex) {
    const uint32_t a = imemAddress(n, operandIndex);
    noteImemAccess(a, 3);
    setImemByte(a, value);
    setImemByte(a + 1, value >> 8);
    setImemByte(a + 2, value >> 16);
}

void undefinedOpcode() {
    logPrintf("Undefined Code !!(pc=%05X)", cpu.PC);
    addCycles(1);
}

}  // namespace vorna
