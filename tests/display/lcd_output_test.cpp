// The LCD as text and as a PNG file, as the headless front end writes it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <tuple>

#include "display/png/lcd_png.h"
#include "display_fixture.h"
#include "support/temp_folder.h"

namespace vorna {
namespace {

using test::DisplayTest;

// Because getline gives no extra empty entry after a closing newline, 32 rows plus the indicator
// line make exactly 33 entries. The count cannot tell whether the text ends in a newline, so that
// is checked on the text itself.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class LcdOutputTest : public DisplayTest {
protected:
    // Chip 1 shows a dot at screen (0, 0), chip 0 at (175, 8); indicators 0
    // and 14 are on.
    LcdFrame composeSample() {
        // Both chips are on so that the frame holds clear dots as well as set ones; a chip that is
        // off would show plain background in its part.
        lcd.chips[0].displayOn = lcd.chips[1].displayOn = 1;
        setDot(1, 0, 0);
        // RAM row 40 belongs to the mirrored half: it lands on screen row 40 - 32 = 8, at column
        // 175 - 0.
        setDot(0, 40, 0);
        // Column 63 of chip 0 is no screen dot. Rows 0 and 48 there drive indicators 0 and 14, so
        // the matrix keeps just two set dots.
        setDot(0, 0, 63);
        setDot(0, 48, 63);
        redraw();
        LcdFrame frame;
        EXPECT_TRUE(display.copyFrame(frame));
        return frame;
    }
};

TEST_F(LcdOutputTest, TextShowsDotsAndIndicators) {
    const std::string text = lcdFrameText(composeSample());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> lines = splitLines(text);
    ASSERT_EQ(lines.size(), 33u);
    for (uint32_t r = 0; r < 32; ++r) {
        std::string expected(240, '.');
        if (r == 0) expected[0] = '#';
        if (r == 8) expected[175] = '#';
        EXPECT_EQ(lines[r], expected) << "row " << r;
    }
    EXPECT_EQ(lines[32], "indicators: 0 14");
}

TEST_F(LcdOutputTest, TextOfDarkScreenHasNoIndicators) {
    // The dot RAM is filled while the chips are off, so the text has to come from what is
    // displayed and not from the RAM.
    for (LcdChip& chip : lcd.chips) std::memset(chip.dotRam.get(), LcdChip::dotOn, 4096);
    redraw();  // both chips off: background everywhere
    LcdFrame frame;
    ASSERT_TRUE(display.copyFrame(frame));
    std::string expected;
    for (int r = 0; r < 32; ++r) expected += std::string(240, '.') + "\n";
    expected += "indicators:\n";
    expected += "display: off\n";
    EXPECT_EQ(lcdFrameText(frame), expected);

    // Chip 0 alone fills the middle 112 columns (64 to 175) and switches on all 15 indicators,
    // since column 63 is set in every row. The line about the display being off disappears, which
    // leaves 33 lines.
    lcd.chips[0].displayOn = 1;
    redraw();
    ASSERT_TRUE(display.copyFrame(frame));
    const std::vector<std::string> lines = splitLines(lcdFrameText(frame));
    ASSERT_EQ(lines.size(), 33u);
    EXPECT_EQ(lines[0], std::string(64, '.') + std::string(112, '#') + std::string(64, '.'));
    EXPECT_EQ(lines[32], "indicators: 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14");
}

TEST_F(LcdOutputTest, PngIsTheEnlargedLcdInThreeColours) {
    const LcdFrame frame = composeSample();
    test::TempFolder folder;
    const std::string path = folder.file("lcd.png");
    std::string error;
    ASSERT_TRUE(writeLcdPng(path, frame, error)) << error;
    EXPECT_TRUE(error.empty());

    RgbImage image;
    ASSERT_TRUE(readPng(path, image, error)) << error;
    // The picture of 244 x 46, border and indicator line included, is drawn twice enlarged: 488 x
    // 92.
    ASSERT_EQ(image.width, 488u);
    ASSERT_EQ(image.height, 92u);
    std::set<std::tuple<int, int, int>> colours;
    for (uint32_t y = 0; y < 92; ++y)
        for (uint32_t x = 0; x < 488; ++x) {
            const Rgb c = image.at(x, y);
            ASSERT_EQ(c, frame.colourAt(x / 2, y / 2)) << x << "," << y;
            colours.emplace(c.red, c.green, c.blue);
        }
    // Set dot, clear dot and background; the sample frame contains each of them.
    EXPECT_EQ(colours.size(), 3u);
    // Screen dot (0, 0) is picture (2, 12): window pixels 4-5, 24-25.
    for (auto [x, y] : {std::pair{4u, 24u}, {5u, 24u}, {4u, 25u}, {5u, 25u}})
        EXPECT_EQ(image.at(x, y), (Rgb{0x00, 0x00, 0x20})) << x << "," << y;
    // Window pixel (6, 24) is picture (3, 12), the clear dot right of the set one; (3, 24) is
    // picture (1, 12), still in the border.
    EXPECT_EQ(image.at(6, 24), (Rgb{0x54, 0x6C, 0x55}));
    EXPECT_EQ(image.at(3, 24), (Rgb{0x64, 0x7C, 0x7C}));
    EXPECT_EQ(image.at(0, 0), (Rgb{0x64, 0x7C, 0x7C}));

    // Writing again replaces the file.
    lcd.chips[1].displayOn = 0;
    // With chip 1 off its dot (0, 0) turns to background, so pixel (4, 24) tells the second
    // picture from the first.
    redraw();
    LcdFrame dark;
    ASSERT_TRUE(display.copyFrame(dark));
    ASSERT_TRUE(writeLcdPng(path, dark, error)) << error;
    ASSERT_TRUE(readPng(path, image, error)) << error;
    EXPECT_EQ(image.at(4, 24), (Rgb{0x64, 0x7C, 0x7C}));
    // Exactly one entry in the folder: the second write left no temporary file beside the PNG.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST_F(LcdOutputTest, PngFailuresLeaveNoFile) {
    const LcdFrame frame = composeSample();
    test::TempFolder folder;
    std::string error;
    EXPECT_FALSE(writeLcdPng(folder.file("missing/lcd.png"), frame, error));
    // The message has to name the path, and the writer must not create the missing folder itself.
    EXPECT_NE(error.find("missing/lcd.png"), std::string::npos) << error;
    EXPECT_FALSE(folder.exists("missing"));

    // The target is a folder: the temporary file must not stay behind.
    std::filesystem::create_directory(folder.path() / "taken.png");
    error.clear();
    EXPECT_FALSE(writeLcdPng(folder.file("taken.png"), frame, error));
    EXPECT_FALSE(error.empty());
    // Listing the whole folder finds a leftover under whatever name the writer gave it.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"taken.png"});

    error.clear();
    // A default RgbImage was never given a size by resize; it is refused before a file appears.
    EXPECT_FALSE(writeRgbPng(folder.file("empty.png"), RgbImage{}, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(folder.exists("empty.png"));
}

TEST_F(LcdOutputTest, ReadPngRejectsWhatIsNoPng) {
    test::TempFolder folder;
    folder.write("text.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
    RgbImage image;
    std::string error;
    EXPECT_FALSE(readPng(folder.file("text.png"), image, error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(readPng(folder.file("absent.png"), image, error));
    EXPECT_FALSE(error.empty());

    // A PNG cut short is refused as well.
    ASSERT_TRUE(writeLcdPng(folder.file("lcd.png"), composeSample(), error));
    std::vector<unsigned char> bytes = folder.read("lcd.png");
    // Half the file still begins as a PNG but has lost its end, so a reader that looks only at the
    // start would accept it.
    bytes.resize(bytes.size() / 2);
    folder.write("cut.png", bytes);
    error.clear();
    EXPECT_FALSE(readPng(folder.file("cut.png"), image, error));
    EXPECT_FALSE(error.empty());
}

TEST_F(LcdOutputTest, EnlargedLcdIsClippedToTheTarget) {
    const LcdFrame frame = composeSample();
    RgbImage target;
    ASSERT_TRUE(target.resize(100, 50));
    // The origin may be negative. At (-2, 3) target pixel (x, y) shows picture pixel ((x + 2) / 2,
    // (y - 3) / 2), and the three rows above the picture keep their zero bytes.
    drawEnlargedLcd(frame, target, -2, 3);
    for (uint32_t y = 0; y < 50; ++y)
        for (uint32_t x = 0; x < 100; ++x) {
            const Rgb expected = y < 3 ? Rgb{} : frame.colourAt((x + 2) / 2, (y - 3) / 2);
            ASSERT_EQ(target.at(x, y), expected) << x << "," << y;
        }
    // Screen dot (0, 0) at window (2 + 2 * 2 - 2, 3 + 2 * 12).
    EXPECT_EQ(target.at(2, 27), (Rgb{0x00, 0x00, 0x20}));
    // Entirely outside: nothing drawn, nothing touched.
    RgbImage small;
    ASSERT_TRUE(small.resize(10, 10));
    // The first origin lies right of the 10-pixel target, and the picture ends above it (-200 + 92
    // = -108). The second ends left of it (-600 + 488 = -112).
    drawEnlargedLcd(frame, small, 20, -200);
    drawEnlargedLcd(frame, small, -600, 0);
    // 10 x 10 pixels of three bytes each.
    EXPECT_EQ(small.pixels, std::vector<uint8_t>(300, 0));
}

}  // namespace
}  // namespace vorna
