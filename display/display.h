// The LCD controller's state and the screen composition.
#pragma once

#include <atomic>
#include <cstdint>

namespace vorna {

class Display {
public:
    virtual ~Display() = default;

    // LCD controller (machine/lcd_controller.cpp).
    bool initLcd();
    void serviceLcd();

    // Screen composition (display/screen.cpp).
    bool createDisplay();
    void releaseDisplay();
    void refreshScreen();
    void showSpeedText();
    void showFrameRateText();

    // Set by the bus when the program touches the controller's window.
    bool lcdAccessed = false;
    uint8_t lcdRegister = 0;

    // Slices between two screen refreshes (1-5); set by the user-interface thread.
    std::atomic<uint8_t> frameInterval{4};
    // The speed and frame-rate texts are shown only while set.
    std::atomic<bool> statusUpdatesEnabled{false};
    uint32_t refreshCount = 0;
    uint32_t redrawCount = 0;
};

extern Display display;

}  // namespace vorna
