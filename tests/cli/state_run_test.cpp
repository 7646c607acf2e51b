// vorna-cli --save-state, --load-state and --force-state on a busy program
// with both timers and their interrupts.
#include <gtest/gtest.h>

#include <string>

#include "cli/cli_runner.h"

namespace vorna::test {
namespace {

// The main timer and the sub timer interrupt (SCR 0: every tick); the
// routine counts each in (20H) and (21H). The main loop writes a mix of the
// counts, the clock's seconds and the key input into a 256-byte ring of RAM
// card 1, the LCD's data register and TXD.
const char* const busyProgram = R"(
        ORG 0C0000H
start:  MV S,0BFF00H
        MV U,0BFE00H
        MV A,0
        MV (0FCH),A
        MV (0FDH),A
        MV (20H),A
        MV (21H),A
        MV (23H),A
        MV A,3FH
        MV [2000H],A
        MV A,0FFH
        MV (0F0H),A
        MV A,83H
        MV (0FBH),A
ring:   MV X,0B8000H
loop:   MV A,[1000H]
        ADD A,(20H)
        ADD A,(21H)
        ADD A,(0F2H)
        MV [X++],A
        MV [2002H],A
        INC (23H)
        JRNZ loop
        MV (0FAH),A
        JP ring

        ORG 0C0100H
irq:    PUSHU A
        TEST (0FCH),01H
        JRZ irq1
        INC (20H)
irq1:   TEST (0FCH),02H
        JRZ irq2
        INC (21H)
irq2:   MV A,0
        MV (0FCH),A
        POPU A
        RETI

        ORG 0FFFFAH
        DB 00H,01H,0CH
)";

constexpr const char* runArguments = "--turbo --no-save --state --lcd-text --time 2023-11-12T13:14:15 --key a@700+600";

class StateRun : public ::testing::Test {
protected:
    TempFolder folder;
    void SetUp() override { ASSERT_TRUE(writeRom(folder, busyProgram)); }
    CliResult run(const std::string& arguments) { return runCli(folder, std::string(runArguments) + " " + arguments); }
    std::string path(const std::string& name) const { return "'" + folder.file(name) + "'"; }
};

TEST_F(StateRun, ThreeSecondsEndAsOneSecondSavedLoadedAndTwoMore) {
    const CliResult whole = run("--seconds 3 --save-state " + path("whole.vst"));
    ASSERT_EQ(whole.status, 0) << whole.err;
    const CliResult first = run("--seconds 1 --save-state " + path("half.vst"));
    ASSERT_EQ(first.status, 0) << first.err;
    // The key held across the cut is part of the state.
    const CliResult rest = run("--seconds 2 --load-state " + path("half.vst") + " --save-state " + path("rest.vst"));
    ASSERT_EQ(rest.status, 0) << rest.err;
    EXPECT_EQ(rest.out, whole.out) << "registers and LCD";
    const std::string wholeState = slurp(folder.file("whole.vst"));
    EXPECT_GT(wholeState.size(), 0x150000u);
    EXPECT_EQ(slurp(folder.file("rest.vst")), wholeState) << "RAM, internal RAM, timers and devices";
    // The interrupts ran: the state is not that of one second in.
    EXPECT_NE(slurp(folder.file("half.vst")), wholeState);
}

TEST_F(StateRun, RefusedStatesStopTheRunAndOnlyAnotherRomCanBeForced) {
    ASSERT_EQ(run("--seconds 0.5 --save-state " + path("mine.vst")).status, 0);
    folder.write("junk.vst", {'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'a', 't', 'e'});
    CliResult r = run("--seconds 1 --load-state " + path("junk.vst"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot load state"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("not a VORNA state file"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "nothing ran";

    // Another ROM: refused, naming --force-state, which then loads it.
    ASSERT_TRUE(writeRom(folder, std::string(busyProgram) + "\n        ORG 0C8000H\n        DB 1,2,3\n"));
    r = run("--seconds 1 --load-state " + path("mine.vst"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("another ROM"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--force-state"), std::string::npos) << r.err;
    r = run("--seconds 1 --force-state --load-state " + path("mine.vst"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("state loaded from"), std::string::npos) << r.err;
}

TEST_F(StateRun, SerialFilesOpenAfterTheLoad) {
    // On the command line the --so file is opened after the load, so it takes the bytes.
    ASSERT_EQ(run("--seconds 0.5 --save-state " + path("mine.vst")).status, 0);
    const CliResult r = run("--seconds 1 --load-state " + path("mine.vst") + " --so " + path("out.bin"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("(SI and SO closed)"), std::string::npos) << r.err;
    EXPECT_FALSE(slurp(folder.file("out.bin")).empty());
}

TEST_F(StateRun, ASaveStateThatCannotBeWrittenFailsTheRun) {
    const CliResult r = run("--seconds 0.5 --save-state " + path("no/such/folder.vst"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write state"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vorna::test
