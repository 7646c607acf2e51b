// The touch keys of the window: both layouts, the hit test and its
// feedback rectangles, and the SHIFT and CTRL latches.
#include "desktop/touch_layout.h"
#include "desktop/skin.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "host/host.h"
#include "machine/machine.h"

namespace vorna::qt {
namespace {

// A rectangle from its edges, right and bottom exclusive.
QRect edges(int left, int top, int right, int bottom) { return QRect(left, top, right - left, bottom - top); }

// A powered machine whose keyboard the taps press.
class TouchLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.processor.powerOn();
        machine.processor.resetTimers();
    }
    void setupLayout(Layout layout) { keypad.setLayout(layout); }
    bool tap(int x, int y, bool down) {
        const std::optional<TouchKey> key = keypad.tap(QPoint(x, y), down);
        if (key) lastOutline = key->outline;
        return key.has_value();
    }
    bool held(uint8_t code) const { return (keyboard.pressedLines[code / 8].load() >> (code % 8)) & 1; }
    int heldCount() const {
        int count = 0;
        for (int code = 0; code < noKey; ++code) count += held(static_cast<uint8_t>(code));
        return count;
    }
    uint8_t readImem(uint32_t address) const { return machine.processor.readImem(address); }

    struct TapCase {
        int x, y;
        int code;  // -1: no key hit
        QRect feedback;
    };
    void checkTaps(const std::vector<TapCase>& cases);

    Host host;
    std::unique_ptr<Machine> owned = std::make_unique<Machine>(host);
    Machine& machine = *owned;
    Keyboard& keyboard = machine.keyboard;
    TouchKeypad keypad{[this](uint8_t code, bool down) { keyboard.pocketKey(code, down); }};
    QRect lastOutline;
};

TEST(TouchLayout, GroupGeometryOfBothLayouts) {
    struct Expected {
        int32_t originX, originY, keyWidth, keyHeight, pitchX10, pitchY10, columns, rows;
    };
    const Expected portrait[7] = {
        {271, 72, 30, 26, 400, 340, 5, 4}, {16, 92, 30, 26, 400, 340, 6, 3},   {64, 298, 30, 26, 400, 340, 9, 1},
        {5, 366, 50, 26, 596, 340, 2, 1},  {435, 298, 40, 26, 270, 200, 1, 1}, {445, 331, 30, 61, 180, 400, 1, 1},
        {5, 230, 30, 26, 400, 340, 12, 5},
    };
    const Expected landscape[7] = {
        {486, -50, 35, 35, 390, 390, 5, 4}, {6, 80, 35, 35, 200, 200, 6, 3},    {80, 196, 40, 40, 500, 400, 9, 1},
        {0, 282, 70, 40, 800, 400, 2, 1},   {560, 196, 60, 40, 600, 400, 1, 1}, {600, 241, 40, 80, 400, 800, 1, 1},
        {0, 110, 40, 40, 546, 430, 12, 5},
    };
    for (Layout shape : {Layout::Portrait, Layout::Landscape}) {
        const TouchLayout layout(shape);
        const int width = shape == Layout::Landscape ? 640 : 480;
        EXPECT_EQ(layout.landscape(), shape == Layout::Landscape);
        const Expected* expected = layout.landscape() ? landscape : portrait;
        for (int g = 0; g < touchGroupCount; ++g) {
            const TouchGroup& group = layout.group(g);
            const Expected& e = expected[g];
            EXPECT_EQ(group.originX, e.originX) << width << " group " << g;
            EXPECT_EQ(group.originY, e.originY) << width << " group " << g;
            EXPECT_EQ(group.keyWidth, e.keyWidth) << width << " group " << g;
            EXPECT_EQ(group.keyHeight, e.keyHeight) << width << " group " << g;
            EXPECT_EQ(group.pitchX10, e.pitchX10) << width << " group " << g;
            EXPECT_EQ(group.pitchY10, e.pitchY10) << width << " group " << g;
            EXPECT_EQ(group.columns, e.columns) << width << " group " << g;
            EXPECT_EQ(group.rows, e.rows) << width << " group " << g;
            EXPECT_EQ(group.codes.size(), static_cast<size_t>(e.columns * e.rows));
        }
        // Code spot checks, the same in both layouts.
        EXPECT_EQ(layout.group(0).codes[19], 79);
        EXPECT_EQ(layout.group(1).codes[11], 64);
        EXPECT_EQ(layout.group(2).codes[8], 35);
        EXPECT_EQ(layout.group(3).codes[1], keyCtrl);
        EXPECT_EQ(layout.group(4).codes[0], 40);
        EXPECT_EQ(layout.group(5).codes[0], 39);
        EXPECT_EQ(layout.group(6).codes[12], 2);
        EXPECT_EQ(layout.group(6).codes[59], noKey);
    }
}

