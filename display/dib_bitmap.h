// An 8-bit palette bitmap kept in memory the way a device-independent bitmap
// section lays it out: a 40-byte header and 256 palette quads, and pixel rows
// stored bottom-up.
#pragma once

#include <cstdint>
#include <memory>

namespace vorna {

struct Rgb {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb&) const = default;
};

class DibBitmap {
public:
    static constexpr uint32_t headerSize = 40;
    static constexpr uint32_t infoSize = headerSize + 256 * 4;

    // Writes the header and the (black) palette and allocates the pixels.
    // False when memory runs out; the bitmap is then empty.
    bool create(uint32_t width, uint32_t height);
    // Frees the pixels and the info block.
    void release();
    // The byte of column x in memory row memoryRow (0 = bottom row of the picture).
    uint8_t* pixelAt(uint32_t x, uint32_t memoryRow) { return bits + memoryRow * width + x; }
    const uint8_t* pixelAt(uint32_t x, uint32_t memoryRow) const { return bits + memoryRow * width + x; }
    // Copies blue, green, red and reserved into palette entry index.
    void setPaletteEntry(uint8_t index, const uint8_t quad[4]);
    Rgb paletteColour(uint8_t index) const;
    // Replaces the pixel memory with a new, zeroed block of the size in the
    // header; false (and an empty bitmap) when memory runs out.
    bool rebuild();
    uint32_t height() const { return width == 0 ? 0 : pixelCount / width; }

    uint8_t* bits = nullptr;
    std::unique_ptr<uint8_t[]> info;
    uint32_t pixelCount = 0;
    uint32_t width = 0;
    std::unique_ptr<uint8_t[]> handle;  // owns the pixel memory that bits points into
};

}  // namespace vorna
