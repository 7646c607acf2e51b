// The CPU's side of the memory bus: multi-byte access, the decoded path and
// raw access by host offset.
#include "cpu/cpu_core.h"

namespace vorna {

// The decoder rewrites the local address into an offset in memory.bytes, so the read must come
// after the call.
uint32_t CpuCore::readMem8Decoded(uint32_t address) {
    bus.translateAddress(address, true);
    return memory.bytes[address];
}

void CpuCore::writeMem8Decoded(uint32_t address, uint32_t value) {
    // A false result from the decoder drops the write and leaves memory as it was.
    if (bus.translateAddress(address, true)) memory.bytes[address] = static_cast<uint8_t>(value);
}

uint8_t CpuCore::peek8(uint32_t address) const {
    // Passes false where the CPU's own reads and writes pass true.
    bus.translateAddress(address, false);
    return memory.bytes[address];
}

uint8_t CpuCore::instructionByte(uint32_t pc, uint32_t address) const {
    const auto raw = [this](uint32_t a) { return a < memory.size ? memory.bytes[a] : uint8_t{0xFF}; };
    const uint8_t first = raw(pc);
    const bool prefixed = (first >= 0x21 && first <= 0x27) || (first >= 0x30 && first <= 0x37);
    // The opcode byte, and the byte after a prefix, are read raw; later bytes go through the
    // decoder. With 0x32 at pc, pc and pc + 1 are raw and pc + 2 is peeked; with 0x08 there, only
    // pc is raw.
    if (address == pc || (prefixed && address == withOffset(pc, pc + 1))) return raw(address);
    return peek8(address);
}

uint32_t CpuCore::readMem16(uint32_t address) {
    // Each byte is decoded on its own, so the two may come from different windows.
    uint32_t lo = address, hi = address + 1;
    bus.translateAddress(lo, true);
    bus.translateAddress(hi, true);
    return memory.bytes[lo] | (memory.bytes[hi] << 8);
}

uint32_t CpuCore::readMem20(uint32_t address) {
    // Only the first address is decoded; the other two bytes are its neighbours in the array,
    // unlike in readMem16.
    bus.translateAddress(address, true);
    const uint8_t* p = memory.bytes + address;
    return (p[0] | (p[1] << 8) | (p[2] << 16)) & 0xFFFFF;
}

uint32_t CpuCore::readMem24(uint32_t address) {
    bus.translateAddress(address, true);
    const uint8_t* p = memory.bytes + address;
    return p[0] | (p[1] << 8) | (p[2] << 16);
}

namespace {
// A store of the width through writeMem8, byte by byte.
template <uint32_t Width>
void writeBytes(CpuCore& core, uint32_t address, uint32_t value) {
    for (uint32_t k = 0; k < bytesOfWidth(Width); ++k) core.writeMem8(address + k, storedByte(Width, value, k));
}
}  // namespace

void CpuCore::writeMem16(uint32_t address, uint32_t value) { writeBytes<Width16>(*this, address, value); }
void CpuCore::writeMem20(uint32_t address, uint32_t value) { writeBytes<Width20>(*this, address, value); }
void CpuCore::writeMem24(uint32_t address, uint32_t value) { writeBytes<Width24>(*this, address, value); }

uint32_t CpuCore::readMemory(uint32_t offset, uint32_t width) const {
    // Any offset past the end reads the bytes just after the array, so three must be readable
    // there.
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
    // In 32 bits, byte 1 of a store at 0xFFFFFFFF would land at offset 0; here it becomes
    // 0x100000000 and store drops it.
    const uint64_t offset = offset32;  // no wrap past 0xFFFFFFFF
    auto store = [this](uint64_t at, uint32_t v) {
        if (at < memory.size) memory.bytes[at] = static_cast<uint8_t>(v);
    };
    if (width < Width8 || width > Width24) return;
    for (uint32_t k = 0; k < bytesOfWidth(width); ++k) store(offset + k, storedByte(width, value, k));
}

}  // namespace vorna