void TouchLayoutTest::checkTaps(const std::vector<TapCase>& cases) {
    for (const TapCase& c : cases) {
        for (auto& line : keyboard.pressedLines) line.store(0);
        const bool hit = tap(c.x, c.y, true);
        const std::string where = "(" + std::to_string(c.x) + "," + std::to_string(c.y) + ")";
        EXPECT_EQ(hit, c.code >= 0) << where;
        if (c.code < 0) {
            EXPECT_EQ(heldCount(), 0) << where;
            continue;
        }
        EXPECT_TRUE(held(static_cast<uint8_t>(c.code))) << where << " code " << c.code;
        EXPECT_EQ(heldCount(), 1) << where;
        EXPECT_EQ(lastOutline, c.feedback) << where;
        // The release at the same point releases the key and restores its rectangle.
        if (c.code != keyShift && c.code != keyCtrl) {
            lastOutline = QRect();
            EXPECT_TRUE(tap(c.x, c.y, false)) << where;
            EXPECT_EQ(heldCount(), 0) << where;
            EXPECT_EQ(lastOutline, c.feedback) << where;
        }
    }
}

TEST_F(TouchLayoutTest, PortraitHitTest) {
    setupLayout(Layout::Portrait);
    checkTaps({
        {271, 122, 44, edges(271, 122, 301, 148)},  // "7"
        {300, 147, 44, edges(271, 122, 301, 148)},  // its last pixel
        {301, 122, -1, QRect()},                    // gap between "7" and "8"
        {305, 122, -1, QRect()},
        {311, 122, 52, edges(311, 122, 341, 148)},  // "8"
        {271, 148, -1, QRect()},                    // gap below "7"
        {431, 224, 79, edges(431, 224, 461, 250)},  // "=", group 0 row 3 column 4
        {216, 210, 72, edges(216, 210, 246, 236)},  // ")", group 1 row 2 column 5
        {16, 142, 41, edges(16, 142, 46, 168)},     // "hyp"
        {390, 350, 35, edges(384, 348, 414, 374)},  // "L"
        {10, 420, 6, edges(5, 416, 55, 442)},       // SHIFT
        {70, 420, 7, edges(64, 416, 114, 442)},     // CTRL
        {440, 350, 40, edges(435, 348, 475, 374)},  // RCL
        {450, 400, 39, edges(445, 381, 475, 442)},  // "」"
        // The lower and right parts of RCL and "」" are theirs too.
        {440, 370, 40, edges(435, 348, 475, 374)},
        {465, 350, 40, edges(435, 348, 475, 374)},
        {450, 430, 39, edges(445, 381, 475, 442)},
        {474, 441, 39, edges(445, 381, 475, 442)},  // the last pixel of "」"
        {5, 280, 0, edges(5, 280, 35, 306)},        // "◇"
        {5, 314, 2, edges(5, 314, 35, 340)},        // MENU
        {50, 350, -1, QRect()},                     // group 6 row 2: no key
        {130, 420, 14, edges(125, 416, 155, 442)},  // CAPS
        {0, 0, -1, QRect()},
        {-5, -5, -1, QRect()},
        {600, 600, -1, QRect()},
    });
}

