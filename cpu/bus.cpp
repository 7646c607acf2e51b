#include "cpu/bus.h"

#include <cstring>

#include "cpu/cpu.h"
#include "display/display.h"
#include "machine/machine.h"
#include "machine/rtc.h"

namespace vorna {

AddressSpace memory;

void clearAddressSpace() { std::memset(memory.bytes, 0xFF, sizeof memory.bytes); }

namespace {

inline uint32_t bankIndex() {
    const uint8_t* io = cpu.imem.bytes;
    return ((io[InternalRam::KOH] >> 6) & 2) | ((io[InternalRam::EOL] >> 5) & 1);
}

inline bool bankedWritable() { return (machine.emsConfig & 0x10) == 0; }

}  // namespace

bool translateAddress(uint32_t& address) {
    const uint32_t a = address;
    if (a > 0xBFFFF) {
        if (a >= AddressSpace::size) address = AddressSpace::size;
        return false;
    }
    if (a >= 0x40000) return true;  // the two RAM cards
    if (a >= 0x20000) {
        if (machine.extendedRom) return false;
        address = bankBases128k[bankIndex()] + (a & 0x1FFFF);
        return bankedWritable();
    }
    if (a >= 0x10000) {
        address = bankBases64k[bankIndex()] + (a & 0xFFFF);
        return bankedWritable();
    }
    if ((a & 0xF000) == 0xE000) return true;
    if ((a & 0x6000) == 0x2000) {
        address = a & 0x200F;
        display.lcdAccessed = true;
        display.lcdRegister = static_cast<uint8_t>(address & 0xF);
        return (a & 1) == 0;
    }
    if ((a & 0x3000) == 0x1000) {
        address = a & 0x103F;
        rtc.rtcAccessed = true;
        rtc.rtcRegister = static_cast<uint8_t>(address & 0x1F);
        return (a & 0x10) == 0;
    }
    return false;
}

uint32_t readMem8Decoded(uint32_t address) {
    translateAddress(address);
    return memory.bytes[address];
}

uint32_t readMem16(uint32_t address) {
    uint32_t lo = address, hi = address + 1;
    translateAddress(lo);
    translateAddress(hi);
    return memory.bytes[lo] | (memory.bytes[hi] << 8);
}

namespace {
inline uint32_t read24At(uint32_t address) {
    translateAddress(address);
    const uint8_t* p = memory.bytes + address;
    return p[0] | (p[1] << 8) | (p[2] << 16);
}
}  // namespace

uint32_t readMem20(uint32_t address) { return read24At(address) & 0xFFFFF; }
uint32_t readMem24(uint32_t address) { return read24At(address) & 0xFFFFFF; }

void writeMem8Decoded(uint32_t address, uint32_t value) {
    if (translateAddress(address)) memory.bytes[address] = static_cast<uint8_t>(value);
}

void writeMem16(uint32_t address, uint32_t value) {
    writeMem8(address, value);
    writeMem8(address + 1, value >> 8);
}

void writeMem20(uint32_t address, uint32_t value) {
    writeMem8(address, value);
    writeMem8(address + 1, value >> 8);
    writeMem8(address + 2, (value >> 16) & 0x0F);
}

void writeMem24(uint32_t address, uint32_t value) {
    writeMem8(address, value);
    writeMem8(address + 1, value >> 8);
    writeMem8(address + 2, value >> 16);
}

uint32_t readMemory(uint32_t offset, uint32_t width) {
    if (offset >= AddressSpace::size) offset = AddressSpace::size;
    const uint8_t* p = memory.bytes + offset;
    switch (width) {
    case Width8: return p[0];
    case Width16: return p[0] | (p[1] << 8);
    case Width20: return (p[0] | (p[1] << 8) | (p[2] << 16)) & 0xFFFFF;
    case Width24: return p[0] | (p[1] << 8) | (p[2] << 16);
    default: return 0;
    }
}

namespace {
inline void rawStore(uint64_t offset, uint32_t value) {
    if (offset < AddressSpace::size) memory.bytes[offset] = static_cast<uint8_t>(value);
}
}  // namespace

void writeMemory(uint32_t offset32, uint32_t width, uint32_t value) {
    const uint64_t offset = offset32;  // no wrap past 0xFFFFFFFF
    switch (width) {
    case Width8: rawStore(offset, value); break;
    case Width16:
        rawStore(offset, value);
        rawStore(offset + 1, value >> 8);
        break;
    case Width20:
        rawStore(offset, value);
        rawStore(offset + 1, value >> 8);
        rawStore(offset + 2, (value >> 16) & 0x0F);
        break;
    case Width24:
        rawStore(offset, value);
        rawStore(offset + 1, value >> 8);
        rawStore(offset + 2, value >> 16);
        break;
    default: break;
    }
}

}  // namespace vorna
