// One program folder to one VORNA: while a vorna-cli run holds its folder, a
// second vorna-cli on that folder is refused and leaves the folder alone,
// and one on another folder runs.
#include <gtest/gtest.h>

#include <string>

#include "cli/cli_runner.h"

namespace vorna::test {
namespace {

// Stores 0x5A at 0x80010 (RAM card 1) and stays on, halted.
const char* const storer = R"(
        ORG 0C0000H
start:  MV A,5AH
        MV [80010H],A
done:   HALT
        JR done
)";

TEST(CliFolderLock, ASecondRunOnAHeldFolderIsRefusedAndOneOnAnotherFolderRuns) {
    TempFolder held, other;
    ASSERT_TRUE(writeRom(held, storer));
    ASSERT_TRUE(writeRom(other, storer));

    // Paced, so that it holds the folder until it is stopped; the serial
    // port's line comes after the lock is taken.
    CliProcess holder(held, "--seconds 600");
    ASSERT_TRUE(holder.started());
    ASSERT_TRUE(holder.waitForError("SIO initializing...done.")) << holder.err();

    const CliResult refused = runCli(held, "--turbo --seconds 0.1 --state");
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_NE(refused.err.find("in use by another VORNA"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(held.folder()), std::string::npos) << refused.err;  // names the folder
    EXPECT_TRUE(refused.out.empty()) << refused.out;
    EXPECT_FALSE(held.exists("s1.ram"));  // nothing saved by the refused run

    const CliResult runs = runCli(other, "--turbo --seconds 0.1 --state");
    EXPECT_EQ(runs.status, 0) << runs.err;
    EXPECT_EQ(runs.err.find("in use"), std::string::npos) << runs.err;
    const auto ram = other.read("s1.ram");
    ASSERT_EQ(ram.size(), 0x40000u);
    EXPECT_EQ(ram[0x10], 0x5A);

    // The holder ends as after Ctrl-C and saves its own machine; then the
    // folder is free again.
    EXPECT_EQ(holder.stop(), 0) << holder.err();
    const auto heldRam = held.read("s1.ram");
    ASSERT_EQ(heldRam.size(), 0x40000u);
    EXPECT_EQ(heldRam[0x10], 0x5A);
    EXPECT_EQ(runCli(held, "--turbo --seconds 0.1").status, 0);
}

}  // namespace
}  // namespace vorna::test