TEST_F(TouchLayoutTest, PortraitWideKeys) {
    setupLayout(Layout::Portrait);
    checkTaps({
        {60, 285, 86, edges(45, 280, 115, 306)},  // left half of PF1
        {45, 280, 86, edges(45, 280, 115, 306)},
        {84, 280, 86, edges(45, 280, 115, 306)},  // the left half's hit reaches the right half
        {90, 285, 86, edges(45, 280, 115, 306)},  // right half of PF1
        {114, 305, 86, edges(45, 280, 115, 306)},
        {115, 285, -1, QRect()},                    // gap between PF1 and PF2
        {125, 285, 85, edges(125, 280, 195, 306)},  // PF2
        {445, 285, 81, edges(445, 280, 475, 306)},  // 2ndF: a narrow key after PF5
        {405, 285, 82, edges(365, 280, 435, 306)},  // right half of PF5
        {210, 420, 22, edges(205, 416, 275, 442)},  // SPACE, left half
        {270, 441, 22, edges(205, 416, 275, 442)},  // SPACE, right half
    });
}

TEST_F(TouchLayoutTest, LandscapeHitTest) {
    setupLayout(Layout::Landscape);
    checkTaps({
        // The seven moved keys, in one row at top 110.
        {170, 120, 56, edges(162, 110, 197, 145)},  // CCE
        {162, 110, 56, edges(162, 110, 197, 145)},
        {197, 110, -1, QRect()},
        {204, 110, 75, edges(204, 110, 239, 145)},  // "("
        {280, 144, 72, edges(246, 110, 281, 145)},  // ")"
        {288, 110, 76, edges(288, 110, 323, 145)},  // DEL
        {330, 110, 78, edges(330, 110, 365, 145)},  // INS
        {372, 110, 77, edges(372, 110, 407, 145)},  // BS
        {478, 144, 79, edges(444, 110, 479, 145)},  // "="
        {407, 110, -1, QRect()},
        // The other cells of group 1 do not exist; column 4 of group 0 is empty.
        {30, 135, -1, QRect()},  // where "sin" would be
        {10, 140, -1, QRect()},  // "hyp"
        {10, 155, -1, QRect()},  // "HEX"
        {90, 135, -1, QRect()},  // "FSE"
        {645, 5, -1, QRect()},   // DEL's grid place
        // Group 0's remaining grid.
        {490, 5, 44, edges(486, 0, 521, 35)},       // "7"
        {610, 120, 71, edges(603, 117, 638, 152)},  // "+"
        // Group 6, with its 54.6-pixel pitch.
        {0, 160, 0, edges(0, 160, 40, 200)},        // "◇"
        {100, 170, 86, edges(54, 160, 149, 200)},   // PF1 left half
        {108, 170, 86, edges(54, 160, 149, 200)},   // its last column, up to the right half
        {120, 170, 86, edges(54, 160, 149, 200)},   // PF1 right half
        {280, 340, 22, edges(273, 332, 367, 372)},  // SPACE
        {0, 246, 4, edges(0, 246, 40, 286)},        // BASIC
        {60, 250, -1, QRect()},                     // group 6 row 2: no key
        {45, 250, -1, QRect()},                     // gap between its cells
        // Groups 2-5.
        {85, 250, 3, edges(80, 246, 120, 286)},     // "A"
        {10, 340, 6, edges(0, 332, 70, 372)},       // SHIFT before group 6's empty cell
        {85, 340, 7, edges(80, 332, 150, 372)},     // CTRL
        {565, 250, 40, edges(560, 246, 620, 286)},  // RCL
        {610, 360, 39, edges(600, 291, 640, 371)},  // "」"
    });
}

