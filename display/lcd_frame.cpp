/*
 * Turns a finished LcdFrame into RGB pixels or text. Drawing looks up each index in the frame's
 * own palette and doubles it in both directions; the text form compares indices and ignores the
 * colours. Both work on the frame passed in and touch no display state, so they need no lock as
 * long as the caller owns that copy.
 */
#include "display/lcd_frame.h"

#include <new>

#include "display/indicators.h"

namespace vorna {

bool RgbImage::resize(uint32_t newWidth, uint32_t newHeight) {
    // The size stays 0 until the allocation has succeeded, so a failed call leaves an empty image.
    // resize(0, 0) succeeds and serves to empty one.
    width = height = 0;
    pixels.clear();
    const uint64_t bytes = static_cast<uint64_t>(newWidth) * newHeight * 3;
    if (bytes > 0x40000000) return false;
    try {
        pixels.assign(static_cast<size_t>(bytes), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    width = newWidth;
    height = newHeight;
    return true;
}

Rgb RgbImage::at(uint32_t x, uint32_t y) const {
    if (x >= width || y >= height) return {};
    const uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * 3;
    return {p[0], p[1], p[2]};
}

void drawEnlargedLcd(const LcdFrame& frame, RgbImage& target, int x, int y) {
    // Starting at the larger of 0 and y keeps ty - y from going negative and clips the top; the
    // columns do the same. With x = -2, target column 0 shows bitmap column 1, so bitmap column 0
    // is cut off.
    for (int ty = y < 0 ? 0 : y; ty < y + static_cast<int>(lcdWindowHeight) && ty < static_cast<int>(target.height);
         ++ty) {
        const uint32_t sy = static_cast<uint32_t>(ty - y) / 2;
        uint8_t* row = target.pixels.data() + static_cast<size_t>(ty) * target.width * 3;
        for (int tx = x < 0 ? 0 : x; tx < x + static_cast<int>(lcdWindowWidth) && tx < static_cast<int>(target.width);
             ++tx) {
            const Rgb c = frame.colourAt(static_cast<uint32_t>(tx - x) / 2, sy);
            uint8_t* p = row + static_cast<size_t>(tx) * 3;
            p[0] = c.red;
            p[1] = c.green;
            p[2] = c.blue;
        }
    }
}

RgbImage enlargedLcd(const LcdFrame& frame) {
    RgbImage image;
    if (image.resize(lcdWindowWidth, lcdWindowHeight)) drawEnlargedLcd(frame, image, 0, 0);
    return image;
}

std::string lcdFrameText(const LcdFrame& frame) {
    std::string text;
    text.reserve((lcdDotColumns + 1) * lcdDotRows + 64);
    for (uint32_t r = 0; r < lcdDotRows; ++r) {
        for (uint32_t s = 0; s < lcdDotColumns; ++s) text += frame.dotSet(s, r) ? '#' : '.';
        text += '\n';
    }
    text += "indicators:";
    for (uint32_t k = 0; k < indicatorCount; ++k) {
        const TemplatePoint p = indicatorAnchor(k);
        // One dot is enough, because the composer paints all dots of a symbol alike. For indicator
        // 0 the anchor (5, 4) is frame pixel row 7, column 6.
        if (frame.pixels[indicatorOriginY + p.row][lcdDotOriginX + p.column] == frame.onIndex)
            text += ' ' + std::to_string(k);
    }
    text += '\n';
    // Every dot in the background colour: the chips show nothing at all
    // (display off, or the machine off), unlike a blank screen.
    bool blank = true;
    // Both loops end at the first dot that is not background; a dot that is merely off has
    // offIndex and so counts as shown.
    for (uint32_t r = 0; r < lcdDotRows && blank; ++r)
        for (uint32_t s = 0; s < lcdDotColumns && blank; ++s)
            blank = frame.pixels[lcdDotOriginY + r][lcdDotOriginX + s] == frame.backgroundIndex;
    if (blank) text += "display: off\n";
    return text;
}

}  // namespace vorna
