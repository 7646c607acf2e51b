// The 20-bit memory bus: address decoder, bank switching, write protection,
// device-window marks, and raw access by host offset.
#pragma once

#include <cstdint>

namespace vorna {

// One host array behind the CPU's address space. Offsets 0x100000-0x18FFFF
// hold the extended-memory banks. A few spare bytes past the end (always 0xFF)
// let a 20- or 24-bit read at the last offsets stay inside the array.
struct AddressSpace {
    static constexpr uint32_t size = 0x190000;
    static constexpr uint32_t spare = 4;
    uint8_t bytes[size + spare];
};

extern AddressSpace memory;

constexpr uint32_t bankBases128k[4] = {0x20000, 0x100000, 0x120000, 0x140000};
constexpr uint32_t bankBases64k[4] = {0x10000, 0x160000, 0x170000, 0x180000};

enum WidthCode : uint32_t { Width8 = 1, Width16 = 2, Width20 = 3, Width24 = 4 };

// Fills the whole array (spare bytes included) with 0xFF.
void clearAddressSpace();

// Replaces address with its host offset; returns whether the byte may be
// written. Sets the LCD and clock marks for their windows. Addresses past the
// array land on the spare bytes, read-only.
bool translateAddress(uint32_t& address);

// Byte access; the RAM cards and the ROM (0x40000-0xFFFFF) map to
// themselves without marks, so they skip the decoder.
uint32_t readMem8Decoded(uint32_t address);
void writeMem8Decoded(uint32_t address, uint32_t value);
inline uint32_t readMem8(uint32_t address) {
    if (address - 0x40000u < 0xC0000u) return memory.bytes[address];
    return readMem8Decoded(address);
}
inline void writeMem8(uint32_t address, uint32_t value) {
    if (address - 0x40000u < 0x80000u) {
        memory.bytes[address] = static_cast<uint8_t>(value);
        return;
    }
    writeMem8Decoded(address, value);
}

uint32_t readMem16(uint32_t address);
uint32_t readMem20(uint32_t address);
uint32_t readMem24(uint32_t address);
void writeMem16(uint32_t address, uint32_t value);
void writeMem20(uint32_t address, uint32_t value);
void writeMem24(uint32_t address, uint32_t value);

// Raw access by host offset: no translation, protection or marks. Offsets
// outside the array read 0xFF bytes and drop writes.
uint32_t readMemory(uint32_t offset, uint32_t width);
void writeMemory(uint32_t offset, uint32_t width, uint32_t value);

}  // namespace vorna
