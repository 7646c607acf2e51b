// The LCD controller's state and the screen composition.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "display/dib_bitmap.h"
#include "display/lcd_frame.h"
#include "host/host.h"

namespace vorna {

// One of the two display controller chips.
struct LcdChip {
    static constexpr uint32_t rows = 64, columns = 64, ramSize = rows * columns;

    uint32_t displayOn = 0;
    uint8_t startLine = 0;  // RAM row shown on the chip's first screen line
    uint8_t page = 0;       // group of eight rows for data access
    uint8_t column = 0;
    // One palette index per dot: dot (row r, column c) at r * 64 + c.
    std::unique_ptr<uint8_t[]> dotRam;

    uint8_t dot(uint32_t row, uint32_t col) const { return dotRam[(row & 63) * columns + (col & 63)]; }
};

// The skin picture with the LCD painted into it, 24 bits per pixel; made and
// painted by the desktop front end.
using BackBuffer = RgbImage;

class Display {
public:
    virtual ~Display() = default;

    // LCD controller (machine/lcd_controller.cpp).
    bool initLcd();
    void serviceLcd();
    void lcdCommand(uint8_t value, uint32_t chipMask);
    void writeLcdData(uint32_t chip, uint8_t value);
    uint8_t readLcdData(uint32_t chip);

    // Screen composition (display/screen.cpp).
    // Creates the LCD bitmap and the controller; screenWidth chooses the
    // LCD's place. The skin is loaded by the front end (skinPath).
    bool createDisplay(int screenWidth = 640);
    virtual void releaseDisplay();
    // Emulation thread, every frameInterval slices.
    void refreshScreen();
    // Recomposes the LCD bitmap from the controller now and publishes it, as
    // a refresh with lcdChanged set does, without counting or invalidating.
    // Emulation thread, or while it is not running.
    void composeScreen();
    void showSpeedText();
    void showFrameRateText();

    // The skin file for a screen of the given width, in the program folder.
    std::string skinPath(int screenWidth) const;
    // The window rectangle covered by the enlarged LCD.
    HostRect lcdWindowRect() const;

    // Copies the last composed LCD bitmap; false (frame untouched) while no
    // display has been created. Any thread; never waits for a composition.
    bool copyFrame(LcdFrame& frame) const;

    // Set by the bus when the program touches the controller's window.
    bool lcdAccessed = false;
    // Set when a command or data write may have changed the picture.
    bool lcdChanged = false;
    uint8_t lcdRegister = 0;
    // The speed and frame-rate texts are shown only while set.
    std::atomic<bool> statusUpdatesEnabled{false};
    // Slices between two screen refreshes (1-5); set by the user-interface thread.
    std::atomic<uint8_t> frameInterval{4};
    const char* portraitSkinName = "e500_P.bmp";
    const char* landscapeSkinName = "e500_l.bmp";
    int16_t lcdOriginX = -1;
    int16_t lcdOriginY = -1;
    Rgb offColour{0x54, 0x6C, 0x55};
    Rgb onColour{0x00, 0x00, 0x20};
    Rgb backgroundColour{0x64, 0x7C, 0x7C};
    LcdChip chips[2];
    uint8_t offIndex = 0xFF;
    uint8_t onIndex = 0xFE;
    uint8_t backgroundIndex = 0xFD;
    uint32_t refreshCount = 0;
    uint32_t redrawCount = 0;
    std::unique_ptr<DibBitmap> lcdBitmap;
    std::unique_ptr<BackBuffer> backBuffer;
    char speedText[16] = {};
    char frameRateText[16] = {};
    HostRect clientRect;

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

extern Display display;

}  // namespace vorna
