// vorna-cli --trace and --trace-limit on a short program: one line per
// instruction with the registers after it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "cli/run.h"
#include "cpu/disassembler.h"
#include "machine/machine.h"

namespace vorna::test {
namespace {

// Builds a two-instruction routine in RAM card 1, touches a register of
// internal RAM through the prefixed direct form, reads a byte of the routine,
// and runs the routine, which switches off.
const char* const traced = R"(
ROUTINE EQU 80040H
        ORG 0C0000H
start:  MV X,ROUTINE
        MV A,08H                ; 80040: MV A,77H
        MV [X++],A
        MV A,77H
        MV [X++],A
        MV A,0DFH               ; 80042: OFF
        MV [X++],A
        MV (0F1H),20H           ; PRE 30H: internal-RAM byte 0F1H itself
        MV A,[ROUTINE+1]        ; the operand byte of the routine, from RAM
        JPF ROUTINE
)";

// Registers after each instruction, as the cold start leaves them (U = B0000,
// S = C0000) and the program changes them.
const char* const fullTrace =
    "00000  FF                 RESET                BA=0000 I=0000 X=00000 Y=00000 U=B0000 S=C0000 F=00 PC=C0000\n"
    "C0000  0C 40 00 08        MV X,80040H          BA=0000 I=0000 X=80040 Y=00000 U=B0000 S=C0000 F=00 PC=C0004\n"
    "C0004  08 08              MV A,8               BA=0008 I=0000 X=80040 Y=00000 U=B0000 S=C0000 F=00 PC=C0006\n"
    "C0006  B0 24              MV [X++],A           BA=0008 I=0000 X=80041 Y=00000 U=B0000 S=C0000 F=00 PC=C0008\n"
    "C0008  08 77              MV A,77H             BA=0077 I=0000 X=80041 Y=00000 U=B0000 S=C0000 F=00 PC=C000A\n"
    "C000A  B0 24              MV [X++],A           BA=0077 I=0000 X=80042 Y=00000 U=B0000 S=C0000 F=00 PC=C000C\n"
    "C000C  08 DF              MV A,0DFH            BA=00DF I=0000 X=80042 Y=00000 U=B0000 S=C0000 F=00 PC=C000E\n"
    "C000E  B0 24              MV [X++],A           BA=00DF I=0000 X=80043 Y=00000 U=B0000 S=C0000 F=00 PC=C0010\n"
    "C0010  30 CC F1 20        MV (0F1H),20H        BA=00DF I=0000 X=80043 Y=00000 U=B0000 S=C0000 F=00 PC=C0014\n"
    "C0014  88 41 00 08        MV A,[80041H]        BA=0077 I=0000 X=80043 Y=00000 U=B0000 S=C0000 F=00 PC=C0018\n"
    "C0018  03 40 00 08        JPF 80040H           BA=0077 I=0000 X=80043 Y=00000 U=B0000 S=C0000 F=00 PC=80040\n"
    "80040  08 77              MV A,77H             BA=0077 I=0000 X=80043 Y=00000 U=B0000 S=C0000 F=00 PC=80042\n"
    "80042  DF                 OFF                  BA=0077 I=0000 X=80043 Y=00000 U=B0000 S=C0000 F=00 PC=80043\n";

TEST(CliTrace, OneLinePerInstructionUpToTheLimit) {
    TempFolder folder;
    ASSERT_TRUE(writeRom(folder, traced));

    // The whole run: it ends with the OFF of the routine in RAM.
    const CliResult whole = runCli(folder, "--until-off --turbo --no-save --trace '" + folder.file("all.txt") + "'");
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(slurp(folder.file("all.txt")), fullTrace);

    // Five lines, then the closing line; the machine still runs to its OFF.
    const CliResult limited = runCli(
        folder, "--until-off --turbo --no-save --state --trace-limit 5 --trace '" + folder.file("five.txt") + "'");
    ASSERT_EQ(limited.status, 0) << limited.err;
    EXPECT_NE(limited.out.find("PC=80043"), std::string::npos) << limited.out;
    std::string firstFive = fullTrace;
    size_t end = 0;
    for (int line = 0; line < 5; ++line) end = firstFive.find('\n', end) + 1;
    firstFive.resize(end);
    EXPECT_EQ(slurp(folder.file("five.txt")), firstFive + "trace limit of 5 lines reached\n");
}

// The writer keeps each address's disassembly: its lines must stay those of
// formatTraceLine while the code under it changes (self-modifying code),
// while addresses share a slot of its table, for instructions that run into
// the next page offset, and for registers wider than their fields.
TEST(TraceWriter, WritesTheLinesOfFormatTraceLine) {
    Host host;
    auto machine = std::make_unique<Machine>(host);
    Sc62015& processor = machine->processor;
    Cpu& cpu = machine->cpu;
    uint64_t seed = 0x2545F4914F6CDD1Dull;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    for (uint32_t a = 0x80000; a < 0x90000; ++a) machine->memory.bytes[a] = static_cast<uint8_t>(next());
    // Slots are (pc ^ pc >> 12) mod 4096: 80000 and 81001 share one.
    std::vector<uint32_t> places = {0x80000, 0x81001, 0x8FFFE, 0x8FFFF, 0x80010};
    for (int k = 0; k < 40; ++k) places.push_back(0x80000 + static_cast<uint32_t>(next() % 0x10000));

    TempFolder folder;
    OutputFile file;
    ASSERT_EQ(file.open(folder.file("trace.txt")), "");
    cli::TraceWriter trace;
    trace.processor = &processor;
    trace.file = &file;
    trace.limit = 1000000;
    std::string expected;
    for (int line = 0; line < 30000; ++line) {
        const uint32_t pc = places[next() % places.size()];
        // Now and then the code under an address changes.
        if (next() % 8 == 0) machine->memory.bytes[pc + next() % 4] = static_cast<uint8_t>(next());
        cpu.PC = pc;
        trace.before();
        cpu.BA = static_cast<uint16_t>(next());
        cpu.I = static_cast<uint16_t>(next());
        cpu.X = static_cast<uint32_t>(next()) & (next() % 16 == 0 ? 0xFFFFFF : 0xFFFFF);
        cpu.Y = static_cast<uint32_t>(next()) & 0xFFFFF;
        cpu.U = static_cast<uint32_t>(next()) & 0xFFFFF;
        cpu.S = static_cast<uint32_t>(next()) & 0xFFFFF;
        cpu.F = static_cast<uint8_t>(next());
        const Disassembly d = disassemble(pc, [&](uint32_t a) { return processor.instructionByte(pc, a); });
        cpu.PC = static_cast<uint32_t>(next()) & 0xFFFFF;
        trace.after();
        expected += formatTraceLine(d, cpu) + "\n";
    }
    ASSERT_TRUE(trace.flush());
    std::string error;
    ASSERT_TRUE(file.commit(error)) << error;
    const std::string written = slurp(folder.file("trace.txt"));
    if (written != expected) {
        size_t at = 0;
        while (at < written.size() && at < expected.size() && written[at] == expected[at]) ++at;
        const size_t line = expected.rfind('\n', at) == std::string::npos ? 0 : expected.rfind('\n', at) + 1;
        ADD_FAILURE() << "the trace differs at byte " << at << ": expected line\n"
                      << expected.substr(line, expected.find('\n', line) - line) << "\nwritten\n"
                      << written.substr(line, written.find('\n', line) - line);
    }
}

}  // namespace
}  // namespace vorna::test
