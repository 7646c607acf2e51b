// Editing a save-state file in place: one field changed, the length field and
// the CRC made right again, so that only the field's own check can refuse it.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace vorna::test {

using StateBytes = std::vector<uint8_t>;

inline uint32_t le32(const StateBytes& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
inline void put32(StateBytes& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}
// Writes the length field and the CRC anew after a change.
inline void reseal(StateBytes& b) {
    put32(b, 12, static_cast<uint32_t>(b.size()));
    put32(b, b.size() - 4, static_cast<uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size() - 4))));
}
// Offset of a section's tag.
inline size_t findSection(const StateBytes& b, const char* tag) {
    size_t at = 16;
    while (at + 8 <= b.size() - 4) {
        if (std::memcmp(b.data() + at, tag, 4) == 0) return at;
        at += 8 + le32(b, at + 4);
    }
    ADD_FAILURE() << "no section " << tag;
    return 16;
}
// Puts value (count bytes, little-endian) at offset at of a section's payload
// and reseals the file.
inline void setField(StateBytes& b, const char* tag, size_t at, int count, uint32_t value) {
    const size_t field = findSection(b, tag) + 8 + at;
    for (int k = 0; k < count; ++k) b[field + k] = static_cast<uint8_t>(value >> (8 * k));
    reseal(b);
}

}  // namespace vorna::test
