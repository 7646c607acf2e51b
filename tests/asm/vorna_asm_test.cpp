// vorna-asm end to end: output bytes, ROM images, listing, errors and usage.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace vorna {
namespace {

// The result of run. Both streams are merged in one text, so tests search it for a message instead
// of comparing it whole.
struct Outcome {
    int status;
    std::string output;  // stdout and stderr
};

class VornaAsm : public ::testing::Test {
protected:
    test::TempFolder folder;

    void writeText(const std::string& name, const std::string& text) {
        // The temporary stream closes the file at the end of the statement, before run starts the
        // program.
        std::ofstream(folder.file(name), std::ios::binary) << text;
    }
    std::string readText(const std::string& name) {
        const auto bytes = folder.read(name);
        return std::string(bytes.begin(), bytes.end());
    }
    Outcome run(const std::string& arguments) {
        // The shell splits arguments into words, so an empty string gives no argument at all. The
        // folder is in quotes and may contain spaces. If cd fails, the program does not run.
        const std::string command =
            "cd '" + folder.path().string() + "' && '" VORNA_BIN_DIR "/vorna-asm' " + arguments + " 2>&1";
        Outcome r{-1, ""};
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return r;
        char buffer[512];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
        // pclose waits for the shell to end. It comes after the output was read to its end,
        // because a program with a full pipe could not finish.
        const int status = pclose(pipe);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }
};

// MV takes C0010 and C0011, JR the next two. Its offset 04 counts back from C0014, the address
// after it, to start. The second ORG leaves a gap up to the byte at C0020.
const char program[] =
    "\tORG 0C0010H\n"
    "start:\tMV A,12H\n"
    "\tJR start\n"
    "\tORG 0C0020H\n"
    "\tDB 0AAH\n";

TEST_F(VornaAsm, WritesTheBytesFromLowestToHighestAddress) {
    writeText("prog.s", program);
    const Outcome r = run("-o out.bin -l out.lst prog.s");
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<unsigned char> expected = {0x08, 0x12, 0x13, 0x04};
    // The four code bytes are padded with the default fill FF up to offset 16, which is C0020 -
    // C0010, and AA makes 17 bytes in all.
    expected.resize(16, 0xFF);
    expected.push_back(0xAA);
    EXPECT_EQ(folder.read("out.bin"), expected);
    const std::string listing = readText("out.lst");
    EXPECT_NE(listing.find("C0010  08 12             2            start:\tMV A,12H\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("C0012  13 04"), std::string::npos) << listing;
}

TEST_F(VornaAsm, DefaultOutputNameAndFill) {
    writeText("prog.asm", program);
    const Outcome r = run("--fill 0 prog.asm");
    ASSERT_EQ(r.status, 0) << r.output;
    const auto bytes = folder.read("prog.bin");
    ASSERT_EQ(bytes.size(), 17u);
    // Offset 4 is the first byte of the gap, so it shows the fill value and not code.
    EXPECT_EQ(bytes[4], 0x00);
    EXPECT_FALSE(folder.exists("prog.lst"));
}

TEST_F(VornaAsm, BaseAndSizeMakeARomImage) {
    // The higher address comes first in the source, so the bytes must be placed by address and not
    // in the order they are written.
    writeText("rom.s", "\tORG 0FFFFDH\n\tDB 10H,00H,0CH\n\tORG 0C0010H\n\tNOP\n");
    Outcome r = run("--base 0xC0000 --size 0x40000 -o rom.bin rom.s");
    ASSERT_EQ(r.status, 0) << r.output;
    auto rom = folder.read("rom.bin");
    ASSERT_EQ(rom.size(), 0x40000u);
    EXPECT_EQ(rom[0x0000], 0xFF);
    EXPECT_EQ(rom[0x0010], 0x00);
    // An offset is the address less the base: FFFFD - C0000 = 3FFFD.
    EXPECT_EQ(rom[0x3FFFD], 0x10);
    EXPECT_EQ(rom[0x3FFFF], 0x0C);

    r = run("--base 0C0000H --size 32 --fill 0x55 -o small.bin rom.s");
    EXPECT_EQ(r.status, 1);
    // The window of 32 bytes ends at C001F. The error points to the DB in the second line, which
    // puts bytes outside, and not to the ORG before it.
    EXPECT_NE(r.output.find("rom.s:2: address 0FFFFDH lies outside the image"), std::string::npos) << r.output;
    EXPECT_FALSE(folder.exists("small.bin"));

    writeText("low.s", "\tORG 0C0010H\n\tNOP\n");
    r = run("--base 0C0000H --size 32 --fill 0x55 -o small.bin low.s");
    ASSERT_EQ(r.status, 0) << r.output;
    rom = folder.read("small.bin");
    ASSERT_EQ(rom.size(), 32u);
    EXPECT_EQ(rom[0], 0x55);
    EXPECT_EQ(rom[0x10], 0x00);
}

TEST_F(VornaAsm, ErrorsExitOneAndLeaveExistingOutputAlone) {
    writeText("bad.s", "\tNOP\n\tFOO A\n\tMV A,nowhere\n");
    writeText("bad.bin", "stale");
    writeText("bad.lst", "stale");
    const Outcome r = run("-l bad.lst bad.s");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("bad.s:2: unknown mnemonic 'FOO'\n"), std::string::npos) << r.output;
    // Both errors come from a single run, so the first one does not end the assembly. The label is
    // reported in capitals, whatever its spelling in the source.
    EXPECT_NE(r.output.find("bad.s:3: undefined label 'NOWHERE'\n"), std::string::npos) << r.output;
    EXPECT_EQ(readText("bad.bin"), "stale");
    EXPECT_EQ(readText("bad.lst"), "stale");

    const Outcome missing = run("-o x.bin missing.s");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("cannot read missing.s"), std::string::npos);
    EXPECT_FALSE(folder.exists("x.bin"));
}

TEST_F(VornaAsm, BadUsageExitsTwo) {
    writeText("prog.s", program);
    // Among these are a base without a size and the reverse, and a size of 0x40001, which from
    // C0000 reaches one byte past FFFFF. A fill of 256 is one more than a byte holds.
    for (const char* args : {"", "--frobnicate prog.s", "prog.s other.s", "-o", "--base 0xC0000 prog.s",
                             "--size 16 prog.s", "--base 0xC0000 --size 0x40001 prog.s", "--fill 256 prog.s",
                             "--base nonsense --size 1 prog.s", "-o prog.s prog.s"}) {
        SCOPED_TRACE(args);
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find("Usage: vorna-asm"), std::string::npos);
    }
    // Several of these lines name a good source and no output, so a program that went on after the
    // usage error would have written prog.bin.
    EXPECT_FALSE(folder.exists("prog.bin"));
    const Outcome help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("--base ADDR"), std::string::npos);
}

}  // namespace
}  // namespace vorna
