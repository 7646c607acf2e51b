// The LCD controller's state and the screen composition.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "display/indexed_picture.h"
#include "display/lcd_frame.h"
#include "host/host.h"
#include "machine/machine.h"

namespace vorna {

// The screen of one machine: the LCD bitmap composed from its LCD
// controller, the indicators, and the speed and frame-rate texts.
class Display {
public:
    explicit Display(Machine& machine) : machine(machine), lcd(machine.lcd) {}

    // Creates the LCD bitmap and the controller. The skin is the window's
    // business.
    bool createDisplay();
    void releaseDisplay();
    // Emulation thread, every frameInterval slices.
    void refreshScreen();
    // Recomposes the LCD bitmap from the controller now and publishes it, as
    // a refresh with lcdChanged set does, without counting or invalidating.
    // Emulation thread, or while it is not running.
    void composeScreen();
    void showSpeedText();
    void showFrameRateText();

    // The window rectangle covered by the enlarged LCD.
    HostRect lcdWindowRect() const;

    // Copies the last composed LCD bitmap; false (frame untouched) while no
    // display has been created. Any thread; never waits for a composition.
    bool copyFrame(LcdFrame& frame) const;

    // The speed and frame-rate texts are shown only while set.
    std::atomic<bool> statusUpdatesEnabled{false};
    // Slices between two screen refreshes (1-5); set by the user-interface thread.
    std::atomic<uint8_t> frameInterval{4};
    // Where the enlarged LCD's top left corner lies in the window picture.
    static constexpr int16_t lcdOriginX = -2;
    static constexpr int16_t lcdOriginY = 0;
    Rgb offColour{0x54, 0x6C, 0x55};
    Rgb onColour{0x00, 0x00, 0x20};
    Rgb backgroundColour{0x64, 0x7C, 0x7C};
    // The palette indices of a dot that is off and on, and of the background.
    uint8_t offIndex = 0xFF;
    uint8_t onIndex = 0xFE;
    uint8_t backgroundIndex = 0xFD;
    uint32_t refreshCount = 0;
    uint32_t redrawCount = 0;
    std::unique_ptr<IndexedPicture> lcdBitmap;
    char speedText[16] = {};
    char frameRateText[16] = {};

    Machine& machine;
    LcdController& lcd;

private:
    void composeIndicators(bool shown);
    void composeChip(uint32_t chip, bool shown);
    void fillScreenColumns(uint32_t first, uint32_t last);
    void publishFrame();
    void withdrawFrame();

    // The finished frame handed to the painter; guarded by frameLock, which
    // is held only while a finished frame is copied in or out.
    mutable std::mutex frameLock;
    LcdFrame frame;
    bool frameValid = false;
};

}  // namespace vorna
