// The LCD controller's state and the screen composition.
#pragma once

#include <cstdint>

namespace vorna {

class Display {
public:
    virtual ~Display() = default;

    // Set by the bus when the program touches the controller's window.
    bool lcdAccessed = false;
    uint8_t lcdRegister = 0;
};

extern Display display;

}  // namespace vorna
