// A finished copy of the composed LCD bitmap, handed from the emulation
// thread to whoever shows it, and the ways of showing it: enlarged to RGB
// pixels, or as text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/indexed_picture.h"

namespace vorna {

// Sizes of the composed LCD bitmap and of the dot matrix inside it.
constexpr uint32_t lcdBitmapWidth = 244;
constexpr uint32_t lcdBitmapHeight = 46;
constexpr uint32_t lcdDotColumns = 240;
constexpr uint32_t lcdDotRows = 32;
constexpr uint32_t lcdDotOriginX = 2;   // picture x of screen column 0
constexpr uint32_t lcdDotOriginY = 12;  // picture y of screen row 0
constexpr uint32_t indicatorOriginY = 2;
// The window shows the bitmap enlarged twice.
constexpr uint32_t lcdWindowWidth = 2 * lcdBitmapWidth;    // 488
constexpr uint32_t lcdWindowHeight = 2 * lcdBitmapHeight;  // 92

struct LcdFrame {
    // Palette indices, picture rows top first (unlike the bitmap itself).
    uint8_t pixels[lcdBitmapHeight][lcdBitmapWidth] = {};
    Rgb palette[256] = {};
    uint8_t offIndex = 0xFF, onIndex = 0xFE, backgroundIndex = 0xFD;
    // Counts the frames published since program start; a painter can skip
    // a frame it has already shown.
    uint32_t serial = 0;

    Rgb colourAt(uint32_t x, uint32_t y) const { return palette[pixels[y][x]]; }
    bool dotSet(uint32_t column, uint32_t row) const {
        return pixels[lcdDotOriginY + row][lcdDotOriginX + column] == onIndex;
    }
};

// 24-bit pixels, rows top first, red, green, blue.
struct RgbImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;

    bool resize(uint32_t newWidth, uint32_t newHeight);
    Rgb at(uint32_t x, uint32_t y) const;
};

// Draws the frame enlarged twice (488 x 92) into target with its top left
// corner at (x, y); what falls outside target is clipped.
void drawEnlargedLcd(const LcdFrame& frame, RgbImage& target, int x, int y);
// The frame enlarged twice, as the window shows it (488 x 92).
RgbImage enlargedLcd(const LcdFrame& frame);

// The 240 x 32 dot matrix as 32 lines of '#' (set) and '.' (clear or not
// shown), then "indicators:" and the numbers of the indicators that are on,
// each after one blank, and "display: off" when every dot shows the
// background colour. Every line ends with a line feed.
std::string lcdFrameText(const LcdFrame& frame);

}  // namespace vorna
