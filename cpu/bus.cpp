// The CPU's side of the memory bus: multi-byte access, the decoded path and
// raw access by host offset.
#include "cpu/cpu_core.h"

namespace vorna {

uint32_t CpuCore::readMem8Decoded(uint32_t address) {
    bus.translateAddress(address, true);
    return memory.bytes[address];
}

void CpuCore::writeMem8Decoded(uint32_t address, uint32_t value) {
    if (bus.translateAddress(address, true)) memory.bytes[address] = static_cast<uint8_t>(value);
}

uint8_t CpuCore::peek8(uint32_t address) const {
    bus.translateAddress(address, false);
    return memory.bytes[address];
}

uint8_t CpuCore::instructionByte(uint32_t pc, uint32_t address) const {
    const auto raw = [this](uint32_t a) { return a < memory.size ? memory.bytes[a] : uint8_t{0xFF}; };
    const uint8_t first = raw(pc);
    const bool prefixed = (first >= 0x21 && first <= 0x27) || (first >= 0x30 && first <= 0x37);
    if (address == pc || (prefixed && address == withOffset(pc, pc + 1))) return raw(address);
    return peek8(address);
}

uint32_t CpuCore::readMem16(uint32_t address) {
    uint32_t lo = address, hi = address + 1;
    bus.translateAddress(lo, true);
    bus.translateAddress(hi, true);
    return memory.bytes[lo] | (memory.bytes[hi] << 8);
}

uint32_t CpuCore::readMem20(uint32_t address) {
    bus.translateAddress(address, true);
    const uint8_t* p = memory.bytes + address;
    return (p[0] | (p[1] << 8) | (p[2] << 16)) & 0xFFFFF;
}

uint32_t CpuCore::readMem24(uint32_t address) {
    bus.translateAddress(address, true);
    const uint8_t* p = memory.bytes + address;
    return p[0] | (p[1] << 8) | (p[2] << 16);
}

void CpuCore::writeMem16(uint32_t address, uint32_t value) {
    writeMem8(address, value);
    writeMem8(address + 1, value >> 8);
}

void CpuCore::writeMem20(uint32_t address, uint32_t value) {
    writeMem8(address, value);
    writeMem8(address + 1, value >> 8);
    writeMem8(address + 2, (value >> 16) & 0x0F);
}

void CpuCore::writeMem24(uint32_t address, uint32_t value) {
    writeMem8(address, value);
    writeMem8(address + 1, value >> 8);
    writeMem8(address + 2, value >> 16);
}

uint32_t CpuCore::readMemory(uint32_t offset, uint32_t width) const {
    if (offset >= memory.size) offset = memory.size;
    const uint8_t* p = memory.bytes + offset;
    switch (width) {
    case Width8: return p[0];
    case Width16: return p[0] | (p[1] << 8);
    case Width20: return (p[0] | (p[1] << 8) | (p[2] << 16)) & 0xFFFFF;
    case Width24: return p[0] | (p[1] << 8) | (p[2] << 16);
    default: return 0;
    }
}

void CpuCore::writeMemory(uint32_t offset32, uint32_t width, uint32_t value) {
    const uint64_t offset = offset32;  // no wrap past 0xFFFFFFFF
    auto store = [this](uint64_t at, uint32_t v) {
        if (at < memory.size) memory.bytes[at] = static_cast<uint8_t>(v);
    };
    switch (width) {
    case Width8: store(offset, value); break;
    case Width16:
        store(offset, value);
        store(offset + 1, value >> 8);
        break;
    case Width20:
        store(offset, value);
        store(offset + 1, value >> 8);
        store(offset + 2, (value >> 16) & 0x0F);
        break;
    case Width24:
        store(offset, value);
        store(offset + 1, value >> 8);
        store(offset + 2, value >> 16);
        break;
    default: break;
    }
}

}  // namespace vorna
