// vorna-cli --trace and --trace-limit on a short program: one line per
// instruction with the registers after it.
#include <gtest/gtest.h>

#include <string>

#include "cli/cli_runner.h"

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

}  // namespace
}  // namespace vorna::test
