/*
 * Translates PC keys into pocket key codes and lists those mappings for display. A Qt key code
 * first becomes a PcKey through pcKeyFromQt, by arithmetic for letters and digits and by small
 * tables for the rest. pocketCodeOf then looks up its code in pcKeyEntries, and an assignment in
 * the KeyMap overrides that built-in code. Alt combinations bypass PcKey and go straight from Qt
 * key to code in altKeyCode. keyTableRows walks the same tables, so a change to an entry shows up
 * in both the lookup and the listing. The tables are constant and the functions keep no state
 * between calls.
 */
#include "desktop/key_map.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "machine/keyboard.h"

namespace vorna::qt {

namespace {

// name is both the text shown in the key table and the label pcKeyFromName matches, so renaming an
// entry also changes which assignments in a KeyMap find it.
struct PcKeyEntry {
    PcKey key;
    const char* name;
    uint8_t code;
};

// Every PC key, in PcKey order, with the pocket key it presses by itself.
// The signs of the Japanese layout and Caps Lock press none: their
// characters go by the keyboard map (Caps Lock changes the characters the PC
// sends already; the pocket CAPS as well would turn them back). A key-map
// file can assign them.
constexpr PcKeyEntry pcKeyEntries[] = {
    {PcKey::Backspace, "Backspace", 77},
    {PcKey::Tab, "Tab", 89},
    {PcKey::Enter, "Enter", 39},
    {PcKey::Shift, "Shift", keyShift},
    {PcKey::Ctrl, "Ctrl", keyCtrl},
    {PcKey::Alt, "Alt", 15},
    {PcKey::Esc, "Esc", 0},
    {PcKey::Space, "Space", 22},
    {PcKey::PageUp, "Page Up", 48},
    {PcKey::PageDown, "Page Down", 40},
    {PcKey::End, "End", 56},
    {PcKey::Home, "Home", 64},
    {PcKey::Left, "Left", 31},
    {PcKey::Up, "Up", 30},
    {PcKey::Right, "Right", 38},
    {PcKey::Down, "Down", 23},
    {PcKey::Insert, "Insert", 78},
    {PcKey::Delete, "Delete", 76},
    {PcKey::Digit0, "0", 47},
    {PcKey::Digit1, "1", 46},
    {PcKey::Digit2, "2", 54},
    {PcKey::Digit3, "3", 62},
    {PcKey::Digit4, "4", 45},
    {PcKey::Digit5, "5", 53},
    {PcKey::Digit6, "6", 61},
    {PcKey::Digit7, "7", 44},
    {PcKey::Digit8, "8", 52},
    {PcKey::Digit9, "9", 60},
    {PcKey::A, "A", 3},
    {PcKey::B, "B", 21},
    {PcKey::C, "C", 13},
    {PcKey::D, "D", 11},
    {PcKey::E, "E", 9},
    {PcKey::F, "F", 18},
    {PcKey::G, "G", 19},
    {PcKey::H, "H", 26},
    {PcKey::I, "I", 32},
    {PcKey::J, "J", 27},
    {PcKey::K, "K", 34},
    {PcKey::L, "L", 35},
    {PcKey::M, "M", 29},
    {PcKey::N, "N", 28},
    {PcKey::O, "O", 33},
    {PcKey::P, "P", 80},
    {PcKey::Q, "Q", 1},
    {PcKey::R, "R", 16},
    {PcKey::S, "S", 10},
    {PcKey::T, "T", 17},
    {PcKey::U, "U", 25},
    {PcKey::V, "V", 20},
    {PcKey::W, "W", 8},
    {PcKey::X, "X", 12},
    {PcKey::Y, "Y", 24},
    {PcKey::Z, "Z", 5},
    {PcKey::Pad0, "Num 0", 47},
    {PcKey::Pad1, "Num 1", 46},
    {PcKey::Pad2, "Num 2", 54},
    {PcKey::Pad3, "Num 3", 62},
    {PcKey::Pad4, "Num 4", 45},
    {PcKey::Pad5, "Num 5", 53},
    {PcKey::Pad6, "Num 6", 61},
    {PcKey::Pad7, "Num 7", 44},
    {PcKey::Pad8, "Num 8", 52},
    {PcKey::Pad9, "Num 9", 60},
    {PcKey::PadMultiply, "Num *", 69},
    {PcKey::PadPlus, "Num +", 71},
    {PcKey::PadComma, "Num ,", 36},
    {PcKey::PadMinus, "Num -", 70},
    {PcKey::PadPeriod, "Num .", 63},
    {PcKey::PadSlash, "Num /", 68},
    {PcKey::F1, "F1", 86},
    {PcKey::F2, "F2", 85},
    {PcKey::F3, "F3", 84},
    {PcKey::F4, "F4", 83},
    {PcKey::F5, "F5", 82},
    {PcKey::F6, "F6", 2},
    {PcKey::F7, "F7", 4},
    {PcKey::F8, "F8", 88},
    {PcKey::F10, "F10", 93},
    {PcKey::F11, "F11", 94},
    {PcKey::F12, "F12", 95},
    {PcKey::Colon, ":", noKey},
    {PcKey::Semicolon, ";", 37},
    {PcKey::Comma, ",", 36},
    {PcKey::Minus, "-", 70},
    {PcKey::Period, ".", 63},
    {PcKey::Slash, "/", 68},
    {PcKey::At, "@", noKey},
    {PcKey::BracketLeft, "[", noKey},
    {PcKey::Backslash, "\\(|)", noKey},
    {PcKey::BracketRight, "]", noKey},
    {PcKey::Caret, "^", noKey},
    {PcKey::Underscore, "\\(_)", noKey},
    {PcKey::CapsLock, "Caps Lock", noKey},
};

// Compares keys instead of indexing by enum value: PcKey::None has no entry, so Backspace is enum
// value 1 but sits at index 0. The pointer refers to the constant table and stays valid.
constexpr const PcKeyEntry* entryOf(PcKey key) {
    for (const PcKeyEntry& entry : pcKeyEntries)
        if (entry.key == key) return &entry;
    return nullptr;
}

// Several Qt keys may share one PcKey, because Qt reports the shifted character as its own key:
// Key_BracketLeft and Key_BraceLeft both give BracketLeft.
struct QtKeyPair {
    int qtKey;
    PcKey key;
};

// Keys without a character of a pocket key (those go by the character).
constexpr QtKeyPair mainKeys[] = {
    {Qt::Key_Backspace, PcKey::Backspace},
    {Qt::Key_Tab, PcKey::Tab},
    {Qt::Key_Backtab, PcKey::Tab},
    {Qt::Key_Return, PcKey::Enter},
    {Qt::Key_Enter, PcKey::Enter},
    {Qt::Key_Shift, PcKey::Shift},
    {Qt::Key_Control, PcKey::Ctrl},
    {Qt::Key_Alt, PcKey::Alt},
    {Qt::Key_Escape, PcKey::Esc},
    {Qt::Key_Space, PcKey::Space},
    {Qt::Key_PageUp, PcKey::PageUp},
    {Qt::Key_PageDown, PcKey::PageDown},
    {Qt::Key_End, PcKey::End},
    {Qt::Key_Home, PcKey::Home},
    {Qt::Key_Left, PcKey::Left},
    {Qt::Key_Up, PcKey::Up},
    {Qt::Key_Right, PcKey::Right},
    {Qt::Key_Down, PcKey::Down},
    {Qt::Key_Insert, PcKey::Insert},
    {Qt::Key_Delete, PcKey::Delete},
    {Qt::Key_Colon, PcKey::Colon},
    {Qt::Key_Semicolon, PcKey::Semicolon},
    {Qt::Key_Comma, PcKey::Comma},
    {Qt::Key_Minus, PcKey::Minus},
    {Qt::Key_Period, PcKey::Period},
    {Qt::Key_Slash, PcKey::Slash},
    {Qt::Key_At, PcKey::At},
    {Qt::Key_BracketLeft, PcKey::BracketLeft},
    {Qt::Key_BraceLeft, PcKey::BracketLeft},
    {Qt::Key_Backslash, PcKey::Backslash},
    {Qt::Key_Bar, PcKey::Backslash},
    {Qt::Key_yen, PcKey::Backslash},
    {Qt::Key_BracketRight, PcKey::BracketRight},
    {Qt::Key_BraceRight, PcKey::BracketRight},
    {Qt::Key_AsciiCircum, PcKey::Caret},
    {Qt::Key_AsciiTilde, PcKey::Caret},
    {Qt::Key_Underscore, PcKey::Underscore},
    // Caps Lock, and the Japanese keyboard's alphanumeric key.
    {Qt::Key_CapsLock, PcKey::CapsLock},
    {Qt::Key_Eisu_toggle, PcKey::CapsLock},
};

// Number-pad operators only; pcKeyFromQt works out the pad digits by arithmetic.
constexpr QtKeyPair keypadKeys[] = {
    {Qt::Key_Asterisk, PcKey::PadMultiply}, {Qt::Key_Plus, PcKey::PadPlus},     {Qt::Key_Comma, PcKey::PadComma},
    {Qt::Key_Minus, PcKey::PadMinus},       {Qt::Key_Period, PcKey::PadPeriod}, {Qt::Key_Slash, PcKey::PadSlash},
};

// Indexed by distance from Qt::Key_F1. Plain enum arithmetic would go wrong past F8, because PcKey
// has no F9: Key_F10 is 9 steps from Key_F1, and F1 plus 9 in the enum is F11. The None in slot 8
// makes F9 an unknown key.
constexpr PcKey functionKeys[12] = {PcKey::F1, PcKey::F2, PcKey::F3,   PcKey::F4,  PcKey::F5,  PcKey::F6,
                                    PcKey::F7, PcKey::F8, PcKey::None, PcKey::F10, PcKey::F11, PcKey::F12};

template <size_t N>
PcKey findKey(const QtKeyPair (&table)[N], int qtKey) {
    for (const QtKeyPair& pair : table)
        if (pair.qtKey == qtKey) return pair.key;
    return PcKey::None;
}

// Alt with a letter: the scientific keys (File, View and Edit keep Alt+F,
// Alt+V and Alt+E for their menus), and the keys no other PC key reaches.
struct AltEntry {
    int qtKey;
    const char* label;
    uint8_t code;
};
constexpr AltEntry altKeys[] = {
    {Qt::Key_H, "Alt+H", 41}, {Qt::Key_S, "Alt+S", 49}, {Qt::Key_C, "Alt+C", 57}, {Qt::Key_T, "Alt+T", 65},
    {Qt::Key_J, "Alt+J", 73}, {Qt::Key_X, "Alt+X", 42}, {Qt::Key_D, "Alt+D", 50}, {Qt::Key_N, "Alt+N", 58},
    {Qt::Key_L, "Alt+L", 66}, {Qt::Key_I, "Alt+I", 74}, {Qt::Key_P, "Alt+P", 43}, {Qt::Key_Y, "Alt+Y", 51},
    {Qt::Key_R, "Alt+R", 59}, {Qt::Key_Q, "Alt+Q", 67}, {Qt::Key_M, "Alt+M", 55}, {Qt::Key_F10, "Alt+F10", 93},
    {Qt::Key_A, "Alt+A", 14}, {Qt::Key_2, "Alt+2", 81},
};

}  // namespace

uint8_t pocketCodeOf(PcKey key) {
    const PcKeyEntry* entry = entryOf(key);
    return entry ? entry->code : noKey;
}

// Scans the whole assignment list without stopping, so when two assignments name the same PC key
// the later one wins.
uint8_t pocketCodeOf(PcKey key, const KeyMap& map) {
    // An assignment whose name is unknown also resolves to PcKey::None, so without this test None
    // would pick up that assignment's code.
    if (key == PcKey::None) return noKey;
    uint8_t code = pocketCodeOf(key);
    for (const PcKeyAssignment& assignment : map.pcKeys())
        if (pcKeyFromName(assignment.pcKey) == key) code = assignment.code;
    return code;
}

// Gives an empty string, not null, for a key without an entry such as PcKey::None.
const char* pcKeyName(PcKey key) {
    const PcKeyEntry* entry = entryOf(key);
    return entry ? entry->name : "";
}

PcKey pcKeyFromName(std::string_view name) {
    for (const PcKeyEntry& entry : pcKeyEntries)
        if (sameLabel(name, entry.name)) return entry.key;
    return PcKey::None;
}

std::vector<PcKey> allPcKeys() {
    std::vector<PcKey> keys;
    for (const PcKeyEntry& entry : pcKeyEntries) keys.push_back(entry.key);
    return keys;
}

// The letter and digit ranges rely on A to Z, Digit0 to Digit9 and Pad0 to Pad9 being consecutive
// in PcKey, in Qt's order. Key_C is 2 past Key_A and so gives PcKey::C; Key_7 gives Pad7 with
// keypad set and Digit7 without.
PcKey pcKeyFromQt(int key, bool keypad) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<PcKey>(static_cast<int>(PcKey::A) + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<PcKey>(static_cast<int>(keypad ? PcKey::Pad0 : PcKey::Digit0) + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return functionKeys[key - Qt::Key_F1];
    // Must come before the main table, which also holds comma, minus, period and slash and would
    // return the main-block keys. Pad keys not found here, such as Key_Enter, fall through to the
    // main table.
    if (keypad) {
        if (const PcKey pad = findKey(keypadKeys, key); pad != PcKey::None) return pad;
    }
    return findKey(mainKeys, key);
}

uint8_t altKeyCode(int key) {
    for (const AltEntry& entry : altKeys)
        if (entry.qtKey == key) return entry.code;
    return noKey;
}

std::vector<KeyRow> keyTableRows(const KeyMap& map) {
    std::vector<KeyRow> rows;
    for (const auto& [c, key] : map.characters()) {
        // A line end is the Enter key's, a tab the Tab key's: those go by the PC key.
        if (c == '\r' || c == '\t') continue;
        // A line end and a blank would be invisible in the table, so they are spelled out.
        rows.push_back({c == '\n'  ? std::string("line end")
                        : c == ' ' ? std::string("blank")
                                   : characterName(c),
                        key.code, key.shift});
    }
    // Uses the code after assignments, so the row shows what the key presses under this map. Keys
    // left with noKey get no row.
    for (const PcKeyEntry& entry : pcKeyEntries) {
        if (entry.key == PcKey::F10) continue;  // F10 opens the menus
        const uint8_t code = pocketCodeOf(entry.key, map);
        if (code == noKey) continue;
        // The keys of characters go by the character (rows above), unless assigned.
        const std::string_view name = entry.name;
        size_t at = 0;
        TypedKey typed;
        // True when the whole name is one character the map can type; 4 bytes is the longest UTF-8
        // character. nextCharacter moves at past what it read, so the order of the tests matters.
        // "A" ends with at 1, equal to its size, and counts as a character. "Tab" reads only the
        // T, leaving at 1 of 3, and does not. "Num 0" is already too long.
        const bool character = name.size() <= 4 && map.keyFor(nextCharacter(name, at), typed) && at == name.size();
        // A character key is listed again only if its code differs from the built-in one: "A" has
        // 3, so assigning it 21 adds a row, while assigning it 3 does not.
        if (!character || code != entry.code) rows.push_back({entry.name, code, false});
    }
    for (const AltEntry& entry : altKeys) rows.push_back({entry.label, entry.code, false});
    return rows;
}

// row.code indexes the name table directly, so it must be the code of a real pocket key, not
// noKey.
QString pocketText(const KeyRow& row) {
    const QString key = QString::fromUtf8(pocketKeyNames[row.code]);
    return row.shift ? QStringLiteral("SHIFT+") + key : key;
}

}  // namespace vorna::qt
