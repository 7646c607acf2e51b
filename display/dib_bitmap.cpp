/*
 * Builds an 8-bit bitmap as an info block, holding header and palette, and a separate pixel block.
 * create writes the header and then calls rebuild, which reads width and height back from it, so
 * the header decides the size. After release or a failed rebuild, bits is null and width is 0;
 * pixelAt does not check for this.
 */
#include "display/dib_bitmap.h"

#include <cstring>
#include <new>

namespace vorna {

namespace {

void put32(uint8_t* at, uint32_t value) {
    for (int k = 0; k < 4; ++k) at[k] = static_cast<uint8_t>(value >> (8 * k));
}
void put16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}
uint32_t get32(const uint8_t* at) {
    // The top byte is widened before the shift, since 0x80 << 24 does not fit a signed int.
    return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

}  // namespace

bool DibBitmap::create(uint32_t newWidth, uint32_t newHeight) {
    release();
    info.reset(new (std::nothrow) uint8_t[infoSize]());
    if (!info) return false;
    uint8_t* header = info.get();
    put32(header + 0, headerSize);
    put32(header + 4, newWidth);
    put32(header + 8, newHeight);  // positive: rows bottom-up
    put16(header + 12, 1);         // planes
    put16(header + 14, 8);         // bits per pixel
    // Compression, image size, resolutions and colour counts stay 0.
    if (!rebuild()) {
        release();
        return false;
    }
    return true;
}

void DibBitmap::release() {
    handle.reset();
    info.reset();
    bits = nullptr;
    pixelCount = 0;
    width = 0;
}

void DibBitmap::setPaletteEntry(uint8_t index, const uint8_t quad[4]) {
    if (!info) return;
    // Entry 255 starts at 40 + 1020 = 1060 and ends at infoSize, 1064, so every uint8_t index
    // stays inside the block.
    std::memcpy(info.get() + headerSize + 4u * index, quad, 4);
}

Rgb DibBitmap::paletteColour(uint8_t index) const {
    if (!info) return {};
    const uint8_t* quad = info.get() + headerSize + 4u * index;
    return {quad[2], quad[1], quad[0]};
}

bool DibBitmap::rebuild() {
    handle.reset();
    bits = nullptr;
    pixelCount = 0;
    width = 0;
    if (!info) return false;
    const uint32_t w = get32(info.get() + 4);
    const uint32_t h = get32(info.get() + 8);
    const uint64_t count = static_cast<uint64_t>(w) * h;
    // The product is formed in 64 bits, so 65536 x 65537 is refused here instead of wrapping to
    // 65536.
    if (count == 0 || count > 0x10000000) return false;
    handle.reset(new (std::nothrow) uint8_t[count]());
    if (!handle) return false;
    bits = handle.get();
    pixelCount = static_cast<uint32_t>(count);
    width = w;
    return true;
}

}  // namespace vorna
