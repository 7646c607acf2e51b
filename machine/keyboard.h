// The key matrix, host keys and touch keys.
#pragma once

#include <cstdint>

namespace vorna {

class Keyboard {
public:
    virtual ~Keyboard() = default;

    void setupTouchLayout();
    void releaseTouchLayout();
    void scanKeys();
    // Presses (down) or releases pocket key code 0-95.
    void pocketKey(uint32_t code, bool down);
    void hostKey(uint32_t virtualKey, bool down);

    // Set when an instruction touches KOL or KOH.
    bool keyScanPending = false;
};

extern Keyboard keyboard;

}  // namespace vorna
