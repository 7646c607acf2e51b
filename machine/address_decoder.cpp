// The address decoder: RAM cards, ROM, the banked windows with their
// protection, and the LCD and clock windows.
#include "machine/machine.h"

namespace vorna {

// Rewrites the address in place to its offset in the AddressSpace and returns whether a write
// there is accepted. Beyond the end, the address is pinned to AddressSpace::size.
bool Machine::translateAddress(uint32_t& address, bool markDevices) {
    const uint32_t a = address;
    if (a > 0xBFFFF) {
        if (a >= AddressSpace::size) address = AddressSpace::size;
        return false;
    }
    if (a >= 0x40000) return true;  // the two RAM cards
    const uint8_t* io = cpu.imem.bytes;
    // KOH bit 7 gives bank bit 1 and EOL bit 5 gives bank bit 0: with both set, the bank is 3.
    const uint32_t bank = ((io[InternalRam::KOH] >> 6) & 2) | ((io[InternalRam::EOL] >> 5) & 1);
    const bool bankedWritable = (emsConfig & 0x10) == 0;
    if (a >= 0x20000) {
        if (extendedRom) return false;
        address = bankBases128k[bank] + (a & 0x1FFFF);
        return bankedWritable;
    }
    if (a >= 0x10000) {
        address = bankBases64k[bank] + (a & 0xFFFF);
        return bankedWritable;
    }
    if ((a & 0xF000) == 0xE000) return true;
    // Bit 15 is ignored, so the window repeats at 0xA000: 0xA005 becomes 0x2005, register 5, and
    // being odd refuses writes.
    if ((a & 0x6000) == 0x2000) {
        address = a & 0x200F;
        if (markDevices) {
            lcd.lcdAccessed = true;
            processor.requestService();
            lcd.lcdRegister = static_cast<uint8_t>(address & 0xF);
        }
        return (a & 1) == 0;
    }
    // Repeats every 0x4000: 0x5013 becomes 0x1013, register 0x13, where bit 4 refuses writes.
    if ((a & 0x3000) == 0x1000) {
        address = a & 0x103F;
        if (markDevices) {
            rtc.rtcAccessed = true;
            processor.requestService();
            rtc.rtcRegister = static_cast<uint8_t>(address & 0x1F);
        }
        return (a & 0x10) == 0;
    }
    return false;
}

}  // namespace vorna
