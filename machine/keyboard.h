// The key matrix, host keys and touch keys.
//
// Key codes 0-95 name the pocket keys: code c sits on output line c / 8
// (KOL bits 0-7 = lines 0-7, KOH bits 0-3 = lines 8-11) and input bit c mod 8
// of KIL. Code 96 (noKey) presses nothing.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "host/host.h"

namespace vorna {

constexpr uint8_t noKey = 96;
constexpr uint8_t keyShift = 6;
constexpr uint8_t keyCtrl = 7;
constexpr uint8_t keyOn = 89;
constexpr uint8_t keyReset = 90;
constexpr int keyLineCount = 12;

// Label of each key code (UTF-8).
extern const std::array<const char*, 96> pocketKeyNames;
// Pocket key code for each host key code (the virtual-key numbers), noKey
// where the host key presses nothing.
extern const std::array<uint8_t, 256> vkToCode;
// Label of each host key code for the key table; "" where vkToCode is noKey.
extern const std::array<const char*, 256> hostKeyNames;

// The key code of a label of pocketKeyNames, compared case-insensitively
// (ASCII letters; other bytes exactly), or "#N" with N a decimal code 0-95.
// The first code in code order wins for a label that two keys share ("◇" is
// 0, not 64; "?" is 87). noKey when nothing matches.
uint8_t keyCodeFromName(std::string_view name);

// A rectangular grid of equal touch keys, placed in window pixels.
struct TouchGroup {
    int32_t originX = 0, originY = 0;
    int32_t keyWidth = 0, keyHeight = 0;
    int32_t pitchX10 = 0, pitchY10 = 0;  // key-to-key distance in tenths of a pixel
    int32_t columns = 0, rows = 0;
    std::unique_ptr<uint8_t[]> codes;    // columns × rows, row by row; null when released
};

// One cell of the touch layout as it is hit and drawn.
struct TouchKey {
    bool exists = false;  // false for the cells the landscape layout drops
    uint8_t code = noKey;
    // Hit rectangle: left ≤ x < left + hitWidth, top ≤ y < top + height. The
    // left half of a wide key reaches the right half.
    int32_t left = 0, top = 0, hitWidth = 0, height = 0;
    // The whole key, both halves of a wide key (highlight and drawing).
    HostRect outline;
};

// Screen widths from this one up use the landscape layout.
constexpr int landscapeMinWidth = 490;
constexpr int touchGroupCount = 9;

class CpuCore;

class Keyboard {
public:
    Keyboard(CpuCore& core, Host& host);
    virtual ~Keyboard() = default;

    // Builds the touch layout for screenWidth (portrait below 490 pixels).
    virtual void setupTouchLayout();
    // Frees the layout; the groups end the list afterwards. Safe to call
    // twice and without a setup.
    virtual void releaseTouchLayout();

    // Answers a matrix scan: KIL from the lines selected by KOL/KOH, the key
    // interrupt when any selected key is held.
    void scanKeys();
    // Presses (down) or releases a key code; codes from 96 up press nothing
    // but still scan. ON and RESET also change CPU state. Call it between
    // two instructions (the session parks the emulation thread for it).
    void pocketKey(uint32_t code, bool down);
    // pocketKey(vkToCode[virtualKey], down); codes from 256 up press nothing.
    void hostKey(uint32_t virtualKey, bool down);
    // Hit-tests a point in window pixels against the touch layout and presses
    // or releases the key hit; SHIFT and CTRL latch until the next tapped key
    // is released. The feedback goes to host().tapFeedback. True when a key
    // was hit.
    bool tapKey(int32_t x, int32_t y, bool down);

    // The cell of a group of the current layout, with its place and size.
    TouchKey touchKey(int group, int row, int column) const;

    // For each output line, the input bits of the keys held down on it.
    // Written by the user-interface thread, read by both threads.
    std::atomic<uint8_t> pressedLines[keyLineCount];
    // The touch layout; a group at origin (0, 0) ends the list.
    TouchGroup touchGroups[touchGroupCount];

    // Width of the host screen in pixels, set by the host before
    // setupTouchLayout. The default is a landscape VGA screen.
    int32_t screenWidth = 640;
    // The layout chosen by the last setupTouchLayout.
    bool landscape = false;

    // Touch SHIFT and CTRL held until the next other tapped key is released.
    bool shiftLatched = false;
    bool ctrlLatched = false;

private:
    CpuCore& core;
    Host& host;
};

}  // namespace vorna
