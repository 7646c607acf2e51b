// Qt keys to the virtual-key numbers of the host key table.
#include <gtest/gtest.h>

#include <set>

#include "host/qt/key_map.h"
#include "machine/keyboard.h"

namespace vorna::qt {
namespace {

// Checks the mapping from a Qt key code and a keypad flag to a virtual-key number from both sides.
// A list of pairs fixes exact results, a sweep over Qt codes looks for the virtual keys that the
// table ties to a pocket key, and a narrower sweep checks that a mapped number has such an entry.
// Both sweeps compare virtualKeyFromQt with vkToCode, where noKey marks an entry without a pocket
// key, so they follow changes to the table, while the pairs are edited by hand.
struct KeyCase {
    int key;
    // Tells apart keys that share a Qt code: Key_0 gives 0x30 without it and 0x60 with it.
    bool keypad;
    uint32_t virtualKey;
};

TEST(KeyMap, QtKeysGiveTheirVirtualKeys) {
    // Several Qt codes may share one number: Key_Colon and Key_Asterisk off the keypad both give
    // 0xBA, while Key_Asterisk on the keypad gives 0x6A.
    const KeyCase cases[] = {
        {Qt::Key_A, false, 0x41},         {Qt::Key_Z, false, 0x5A},       {Qt::Key_0, false, 0x30},
        {Qt::Key_9, false, 0x39},         {Qt::Key_0, true, 0x60},        {Qt::Key_9, true, 0x69},
        {Qt::Key_F1, false, 0x70},        {Qt::Key_F12, false, 0x7B},     {Qt::Key_Return, false, 0x0D},
        {Qt::Key_Enter, true, 0x0D},      {Qt::Key_Backspace, false, 0x08}, {Qt::Key_Tab, false, 0x09},
        {Qt::Key_Shift, false, 0x10},     {Qt::Key_Control, false, 0x11}, {Qt::Key_Alt, false, 0x12},
        {Qt::Key_Escape, false, 0x1B},    {Qt::Key_Space, false, 0x20},   {Qt::Key_PageUp, false, 0x21},
        {Qt::Key_PageDown, false, 0x22},  {Qt::Key_End, false, 0x23},     {Qt::Key_Home, false, 0x24},
        {Qt::Key_Left, false, 0x25},      {Qt::Key_Up, false, 0x26},      {Qt::Key_Right, false, 0x27},
        {Qt::Key_Down, false, 0x28},      {Qt::Key_Insert, false, 0x2D},  {Qt::Key_Delete, false, 0x2E},
        {Qt::Key_Asterisk, true, 0x6A},   {Qt::Key_Plus, true, 0x6B},     {Qt::Key_Minus, true, 0x6D},
        {Qt::Key_Period, true, 0x6E},     {Qt::Key_Slash, true, 0x6F},    {Qt::Key_Colon, false, 0xBA},
        {Qt::Key_Asterisk, false, 0xBA},  {Qt::Key_Semicolon, false, 0xBB}, {Qt::Key_Plus, false, 0xBB},
        {Qt::Key_Comma, false, 0xBC},     {Qt::Key_Minus, false, 0xBD},   {Qt::Key_Equal, false, 0xBD},
        {Qt::Key_Period, false, 0xBE},    {Qt::Key_Slash, false, 0xBF},   {Qt::Key_At, false, 0xC0},
        {Qt::Key_BracketLeft, false, 0xDB}, {Qt::Key_Backslash, false, 0xDC}, {Qt::Key_BracketRight, false, 0xDD},
        {Qt::Key_AsciiCircum, false, 0xDE}, {Qt::Key_Underscore, false, 0xE2}, {Qt::Key_CapsLock, false, 0xF0},
        {Qt::Key_Exclam, false, 0x31},    {Qt::Key_ParenRight, false, 0x39},
        // Keys without a virtual key of the table.
        {Qt::Key_Print, false, 0},        {Qt::Key_unknown, false, 0},    {Qt::Key_Meta, false, 0},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(virtualKeyFromQt(c.key, c.keypad), c.virtualKey) << "Qt key 0x" << std::hex << c.key
                                                                   << (c.keypad ? " (keypad)" : "");
    }
}

// Every host key of the table that presses a pocket key can be typed.
TEST(KeyMap, EveryTableKeyIsReachable) {
    // Collects each result first, because a virtual key counts as reached whichever Qt code or
    // keypad state gives it.
    std::set<uint32_t> reached;
    for (int keypad = 0; keypad < 2; ++keypad) {
        for (int key = 0x20; key <= 0xFF; ++key) reached.insert(virtualKeyFromQt(key, keypad));
        for (int key = 0x01000000; key <= 0x010000FF; ++key) reached.insert(virtualKeyFromQt(key, keypad));
        // This code lies outside both ranges above, so the loops alone would miss it.
        reached.insert(virtualKeyFromQt(Qt::Key_Eisu_toggle, keypad));
    }
    for (uint32_t vk = 0; vk < 256; ++vk) {
        if (vkToCode[vk] == noKey) continue;
        EXPECT_TRUE(reached.count(vk)) << "virtual key 0x" << std::hex << vk << " (" << hostKeyNames[vk]
                                       << ") has no Qt key";
    }
}

// Whatever a Qt key gives, it is a key of the table or nothing.
TEST(KeyMap, MappedKeysPressPocketKeys) {
    for (int key = 0x20; key <= 0xFF; ++key) {
        const uint32_t vk = virtualKeyFromQt(key, false);
        // 0 means the Qt key is unmapped, so there is no table entry to check.
        if (vk != 0) {
            EXPECT_NE(vkToCode[vk], noKey) << "Qt key 0x" << std::hex << key;
        }
    }
}

}  // namespace
}  // namespace vorna::qt