TEST_F(TouchLayoutTest, TouchKeyDescribesCellsForDrawing) {
    setupLayout(Layout::Landscape);
    EXPECT_FALSE(keypad.layout().key(1, 0, 0).exists);
    EXPECT_FALSE(keypad.layout().key(1, 1, 5).exists);
    EXPECT_TRUE(keypad.layout().key(1, 2, 5).exists);
    EXPECT_FALSE(keypad.layout().key(-1, 0, 0).exists);
    EXPECT_FALSE(keypad.layout().key(9, 0, 0).exists);
    EXPECT_FALSE(keypad.layout().key(touchGroupCount, 0, 0).exists);
    EXPECT_FALSE(keypad.layout().key(0, 4, 0).exists);
    EXPECT_FALSE(keypad.layout().key(0, 0, 5).exists);
    int existing = 0;
    for (int g = 0; g < touchGroupCount; ++g)
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 12; ++c) existing += keypad.layout().key(g, r, c).exists;
    EXPECT_EQ(existing, 20 + 3 + 9 + 2 + 1 + 1 + 60);
    setupLayout(Layout::Portrait);
    EXPECT_TRUE(keypad.layout().key(1, 0, 0).exists);
}

TEST_F(TouchLayoutTest, ShiftAndCtrlLatchUntilTheNextTappedKey) {
    setupLayout(Layout::Portrait);
    const int32_t shiftX = 10, ctrlX = 70, rowY = 420;  // SHIFT, CTRL
    const int32_t aX = 70, aY = 350;                    // "A"

    EXPECT_TRUE(tap(shiftX, rowY, true));
    EXPECT_TRUE(tap(shiftX, rowY, false));
    EXPECT_TRUE(keypad.shiftLatched());
    EXPECT_TRUE(held(keyShift)) << "SHIFT stays held after its tap";

    EXPECT_TRUE(tap(aX, aY, true));
    EXPECT_TRUE(held(3));
    EXPECT_TRUE(held(keyShift)) << "SHIFT held while A goes down";
    EXPECT_TRUE(tap(aX, aY, false));
    EXPECT_FALSE(held(3));
    EXPECT_FALSE(held(keyShift)) << "SHIFT released after A";
    EXPECT_FALSE(keypad.shiftLatched());

    // Both latches, released together after the next key.
    tap(shiftX, rowY, true);
    tap(shiftX, rowY, false);
    tap(ctrlX, rowY, true);
    tap(ctrlX, rowY, false);
    EXPECT_TRUE(held(keyShift) && held(keyCtrl));
    // Keys pressed otherwise do not end the latches.
    keyboard.pocketKey(3, true);
    keyboard.pocketKey(3, false);
    EXPECT_TRUE(held(keyShift) && held(keyCtrl));
    EXPECT_TRUE(keypad.shiftLatched() && keypad.ctrlLatched());
    // A tap on no key does not either.
    EXPECT_FALSE(tap(50, 350, true));
    EXPECT_FALSE(tap(50, 350, false));
    EXPECT_TRUE(held(keyShift) && held(keyCtrl));
    tap(aX, aY, true);
    tap(aX, aY, false);
    EXPECT_EQ(heldCount(), 0);
    EXPECT_FALSE(keypad.shiftLatched() || keypad.ctrlLatched());
}

TEST_F(TouchLayoutTest, ASecondTapReleasesALatchedKey) {
    setupLayout(Layout::Portrait);
    const int shiftX = 10, ctrlX = 70, rowY = 420;
    for (int x : {shiftX, ctrlX}) {
        const uint8_t code = x == shiftX ? keyShift : keyCtrl;
        EXPECT_TRUE(tap(x, rowY, true));
        EXPECT_TRUE(tap(x, rowY, false));
        EXPECT_TRUE(held(code));
        // The second tap: still held while down, let go at its release.
        EXPECT_TRUE(tap(x, rowY, true));
        EXPECT_TRUE(held(code));
        EXPECT_TRUE(tap(x, rowY, false));
        EXPECT_FALSE(held(code));
        EXPECT_FALSE(keypad.shiftLatched() || keypad.ctrlLatched());
        // And a third tap latches it again.
        tap(x, rowY, true);
        tap(x, rowY, false);
        EXPECT_TRUE(held(code));
        tap(x, rowY, true);
        tap(x, rowY, false);
    }
    EXPECT_EQ(heldCount(), 0);
}

