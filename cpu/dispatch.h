// Instruction dispatch, the PRE prefixes and internal-RAM operand access.
#pragma once

#include <cstdint>

#include "cpu/bus.h"
#include "cpu/cpu.h"

namespace vorna {

using Handler = void (*)();

// The 256 instruction handlers, indexed by opcode (cpu/opcode_table.cpp).
extern const Handler opcodeTable[256];

// Runs the instruction after a PRE prefix, then restores the resting modes.
void executeAfterPrefix();

// Adds n to the offset of PC; the page does not change.
inline void advancePc(uint32_t n) { cpu.PC = (cpu.PC & ~0xFFFFu) | ((cpu.PC + n) & 0xFFFFu); }

// The opcode byte at PC, read from the host array without translation.
inline uint8_t fetchOpcode() {
    const uint32_t pc = cpu.PC;
    return pc < AddressSpace::size ? memory.bytes[pc] : 0xFF;
}

// Runs one instruction if the slice's budget allows; false if it does not.
inline bool executeInstruction() {
    if (timers.cycleCount >= timers.budget()) return false;
    const uint8_t opcode = fetchOpcode();
    advancePc(1);
    opcodeTable[opcode]();
    return true;
}

// The operand byte at PC through the bus (readMem8 reads the RAM cards and
// the ROM directly; banked windows and device pages take the decoder).
inline uint32_t fetchByte() {
    const uint32_t b = readMem8(cpu.PC);
    advancePc(1);
    return b;
}

// Internal-RAM address of operand byte n under imemModes[operandIndex].
inline uint32_t imemAddress(uint32_t n, uint32_t operandIndex) {
    const uint8_t* io = cpu.imem.bytes;
    switch (cpu.imemModes[operandIndex]) {
    case Direct: return n & 0xFF;
    case BpOffset: return (io[InternalRam::BP] + n) & 0xFF;
    case IndexOffset:
        return (io[operandIndex ? InternalRam::PY : InternalRam::PX] + n) & 0xFF;
    default:
        return (io[InternalRam::BP] + io[operandIndex ? InternalRam::PY : InternalRam::PX]) & 0xFF;
    }
}

// Records that an instruction touched count bytes from address (KOL/KOH,
// RXD, TXD raise their device's request flags).
void noteIoAccess(uint32_t address, uint32_t count);
inline void noteImemAccess(uint32_t address, uint32_t count) {
    // Only 0xF0 and up matter; a run that wraps past 0xFF starts there too.
    if ((address & 0xFF) + count > InternalRam::KOL) noteIoAccess(address, count);
}

// Operand-level internal-RAM access: the address is formed once, the bytes
// after it wrap from 0xFF to 0x00.
namespace imem_detail {
inline uint32_t byteAt(uint32_t address) { return cpu.imem.bytes[address & 0xFF]; }
inline void setByteAt(uint32_t address, uint32_t value) {
    cpu.imem.bytes[address & 0xFF] = static_cast<uint8_t>(value);
}
inline uint32_t read24(uint32_t a) { return byteAt(a) | (byteAt(a + 1) << 8) | (byteAt(a + 2) << 16); }
}  // namespace imem_detail

inline uint32_t readImemOperand8(uint32_t n, uint32_t operandIndex) {
    const uint32_t a = imemAddress(n, operandIndex);
    noteImemAccess(a, 1);
    return imem_detail::byteAt(a);
}

inline uint32_t readImemOperand16(uint32_t n, uint32_t operandIndex) {
    const uint32_t a = imemAddress(n, operandIndex);
    noteImemAccess(a, 2);
    return imem_detail::byteAt(a) | (imem_detail::byteAt(a + 1) << 8);
}

inline uint32_t readImemOperand20(uint32_t n, uint32_t operandIndex) {
    const uint32_t a = imemAddress(n, operandIndex);
    noteImemAccess(a, 3);
    return imem_detail::read24(a) & 0xFFFFF;
}

inline uint32_t readImemOperand24(uint32_t n, uint32_t operandIndex) {
    const uint32_t a = imemAddress(n, operandIndex);
    noteImemAccess(a, 3);
    return imem_detail::read24(a);
}

inline void writeImemOperand8(uint32_t n, uint32_t value, uint32_t operandIndex) {
    const uint32_t a = imemAddress(n, operandIndex);
    noteImemAccess(a, 1);
    imem_detail::setByteAt(a, value);
}

inline void writeImemOperand16(uint32_t n, uint32_t value, uint32_t operandIndex) {
    const uint32_t a = imemAddress(n, operandIndex);
    noteImemAccess(a, 2);
    imem_detail::setByteAt(a, value);
    imem_detail::setByteAt(a + 1, value >> 8);
}

inline void writeImemOperand20(uint32_t n, uint32_t value, uint32_t operandIndex) {
    const uint32_t a = imemAddress(n, operandIndex);
    noteImemAccess(a, 3);
    imem_detail::setByteAt(a, value);
    imem_detail::setByteAt(a + 1, value >> 8);
    imem_detail::setByteAt(a + 2, (value >> 16) & 0x0F);
}

inline void writeImemOperand24(uint32_t n, uint32_t value, uint32_t operandIndex) {
    const uint32_t a = imemAddress(n, operandIndex);
    noteImemAccess(a, 3);
    imem_detail::setByteAt(a, value);
    imem_detail::setByteAt(a + 1, value >> 8);
    imem_detail::setByteAt(a + 2, value >> 16);
}

// Logs the undefined opcode at PC - 1 and costs 1 cycle.
void undefinedOpcode();

// The fifteen PRE prefixes: set imemModes to (First, Second), run the next
// instruction as part of this one.
template <uint8_t First, uint8_t Second>
void PRE() {
    addCycles(1);
    cpu.imemModes[0] = First;
    cpu.imemModes[1] = Second;
    executeAfterPrefix();
}

}  // namespace vorna
