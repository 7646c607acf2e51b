// The key matrix and the names of the pocket keys.
//
// Key codes 0-95 name the pocket keys: code c sits on output line c / 8
// (KOL bits 0-7 = lines 0-7, KOH bits 0-3 = lines 8-11) and input bit c mod 8
// of KIL. Code 96 (noKey) presses nothing; nor do DEBUG (94) and QUIT (95),
// names the key map gives F11 and F12 but no key of this machine carries.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

#include "cpu/cpu_state.h"

namespace vorna {

constexpr uint8_t noKey = 96;
constexpr uint8_t keyShift = 6;
constexpr uint8_t keyCtrl = 7;
constexpr uint8_t keyOn = 89;
constexpr uint8_t keyReset = 90;
constexpr uint8_t keyDebug = 94;
constexpr uint8_t keyQuit = 95;
constexpr int keyLineCount = 12;

// Label of each key code (UTF-8).
extern const std::array<const char*, 96> pocketKeyNames;
// The key code of a label of pocketKeyNames, compared case-insensitively
// (ASCII letters; other bytes exactly), or "#N" with N a decimal code 0-95.
// The first code in code order wins for a label that two keys share ("◇" is
// 0, not 64; "?" is 87). noKey when nothing matches.
uint8_t keyCodeFromName(std::string_view name);
// Two names the same but for the case of ASCII letters.
bool sameLabel(std::string_view a, std::string_view b);

class CpuCore;

class Keyboard {
public:
    explicit Keyboard(CpuCore& core);

    // Answers a matrix scan: KIL from the lines selected by KOL/KOH, the key
    // interrupt when any selected key is held.
    void scanKeys();
    // Presses (down) or releases a key code; DEBUG, QUIT and codes from 96 up
    // press nothing but still scan. ON and RESET also change CPU state. Call it between
    // two instructions (the session parks the emulation thread for it).
    void pocketKey(uint32_t code, bool down);
    // For each output line, the input bits of the keys held down on it.
    // Written by the user-interface thread, read by both threads.
    std::atomic<uint8_t> pressedLines[keyLineCount];

private:
    CpuCore& core;
};

// The keys held, line by line.
template <class Archive, StateOf<Keyboard> Self>
void serialize(Archive& ar, Self& keyboard) {
    for (auto& line : keyboard.pressedLines) ar.field(line, "a pressed line");
}

}  // namespace vorna
