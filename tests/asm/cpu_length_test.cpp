// The CPU and the instruction table agree on every instruction's length: each
// decoded instruction is executed and must leave PC right after its bytes.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "cpu/disassembler.h"
#include "machine/machine.h"
#include "support/capture_host.h"

namespace vorna {
namespace {

// Executes instructions on a Machine and checks that PC moves by the length disassemble() reports.
// The main loop combines prefixes, opcodes and second bytes, skips what does not decode or is
// listed in isTransfer, resets the machine, writes the bytes at codeAddress and runs one
// instruction. Conditional jumps stay in the test because flagsNotTaking makes them fall through.
// The opcodes that ran are gathered in a set, which a final loop checks for gaps.
constexpr uint32_t codeAddress = 0x40000;  // RAM card: no translation

bool isTransfer(const std::string& m) {
    return m == "JP" || m == "JPF" || m == "CALL" || m == "CALLF" || m == "RET" || m == "RETF" || m == "RETI" ||
           m == "JR" || m == "IR" || m == "RESET";
}

// F for which a conditional jump is not taken; -1 for other instructions.
int flagsNotTaking(const std::string& m) {
    if (m == "JPZ" || m == "JRZ" || m == "JPC" || m == "JRC") return 0;
    if (m == "JPNZ" || m == "JRNZ") return FlagZ;
    if (m == "JPNC" || m == "JRNC") return FlagC;
    return -1;
}

TEST(CpuLength, EveryDecodedInstructionAdvancesPcByTheTableLength) {
    test::CaptureHost host;
    const auto owned = std::make_unique<Machine>(host);
    Machine& machine = *owned;
    Cpu& cpu = machine.cpu;
    const uint8_t prefixes[] = {0x00, 0x30, 0x23, 0x25, 0x37};
    const uint8_t postBytes[] = {0x04, 0x24, 0x34, 0x84, 0xC4, 0x00, 0x80, 0xC0, 0x42, 0x02};
    const uint8_t tail[] = {0x10, 0x02, 0x03, 0x01, 0x00};
    std::set<uint8_t> covered;
    std::string mismatches;
    int count = 0, failures = 0;
    for (uint8_t prefix : prefixes) {
        for (int opcode = 0; opcode < 256; ++opcode) {
            for (uint8_t post : postBytes) {
                std::vector<uint8_t> bytes;
                if (prefix) bytes.push_back(prefix);
                bytes.push_back(static_cast<uint8_t>(opcode));
                bytes.push_back(post);
                bytes.insert(bytes.end(), std::begin(tail), std::end(tail));
                const Disassembly d = disassemble(std::span<const uint8_t>(bytes), codeAddress);
                const isa::InstructionForm& form = isa::formOf(static_cast<uint8_t>(opcode));
                // The null test on mnemonic must come before isTransfer, which would otherwise
                // build a std::string from a null pointer.
                if (d.text.rfind("DB ", 0) == 0 || !form.mnemonic || isTransfer(form.mnemonic)) continue;

                machine.memory.clear();
                machine.processor.powerOn();
                machine.processor.resetTimers();
                cpu.I = 2;
                cpu.X = cpu.Y = cpu.U = 0x50000;
                cpu.S = 0x60000;
                const int flags = flagsNotTaking(form.mnemonic);
                if (flags >= 0) cpu.F = static_cast<uint8_t>(flags);
                for (size_t k = 0; k < bytes.size(); ++k) machine.memory.bytes[codeAddress + k] = bytes[k];
                cpu.PC = codeAddress;
                ASSERT_TRUE(machine.processor.executeInstruction());
                ++count;
                covered.insert(static_cast<uint8_t>(opcode));
                // ++failures runs only on a mismatch, so the count is complete while at most 40
                // lines are collected; with the operands swapped, matches would be counted too.
                if (cpu.PC != codeAddress + d.length && ++failures <= 40) {
                    char line[160];
                    std::snprintf(line, sizeof line, "%-28s table length %u, CPU advanced PC by %d\n", d.text.c_str(),
                                  d.length, static_cast<int>(cpu.PC - codeAddress));
                    mismatches += line;
                }
            }
        }
    }
    EXPECT_EQ(failures, 0) << failures << " of " << count << " instructions disagree, first ones:\n" << mismatches;
    // Every opcode that is not a jump, call, return or undefined was run.
    for (int opcode = 0; opcode < 256; ++opcode) {
        const isa::InstructionForm& form = isa::formOf(static_cast<uint8_t>(opcode));
        if (!form.mnemonic || isTransfer(form.mnemonic)) continue;
        // One decoded combination is enough for an opcode to pass. This catches an opcode the main
        // loop skipped throughout, which a failure count of 0 would hide.
        EXPECT_TRUE(covered.count(static_cast<uint8_t>(opcode))) << "opcode " << opcode << " not run";
    }
}

}  // namespace
}  // namespace vorna
