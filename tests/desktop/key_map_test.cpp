// The PC keys of the window, the character rule and the Alt combinations.
#include "desktop/key_map.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "machine/keyboard.h"

namespace vorna::qt {
namespace {

// These tests check the key lookups as plain functions, with no window or session. Qt key codes
// become PcKey values, PcKey values become pocket codes, and codes index pocketKeyNames, so the
// tables here tie each step to the label the user sees. The key map and Alt tests check the two
// other ways to a code, and the last test checks the rows that list what to type. Throughout,
// noKey means that nothing is pressed.
struct PcKeyCase {
    PcKey key;
    const char* name;
    uint8_t code;
    const char* pocketLabel;
};

// Code and label are both compared because a label alone does not identify a key: Esc gives code 0
// and Home gives code 64, yet both carry the same label.
TEST(KeyMap, PcKeysPressTheirPocketKeys) {
    const PcKeyCase cases[] = {
        {PcKey::Backspace, "Backspace", 77, "BS"},
        {PcKey::Tab, "Tab", 89, "ON"},
        {PcKey::Enter, "Enter", 39, "\u300D"},
        {PcKey::Alt, "Alt", 15, "\u30AB\u30CA"},
        {PcKey::Esc, "Esc", 0, "\u25C7"},
        {PcKey::Home, "Home", 64, "\u25C7"},
        {PcKey::Up, "Up", 30, "\u2191"},
        {PcKey::Down, "Down", 23, "\u2193"},
        {PcKey::A, "A", 3, "A"},
        {PcKey::P, "P", 80, "P"},
        {PcKey::Q, "Q", 1, "Q"},
        {PcKey::Z, "Z", 5, "Z"},
        {PcKey::Digit0, "0", 47, "0"},
        {PcKey::Digit7, "7", 44, "7"},
        {PcKey::Pad0, "Num 0", 47, "0"},
        {PcKey::Pad9, "Num 9", 60, "9"},
        {PcKey::PadComma, "Num ,", 36, ","},
        {PcKey::F1, "F1", 86, "PF1"},
        {PcKey::F5, "F5", 82, "PF5"},
        {PcKey::F8, "F8", 88, "OFF"},
        {PcKey::F12, "F12", 95, "QUIT"},
    };
    // These go by their characters, or by the user's key map.
    for (PcKey key : {PcKey::Colon, PcKey::At, PcKey::BracketLeft, PcKey::Backslash, PcKey::BracketRight, PcKey::Caret,
                      PcKey::Underscore, PcKey::CapsLock})
        EXPECT_EQ(pocketCodeOf(key), noKey) << pcKeyName(key);
    // These rows hold noKey, so they stay out of the table above, whose loop uses each code as an
    // index into pocketKeyNames. Only their names are compared.
    const PcKeyCase more[] = {
        {PcKey::Colon, ":", noKey, ""},
        {PcKey::CapsLock, "Caps Lock", noKey, ""},
    };
    for (const PcKeyCase& c : cases) {
        EXPECT_EQ(pocketCodeOf(c.key), c.code) << c.name;
        EXPECT_STREQ(pcKeyName(c.key), c.name);
        // For Tab this reads entry 89 and expects "ON". The code is widened to int for the message
        // because a uint8_t would be streamed as a character.
        EXPECT_STREQ(pocketKeyNames[c.code], c.pocketLabel) << int{c.code};
    }
    for (const PcKeyCase& c : more) EXPECT_STREQ(pcKeyName(c.key), c.name);
    // pcKeyFromQt answers None for keys such as Print, so None has to lead to noKey or those keys
    // would press something.
    EXPECT_EQ(pocketCodeOf(PcKey::None), noKey);
    // Letters and digits press the key of their own label; no PC key presses RESET.
    for (int k = static_cast<int>(PcKey::Backspace); k <= static_cast<int>(PcKey::CapsLock); ++k) {
        // The loop walks the enum by value, so a PcKey placed before Backspace or after CapsLock
        // would not be checked.
        const PcKey key = static_cast<PcKey>(k);
        EXPECT_NE(pocketCodeOf(key), keyReset) << pcKeyName(key);
        // The range tests rely on A to Z and Digit0 to Digit9 being consecutive in the enum.
        // Keypad digits are left out because their names differ from the label: Pad0 is "Num 0"
        // but presses "0".
        if ((key >= PcKey::A && key <= PcKey::Z) || (key >= PcKey::Digit0 && key <= PcKey::Digit9)) {
            EXPECT_STREQ(pocketKeyNames[pocketCodeOf(key)], pcKeyName(key));
        }
    }
}

// The keypad flag is part of the input because Qt reports the same key code for both places:
// Qt::Key_0 is Digit0 without the flag and Pad0 with it.
struct QtKeyCase {
    int key;
    bool keypad;
    PcKey pcKey;
};

TEST(KeyMap, QtKeysGiveTheirPcKeys) {
    const QtKeyCase cases[] = {
        {Qt::Key_A, false, PcKey::A},
        {Qt::Key_Z, false, PcKey::Z},
        {Qt::Key_0, false, PcKey::Digit0},
        {Qt::Key_9, false, PcKey::Digit9},
        {Qt::Key_0, true, PcKey::Pad0},
        {Qt::Key_9, true, PcKey::Pad9},
        {Qt::Key_F1, false, PcKey::F1},
        {Qt::Key_F12, false, PcKey::F12},
        {Qt::Key_Return, false, PcKey::Enter},
        {Qt::Key_Enter, true, PcKey::Enter},
        {Qt::Key_Backspace, false, PcKey::Backspace},
        {Qt::Key_Tab, false, PcKey::Tab},
        {Qt::Key_Shift, false, PcKey::Shift},
        {Qt::Key_Control, false, PcKey::Ctrl},
        {Qt::Key_Alt, false, PcKey::Alt},
        {Qt::Key_Escape, false, PcKey::Esc},
        {Qt::Key_Space, false, PcKey::Space},
        {Qt::Key_PageUp, false, PcKey::PageUp},
        {Qt::Key_PageDown, false, PcKey::PageDown},
        {Qt::Key_End, false, PcKey::End},
        {Qt::Key_Home, false, PcKey::Home},
        {Qt::Key_Left, false, PcKey::Left},
        {Qt::Key_Up, false, PcKey::Up},
        {Qt::Key_Right, false, PcKey::Right},
        {Qt::Key_Down, false, PcKey::Down},
        {Qt::Key_Insert, false, PcKey::Insert},
        {Qt::Key_Delete, false, PcKey::Delete},
        {Qt::Key_Asterisk, true, PcKey::PadMultiply},
        {Qt::Key_Plus, true, PcKey::PadPlus},
        {Qt::Key_Minus, true, PcKey::PadMinus},
        {Qt::Key_Period, true, PcKey::PadPeriod},
        {Qt::Key_Slash, true, PcKey::PadSlash},
        {Qt::Key_Colon, false, PcKey::Colon},
        {Qt::Key_At, false, PcKey::At},
        {Qt::Key_BracketLeft, false, PcKey::BracketLeft},
        {Qt::Key_Backslash, false, PcKey::Backslash},
        {Qt::Key_BracketRight, false, PcKey::BracketRight},
        {Qt::Key_AsciiCircum, false, PcKey::Caret},
        {Qt::Key_Underscore, false, PcKey::Underscore},
        {Qt::Key_CapsLock, false, PcKey::CapsLock},
        // F9 is the Turbo key, F10 opens the menus; the rest has no key.
        {Qt::Key_F9, false, PcKey::None},
        {Qt::Key_F10, false, PcKey::F10},
        {Qt::Key_Print, false, PcKey::None},
        {Qt::Key_unknown, false, PcKey::None},
        {Qt::Key_Meta, false, PcKey::None},
    };
    for (const QtKeyCase& c : cases) {
        EXPECT_EQ(pcKeyFromQt(c.key, c.keypad), c.pcKey)
            << "Qt key 0x" << std::hex << c.key << (c.keypad ? " (keypad)" : "");
    }
}

// A user's assignment replaces the PC key's own key, and names are found
// without regard to case.
TEST(KeyMap, AssignedPcKeysComeFromTheMap) {
    // The user's lines are applied on top of the built-in map, so a key they do not mention keeps
    // its built-in code, as F2 does below.
    KeyMap map = KeyMap::builtIn();
    std::vector<std::string> errors;
    ASSERT_TRUE(map.apply("key caps lock = CAPS\nkey F1 = none\nkey Num 0 = RCL\n", errors));
    EXPECT_EQ(pcKeyFromName("caps lock"), PcKey::CapsLock);
    EXPECT_EQ(pcKeyFromName("Page Up"), PcKey::PageUp);
    EXPECT_EQ(pcKeyFromName("no such key"), PcKey::None);
    // Without a map CapsLock gives noKey, so this code can only come from the assignment.
    EXPECT_EQ(pocketCodeOf(PcKey::CapsLock, map), keyCodeFromName("CAPS"));
    // "none" takes away the built-in PF1 instead of falling back to it.
    EXPECT_EQ(pocketCodeOf(PcKey::F1, map), noKey);
    EXPECT_EQ(pocketCodeOf(PcKey::Pad0, map), keyCodeFromName("RCL"));
    EXPECT_EQ(pocketCodeOf(PcKey::F2, map), keyCodeFromName("PF2"));
}

TEST(KeyMap, AltReachesTheScientificKeys) {
    struct Case {
        int key;
        const char* label;
    };
    const Case cases[] = {
        {Qt::Key_H, "hyp"},    {Qt::Key_S, "sin"}, {Qt::Key_C, "cos"}, {Qt::Key_T, "tan"},
        {Qt::Key_J, "FSE"},    {Qt::Key_X, "HEX"}, {Qt::Key_D, "DEG"}, {Qt::Key_N, "ln"},
        {Qt::Key_L, "log"},    {Qt::Key_I, "1/x"}, {Qt::Key_P, "EXP"}, {Qt::Key_Y, "yx"},
        {Qt::Key_R, "\u221A"}, {Qt::Key_Q, "x2"},  {Qt::Key_M, "+/-"}, {Qt::Key_F10, "LBATT"},
    };
    for (const Case& c : cases) {
        // This must stop the test on noKey, since the next line uses the code as an index. For S
        // the code is 49, whose label is "sin".
        ASSERT_NE(altKeyCode(c.key), noKey) << c.label;
        EXPECT_STREQ(pocketKeyNames[altKeyCode(c.key)], c.label);
    }
    // The menus keep their letters.
    for (int key : {Qt::Key_F, Qt::Key_E, Qt::Key_V}) EXPECT_EQ(altKeyCode(key), noKey);
}

// The key table lists each way to a pocket key once, and every pocket key of
// the keyboard is reachable from it.
TEST(KeyMap, KeyTableReachesEveryPocketKey) {
    std::set<std::string> typed;
    // Different rows may share a code, as the quote uses the key of W, so only the typed texts
    // have to be unique.
    std::set<int> reached;
    for (const KeyRow& row : keyTableRows()) {
        // insert reports false in second when the text is already in the set, which is how a
        // repeated row is found.
        EXPECT_TRUE(typed.insert(row.typed).second) << row.typed;
        EXPECT_LT(row.code, noKey) << row.typed;
        reached.insert(row.code);
    }
    EXPECT_EQ(keyTableRows().front().typed, std::string("line end"));
    // The quote is SHIFT with W.
    bool quote = false;
    // The shift flag must be set as well, because W without it types the letter.
    for (const KeyRow& row : keyTableRows())
        quote = quote || (row.typed == "\"" && row.code == keyCodeFromName("W") && row.shift);
    EXPECT_TRUE(quote);
    // Every code 0-89 but the unused 87 is reachable from the PC keyboard.
    for (int code = 0; code <= 89; ++code) {
        // Codes above 89, such as 95 for QUIT, are not required here. A set holds a code at most
        // once, so the count is 1 when some row reaches it and 0 otherwise.
        if (code != 87) {
            EXPECT_EQ(reached.count(code), 1u) << pocketKeyNames[code];
        }
    }
}

}  // namespace
}  // namespace vorna::qt
