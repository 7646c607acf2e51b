// A picture of 8-bit colour indices with its palette, rows top first: the
// form in which the LCD is composed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorna {

struct Rgb {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb&) const = default;
};

struct IndexedPicture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;  // width x height, row by row, top row first
    Rgb palette[256] = {};

    // Allocates the pixels (all index 0); false, and an empty picture, when
    // the size is zero, too large or memory runs out.
    bool create(uint32_t newWidth, uint32_t newHeight);
    void release();
    uint8_t* pixelAt(uint32_t x, uint32_t y) { return pixels.data() + static_cast<size_t>(y) * width + x; }
    const uint8_t* pixelAt(uint32_t x, uint32_t y) const { return pixels.data() + static_cast<size_t>(y) * width + x; }
    uint32_t pixelCount() const { return static_cast<uint32_t>(pixels.size()); }
};

}  // namespace vorna
