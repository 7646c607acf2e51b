/*
 * Turns instruction bytes into assembler text, and an instruction with its registers into one
 * trace line. The decoder supplies an instruction form and up to two operands; each operand is
 * rendered by its kind, then joined to the mnemonic. The overload with a read callback gathers the
 * bytes first and hands them to the span overload, so both produce text the same way.
 */
#include "cpu/disassembler.h"

#include <algorithm>
#include <cstdio>

namespace vorna {

using namespace isa;

namespace {

// Joins pieces by appending: GCC 12 warns falsely about "literal" + string.
template <typename... Parts>
std::string join(const Parts&... parts) {
    std::string s;
    (s.append(parts), ...);
    return s;
}

// The byte is a two's complement offset: 0x05 gives +5, 0xFF gives -1 and 0x80 gives -80H.
std::string signedOffset(uint32_t byte) {
    return byte < 0x80 ? join("+", formatNumber(byte)) : join("-", formatNumber(256 - byte));
}

// BpIndex ignores byte, since its address comes from BP and the index register alone.
std::string imemText(ImemMode mode, int slot, uint32_t byte) {
    const char* index = slot == 0 ? "PX" : "PY";
    switch (mode) {
        case Direct: return join("(", formatNumber(byte), ")");
        case BpOffset: return join("(BP", signedOffset(byte), ")");
        case IndexOffset: return join("(", index, signedOffset(byte), ")");
        default: return join("(BP+", index, ")");
    }
}

std::string displacementText(const Operand& op) {
    const auto d = static_cast<uint64_t>(op.displacement);
    if (op.pointer == PointerForm::PlusOffset) return join("+", formatNumber(d));
    if (op.pointer == PointerForm::MinusOffset) return join("-", formatNumber(d));
    return "";
}

std::string operandText(const InstructionForm& form, int i, const Operand& op) {
    switch (form.operands[i].kind) {
        case OperandKind::Register:
        case OperandKind::RegisterByte:
        case OperandKind::RegisterHigh:
        case OperandKind::RegisterLow: return registerName(op.reg);
        case OperandKind::Imem: return imemText(op.mode, imemSlot(form, i), static_cast<uint32_t>(op.value));
        case OperandKind::MemAbsolute: return join("[", formatNumber(static_cast<uint64_t>(op.value)), "]");
        case OperandKind::MemRegister: {
            const char* r = registerName(op.reg);
            switch (op.pointer) {
                case PointerForm::PostIncrement: return join("[", r, "++]");
                case PointerForm::PreDecrement: return join("[--", r, "]");
                default: return join("[", r, displacementText(op), "]");
            }
        }
        // The displacement goes outside the inner parentheses because it applies to the pointer
        // held in internal RAM, as in [(BP+5)+3].
        case OperandKind::MemImem:
            return join("[", imemText(op.mode, imemSlot(form, i), static_cast<uint32_t>(op.value)),
                        displacementText(op), "]");
        default: return formatNumber(static_cast<uint64_t>(op.value));
    }
}

std::string instructionText(const InstructionForm& form, const Operand* ops) {
    std::string operands;
    for (int i = 0; i < form.operandCount; ++i) {
        if (i) operands += ',';
        operands += operandText(form, i, ops[i]);
    }
    std::string text = form.mnemonic;
    if (!operands.empty()) {
        text += ' ';
        text += operands;
    }
    // The alias must equal the finished text, operands included, so its expansion has to use
    // formatNumber's spelling of numbers.
    for (const Alias& alias : aliases())
        if (text == alias.expansion) return join(alias.mnemonic, " ", alias.operand);
    return text;
}

}  // namespace

// Values below 10 read the same in both bases and carry no H. A leading letter gets a 0 so that
// the number cannot be taken for a name: 16 gives 10H, 255 gives 0FFH.
std::string formatNumber(uint64_t value) {
    if (value < 10) return std::to_string(value);
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%llXH", static_cast<unsigned long long>(value));
    return buffer[0] >= 'A' ? join("0", buffer) : std::string(buffer);
}

Disassembly disassemble(std::span<const uint8_t> bytes, uint32_t address) {
    Disassembly d;
    d.address = address;
    const InstructionForm* form = nullptr;
    Operand ops[2];
    const size_t length = decodeInstruction(bytes.data(), bytes.size(), address, form, ops);
    // Undecodable input still yields one byte as DB, so a caller stepping by length moves on; only
    // an empty span gives length 0.
    if (length == 0) {
        d.length = bytes.empty() ? 0 : 1;
        if (d.length) d.bytes[0] = bytes[0];
        d.text = d.length ? join("DB ", formatNumber(bytes[0])) : "";
        return d;
    }
    d.length = static_cast<uint8_t>(std::min(length, maxInstructionLength));
    for (size_t k = 0; k < d.length; ++k) d.bytes[k] = bytes[k];
    d.text = instructionText(*form, ops);
    return d;
}

// The bytes as the CPU fetches them: PC wraps within its page, and an
// operand of two or three bytes is read at consecutive addresses from its
// first byte (also past the page end).
Disassembly disassemble(uint32_t address, const std::function<uint8_t(uint32_t)>& readByte) {
    uint8_t buffer[maxInstructionLength];
    // From 0x4FFFF, k = 1 gives 0x40000.
    const auto inPage = [address](size_t k) {
        return (address & 0xF0000) | ((address + static_cast<uint32_t>(k)) & 0xFFFF);
    };
    for (size_t k = 0; k < maxInstructionLength; ++k) buffer[k] = readByte(inPage(k));
    const InstructionForm* form = nullptr;
    Operand ops[2];
    ImemMode first, second;
    size_t start = 0, count = 0;
    // This first decode only locates a wide operand; form may still be null if it fails, hence the
    // order of the tests. With the operand's first byte at 0x4FFFF, the second is reread from
    // 0x50000, replacing the byte from 0x40000.
    if (decodeInstruction(buffer, maxInstructionLength, address, form, ops) != 0 &&
        wideOperandField(*form, prefixModes(buffer[0], first, second), start, count)) {
        for (size_t k = 1; k < count; ++k) buffer[start + k] = readByte(inPage(start) + static_cast<uint32_t>(k));
    }
    return disassemble(std::span<const uint8_t>(buffer), address);
}

std::string formatTraceLine(const Disassembly& insn, const Cpu& c) {
    // Two digits and a space per byte; each terminator is overwritten by the next byte's digits.
    char bytes[3 * maxInstructionLength + 1] = {};
    for (size_t k = 0; k < insn.length && k < maxInstructionLength; ++k)
        std::snprintf(bytes + 3 * k, 4, k + 1 < insn.length ? "%02X " : "%02X", insn.bytes[k]);
    char line[256];
    std::snprintf(line, sizeof line, "%05X  %-18s %-20s BA=%04X I=%04X X=%05X Y=%05X U=%05X S=%05X F=%02X PC=%05X",
                  insn.address, bytes, insn.text.c_str(), c.BA, c.I, c.X, c.Y, c.U, c.S, c.F, c.PC);
    return line;
}

}  // namespace vorna
