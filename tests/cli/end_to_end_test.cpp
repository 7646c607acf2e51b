// vorna-cli run as a program on a ROM image built here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "support/file_size_limit.h"

namespace vorna::test {
namespace {

// A 256 KB system ROM at 0xC0000: the reset vector leads to code that stores
// 0x5A at 0x80010 (RAM card 1) and switches off; after ON it stores 0xA5 at
// 0x80011, switches off again, and then halts.
std::vector<unsigned char> testRom() {
    std::vector<unsigned char> rom(0x40000, 0xFF);
    const std::vector<unsigned char> code = {
        0x08, 0x5A,              // MV A,5Ah
        0xA8, 0x10, 0x00, 0x08,  // MV [80010h],A
        0xDF,                    // OFF
        0x08, 0xA5,              // MV A,A5h
        0xA8, 0x11, 0x00, 0x08,  // MV [80011h],A
        0xDF,                    // OFF
        0xDE,                    // HALT
    };
    std::copy(code.begin(), code.end(), rom.begin());
    rom[0x3FFF0] = 1;  // version 1.0
    rom[0x3FFF1] = 0;
    rom[0x3FFFD] = 0x00;  // reset vector: 0xC0000
    rom[0x3FFFE] = 0x00;
    rom[0x3FFFF] = 0x0C;
    return rom;
}

uint32_t word32(const std::vector<unsigned char>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

TEST(CliEndToEnd, RunsToOffSavesAndWakesOnTheOnKey) {
    TempFolder folder;
    folder.write("s3.rom", testRom());

    const CliResult first = runCli(folder, "--until-off --turbo --state --stats");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.out.find("PC=C0007"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("BA=005A"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("OFF=1"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("slices=1 "), std::string::npos) << first.out;
    const auto ram = folder.read("s1.ram");
    ASSERT_EQ(ram.size(), 0x40000u);
    EXPECT_EQ(ram[0x10], 0x5A);
    EXPECT_EQ(ram[0x11], 0xFF);
    const auto status = folder.read("vorna.sta");
    ASSERT_EQ(status.size(), 288u);
    EXPECT_EQ(std::string(status.begin(), status.begin() + 7), "E500STA");
    EXPECT_EQ(word32(status, 11), 0xC0007u);

    // Restored off: the OFF state it starts in does not end the run; the ON
    // key at 100 ms (the start of slice 4) wakes it, and its next OFF does.
    const CliResult second = runCli(folder, "--until-off --turbo --key on@100 --state --stats");
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.out.find("PC=C000E"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("OFF=1"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("slices=5 "), std::string::npos) << second.out;
    const auto ram2 = folder.read("s1.ram");
    ASSERT_EQ(ram2.size(), 0x40000u);
    EXPECT_EQ(ram2[0x10], 0x5A);
    EXPECT_EQ(ram2[0x11], 0xA5);
    EXPECT_EQ(word32(folder.read("vorna.sta"), 11), 0xC000Eu);
}

TEST(CliEndToEnd, NoSaveLeavesTheFolderAlone) {
    TempFolder folder;
    folder.write("s3.rom", testRom());
    ASSERT_EQ(runCli(folder, "--until-off --turbo").status, 0);
    const auto ram = folder.read("s1.ram");
    const auto status = folder.read("vorna.sta");
    ASSERT_EQ(status.size(), 288u);

    // Woken by key code 89 (ON), the machine runs to its second OFF, but
    // nothing of it is written back.
    const CliResult r = runCli(folder, "--turbo --key on@0 --seconds 0.5 --no-save --state");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("OFF=1"), std::string::npos) << r.out;
    EXPECT_EQ(folder.read("s1.ram"), ram);
    EXPECT_EQ(folder.read("vorna.sta"), status);
}

// The RAM card images (256 KB each) cannot be written beyond 64 KB; the
// status file (288 bytes) can. The images are replaced whole or not at all.
TEST(CliEndToEnd, FailedSaveNamesTheFilesAndExitsWithOne) {
    TempFolder folder;
    folder.write("s3.rom", testRom());
    ASSERT_EQ(runCli(folder, "--until-off --turbo").status, 0);
    const auto ram = folder.read("s1.ram");
    ASSERT_EQ(ram.size(), 0x40000u);
    const auto status = folder.read("vorna.sta");

    CliResult r;
    {
        const FileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.ok());
        r = runCli(folder, "--turbo --key on@0 --until-off --state");
    }
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("PC=C000E"), std::string::npos) << r.out;  // the run itself went through
    for (const char* name : {"s1.ram", "s2.ram"}) {
        EXPECT_NE(r.err.find(std::string("vorna-cli: could not save ") + folder.file(name) + "\n"), std::string::npos)
            << name << "\nin the log:\n"
            << r.err;
    }
    // The images could not be replaced: no new status file beside them, the
    // old one stays with the old images.
    EXPECT_NE(r.err.find("could not save " + folder.file("vorna.sta")), std::string::npos) << r.err;
    EXPECT_EQ(folder.read("s1.ram"), ram);  // the old image stays
    EXPECT_EQ(folder.read("vorna.sta"), status);
}

TEST(CliEndToEnd, PacedRunTakesItsEmulatedTime) {
    TempFolder folder;
    folder.write("s3.rom", testRom());
    const CliResult r = runCli(folder, "--seconds 0.2 --stats --speed 50 --frameskip 0");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("slices=8 emulated_seconds=0.200"), std::string::npos) << r.out;
}

TEST(CliEndToEnd, BadOptionExitsWithTwoAndOneLine) {
    TempFolder folder;
    const CliResult r = runCli(folder, "--speed 1000");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty());
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_FALSE(folder.exists("s1.ram"));
}

TEST(CliEndToEnd, HelpDocumentsTheOptions) {
    TempFolder folder;
    const CliResult r = runCli(folder, "--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--until-off"), std::string::npos);
    EXPECT_FALSE(folder.exists("s1.ram"));
}

TEST(CliEndToEnd, SerialFileThatCannotBeOpenedFailsTheStartAndWritesNothing) {
    TempFolder folder;
    const CliResult r = runCli(folder, "--turbo --si '" + folder.file("missing/input.txt") + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot open serial input file"), std::string::npos) << r.err;
    EXPECT_FALSE(folder.exists("s1.ram"));
}

}  // namespace
}  // namespace vorna::test
