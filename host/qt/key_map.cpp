/*
 * Translates a Qt key number in two stages: letters, digits and F1 to F12 are computed from their
 * offset within a range, and the remaining keys are looked up in a table. With keypad set, the
 * keypad table is asked first and the main table catches what it lacks, such as Enter. No state is
 * kept, and 0 means no match throughout.
 */
#include "host/qt/key_map.h"

namespace vorna::qt {

namespace {

struct KeyPair {
    int key;
    uint32_t virtualKey;
};

// Several Qt keys may share one code, as ':' and '*' both give 0xBA, but findKey takes the first
// row for a key, so a Qt key belongs here once.
constexpr KeyPair mainKeys[] = {
    {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09},        {Qt::Key_Backtab, 0x09},
    {Qt::Key_Return, 0x0D},    {Qt::Key_Enter, 0x0D},      {Qt::Key_Shift, 0x10},
    {Qt::Key_Control, 0x11},   {Qt::Key_Alt, 0x12},        {Qt::Key_Escape, 0x1B},
    {Qt::Key_Space, 0x20},     {Qt::Key_PageUp, 0x21},     {Qt::Key_PageDown, 0x22},
    {Qt::Key_End, 0x23},       {Qt::Key_Home, 0x24},       {Qt::Key_Left, 0x25},
    {Qt::Key_Up, 0x26},        {Qt::Key_Right, 0x27},      {Qt::Key_Down, 0x28},
    {Qt::Key_Insert, 0x2D},    {Qt::Key_Delete, 0x2E},
    // Shifted digits of the Japanese layout.
    {Qt::Key_Exclam, 0x31},    {Qt::Key_QuoteDbl, 0x32},   {Qt::Key_NumberSign, 0x33},
    {Qt::Key_Dollar, 0x34},    {Qt::Key_Percent, 0x35},    {Qt::Key_Ampersand, 0x36},
    {Qt::Key_Apostrophe, 0x37}, {Qt::Key_ParenLeft, 0x38}, {Qt::Key_ParenRight, 0x39},
    // Punctuation keys, each with its shifted character.
    {Qt::Key_Colon, 0xBA},     {Qt::Key_Asterisk, 0xBA},   {Qt::Key_Semicolon, 0xBB},
    {Qt::Key_Plus, 0xBB},      {Qt::Key_Comma, 0xBC},      {Qt::Key_Less, 0xBC},
    {Qt::Key_Minus, 0xBD},     {Qt::Key_Equal, 0xBD},      {Qt::Key_Period, 0xBE},
    {Qt::Key_Greater, 0xBE},   {Qt::Key_Slash, 0xBF},      {Qt::Key_Question, 0xBF},
    {Qt::Key_At, 0xC0},        {Qt::Key_QuoteLeft, 0xC0},  {Qt::Key_BracketLeft, 0xDB},
    {Qt::Key_BraceLeft, 0xDB}, {Qt::Key_Backslash, 0xDC},  {Qt::Key_Bar, 0xDC},
    {Qt::Key_yen, 0xDC},       {Qt::Key_BracketRight, 0xDD}, {Qt::Key_BraceRight, 0xDD},
    {Qt::Key_AsciiCircum, 0xDE}, {Qt::Key_AsciiTilde, 0xDE}, {Qt::Key_Underscore, 0xE2},
    // The table's Caps Lock is the Japanese keyboard's alphanumeric key.
    {Qt::Key_CapsLock, 0xF0},  {Qt::Key_Eisu_toggle, 0xF0},
};

constexpr KeyPair keypadKeys[] = {
    {Qt::Key_Asterisk, 0x6A}, {Qt::Key_Plus, 0x6B},   {Qt::Key_Comma, 0x6C},
    {Qt::Key_Minus, 0x6D},    {Qt::Key_Period, 0x6E}, {Qt::Key_Slash, 0x6F},
};

// 0 can stand for a miss because no row of either table has it as its code.
template <size_t N>
uint32_t findKey(const KeyPair (&table)[N], int key) {
    for (const KeyPair& pair : table)
        if (pair.key == key) return pair.virtualKey;
    return 0;
}

}  // namespace

uint32_t virtualKeyFromQt(int key, bool keypad) {
    // Qt numbers these ranges without gaps, so the offset carries over: Key_C is 2 past Key_A and
    // gives 0x43.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return 0x41 + static_cast<uint32_t>(key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return (keypad ? 0x60 : 0x30) + static_cast<uint32_t>(key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return 0x70 + static_cast<uint32_t>(key - Qt::Key_F1);
    if (keypad) {
        // '*' gives 0x6A here, but 0xBA when typed on the main keys.
        if (const uint32_t code = findKey(keypadKeys, key)) return code;
    }
    return findKey(mainKeys, key);
}

}  // namespace vorna::qt
