/*
 * Checks how the display turns the LCD chips' dot RAM into a picture of palette indexes, and what
 * it reports to the host. Most tests write dots, display flags and start lines straight into the
 * chips, call redraw() to raise lcdChanged and refresh, then read the picture back through the
 * fixture's coordinate helpers. Two tables carry the expected mapping, one for screen dots and one
 * for indicators. The remaining tests cover the speed and frame rate texts, releasing the display,
 * copied frames, and a dot written through the controller's registers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "display/indicators.h"
#include "display_fixture.h"

namespace vorna {
namespace {

using test::BACKGROUND;
using test::DisplayTest;
using test::OFF;
using test::ON;

TEST_F(DisplayTest, CreateMakesBackgroundBitmapWithThreeColours) {
    const IndexedPicture& bitmap = *display.lcdBitmap;
    // 240 dots with a border of 2 on either side give 244. Downwards it is 2 of border, 10
    // indicator rows, 32 dot rows and 2 of border: 46.
    EXPECT_EQ(bitmap.width, 244u);
    EXPECT_EQ(bitmap.height, 46u);
    EXPECT_EQ(bitmap.pixelCount(), 11224u);
    EXPECT_EQ(bitmap.palette[OFF], (Rgb{0x54, 0x6C, 0x55}));
    EXPECT_EQ(bitmap.palette[ON], (Rgb{0x00, 0x00, 0x20}));
    EXPECT_EQ(bitmap.palette[BACKGROUND], (Rgb{0x64, 0x7C, 0x7C}));
    // A new bitmap is background everywhere, before any refresh has composed it.
    for (uint32_t n = 0; n < bitmap.pixelCount(); ++n) ASSERT_EQ(bitmap.pixels[n], BACKGROUND) << n;
    EXPECT_EQ(display.lcdOriginX, -2);
    EXPECT_EQ(display.lcdOriginY, 0);
}

TEST_F(DisplayTest, RefreshWithoutChangeOnlyCounts) {
    lcd.chips[1].displayOn = 1;
    // setDot writes the RAM directly and leaves lcdChanged alone, so the refresh has no reason to
    // compose and the dot stays off the picture.
    setDot(1, 0, 0);
    display.refreshScreen();
    EXPECT_EQ(display.refreshCount, 1u);
    EXPECT_EQ(display.redrawCount, 0u);
    EXPECT_TRUE(capture.invalidated().empty());
    EXPECT_EQ(screen(0, 0), BACKGROUND);
}

TEST_F(DisplayTest, RefreshWithChangeRedrawsAndInvalidatesLcdRectangle) {
    lcd.chips[1].displayOn = 1;
    setDot(1, 0, 0);
    redraw();
    EXPECT_EQ(display.refreshCount, 1u);
    EXPECT_EQ(display.redrawCount, 1u);
    EXPECT_FALSE(lcd.lcdChanged);
    EXPECT_EQ(screen(0, 0), ON);
    EXPECT_EQ(screen(1, 0), OFF);
    // Rows are stored top first: screen row r is picture row 12 + r.
    EXPECT_EQ(display.lcdBitmap->pixels[12 * 244 + 2], ON);   // screen row 0
    EXPECT_EQ(display.lcdBitmap->pixels[33 * 244 + 2], OFF);  // screen row 21
    const auto rects = capture.invalidated();
    ASSERT_EQ(rects.size(), 1u);
    // The rectangle is in window pixels: it starts at the LCD origin (-2, 0) and spans the doubled
    // picture, so right is -2 + 2 * 244 = 486 and bottom is 2 * 46 = 92.
    EXPECT_EQ(rects[0].left, -2);
    EXPECT_EQ(rects[0].top, 0);
    EXPECT_EQ(rects[0].right, 486);
    EXPECT_EQ(rects[0].bottom, 92);
    // The redraw cleared lcdChanged, so a second refresh raises only refreshCount and invalidates
    // nothing more.
    display.refreshScreen();
    EXPECT_EQ(display.refreshCount, 2u);
    EXPECT_EQ(display.redrawCount, 1u);
    EXPECT_EQ(capture.invalidated().size(), 1u);
}

TEST_F(DisplayTest, BorderStaysBackground) {
    for (LcdChip& chip : lcd.chips) {
        chip.displayOn = 1;
        // One byte per dot, 64 rows of 64. This also sets column 63 of chip 0, so all indicators
        // are on and still must not reach the border.
        std::memset(chip.dotRam.get(), LcdChip::dotOn, 4096);
    }
    redraw();
    for (uint32_t y = 0; y < 46; ++y) {
        for (uint32_t x = 0; x < 244; ++x) {
            if (x < 2 || x > 241 || y < 2 || y > 43) {
                EXPECT_EQ(picture(x, y), BACKGROUND) << x << "," << y;
            }
        }
    }
    // Every dot of the matrix is set; template rows 4 and 9 stay background.
    for (uint32_t r = 0; r < 32; ++r)
        for (uint32_t s = 0; s < 240; ++s) ASSERT_EQ(screen(s, r), ON) << s << "," << r;
    for (uint32_t j = 0; j < 240; ++j) {
        EXPECT_EQ(indicatorPixel(4, j), BACKGROUND) << j;
        EXPECT_EQ(indicatorPixel(9, j), BACKGROUND) << j;
    }
}

// One set RAM dot and where it must appear on the screen.
struct DotCase {
    uint32_t chip, startLine, ramRow, ramColumn;
    uint32_t screenColumn, screenRow;
};

class DisplayDot : public DisplayTest, public ::testing::WithParamInterface<DotCase> {};

TEST_P(DisplayDot, LandsOnItsScreenDot) {
    const DotCase& c = GetParam();
    lcd.chips[c.chip].displayOn = 1;
    lcd.chips[c.chip].startLine = static_cast<uint8_t>(c.startLine);
    setDot(c.chip, c.ramRow, c.ramColumn);
    redraw();
    // Counting over the whole matrix shows that the dot appears once, with no second copy in the
    // mirrored half or in the other chip's area.
    uint32_t setDots = 0;
    for (uint32_t r = 0; r < 32; ++r)
        for (uint32_t s = 0; s < 240; ++s) setDots += screen(s, r) == ON;
    EXPECT_EQ(screen(c.screenColumn, c.screenRow), ON);
    EXPECT_EQ(setDots, 1u);
}

INSTANTIATE_TEST_SUITE_P(EachRamDot, DisplayDot,
                         ::testing::Values(
                             // Chip 1: left part for lines 0-31, mirrored right part for lines 32-63.
                             DotCase{1, 0, 0, 0, 0, 0}, DotCase{1, 0, 0, 63, 63, 0}, DotCase{1, 0, 31, 10, 10, 31},
                             DotCase{1, 0, 32, 0, 239, 0}, DotCase{1, 0, 32, 63, 176, 0}, DotCase{1, 0, 63, 5, 234, 31},
                             DotCase{1, 1, 0, 0, 239, 31},  // line 63
                             DotCase{1, 1, 0, 63, 176, 31}, DotCase{1, 1, 1, 7, 7, 0},
                             // Chip 0: columns 0-55 only, at 64-119 and mirrored 175-120.
                             DotCase{0, 0, 0, 0, 64, 0}, DotCase{0, 0, 0, 55, 119, 0}, DotCase{0, 0, 40, 0, 175, 8},
                             DotCase{0, 0, 40, 55, 120, 8}, DotCase{0, 0, 31, 20, 84, 31},
                             // Start lines wrap around the 64 RAM rows.
                             DotCase{0, 60, 2, 3, 67, 6},     // line (2 - 60) AND 63 = 6
                             DotCase{0, 10, 5, 3, 172, 27},   // line 59
                             DotCase{1, 63, 62, 1, 238, 31},  // line 63
                             DotCase{1, 63, 63, 1, 1, 0}),    // line 0
                         [](const ::testing::TestParamInfo<DotCase>& info) {
                             // The test name is built from all four inputs, because gtest needs
                             // unique names of letters, digits and underscores. A new case must
                             // therefore differ from the others in at least one input.
                             const DotCase& c = info.param;
                             return "Chip" + std::to_string(c.chip) + "Start" + std::to_string(c.startLine) + "Row" +
                                    std::to_string(c.ramRow) + "Column" + std::to_string(c.ramColumn);
                         });

TEST_F(DisplayTest, StartLineWrapsWholeRows) {
    // Chip 1, RAM row 0 all set: start line 0 shows it on screen row 0 of the
    // left part, start line 1 on screen row 31 of the right part, mirrored.
    lcd.chips[1].displayOn = 1;
    std::memset(lcd.chips[1].dotRam.get(), LcdChip::dotOn, 64);
    redraw();
    for (uint32_t s = 0; s < 64; ++s) EXPECT_EQ(screen(s, 0), ON) << s;
    EXPECT_EQ(screen(64, 0), BACKGROUND);  // chip 0 is off
    EXPECT_EQ(screen(176, 0), OFF);
    lcd.chips[1].startLine = 1;
    redraw();
    for (uint32_t s = 176; s < 240; ++s) EXPECT_EQ(screen(s, 31), ON) << s;
    // The top left row now shows RAM row 1, which is clear.
    for (uint32_t s = 0; s < 64; ++s) EXPECT_EQ(screen(s, 0), OFF) << s;
    EXPECT_EQ(display.lcdBitmap->palette[screen(200, 31)], display.onColour);
}

TEST_F(DisplayTest, ChipZeroColumnsFiftySixToSixtyThreeAreNotDots) {
    lcd.chips[0].displayOn = 1;
    // Chip 0 shows 56 columns in each half, 112 in all. The eight columns beyond them are set in
    // every row and must not spill into either half.
    for (uint32_t row = 0; row < 64; ++row)
        for (uint32_t column = 56; column < 64; ++column) setDot(0, row, column);
    redraw();
    for (uint32_t r = 0; r < 32; ++r)
        for (uint32_t s = 64; s < 176; ++s) ASSERT_EQ(screen(s, r), OFF) << s << "," << r;
}

TEST_F(DisplayTest, ChipOffShowsBackgroundNotClearDots) {
    for (LcdChip& chip : lcd.chips) std::memset(chip.dotRam.get(), LcdChip::dotOn, 4096);
    // Each chip is switched off alone, then both together. The RAM stays full throughout, so a
    // part that is off differs from one that is merely clear.
    struct Case {
        uint32_t on0, on1;
    } const cases[] = {{1, 0}, {0, 1}, {0, 0}};
    for (const Case& c : cases) {
        lcd.chips[0].displayOn = c.on0;
        lcd.chips[1].displayOn = c.on1;
        redraw();
        for (uint32_t r = 0; r < 32; ++r)
            for (uint32_t s = 0; s < 240; ++s) {
                const bool chip0 = s >= 64 && s < 176;
                ASSERT_EQ(screen(s, r), (chip0 ? c.on0 : c.on1) ? ON : BACKGROUND) << s << "," << r;
            }
        // The indicators follow chip 0.
        EXPECT_EQ(indicatorPixel(6, 212), c.on0 ? ON : BACKGROUND);
        // Template pixel (5, 212) is a gap in the pattern, so it stays background even while the
        // indicator at (6, 212) is on.
        EXPECT_EQ(indicatorPixel(5, 212), BACKGROUND);
    }
}

TEST_F(DisplayTest, MachineOffShowsOnlyBackground) {
    for (LcdChip& chip : lcd.chips) {
        chip.displayOn = 1;
        std::memset(chip.dotRam.get(), LcdChip::dotOn, 4096);
    }
    redraw();
    EXPECT_EQ(screen(100, 10), ON);
    // The machine being off outranks both displayOn flags and the full dot RAM: the whole picture,
    // indicators included, goes back to background.
    cpu.offFlag = true;
    redraw();
    for (uint32_t n = 0; n < display.lcdBitmap->pixelCount(); ++n)
        ASSERT_EQ(display.lcdBitmap->pixels[n], BACKGROUND) << n;
}

// Indicator k, its RAM row of chip 0 (column 63) and one template pixel of
// its pattern.
struct IndicatorCase {
    uint32_t k, ramRow, templateRow, templateColumn;
};

// The template pixel must lie on the indicator's own pattern and not in a gap. That is why
// indicator 14 uses (6, 212): (5, 212) and (8, 212) are gaps. A test below checks these positions
// against indicatorTemplate itself.
constexpr IndicatorCase indicatorCases[] = {
    {0, 0, 5, 4},     {1, 1, 5, 38},    {2, 2, 5, 53},    {3, 3, 8, 34},    {4, 32, 5, 192},
    {5, 33, 6, 179},  {6, 34, 0, 141},  {7, 35, 7, 144},  {8, 36, 8, 116},  {9, 40, 3, 200},
    {10, 41, 8, 209}, {11, 42, 1, 135}, {12, 43, 3, 121}, {13, 44, 2, 114}, {14, 48, 6, 212},
};

TEST_F(DisplayTest, EachIndicatorFollowsItsRamRow) {
    lcd.chips[0].displayOn = 1;
    for (const IndicatorCase& c : indicatorCases) {
        // Clears the dot left by the previous round; otherwise two indicators would be on at once.
        std::memset(lcd.chips[0].dotRam.get(), LcdChip::dotOff, 4096);
        setDot(0, c.ramRow, 63);
        redraw();
        for (const IndicatorCase& other : indicatorCases)
            EXPECT_EQ(indicatorPixel(other.templateRow, other.templateColumn), other.k == c.k ? ON : OFF)
                << "RAM row " << c.ramRow << ", indicator " << other.k;
        // Column 62 of the same row does not count.
        setDot(0, c.ramRow, 63, false);
        // Columns 56 to 63 are not screen dots, and of the last two only column 63 may drive the
        // indicator.
        setDot(0, c.ramRow, 62);
        redraw();
        EXPECT_EQ(indicatorPixel(c.templateRow, c.templateColumn), OFF) << c.k;
    }
}

TEST_F(DisplayTest, IndicatorBackgroundAroundPatterns) {
    lcd.chips[0].displayOn = 1;
    // With column 63 set in every row each indicator is on, so a template pixel that is still
    // background belongs to no pattern.
    for (uint32_t row = 0; row < 64; ++row) setDot(0, row, 63);
    redraw();
    // Gaps inside and between patterns (a '.' of each pattern, and template row 4).
    const std::pair<uint32_t, uint32_t> background[] = {{5, 6},  {5, 21},  {5, 0},   {0, 0},   {4, 100},
                                                        {9, 10}, {5, 212}, {8, 212}, {0, 124}, {3, 239}};
    for (auto [i, j] : background) EXPECT_EQ(indicatorPixel(i, j), BACKGROUND) << i << "," << j;
    EXPECT_EQ(indicatorPixel(8, 231), ON);
    EXPECT_EQ(indicatorPixel(5, 213), ON);
}

TEST_F(DisplayTest, IndicatorSourceMovesWithStartLine) {
    lcd.chips[0].displayOn = 1;
    setDot(0, 48, 63);
    redraw();
    EXPECT_EQ(indicatorPixel(6, 212), ON);
    lcd.chips[0].startLine = 16;
    redraw();
    EXPECT_EQ(indicatorPixel(6, 212), OFF);
    setDot(0, 0, 63);  // (48 + 16) AND 63
    redraw();
    EXPECT_EQ(indicatorPixel(6, 212), ON);
    EXPECT_EQ(indicatorPixel(5, 4), OFF);  // indicator 0 now reads row 16
}

TEST_F(DisplayTest, TemplateMatchesTheAnchorTable) {
    // A template entry holds 0xE0 plus the indicator's number, so indicator 14 is stored as 0xEE;
    // 0xFF marks a pixel outside the patterns.
    for (const IndicatorCase& c : indicatorCases)
        EXPECT_EQ(indicatorTemplate[c.templateRow][c.templateColumn], 0xE0 + c.k) << c.k;
    EXPECT_EQ(indicatorTemplate[4][100], 0xFF);
}

TEST_F(DisplayTest, SpeedText) {
    struct Case {
        uint32_t cycles;
        const char* text;
    } const cases[] = {{19200, "100%"}, {9600, " 50%"}, {0, "  0%"}, {19391, "100%"}, {38400, "200%"}, {191, "  0%"}};
    // The percentage is cycleCount / 192, cut and not rounded: 19391 gives 100 and 191 gives 0. It
    // is padded to three places, and each call hands the host exactly one text.
    for (const Case& c : cases) {
        const size_t before = capture.speedTexts().size();
        timers.cycleCount = c.cycles;
        display.showSpeedText();
        EXPECT_STREQ(display.speedText, c.text);
        const auto texts = capture.speedTexts();
        ASSERT_EQ(texts.size(), before + 1);
        EXPECT_EQ(texts.back(), c.text);
    }
}

TEST_F(DisplayTest, FrameRateTextCountsRefreshesAndRedraws) {
    lcd.chips[1].displayOn = 1;
    for (int n = 0; n < 8; ++n) {
        // True for n = 0, 3 and 6, so eight refreshes contain three redraws and the text reads "
        // 8( 3)fps".
        if (n % 3 == 0) lcd.lcdChanged = true;
        display.refreshScreen();
    }
    EXPECT_TRUE(capture.frameRateTexts().empty()) << "refreshes show no text";
    display.showFrameRateText();
    EXPECT_STREQ(display.frameRateText, " 8( 3)fps");
    EXPECT_EQ(capture.frameRateTexts(), (std::vector<std::string>{" 8( 3)fps"}));
    EXPECT_TRUE(capture.speedTexts().empty());
    // Two-digit counts fill the padding, so the text keeps its width.
    display.refreshCount = 40;
    display.redrawCount = 10;
    display.showFrameRateText();
    EXPECT_STREQ(display.frameRateText, "40(10)fps");
}

TEST_F(DisplayTest, ReleaseDropsBitmapAndFrame) {
    LcdFrame frame;
    // A frame can be copied right after creation, without a refresh; after the release copyFrame
    // returns false.
    EXPECT_TRUE(display.copyFrame(frame));
    display.releaseDisplay();
    EXPECT_EQ(display.lcdBitmap, nullptr);
    EXPECT_FALSE(display.copyFrame(frame));
    // A refresh without a bitmap keeps the change for later and touches nothing.
    lcd.lcdChanged = true;
    display.refreshScreen();
    EXPECT_TRUE(lcd.lcdChanged);
    EXPECT_EQ(display.redrawCount, 0u);
    EXPECT_TRUE(capture.invalidated().empty());
    // Releasing again must do no harm; the fixture's TearDown does it once more.
    display.releaseDisplay();
}

TEST_F(DisplayTest, CopiedFrameIsTheComposedPicture) {
    LcdFrame before;
    ASSERT_TRUE(display.copyFrame(before));
    lcd.chips[1].displayOn = 1;
    setDot(1, 3, 9);
    redraw();
    LcdFrame frame;
    ASSERT_TRUE(display.copyFrame(frame));
    // The serial grows with a newly composed frame, which lets a reader tell it from one already
    // seen.
    EXPECT_GT(frame.serial, before.serial);
    for (uint32_t y = 0; y < 46; ++y)
        for (uint32_t x = 0; x < 244; ++x) ASSERT_EQ(frame.pixels[y][x], picture(x, y)) << x << "," << y;
    // dotSet takes screen dots and colourAt takes picture pixels: dot (9, 3) is pixel (2 + 9, 12 +
    // 3) = (11, 15).
    EXPECT_TRUE(frame.dotSet(9, 3));
    EXPECT_FALSE(frame.dotSet(10, 3));
    EXPECT_EQ(frame.colourAt(11, 15), display.onColour);
    EXPECT_EQ(frame.colourAt(0, 0), display.backgroundColour);
}

TEST_F(DisplayTest, ControllerWritesReachTheScreen) {
    // The program's way: switch chip 1 on, set page 1 and column 3, write 0x01.
    for (uint8_t value : {uint8_t(0x3F), uint8_t(0xB9), uint8_t(0x43)}) {
        // All three values go to the same address, so each must be serviced before the next one
        // replaces it. lcdRegister tells serviceLcd which register was written: 4 for 0x2004, 6
        // for 0x2006.
        writeMemory(0x2004, Width8, value);
        lcd.lcdRegister = 4;
        lcd.serviceLcd();
    }
    writeMemory(0x2006, Width8, 0x01);
    lcd.lcdRegister = 6;
    lcd.serviceLcd();
    // Nothing here calls redraw(), so the change flag has to come from the controller's own
    // handling of the data write.
    EXPECT_TRUE(lcd.lcdChanged);
    display.refreshScreen();
    // A page is eight dot rows and bit 0 is its top row, so page 1 puts the dot on row 8.
    EXPECT_EQ(screen(3, 8), ON);
    EXPECT_EQ(display.redrawCount, 1u);
}

}  // namespace
}  // namespace vorna
