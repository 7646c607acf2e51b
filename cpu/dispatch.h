// Instruction dispatch, the PRE prefixes and internal-RAM operand access.
#pragma once

#include <cstdint>

#include "cpu/bus.h"
#include "cpu/cpu.h"

namespace vorna {

using Handler = void (*)();

// The 256 instruction handlers, indexed by opcode (cpu/opcode_table.cpp).
extern const Handler opcodeTable[256];

// Runs one instruction if the slice's budget allows; false if it does not.
bool executeInstruction();
// Runs the instruction after a PRE prefix, then restores the resting modes.
void executeAfterPrefix();

// Adds n to the offset of PC; the page does not change.
inline void advancePc(uint32_t n) { cpu.PC = (cpu.PC & ~0xFFFFu) | ((cpu.PC + n) & 0xFFFFu); }

// The opcode byte at PC, read from the host array without translation.
inline uint8_t fetchOpcode() {
    const uint32_t pc = cpu.PC;
    return pc < AddressSpace::size ? memory.bytes[pc] : 0xFF;
}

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
void noteImemAccess(uint32_t address, uint32_t count);

uint32_t readImemOperand8(uint32_t n, uint32_t operandIndex);
uint32_t readImemOperand16(uint32_t n, uint32_t operandIndex);
uint32_t readImemOperand20(uint32_t n, uint32_t operandIndex);
uint32_t readImemOperand24(uint32_t n, uint32_t operandIndex);
void writeImemOperand8(uint32_t n, uint32_t value, uint32_t operandIndex);
void writeImemOperand16(uint32_t n, uint32_t value, uint32_t operandIndex);
void writeImemOperand20(uint32_t n, uint32_t value, uint32_t operandIndex);
void writeImemOperand24(uint32_t n, uint32_t value, uint32_t operandIndex);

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
