// The key matrix, host keys and touch keys.
#pragma once

#include <cstdint>

namespace vorna {

class Keyboard {
public:
    virtual ~Keyboard() = default;

    // Set when an instruction touches KOL or KOH.
    bool keyScanPending = false;
};

extern Keyboard keyboard;

}  // namespace vorna
