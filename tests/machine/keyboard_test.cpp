#include "machine/keyboard.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cpu/bus.h"
#include "cpu/cpu.h"
#include "host/host.h"
#include "machine/machine.h"

namespace vorna {

// Found by argument-dependent lookup, so they live in the namespace of HostRect.
static bool operator==(const HostRect& a, const HostRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

static std::ostream& operator<<(std::ostream& out, const HostRect& r) {
    return out << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

namespace {

// Records the tap feedback the keyboard hands to the host.
class FeedbackHost : public Host {
public:
    void tapFeedback(const HostRect& rect, bool pressed) override {
        rects.push_back(rect);
        presses.push_back(pressed);
    }
    void clear() {
        rects.clear();
        presses.clear();
    }
    std::vector<HostRect> rects;
    std::vector<bool> presses;
};

// A machine of its own, powered on, whose host records the tap feedback.
class KeyboardFixture : public ::testing::Test {
protected:
    void SetUp() override {
        machine.processor.powerOn();
        machine.processor.resetTimers();
    }
    void TearDown() override { keyboard.releaseTouchLayout(); }

    void setupLayout(int32_t width) {
        keyboard.screenWidth = width;
        keyboard.setupTouchLayout();
    }
    bool held(uint8_t code) const { return (keyboard.pressedLines[code / 8].load() >> (code % 8)) & 1; }
    int heldCount() const {
        int count = 0;
        for (int code = 0; code < noKey; ++code) count += held(static_cast<uint8_t>(code));
        return count;
    }
    uint8_t readImem(uint32_t address) const { return machine.processor.readImem(address); }
    void writeImem(uint32_t address, uint8_t value) { machine.processor.writeImem(address, value); }

    struct TapCase {
        int32_t x, y;
        int code;  // -1: no key hit
        HostRect feedback;
    };
    void checkTaps(const std::vector<TapCase>& cases);

    FeedbackHost feedback;
    std::unique_ptr<Machine> owned = std::make_unique<Machine>(feedback);
    Machine& machine = *owned;
    Cpu& cpu = machine.cpu;
    Keyboard& keyboard = machine.keyboard;
};

using KeyboardTest = KeyboardFixture;

struct ScanCase {
    uint8_t kol, koh;
    std::vector<uint8_t> heldCodes;
    uint8_t kil;
    bool keyInterrupt;
};

class KeyboardScan : public KeyboardFixture, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(KeyboardScan, AnswersTheSelectedLines) {
    const ScanCase& c = GetParam();
    for (uint8_t code : c.heldCodes) keyboard.pocketKey(code, true);
    writeImem(InternalRam::KOL, c.kol);
    writeImem(InternalRam::KOH, c.koh);
    writeImem(InternalRam::ISR, 0x10);
    writeImem(InternalRam::KIL, 0x5A);
    cpu.keyScanPending = true;
    keyboard.scanKeys();
    EXPECT_EQ(readImem(InternalRam::KIL), c.kil);
    EXPECT_EQ(readImem(InternalRam::ISR), c.keyInterrupt ? 0x14 : 0x10);
    EXPECT_FALSE(cpu.keyScanPending);
}

INSTANTIATE_TEST_SUITE_P(
    MatrixScans, KeyboardScan,
    ::testing::Values(ScanCase{0x01, 0x00, {1}, 0x02, true},              // Q on line 0
                      ScanCase{0x01, 0x00, {8, 9}, 0x00, false},          // W and E are on line 1
                      ScanCase{0x00, 0x08, {89}, 0x02, true},             // ON on line 11
                      ScanCase{0x00, 0xF0, {0, 7, 88, 89, 90, 95}, 0x00, false},  // KOH bits 4-7 select nothing
                      ScanCase{0x03, 0x00, {0, 8, 9}, 0x03, true},        // lines 0 and 1 are OR'ed
                      ScanCase{0x80, 0x04, {63, 95}, 0x80, true},         // lines 7 and 10
                      ScanCase{0xFF, 0x0F, {0, 17, 34, 51, 68, 85}, 0x3F, true},
                      ScanCase{0x00, 0x00, {1, 2, 3}, 0x00, false}));     // nothing selected

// The emulation thread reads the matrix while the user-interface thread
// writes it; a ThreadSanitizer build checks that this is no data race.
TEST_F(KeyboardTest, MatrixIsReadAcrossThreads) {
    uint8_t seen = 0;
    std::thread reader([&] {
        while (((seen = keyboard.pressedLines[0].load(std::memory_order_relaxed)) & 0x08) == 0) {
        }
    });
    keyboard.pocketKey(3, true);  // A: line 0, bit 3
    reader.join();
    EXPECT_EQ(seen, 0x08);
}

TEST_F(KeyboardTest, PressAndReleaseChangeOnlyTheirBitAndScan) {
    writeImem(InternalRam::KOL, 0x01);
    keyboard.pocketKey(3, true);  // A: line 0, bit 3
    keyboard.pocketKey(5, true);  // Z: line 0, bit 5
    EXPECT_EQ(keyboard.pressedLines[0].load(), 0x28);
    EXPECT_EQ(readImem(InternalRam::KIL), 0x28) << "pocketKey scans the matrix";
    EXPECT_EQ(readImem(InternalRam::ISR), 0x04);
    keyboard.pocketKey(3, false);
    EXPECT_EQ(keyboard.pressedLines[0].load(), 0x20);
    EXPECT_EQ(readImem(InternalRam::KIL), 0x20);
    keyboard.pocketKey(5, false);
    EXPECT_EQ(readImem(InternalRam::KIL), 0x00);
    EXPECT_EQ(readImem(InternalRam::ISR), 0x04) << "the keyboard never clears the key interrupt";
}

TEST_F(KeyboardTest, NoKeyCodesChangeNothingButScan) {
    for (uint32_t code : {96u, 97u, 127u, 255u, 256u, 0xFFFFFFFFu}) {
        writeImem(InternalRam::KIL, 0x77);
        keyboard.pocketKey(code, true);
        EXPECT_EQ(readImem(InternalRam::KIL), 0x00) << code;
        EXPECT_EQ(heldCount(), 0) << code;
    }
    for (uint32_t virtualKey : {0x78u, 0x00u, 0xFFu, 0x100u, 0xFFFFFFFFu}) {
        writeImem(InternalRam::KIL, 0x77);
        keyboard.hostKey(virtualKey, true);
        EXPECT_EQ(readImem(InternalRam::KIL), 0x00) << virtualKey;
        EXPECT_EQ(heldCount(), 0) << virtualKey;
    }
    EXPECT_EQ(readImem(InternalRam::ISR), 0x00);
    EXPECT_EQ(readImem(InternalRam::SSR), 0x00);
}

TEST_F(KeyboardTest, OnKeyRaisesInterruptAndSsrBit) {
    writeImem(InternalRam::ISR, 0x01);
    writeImem(InternalRam::SSR, 0x40);
    keyboard.hostKey(0x09, true);  // Tab
    EXPECT_EQ(readImem(InternalRam::ISR), 0x09);
    EXPECT_EQ(readImem(InternalRam::SSR), 0x48);
    EXPECT_EQ(keyboard.pressedLines[11].load(), 0x02);
    keyboard.hostKey(0x09, false);
    EXPECT_EQ(readImem(InternalRam::ISR), 0x09) << "release leaves ISR";
    EXPECT_EQ(readImem(InternalRam::SSR), 0x40);
    EXPECT_EQ(keyboard.pressedLines[11].load(), 0x00);
}

TEST_F(KeyboardTest, ResetKeyRestartsTheCpu) {
    cpu.PC = 0x5ABCD;
    cpu.BA = 0x1234;
    cpu.haltFlag = true;
    cpu.offFlag = true;
    keyboard.pocketKey(keyReset, true);
    EXPECT_EQ(cpu.PC, 0u);
    EXPECT_EQ(cpu.BA, 0x1234) << "only PC changes";
    EXPECT_FALSE(cpu.haltFlag);
    EXPECT_FALSE(cpu.offFlag);
    EXPECT_EQ(keyboard.pressedLines[11].load(), 0x04) << "no release follows the Reset command";
    EXPECT_EQ(readImem(InternalRam::ISR), 0x00);

    // Releasing RESET only clears its matrix bit.
    cpu.PC = 0x1234;
    cpu.offFlag = true;
    keyboard.pocketKey(keyReset, false);
    EXPECT_EQ(cpu.PC, 0x1234u);
    EXPECT_TRUE(cpu.offFlag);
    EXPECT_EQ(keyboard.pressedLines[11].load(), 0x00);
}

TEST_F(KeyboardTest, HostKeyMapSpotChecks) {
    struct Case {
        uint8_t virtualKey;
        const char* hostLabel;
        uint8_t code;
        const char* pocketLabel;
    };
    const Case cases[] = {
        {0x08, "Backspace", 77, "BS"},   {0x09, "Tab", 89, "ON"},
        {0x0D, "Enter", 39, "\u300D"},   {0x12, "Alt", 15, "\u30AB\u30CA"},
        {0x1B, "Esc", 0, "\u25C7"},      {0x24, "Home", 64, "\u25C7"},
        {0x26, "Up", 30, "\u2191"},      {0x28, "Down", 23, "\u2193"},
        {0x41, "A", 3, "A"},             {0x50, "P", 80, "P"},
        {0x51, "Q", 1, "Q"},             {0x5A, "Z", 5, "Z"},
        {0x30, "0", 47, "0"},            {0x37, "7", 44, "7"},
        {0x60, "Num 0", 47, "0"},        {0x69, "Num 9", 60, "9"},
        {0x6C, "Num ,", 36, ","},        {0x70, "F1", 86, "PF1"},
        {0x74, "F5", 82, "PF5"},         {0x77, "F8", 88, "OFF"},
        {0x7B, "F12", 95, "QUIT"},       {0xBA, ":", 64, "\u25C7"},
        {0xC0, "@", 66, "log"},          {0xDC, "\\(|)", 56, "CCE"},
        {0xDE, "^", 79, "="},            {0xE2, "\\(_)", 81, "2ndF"},
        {0xF0, "Caps Lock", 14, "CAPS"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vkToCode[c.virtualKey], c.code) << std::hex << int{c.virtualKey};
        EXPECT_STREQ(hostKeyNames[c.virtualKey], c.hostLabel) << std::hex << int{c.virtualKey};
        EXPECT_STREQ(pocketKeyNames[c.code], c.pocketLabel) << int{c.code};
    }
    // Letters, digits and the number pad press the key of the same label.
    for (int k = 0x41; k <= 0x5A; ++k) EXPECT_STREQ(pocketKeyNames[vkToCode[k]], hostKeyNames[k]);
    for (int k = 0x30; k <= 0x39; ++k) {
        EXPECT_STREQ(pocketKeyNames[vkToCode[k]], hostKeyNames[k]);
        EXPECT_EQ(vkToCode[k + 0x30], vkToCode[k]);
    }
    // 94 host keys press something; F9 and RESET are left out; the
    // unmapped keys have no label.
    int mapped = 0;
    for (int k = 0; k < 256; ++k) {
        EXPECT_NE(vkToCode[k], keyReset) << k;
        EXPECT_LE(vkToCode[k], noKey) << k;
        if (vkToCode[k] != noKey) {
            ++mapped;
            EXPECT_STRNE(hostKeyNames[k], "") << k;
        } else {
            EXPECT_STREQ(hostKeyNames[k], "") << k;
        }
    }
    EXPECT_EQ(mapped, 94);
    EXPECT_EQ(vkToCode[0x78], noKey);
}

TEST_F(KeyboardTest, HostKeysPressThroughTheMap) {
    keyboard.hostKey(0x77, true);  // F8
    EXPECT_TRUE(held(88));
    keyboard.hostKey(0x10, true);  // Shift
    EXPECT_TRUE(held(keyShift));
    keyboard.hostKey(0x77, false);
    keyboard.hostKey(0x10, false);
    EXPECT_EQ(heldCount(), 0);
}

TEST_F(KeyboardTest, KeyNameLookup) {
    struct Case {
        const char* name;
        uint8_t code;
    };
    const Case cases[] = {
        {"Q", 1},         {"q", 1},         {"SHIFT", 6},       {"shift", 6},
        {"Shift", 6},     {"2ndF", 81},     {"2NDF", 81},       {"pf1", 86},
        {"SIN", 49},      {"x2", 67},       {"X2", 67},         {"X", 12},
        {"+/-", 55},      {"ON", 89},       {"reset", 90},      {"\u30AB\u30CA", 15},
        {"\u25C7", 0},    {"\u300D", 39},   {"?", 87},          {"#64", 64},
        {"#0", 0},        {"#95", 95},      {"#96", noKey},     {"#", noKey},
        {"#1a", noKey},   {"#-1", noKey},   {"#100", noKey},    {"", noKey},
        {"SHIFT ", noKey}, {"nope", noKey}, {"7", 44},          {"0", 47},
    };
    for (const Case& c : cases) EXPECT_EQ(keyCodeFromName(c.name), c.code) << c.name;

    // Every label names its own key, except the two shared ones.
    const std::set<std::string> shared = {"\u25C7", "?"};
    for (int code = 0; code < noKey; ++code) {
        if (shared.count(pocketKeyNames[code])) continue;
        EXPECT_EQ(keyCodeFromName(pocketKeyNames[code]), code) << pocketKeyNames[code];
    }
}

TEST_F(KeyboardTest, TouchLayoutSetupAndRelease) {
    struct Expected {
        int32_t originX, originY, keyWidth, keyHeight, pitchX10, pitchY10, columns, rows;
    };
    const Expected portrait[7] = {
        {271, 72, 30, 26, 400, 340, 5, 4}, {16, 92, 30, 26, 400, 340, 6, 3},
        {64, 298, 30, 26, 400, 340, 9, 1}, {5, 366, 50, 26, 596, 340, 2, 1},
        {435, 298, 40, 26, 270, 200, 1, 1}, {445, 331, 30, 61, 180, 400, 1, 1},
        {5, 230, 30, 26, 400, 340, 12, 5},
    };
    const Expected landscape[7] = {
        {486, -50, 35, 35, 390, 390, 5, 4}, {6, 80, 35, 35, 200, 200, 6, 3},
        {80, 196, 40, 40, 500, 400, 9, 1},  {0, 282, 70, 40, 800, 400, 2, 1},
        {560, 196, 60, 40, 600, 400, 1, 1}, {600, 241, 40, 80, 400, 800, 1, 1},
        {0, 110, 40, 40, 546, 430, 12, 5},
    };
    for (int32_t width : {480, 489, 490, 640}) {
        setupLayout(width);
        EXPECT_EQ(keyboard.landscape, width >= 490);
        const Expected* expected = width >= 490 ? landscape : portrait;
        for (int g = 0; g < 7; ++g) {
            const TouchGroup& group = keyboard.touchGroups[g];
            const Expected& e = expected[g];
            EXPECT_EQ(group.originX, e.originX) << width << " group " << g;
            EXPECT_EQ(group.originY, e.originY) << width << " group " << g;
            EXPECT_EQ(group.keyWidth, e.keyWidth) << width << " group " << g;
            EXPECT_EQ(group.keyHeight, e.keyHeight) << width << " group " << g;
            EXPECT_EQ(group.pitchX10, e.pitchX10) << width << " group " << g;
            EXPECT_EQ(group.pitchY10, e.pitchY10) << width << " group " << g;
            EXPECT_EQ(group.columns, e.columns) << width << " group " << g;
            EXPECT_EQ(group.rows, e.rows) << width << " group " << g;
            EXPECT_NE(group.codes, nullptr);
        }
        for (int g = 7; g < 9; ++g) {
            const TouchGroup& group = keyboard.touchGroups[g];
            EXPECT_EQ(group.originX | group.originY | group.columns | group.rows, 0);
            EXPECT_EQ(group.codes, nullptr);
        }
        // Code spot checks, the same in both layouts.
        EXPECT_EQ(keyboard.touchGroups[0].codes[19], 79);
        EXPECT_EQ(keyboard.touchGroups[1].codes[11], 64);
        EXPECT_EQ(keyboard.touchGroups[2].codes[8], 35);
        EXPECT_EQ(keyboard.touchGroups[3].codes[1], keyCtrl);
        EXPECT_EQ(keyboard.touchGroups[4].codes[0], 40);
        EXPECT_EQ(keyboard.touchGroups[5].codes[0], 39);
        EXPECT_EQ(keyboard.touchGroups[6].codes[12], 2);
        EXPECT_EQ(keyboard.touchGroups[6].codes[59], noKey);
    }
    keyboard.releaseTouchLayout();
    keyboard.releaseTouchLayout();
    for (const TouchGroup& group : keyboard.touchGroups) EXPECT_EQ(group.codes, nullptr);
    EXPECT_FALSE(keyboard.touchKey(0, 0, 0).exists);
}

TEST_F(KeyboardTest, TapWithoutLayoutHitsNothing) {
    EXPECT_FALSE(keyboard.tapKey(271, 122, true));
    setupLayout(480);
    keyboard.releaseTouchLayout();
    EXPECT_FALSE(keyboard.tapKey(271, 122, true));
    EXPECT_EQ(heldCount(), 0);
    EXPECT_TRUE(feedback.rects.empty());
}

void KeyboardFixture::checkTaps(const std::vector<TapCase>& cases) {
    for (const TapCase& c : cases) {
        for (auto& line : keyboard.pressedLines) line.store(0);
        feedback.clear();
        const bool hit = keyboard.tapKey(c.x, c.y, true);
        const std::string where = "(" + std::to_string(c.x) + "," + std::to_string(c.y) + ")";
        EXPECT_EQ(hit, c.code >= 0) << where;
        if (c.code < 0) {
            EXPECT_EQ(heldCount(), 0) << where;
            EXPECT_TRUE(feedback.rects.empty()) << where;
            continue;
        }
        EXPECT_TRUE(held(static_cast<uint8_t>(c.code))) << where << " code " << c.code;
        EXPECT_EQ(heldCount(), 1) << where;
        ASSERT_EQ(feedback.rects.size(), 1u) << where;
        EXPECT_EQ(feedback.rects[0], c.feedback) << where;
        EXPECT_TRUE(feedback.presses[0]) << where;
        // The release at the same point releases the key and restores its rectangle.
        if (c.code != keyShift && c.code != keyCtrl) {
            EXPECT_TRUE(keyboard.tapKey(c.x, c.y, false)) << where;
            EXPECT_EQ(heldCount(), 0) << where;
            ASSERT_EQ(feedback.rects.size(), 2u) << where;
            EXPECT_EQ(feedback.rects[1], c.feedback) << where;
            EXPECT_FALSE(feedback.presses[1]) << where;
        }
    }
}

TEST_F(KeyboardTest, PortraitHitTest) {
    setupLayout(480);
    checkTaps({
        {271, 122, 44, {271, 122, 301, 148}},  // "7"
        {300, 147, 44, {271, 122, 301, 148}},  // its last pixel
        {301, 122, -1, {}},                    // gap between "7" and "8"
        {305, 122, -1, {}},
        {311, 122, 52, {311, 122, 341, 148}},  // "8"
        {271, 148, -1, {}},                    // gap below "7"
        {431, 224, 79, {431, 224, 461, 250}},  // "=", group 0 row 3 column 4
        {216, 210, 72, {216, 210, 246, 236}},  // ")", group 1 row 2 column 5
        {16, 142, 41, {16, 142, 46, 168}},     // "hyp"
        {390, 350, 35, {384, 348, 414, 374}},  // "L"
        {10, 420, 6, {5, 416, 55, 442}},       // SHIFT
        {70, 420, 7, {64, 416, 114, 442}},     // CTRL
        {440, 350, 40, {435, 348, 475, 374}},  // RCL
        {450, 400, 39, {445, 381, 475, 442}},  // "」"
        // The group box cuts off the lower and right parts of RCL and "」";
        // the cells of group 6 behind them hold no key.
        {440, 370, -1, {}},
        {465, 350, -1, {}},
        {450, 430, -1, {}},
        {5, 280, 0, {5, 280, 35, 306}},        // "◇"
        {5, 314, 2, {5, 314, 35, 340}},        // MENU
        {50, 350, -1, {}},                     // group 6 row 2: no key
        {130, 420, 14, {125, 416, 155, 442}},  // CAPS
        {0, 0, -1, {}},
        {-5, -5, -1, {}},
        {600, 600, -1, {}},
    });
}

TEST_F(KeyboardTest, PortraitWideKeys) {
    setupLayout(480);
    checkTaps({
        {60, 285, 86, {45, 280, 115, 306}},    // left half of PF1
        {45, 280, 86, {45, 280, 115, 306}},
        {84, 280, 86, {45, 280, 115, 306}},    // the left half's hit reaches the right half
        {90, 285, 86, {45, 280, 115, 306}},    // right half of PF1
        {114, 305, 86, {45, 280, 115, 306}},
        {115, 285, -1, {}},                    // gap between PF1 and PF2
        {125, 285, 85, {125, 280, 195, 306}},  // PF2
        {445, 285, 81, {445, 280, 475, 306}},  // 2ndF: a narrow key after PF5
        {405, 285, 82, {365, 280, 435, 306}},  // right half of PF5
        {210, 420, 22, {205, 416, 275, 442}},  // SPACE, left half
        {270, 441, 22, {205, 416, 275, 442}},  // SPACE, right half
    });
}

TEST_F(KeyboardTest, LandscapeHitTest) {
    setupLayout(640);
    checkTaps({
        // The seven moved keys, in one row at top 110.
        {170, 120, 56, {162, 110, 197, 145}},  // CCE
        {162, 110, 56, {162, 110, 197, 145}},
        {197, 110, -1, {}},
        {204, 110, 75, {204, 110, 239, 145}},  // "("
        {280, 144, 72, {246, 110, 281, 145}},  // ")"
        {288, 110, 76, {288, 110, 323, 145}},  // DEL
        {330, 110, 78, {330, 110, 365, 145}},  // INS
        {372, 110, 77, {372, 110, 407, 145}},  // BS
        {478, 144, 79, {444, 110, 479, 145}},  // "="
        {407, 110, -1, {}},
        // The other cells of group 1 do not exist; column 4 of group 0 is empty.
        {30, 135, -1, {}},                     // where "sin" would be
        {10, 140, -1, {}},                     // "hyp"
        {10, 155, -1, {}},                     // "HEX"
        {90, 135, -1, {}},                     // "FSE"
        {645, 5, -1, {}},                      // DEL's grid place
        // Group 0's remaining grid.
        {490, 5, 44, {486, 0, 521, 35}},       // "7"
        {610, 120, 71, {603, 117, 638, 152}},  // "+"
        // Group 6, with its 54.6-pixel pitch.
        {0, 160, 0, {0, 160, 40, 200}},        // "◇"
        {100, 170, 86, {54, 160, 148, 200}},   // PF1 left half
        {108, 170, -1, {}},                    // past the truncated left half
        {120, 170, 86, {55, 160, 149, 200}},   // PF1 right half
        {280, 340, 22, {273, 332, 367, 372}},  // SPACE
        {0, 246, 4, {0, 246, 40, 286}},        // BASIC
        {60, 250, -1, {}},                     // group 6 row 2: no key
        {45, 250, -1, {}},                     // gap between its cells
        // Groups 2-5.
        {85, 250, 3, {80, 246, 120, 286}},     // "A"
        {10, 340, 6, {0, 332, 70, 372}},       // SHIFT before group 6's empty cell
        {85, 340, 7, {80, 332, 150, 372}},     // CTRL
        {565, 250, 40, {560, 246, 620, 286}},  // RCL
        {610, 360, 39, {600, 291, 640, 371}},  // "」"
    });
}

TEST_F(KeyboardTest, LayoutStaysAsSetUp) {
    // A later change of the screen width does not mix the two rule sets.
    setupLayout(480);
    keyboard.screenWidth = 640;
    checkTaps({{271, 122, 44, {271, 122, 301, 148}}, {170, 120, -1, {}}});
    setupLayout(640);
    keyboard.screenWidth = 480;
    checkTaps({{170, 120, 56, {162, 110, 197, 145}}, {431, 224, -1, {}}});
}

TEST_F(KeyboardTest, TouchKeyDescribesCellsForDrawing) {
    setupLayout(640);
    EXPECT_FALSE(keyboard.touchKey(1, 0, 0).exists);
    EXPECT_FALSE(keyboard.touchKey(1, 1, 5).exists);
    EXPECT_TRUE(keyboard.touchKey(1, 2, 5).exists);
    EXPECT_FALSE(keyboard.touchKey(-1, 0, 0).exists);
    EXPECT_FALSE(keyboard.touchKey(9, 0, 0).exists);
    EXPECT_FALSE(keyboard.touchKey(7, 0, 0).exists);
    EXPECT_FALSE(keyboard.touchKey(0, 4, 0).exists);
    EXPECT_FALSE(keyboard.touchKey(0, 0, 5).exists);
    int existing = 0;
    for (int g = 0; g < touchGroupCount; ++g)
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 12; ++c) existing += keyboard.touchKey(g, r, c).exists;
    EXPECT_EQ(existing, 20 + 3 + 9 + 2 + 1 + 1 + 60);
    setupLayout(480);
    EXPECT_TRUE(keyboard.touchKey(1, 0, 0).exists);
}

TEST_F(KeyboardTest, ShiftAndCtrlLatchUntilTheNextTappedKey) {
    setupLayout(480);
    const int32_t shiftX = 10, ctrlX = 70, rowY = 420;  // SHIFT, CTRL
    const int32_t aX = 70, aY = 350;                    // "A"

    EXPECT_TRUE(keyboard.tapKey(shiftX, rowY, true));
    EXPECT_TRUE(keyboard.tapKey(shiftX, rowY, false));
    EXPECT_TRUE(keyboard.shiftLatched);
    EXPECT_TRUE(held(keyShift)) << "SHIFT stays held after its tap";
    EXPECT_EQ(feedback.presses, (std::vector<bool>{true, false}));

    EXPECT_TRUE(keyboard.tapKey(aX, aY, true));
    EXPECT_TRUE(held(3));
    EXPECT_TRUE(held(keyShift)) << "SHIFT held while A goes down";
    EXPECT_TRUE(keyboard.tapKey(aX, aY, false));
    EXPECT_FALSE(held(3));
    EXPECT_FALSE(held(keyShift)) << "SHIFT released after A";
    EXPECT_FALSE(keyboard.shiftLatched);

    // Both latches, released together after the next key.
    keyboard.tapKey(shiftX, rowY, true);
    keyboard.tapKey(shiftX, rowY, false);
    keyboard.tapKey(ctrlX, rowY, true);
    keyboard.tapKey(ctrlX, rowY, false);
    EXPECT_TRUE(held(keyShift) && held(keyCtrl));
    // Host keys do not end the latches.
    keyboard.hostKey(0x41, true);
    keyboard.hostKey(0x41, false);
    EXPECT_TRUE(held(keyShift) && held(keyCtrl));
    EXPECT_TRUE(keyboard.shiftLatched && keyboard.ctrlLatched);
    // A tap on no key does not either.
    EXPECT_FALSE(keyboard.tapKey(50, 350, true));
    EXPECT_FALSE(keyboard.tapKey(50, 350, false));
    EXPECT_TRUE(held(keyShift) && held(keyCtrl));
    keyboard.tapKey(aX, aY, true);
    keyboard.tapKey(aX, aY, false);
    EXPECT_EQ(heldCount(), 0);
    EXPECT_FALSE(keyboard.shiftLatched || keyboard.ctrlLatched);
}

TEST_F(KeyboardTest, TappedOnKeyRaisesTheOnInterrupt) {
    setupLayout(480);
    EXPECT_TRUE(keyboard.tapKey(50, 390, true));  // ON, group 6 row 3 column 1
    EXPECT_EQ(readImem(InternalRam::ISR), 0x08);
    EXPECT_EQ(readImem(InternalRam::SSR), 0x08);
    EXPECT_TRUE(keyboard.tapKey(50, 390, false));
    EXPECT_EQ(readImem(InternalRam::SSR), 0x00);
    EXPECT_EQ(heldCount(), 0);
}

}  // namespace
}  // namespace vorna
