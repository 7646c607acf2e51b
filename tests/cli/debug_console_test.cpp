// vorna-cli's debugger: console scripts on standard input from a pipe, run on
// assembled programs with their symbol table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_runner.h"

namespace vorna::test {
namespace {

// Doubles 1 through a CALL, stores the result, reads it back and switches off.
const char* const callProgram = R"(
        ORG 0C0000H
start:  MV A,1
        CALL double
after:  MV [80100H],A
        MV A,[80100H]
        OFF
double: ADD A,A
        RET
)";

// Lets the main timer's interrupt in and waits for it.
const char* const interruptProgram = R"(
        ORG 0C0000H
start:  MV (0FBH),81H
wait:   JR wait
timer:  MV (0FCH),0
        RETI
        ORG 0FFFFAH
        DT timer
)";

// Converts the text byte for byte, with no line end or terminator added, so each script has to
// bring its own newline after the last command.
void writeText(const TempFolder& folder, const std::string& name, const std::string& text) {
    folder.write(name, std::vector<unsigned char>(text.begin(), text.end()));
}

// One console session: the program to run, extra options, the commands typed and the texts that
// must turn up in the output.
struct ScriptCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    const char* program;
    // Besides --debug --symbols --turbo --no-save --state --until-off; the
    // console opens before the first instruction.
    const char* arguments;
    // One command per line. A script may leave out quit when its last cont reaches OFF, because
    // --until-off then ends the run and --state prints the final registers.
    const char* script;
    std::vector<const char*> expected;  // in this order in standard output
};

// Expected addresses follow from instruction sizes in callProgram: MV A,1 takes 2 bytes, CALL 3,
// each absolute MV 4 and OFF 1, so after is C0005, the read-back C0009, OFF C000D and double
// C000E. S shows the call depth: CALL pushes a 2-byte return address, taking S from C0000 to
// BFFFE, and RET restores it. A breakpoint stops before its instruction, a watchpoint after the
// one that wrote: the store at C0005 is reported with PC=C0009.
const ScriptCase scriptCases[] = {
    {"BreakAtALabel",
     callProgram,
     "",
     "break double\ncont\nquit\n",
     {"breakpoint 1\n", "breakpoint 1 at C000E <DOUBLE>\n", "PC=C000E BA=0001", "C000E  46 00", "ADD A,A"}},
    {"BreakFromTheCommandLine",
     callProgram,
     "--break after",
     "cont\nregs\nquit\n",
     {"breakpoint 1 at C0005 <AFTER>\n", "PC=C0005 BA=0002", "PC=C0005 BA=0002"}},
    {"StepN", callProgram, "--break start", "cont\nstep 2\nquit\n", {"stepped to C000E <DOUBLE>\n", "S=BFFFE"}},
    {"NextOverACallLandsAfterIt",
     callProgram,
     "--break start",
     "cont\nstep\nnext\nquit\n",
     {"stepped to C0002\n", "CALL 0C000EH  <DOUBLE>", "arrived at C0005 <AFTER>\n", "PC=C0005 BA=0002", "S=C0000"}},
    {"Until", callProgram, "", "until C0009\nquit\n", {"arrived at C0009\n", "PC=C0009 BA=0002"}},
    {"WatchpointStopsAtTheWritingInstruction",
     callProgram,
     "--watch 80100",
     "cont\nmem 80100 2\nquit\n",
     {"watchpoint 1: 80100 changed FF -> 02 by the instruction at C0005 <AFTER>\n", "PC=C0009", "80100  02 FF "}},
    {"InternalRamWatchpoint",
     interruptProgram,
     "",
     "watch (FB)\ncont\nimem FB 1\nquit\n",
     {"watchpoint 1: (FB) changed", "-> 81 by the instruction at C0000 <START>\n", "FB  81\nIMR=81\n"}},
    {"BreakOnAnInterrupt",
     interruptProgram,
     "--break interrupt",
     "cont\nregs\nquit\n",
     {"interrupt accepted, routine at C0006 <TIMER>\n", "PC=C0006"}},
    {"BreakOnOff", callProgram, "--break halt", "cont\nquit\n", {"OFF ran, PC at C000E <DOUBLE>\n"}},
    {"SetChangesTheResult",
     callProgram,
     "--break C0009",
     "cont\nset A 21\nset PC C000D\ncont\n",
     {"BA=0021 I=0000 PC=C000E"}},
    {"PokeChangesTheResult",
     callProgram,
     "--break C0009",
     "cont\npoke 80100 33 44\nmem 80100 2\ncont\n",
     {"80100  33 44 ", "BA=0033"}},
    {"DisassemblyWithLabels",
     callProgram,
     "",
     "dis start 3\ndis double 1\nquit\n",
     {"START:\nC0000  08 01", "MV A,1\n", "CALL 0C000EH  <DOUBLE>\n", "AFTER:\nC0005", "DOUBLE:\nC000E"}},
    {"DeleteRemovesABreakpoint",
     callProgram,
     "--break double --break after",
     "delete 1\ncont\nquit\n",
     {"deleted 1\n", "breakpoint 2 at C0005 <AFTER>\n"}},
    {"HelpListsTheCommandsInOrder",
     callProgram,
     "",
     "help\nquit\n",
     {"Commands (addresses and values in hex", "\n  step [N]            run N instructions (1)\n", "\n  next  ",
      "\n  cont  ", "\n  until ADDR  ", "\n  regs  ", "\n  mem ADDR [LEN]  ", "\n  imem [ADDR [LEN]]   internal RAM",
      "\n  dis [ADDR] [N]  ", "\n  break [ADDR]  ", "\n  delete N  ", "\n  watch ADDR[:LEN]  ", "\n  set REG VALUE  ",
      "\n  poke ADDR BYTES...  writes the bytes from ADDR\n",
      "\n  quit                ends the run, saving as a normal stop\n"}},
    {"BadCommandsGiveAMessageAndTheConsoleGoesOn",
     callProgram,
     "",
     "bogus\nstep x\nmem\nbreak nowhere\nset Q 1\npoke 80100 1FF\ndelete 9\nuntil\nregs\nquit\n",
     {"error: unknown command 'bogus'", "error: bad count 'x'", "error: mem needs ADDR [LEN]",
      "error: 'nowhere' is neither a hex address nor a known symbol", "error: unknown register 'Q'",
      "error: bad byte '1FF'", "error: no breakpoint or watchpoint 9", "error: until needs an address", "PC=00000"}},
};

class DebugConsoleScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(DebugConsoleScript, PrintsWhatTheScriptAsks) {
    const ScriptCase& c = GetParam();
    TempFolder folder;
    ASSERT_TRUE(writeRom(folder, c.program));
    AssemblyOptions options;
    // Assembled from the same source as the ROM, so that the labels in rom.sym match the addresses
    // the program really has.
    const Assembly assembly = assemble(c.program, options);
    ASSERT_TRUE(assembly.ok);
    writeText(folder, "rom.sym", assembly.symbolTable());
    writeText(folder, "script.txt", c.script);
    // The command line passes through a shell: it needs the quotes around the paths and makes
    // script.txt the console's standard input.
    const CliResult r =
        runCli(folder, std::string("--debug --turbo --no-save --state --until-off --symbols '") +
                           folder.file("rom.sym") + "' " + c.arguments + " < '" + folder.file("script.txt") + "'");
    // Holds for the script of bad commands too: a rejected command prints an error but does not
    // change the exit status.
    ASSERT_EQ(r.status, 0) << r.err;
    size_t at = 0;
    for (const char* text : c.expected) {
        const size_t found = r.out.find(text, at);
        ASSERT_NE(found, std::string::npos) << "missing, in order: " << text << "\n" << r.out;
        // Steps one character past the start of the match, not past its end. Neighbouring texts
        // may thus share a newline, as the help lines for step and next do, while a text listed
        // twice, such as PC=C0005 BA=0002, must really appear twice.
        at = found + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, DebugConsoleScript, ::testing::ValuesIn(scriptCases),
                         [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

// Quits at C0009, before OFF is reached, and without --no-save, so the files can only come from
// the save made when the run ends.
TEST(DebugConsole, QuitSavesAsANormalStop) {
    TempFolder folder;
    ASSERT_TRUE(writeRom(folder, callProgram));
    writeText(folder, "script.txt", "break C0009\ncont\nquit\n");
    const CliResult r = runCli(folder, "--debug --turbo --seconds 5 < '" + folder.file("script.txt") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // The folder had no cards: the stop's save wrote both.
    for (const char* name : {"s1.ram", "s2.ram"}) {
        // Must be an ASSERT: file_size throws when the file is missing.
        ASSERT_TRUE(std::filesystem::exists(folder.file(name))) << name << "\n" << r.err;
        EXPECT_EQ(std::filesystem::file_size(folder.file(name)), 256u * 1024) << name;
    }
}

// Without --debug a hit is only a line of output. Breakpoints and watchpoints share one numbering,
// hence watchpoint 2 after breakpoint 1.
TEST(DebugConsole, HitsWithoutTheConsoleArePrintedAndTheRunGoesOn) {
    TempFolder folder;
    ASSERT_TRUE(writeRom(folder, callProgram));
    const CliResult r = runCli(folder, "--turbo --no-save --until-off --state --break C000E --watch 80100:2");
    ASSERT_EQ(r.status, 0) << r.err;
    // No --symbols here, so the line ends right after the address, with no label.
    const size_t hit = r.out.find("breakpoint 1 at C000E\n");
    ASSERT_NE(hit, std::string::npos) << r.out;
    // Searched from the breakpoint's line on, since double runs before its result is stored. Of
    // the two bytes watched only 80100 changes, from FF to 02.
    EXPECT_NE(r.out.find("watchpoint 2: 80100 changed FF -> 02 by the instruction at C0005\n", hit), std::string::npos)
        << r.out;
    // Shows that the program got past both hits to its OFF.
    EXPECT_NE(r.out.find("OFF=1"), std::string::npos) << r.out;
}

struct BadOptionCase {
    const char* arguments;
    const char* message;
};

TEST(DebugConsole, BadBreakAndWatchOptionsAreRefused) {
    // The parentheses are quoted against the shell, and (100) is hex, one past FF. The label fails
    // because no symbols are loaded.
    const BadOptionCase cases[] = {
        {"--break nowhere", "bad --break: 'nowhere' is neither"},
        {"--watch 80000:0", "bad --watch: bad length"},
        {"--watch '(100)'", "bad --watch: bad internal-RAM address"},
        {"--symbols /nonexistent/rom.sym", "cannot read the symbols"},
    };
    TempFolder folder;
    ASSERT_TRUE(writeRom(folder, callProgram));
    for (const BadOptionCase& c : cases) {
        // Neither --seconds nor --until-off sets an end here: the program is expected to exit
        // because it refuses the option.
        const CliResult r = runCli(folder, std::string("--no-save ") + c.arguments);
        EXPECT_NE(r.status, 0) << c.arguments;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << "\n" << r.err;
    }
}

}  // namespace
}  // namespace vorna::test
