/*
 * Allocates and frees the picture's index bytes; create empties the picture first and sets the
 * size last, so a failure leaves width and height at 0.
 */
#include "display/indexed_picture.h"

#include <new>

namespace vorna {

bool IndexedPicture::create(uint32_t newWidth, uint32_t newHeight) {
    release();
    const uint64_t count = static_cast<uint64_t>(newWidth) * newHeight;
    if (count == 0 || count > 0x10000000) return false;
    try {
        pixels.assign(count, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    width = newWidth;
    height = newHeight;
    return true;
}

void IndexedPicture::release() {
    // Swapping with an empty vector gives the memory back, which clear() would not.
    std::vector<uint8_t>().swap(pixels);
    width = 0;
    height = 0;
}

}  // namespace vorna
