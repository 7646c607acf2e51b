// vorna-cli on a program that draws through the LCD controller's registers:
// the dot matrix and indicators printed by --lcd-text, the picture written by
// --lcd-png and the pictures taken by --lcd-png-every.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "display/png/lcd_png.h"

namespace vorna::test {
namespace {

// Switches both chips on, gives chip 1 the start line 4, and writes blocks of
// dot bytes (bit 0 = top row of the page) at a chosen page and column of one
// chip; then halts for good. Every block is listed in `blocks` below.
const char* const painter = R"(
LCD     EQU 02000H              ; command to both chips
LCD1    EQU 02004H              ; command to chip 1 (screen columns 0-63, 176-239)
LCD1D   EQU 02006H              ; data write to chip 1
LCD0    EQU 02008H              ; command to chip 0 (screen columns 64-175, indicators)
LCD0D   EQU 0200AH              ; data write to chip 0

        ORG 0C0000H
start:  MV A,3FH                ; display on, both chips
        MV [LCD],A
        MV A,0C0H               ; start line 0, both chips
        MV [LCD],A
        MV A,0C4H               ; chip 1: start line 4
        MV [LCD1],A

        MV A,0B8H               ; chip 1, page 0, column 0: an arrow
        MV [LCD1],A
        MV A,40H
        MV [LCD1],A
        MV X,arrow
        MV Y,LCD1D
        MV I,8
        CALL put

        MV A,0BDH               ; chip 1, page 5, column 60: a box whose last
        MV [LCD1],A             ; two columns wrap round to columns 0 and 1
        MV A,7CH
        MV [LCD1],A
        MV X,box
        MV Y,LCD1D
        MV I,6
        CALL put

        MV A,0BAH               ; chip 0, page 2, column 10: a diagonal
        MV [LCD0],A
        MV A,4AH
        MV [LCD0],A
        MV X,diagonal
        MV Y,LCD0D
        MV I,8
        CALL put

        MV A,0BDH               ; chip 0, page 5, column 0: a checker
        MV [LCD0],A
        MV A,40H
        MV [LCD0],A
        MV X,checker
        MV Y,LCD0D
        MV I,2
        CALL put

        MV A,0B8H               ; chip 0, page 0, column 62 (never shown) and
        MV [LCD0],A             ; column 63 rows 0 and 2: indicators 0 and 2
        MV A,7EH
        MV [LCD0],A
        MV X,marks
        MV Y,LCD0D
        MV I,2
        CALL put

        MV A,0BCH               ; chip 0, page 4, column 63, row 33: indicator 5
        MV [LCD0],A
        MV A,7FH
        MV [LCD0],A
        MV A,02H
        MV [LCD0D],A

