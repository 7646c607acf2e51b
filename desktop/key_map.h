// The PC keys of the window and the pocket keys they press.
//
// Typed characters go by the character and the keyboard map (KeyMap): a
// key whose text is a character of the map presses that character's keys,
// whatever the national layout. The keys without a character (function
// keys, arrows, Enter, ...) go by the table below, after the PC keys the
// user assigned. Alt with a letter reaches the scientific keys; Alt alone is
// the カナ key.
#pragma once

#include <QChar>
#include <QString>
#include <Qt>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/key_map.h"

namespace vorna::qt {

// The PC keys the window knows, in the order of the key table.
enum class PcKey : uint8_t {
    None,
    Backspace,
    Tab,
    Enter,
    Shift,
    Ctrl,
    Alt,
    Esc,
    Space,
    PageUp,
    PageDown,
    End,
    Home,
    Left,
    Up,
    Right,
    Down,
    Insert,
    Delete,
    Digit0,
    Digit1,
    Digit2,
    Digit3,
    Digit4,
    Digit5,
    Digit6,
    Digit7,
    Digit8,
    Digit9,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    Pad0,
    Pad1,
    Pad2,
    Pad3,
    Pad4,
    Pad5,
    Pad6,
    Pad7,
    Pad8,
    Pad9,
    PadMultiply,
    PadPlus,
    PadComma,
    PadMinus,
    PadPeriod,
    PadSlash,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F10,
    F11,
    F12,
    Colon,
    Semicolon,
    Comma,
    Minus,
    Period,
    Slash,
    At,
    BracketLeft,
    Backslash,
    BracketRight,
    Caret,
    Underscore,
    CapsLock,
};

// A row of the key table: what the user types and the pocket key it presses.
struct KeyRow {
    std::string typed;  // UTF-8
    uint8_t code;
    bool shift;  // with SHIFT
};

// The pocket key of a PC key by the built-in table; noKey for PcKey::None and
// for the PC keys that go by their character.
uint8_t pocketCodeOf(PcKey key);
// The same after the PC keys the map assigns (a key-map file, the Keyboard
// dialog).
uint8_t pocketCodeOf(PcKey key, const KeyMap& map);
// The PC key's name ("Backspace", "A", "Num 0", ...).
const char* pcKeyName(PcKey key);
// The PC key of a name, compared without regard to case; None when unknown.
PcKey pcKeyFromName(std::string_view name);
// Every PC key, in table order.
std::vector<PcKey> allPcKeys();

// The PC key of a Qt key; None when the window has no such key. keypad
// selects the number-pad keys for digits and operators.
PcKey pcKeyFromQt(int key, bool keypad);

// The pocket key of Alt with a Qt key (the scientific keys), noKey for none.
uint8_t altKeyCode(int key);

// The key table of the map: the characters, then the PC keys that press a
// pocket key by themselves, then the Alt combinations.
std::vector<KeyRow> keyTableRows(const KeyMap& map = KeyMap::builtIn());
// "SHIFT+Q" or "Q": the pocket side of a row.
QString pocketText(const KeyRow& row);

}  // namespace vorna::qt
