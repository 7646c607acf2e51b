// Disassembly: non-canonical bytes as DB, reading through a callback with the
// page wrap, round trips of arbitrary bytes through the assembler, trace lines.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "cpu/disassembler.h"

namespace vorna {
namespace {

Disassembly at(std::vector<uint8_t> bytes, uint32_t address = 0xC1000) {
    return disassemble(std::span<const uint8_t>(bytes), address);
}

TEST(Disassembler, BytesWithoutCanonicalSourceComeOutAsOneDbByte) {
    const std::vector<std::vector<uint8_t>> cases = {
        {0x20},                    // undefined
        {0xBF},                    // undefined
        {0x32, 0x00},              // prefix before an instruction without internal RAM
        {0x30, 0x32, 0xC8, 1, 2},  // two prefixes in a row
        {0x22, 0x80, 0x10},        // second mode selected for a single operand
        {0x30, 0x30, 0x80, 0x10},
        {0x13, 0x00},  // JR -0 is written JR +0
        {0x44, 0x01},  // 16-bit ADD with destination A
        {0x46, 0x21},  // 8-bit ADD with destination BA
        {0x45, 0x21},
        {0x44, 0xA1},  // bit 7 of the register byte set
        {0xFD, 0x0C},  // bit 3 set
        {0x6C, 0x08},  // register byte above 7
        {0x11, 0x14},
        {0x90, 0x0C},  // post-byte bit 3 set
        {0x90, 0x14},  // post-byte form 1 (plain by the CPU's reading)
        {0x90, 0x44},
        {0x98, 0x01, 0x10},  // internal-RAM-indirect post-byte with low bits
        {0x98, 0x40, 0x10},
        {0x56, 0x24, 0x10},        // MVL 0x56 without a displacement uses 0xE3
        {0xE3, 0x84, 0x10},        // MVL 0xE3 with a displacement form
        {0x0C, 0x00, 0x00, 0x10},  // 20-bit immediate above 0FFFFFH
        {0x88, 0x00, 0x00, 0xF0},
        {0x03, 0x00, 0x00, 0x1C},
        {0x24, 0x80, 0x01},  // (BP+PX) with a non-zero operand byte
        {0x08},              // cut off
        {0x30},
    };
    for (const auto& bytes : cases) {
        const Disassembly d = at(bytes);
        SCOPED_TRACE(d.text);
        EXPECT_EQ(d.length, 1);
        EXPECT_EQ(d.text, "DB " + formatNumber(bytes[0]));
        EXPECT_EQ(d.bytes[0], bytes[0]);
    }
}

// The callback is asked for the bytes the CPU fetches: single bytes wrap
// within the page, a two- or three-byte operand is read at consecutive
// addresses from its first byte.
TEST(Disassembler, CallbackReadsTheBytesTheCpuFetches) {
    const auto read = [](uint32_t a) -> uint8_t {
        switch (a) {
            case 0xCFFFE: return 0x02;  // JP mn
            case 0xCFFFF: return 0x34;
            case 0xC0000: return 0x12;
            case 0xD0000: return 0x56;
            case 0xCFFFD: return 0x41;  // ADD (n),n
            default: return 0x00;
        }
    };
    const Disassembly jp = disassemble(0xCFFFE, read);
    EXPECT_EQ(jp.text, "JP 0C5634H");
    EXPECT_EQ(jp.length, 3);
    EXPECT_EQ(jp.address, 0xCFFFEu);
    EXPECT_EQ(jp.bytes[2], 0x56);
    // ADD (BP+n),n: two single bytes, both within the page.
    const Disassembly add = disassemble(0xCFFFD, read);
    EXPECT_EQ(add.text, "ADD (BP+2),34H");
    EXPECT_EQ(add.length, 3);
}

TEST(Disassembler, RelativeTargetsWrapWithinThePage) {
    // JR +20H at offset 0FFF0H lands at offset 0012H of the same page.
    EXPECT_EQ(at({0x12, 0x20}, 0x3FFF0).text, "JR 30012H");
    EXPECT_EQ(at({0x13, 0x05}, 0x30001).text, "JR 3FFFEH");
    const Assembly a = assemble("ORG 3FFF0H\nJR 30012H\nORG 30001H\nJR 3FFFEH\n");
    ASSERT_TRUE(a.ok) << a.errors.front();
    EXPECT_EQ(a.image(0x3FFF0, 2), (std::vector<uint8_t>{0x12, 0x20}));
    EXPECT_EQ(a.image(0x30001, 2), (std::vector<uint8_t>{0x13, 0x05}));
}

TEST(Disassembler, NumbersAreWrittenInSourceSyntax) {
    EXPECT_EQ(formatNumber(0), "0");
    EXPECT_EQ(formatNumber(9), "9");
    EXPECT_EQ(formatNumber(10), "0AH");
    EXPECT_EQ(formatNumber(0x10), "10H");
    EXPECT_EQ(formatNumber(0xFB), "0FBH");
    EXPECT_EQ(formatNumber(0xC0000), "0C0000H");
}

// Disassembles bytes line by line and assembles the text again.
void expectRoundTrip(const std::vector<uint8_t>& bytes, uint32_t address) {
    std::string source = "\tORG " + formatNumber(address) + "\n";
    size_t k = 0;
    while (k < bytes.size()) {
        const Disassembly d =
            disassemble(std::span<const uint8_t>(bytes).subspan(k), address + static_cast<uint32_t>(k));
        ASSERT_GT(d.length, 0);
        source += "\t" + d.text + "\n";
        k += d.length;
    }
    const Assembly a = assemble(source);
    ASSERT_TRUE(a.ok) << a.errors.front() << "\n" << source;
    ASSERT_EQ(a.segments.size(), 1u) << source;
    EXPECT_EQ(a.lowest(), address);
    EXPECT_EQ(a.image(), bytes) << source;
}

TEST(Disassembler, RandomBytesReassembleToTheSameBytes) {
    std::mt19937 rng(20240611);
    // Bytes that make prefixes and the post-byte forms likely.
    const uint8_t favourites[] = {0x21, 0x23, 0x24, 0x25, 0x27, 0x30, 0x32, 0x35, 0x37, 0x00, 0x04,
                                  0x24, 0x34, 0x84, 0xC4, 0x80, 0xC0, 0x27, 0x37, 0xFB, 0x0F};
    for (int run = 0; run < 400; ++run) {
        std::vector<uint8_t> bytes(64);
        for (uint8_t& b : bytes) b = run % 2 ? static_cast<uint8_t>(rng()) : favourites[rng() % sizeof favourites];
        if (run % 4 == 3)
            for (uint8_t& b : bytes)
                b = rng() % 3 ? static_cast<uint8_t>(rng()) : favourites[rng() % sizeof favourites];
        const uint32_t address = (rng() % 0xF0000) & ~0u;
        expectRoundTrip(bytes, address);
        if (HasFatalFailure()) return;
    }
}

TEST(Disassembler, EveryTwoByteStartReassemblesToTheSameBytes) {
    // All first two bytes, followed by fixed operand bytes; the instructions
    // stand apart, one per 8 bytes, in a single source.
    std::string source;
    std::vector<std::vector<uint8_t>> expected;
    const uint32_t base = 0x10000;
    const uint8_t tail[] = {0x12, 0x05, 0x00, 0x00};
    for (uint32_t first = 0; first < 256; ++first) {
        for (uint32_t second = 0; second < 256; ++second) {
            const uint8_t bytes[6] = {
                static_cast<uint8_t>(first), static_cast<uint8_t>(second), tail[0], tail[1], tail[2], tail[3]};
            const uint32_t address = base + 8 * (first * 256 + second);
            const Disassembly d = disassemble(std::span<const uint8_t>(bytes), address);
            source += "\tORG " + formatNumber(address) + "\n\t" + d.text + "\n";
            expected.emplace_back(bytes, bytes + d.length);
        }
    }
    const Assembly a = assemble(source);
    ASSERT_TRUE(a.ok) << a.errors.front();
    const std::vector<uint8_t> image = a.image(base, 8 * 65536, 0xEE);
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::vector<uint8_t> got(image.begin() + 8 * i, image.begin() + 8 * i + expected[i].size());
        EXPECT_EQ(got, expected[i]) << "at " << formatNumber(base + 8 * i);
        EXPECT_EQ(image[8 * i + expected[i].size()], 0xEE);
    }
}

TEST(Disassembler, TraceLineShowsAddressBytesTextAndRegisters) {
    const Disassembly d = at({0x30, 0x98, 0xC0, 0x10, 0x03}, 0xC0010);
    Cpu c{};
    c.BA = 0x0012;
    c.I = 0xFF01;
    c.X = 0x12345;
    c.Y = 0x00001;
    c.U = 0xB0000;
    c.S = 0xBFFFD;
    c.F = 0x02;
    c.PC = 0xC0015;
    EXPECT_EQ(formatTraceLine(d, c),
              "C0010  30 98 C0 10 03     MV A,[(10H)-3]       "
              "BA=0012 I=FF01 X=12345 Y=00001 U=B0000 S=BFFFD F=02 PC=C0015");
    const Disassembly nop = at({0x00}, 0x00000);
    c = Cpu{};
    EXPECT_EQ(formatTraceLine(nop, c).substr(0, 47), "00000  00                 NOP                  ");
}

}  // namespace
}  // namespace vorna