TEST_F(TouchLayoutTest, TappedOnKeyRaisesTheOnInterrupt) {
    setupLayout(Layout::Portrait);
    EXPECT_TRUE(tap(50, 390, true));  // ON, group 6 row 3 column 1
    EXPECT_EQ(readImem(InternalRam::ISR), 0x08);
    EXPECT_EQ(readImem(InternalRam::SSR), 0x08);
    EXPECT_TRUE(tap(50, 390, false));
    EXPECT_EQ(readImem(InternalRam::SSR), 0x00);
    EXPECT_EQ(heldCount(), 0);
}

// The portrait layout, the default on a desktop, holds every pocket key of
// the keyboard: the 89 codes that have a key.
TEST(TouchLayout, PortraitHoldsEveryPocketKey) {
    const TouchLayout layout(Layout::Portrait);
    std::set<int> codes;
    for (int g = 0; g < touchGroupCount; ++g)
        for (int r = 0; r < layout.group(g).rows; ++r)
            for (int c = 0; c < layout.group(g).columns; ++c) {
                const TouchKey key = layout.key(g, r, c);
                if (!key.exists || key.code == noKey) continue;
                codes.insert(key.code);
                EXPECT_FALSE(layout.outlineOf(key.code).isEmpty()) << int{key.code};
            }
    EXPECT_EQ(codes.size(), 89u);
    // RESET and the codes from 90 up are no keys of the picture.
    for (int code = 90; code < noKey; ++code) EXPECT_EQ(codes.count(code), 0u) << code;
    // The landscape layout leaves out the scientific keys.
    const TouchLayout landscape(Layout::Landscape);
    EXPECT_TRUE(landscape.outlineOf(49).isEmpty());   // sin
    EXPECT_FALSE(landscape.outlineOf(56).isEmpty());  // CCE
}

// Every pixel of every key drawn on the keyboard picture is that key's.
TEST(TouchLayout, EveryDrawnKeyIsHitOverItsWholeArea) {
    for (const Layout shape : {Layout::Portrait, Layout::Landscape}) {
        const TouchLayout layout(shape);
        int keys = 0;
        for (int g = 0; g < touchGroupCount; ++g)
            for (int r = 0; r < layout.group(g).rows; ++r)
                for (int c = 0; c < layout.group(g).columns; ++c) {
                    const TouchKey key = layout.key(g, r, c);
                    if (!key.exists || key.code == noKey) continue;
                    const QRect place = keyPlace(layout, g, r, c);
                    ++keys;
                    for (int y = place.top(); y <= place.bottom(); ++y)
                        for (int x = place.left(); x <= place.right(); ++x) {
                            const std::optional<TouchKey> hit = layout.keyAt(QPoint(x, y));
                            ASSERT_TRUE(hit.has_value()) << pocketKeyNames[key.code] << " at " << x << "," << y;
                            ASSERT_EQ(hit->code, key.code) << pocketKeyNames[key.code] << " at " << x << "," << y;
                        }
                }
        EXPECT_GT(keys, 60);
    }
}

TEST(MenuButtons, AreOpenRectangles) {
    const TapLayout portrait = tapLayoutFor(Layout::Portrait);
    const TapLayout landscape = tapLayoutFor(Layout::Landscape);
    EXPECT_EQ(menuButtonAt(portrait, QPoint(20, 460)), -1);  // the left edge is outside
    EXPECT_EQ(menuButtonAt(portrait, QPoint(21, 460)), 0);
    EXPECT_EQ(menuButtonAt(portrait, QPoint(385, 460)), 4);
    EXPECT_EQ(menuButtonAt(landscape, QPoint(30, 140)), 3);
    EXPECT_EQ(menuButtonAt(portrait, QPoint(30, 140)), -1);
    EXPECT_EQ(menuButtonAt(landscape, QPoint(70, 120)), 1);
    EXPECT_EQ(menuButtonAt(landscape, QPoint(50, 120)), -1);  // between CPU and SI
}

}  // namespace
}  // namespace vorna::qt
