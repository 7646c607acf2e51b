// What the SC62015 needs from the machine it is built into: the host array
// behind its 20-bit address space and the decoder for everything that is not
// plain RAM or ROM.
#pragma once

#include <cstdint>

namespace vorna {

enum WidthCode : uint32_t { Width8 = 1, Width16 = 2, Width20 = 3, Width24 = 4 };

// The host array that holds the address space. Addresses 0x40000-0xFFFFF
// (the RAM cards and the ROM) are their own offsets in it: the CPU reads
// them, and writes 0x40000-0xBFFFF, directly, with no call. `spare` bytes
// past `size` let a 20- or 24-bit read at the last offsets stay inside it.
struct HostMemory {
    static constexpr uint32_t spare = 4;
    uint8_t* bytes = nullptr;
    uint32_t size = 0;
};

namespace DirectRange {
constexpr uint32_t begin = 0x40000;
constexpr uint32_t readEnd = 0x100000;  // RAM and ROM read directly
constexpr uint32_t writeEnd = 0xC0000;  // RAM written directly
}  // namespace DirectRange

class CpuBus {
public:
    // Replaces address with its host offset; returns whether the byte may be
    // written. With markDevices the decoder notes an access to a device
    // window (the owner services it after the instruction); a peek passes
    // false and changes nothing. Addresses past the array land on the spare
    // bytes, read-only.
    virtual bool translateAddress(uint32_t& address, bool markDevices) = 0;
    // A text for the log, as the CPU reports an undefined opcode.
    virtual void cpuLog(const char* text) = 0;

protected:
    ~CpuBus() = default;
};

}  // namespace vorna