        MV A,0BEH               ; chip 0, page 6, column 63, row 48: indicator 14
        MV [LCD0],A
        MV A,7FH
        MV [LCD0],A
        MV A,01H
        MV [LCD0D],A

done:   HALT                    ; stay on, so that the LCD keeps showing
        JR done

; put: writes I bytes from [X] to the data register at [Y].
put:    MV A,[X++]
        MV [Y],A
        DEC I
        JRNZ put
        RET

arrow:    DB 18H, 3CH, 7EH, 0FFH, 18H, 18H, 18H, 18H
box:      DB 0FFH, 81H, 81H, 0FFH, 0F0H, 0FH
diagonal: DB 01H, 02H, 04H, 08H, 10H, 20H, 40H, 80H
checker:  DB 0AAH, 55H
marks:    DB 0FFH, 05H
)";

struct DotBlock {
    int chip, page, column;
    std::vector<uint8_t> bytes;
};

// The writes of the program above.
const DotBlock blocks[] = {
    {1, 0, 0, {0x18, 0x3C, 0x7E, 0xFF, 0x18, 0x18, 0x18, 0x18}},
    {1, 5, 60, {0xFF, 0x81, 0x81, 0xFF, 0xF0, 0x0F}},
    {0, 2, 10, {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}},
    {0, 5, 0, {0xAA, 0x55}},
    {0, 0, 62, {0xFF, 0x05}},
    {0, 4, 63, {0x02}},
    {0, 6, 63, {0x01}},
};
const int startLines[2] = {0, 4};
// The display RAM row of chip 0 (from its start line), column 63, of each indicator.
const int indicatorRows[15] = {0, 1, 2, 3, 32, 33, 34, 35, 36, 40, 41, 42, 43, 44, 48};

struct Screen {
    bool dots[32][240] = {};
    std::vector<int> indicators;
};

// What the two chips' display RAM shows: line c = (row - start line) AND 63 of
// a chip is screen row c (c < 32) or c - 32 mirrored; chip 1 feeds columns
// 0-63 and 239-176, chip 0 (RAM columns 0-55 only) columns 64-119 and 175-120.
Screen expectedScreen() {
    static bool ram[2][64][64];
    for (const DotBlock& b : blocks) {
        int column = b.column;
        for (const uint8_t byte : b.bytes) {
            for (int bit = 0; bit < 8; ++bit) ram[b.chip][b.page * 8 + bit][column] = (byte >> bit) & 1;
            column = (column + 1) & 63;
        }
    }
    Screen s;
    for (int chip = 0; chip < 2; ++chip) {
        for (int row = 0; row < 64; ++row) {
            const int line = (row - startLines[chip]) & 63;
            for (int j = 0; j < (chip == 1 ? 64 : 56); ++j) {
                const int x = chip == 1 ? (line < 32 ? j : 239 - j) : (line < 32 ? 64 + j : 175 - j);
                s.dots[line % 32][x] = ram[chip][row][j];
            }
        }
    }
    for (int k = 0; k < 15; ++k)
        if (ram[0][(startLines[0] + indicatorRows[k]) & 63][63]) s.indicators.push_back(k);
    return s;
}

std::string screenText(const Screen& s) {
    std::string text;
    for (const auto& row : s.dots) {
        for (const bool dot : row) text += dot ? '#' : '.';
        text += '\n';
    }
    text += "indicators:";
    for (const int k : s.indicators) text += ' ' + std::to_string(k);
    return text + '\n';
}

const Rgb offColour{0x54, 0x6C, 0x55}, onColour{0x00, 0x00, 0x20}, backgroundColour{0x64, 0x7C, 0x7C};

// Screen dot (column, row) in the enlarged picture: 2 x 2 pixels from
// (2 x (2 + column), 2 x (12 + row)).
void expectDotColours(const RgbImage& image, const Screen& s) {
    for (uint32_t r = 0; r < 32; ++r) {
        for (uint32_t c = 0; c < 240; ++c) {
            const Rgb want = s.dots[r][c] ? onColour : offColour;
            for (uint32_t d = 0; d < 4; ++d) {
                const uint32_t x = 2 * (2 + c) + d % 2, y = 2 * (12 + r) + d / 2;
                if (!(image.at(x, y) == want)) {
                    ADD_FAILURE() << "screen dot " << c << "," << r << " has the wrong colour in the picture";
                    return;
                }
            }
        }
    }
}

TEST(CliLcd, PatternWrittenThroughTheRegistersShowsInTextAndPictures) {
    TempFolder folder;
    ASSERT_TRUE(writeRom(folder, painter));
    std::filesystem::create_directory(folder.path() / "frames");
    const CliResult r = runCli(folder, "--turbo --seconds 0.2 --lcd-text --lcd-png '" + folder.file("lcd.png") +
                                           "' --lcd-png-every 50 '" + folder.file("frames") + "'");
    ASSERT_EQ(r.status, 0) << r.err;

    const Screen want = expectedScreen();
    ASSERT_EQ(want.indicators, (std::vector<int>{0, 2, 5, 14}));
    EXPECT_EQ(r.out, screenText(want));

    RgbImage png;
    std::string error;
    ASSERT_TRUE(readPng(folder.file("lcd.png"), png, error)) << error;
    ASSERT_EQ(png.width, 488u);
    ASSERT_EQ(png.height, 92u);
    expectDotColours(png, want);
    EXPECT_EQ(png.at(0, 0), backgroundColour);  // border
    EXPECT_EQ(png.at(487, 91), backgroundColour);
    EXPECT_EQ(png.at(8, 14), backgroundColour);  // indicator line between symbols
    EXPECT_EQ(png.at(12, 14), onColour);         // indicator 0: first dot of its top row
    EXPECT_EQ(png.at(80, 14), offColour);        // indicator 1, off
    EXPECT_EQ(png.at(430, 14), onColour);        // indicator 14

    // A picture at 0, 50, 100 and 150 ms of the 200: the first before any
    // instruction ran (chips off: all background), the others as at the end.
    for (int n = 0; n < 4; ++n) {
        const std::string name = "frames/lcd-00000" + std::to_string(n) + ".png";
        RgbImage frame;
        ASSERT_TRUE(readPng(folder.file(name), frame, error)) << name << ": " << error;
        ASSERT_EQ(frame.width, 488u);
        ASSERT_EQ(frame.height, 92u);
        if (n == 0) {
            EXPECT_EQ(frame.at(2 * (2 + 3), 2 * 12), backgroundColour);  // an arrow dot
            EXPECT_EQ(frame.at(12, 14), backgroundColour);
        } else {
            EXPECT_EQ(frame.pixels, png.pixels) << name;
        }
    }
    EXPECT_FALSE(folder.exists("frames/lcd-000004.png"));
}

}  // namespace
}  // namespace vorna::test
