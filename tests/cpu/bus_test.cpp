/*
 * Checks how the machine turns CPU addresses into offsets in its host byte array, which writes it
 * lets through, and which accesses mark the LCD or the RTC. One table drives translateAddress
 * directly, over the fixed areas, the two banked windows and page 0. The other tests go through
 * the processor's multi-byte reads and writes, which rely on that translation, and through the raw
 * accessors, which bypass it. Bank registers, emsConfig and the device marks are shared state, so
 * each table row sets them again before it translates. The fixture's 0xFF fill is what shows that
 * a write was dropped.
 */
#include <gtest/gtest.h>

#include "cpu_fixture.h"

namespace vorna {
namespace {

class Bus : public test::MachineTest {
protected:
    // Without this a mark left by one table row would still be set when the next row expects none.
    void clearMarks() {
        machine.lcd.lcdAccessed = false;
        machine.lcd.lcdRegister = 0;
        machine.rtc.rtcAccessed = false;
        machine.rtc.rtcRegister = 0;
    }
    // Bit 1 of the bank goes to bit 7 of KOH and bit 0 to bit 5 of EOL; bank 2 gives KOH 0x80 and
    // EOL 0x00. Both registers are overwritten whole.
    void setBank(uint32_t bank) {
        cpu.imem.bytes[InternalRam::KOH] = (bank & 2) ? 0x80 : 0x00;
        cpu.imem.bytes[InternalRam::EOL] = (bank & 1) ? 0x20 : 0x00;
    }
};

struct MapCase {
    uint32_t address;
    uint32_t bank;
    bool extendedRom;
    uint8_t emsConfig;
    // AddressSpace::size stands for an address beyond the array, whose last offset is 0x18FFFF.
    uint32_t offset;
    bool writable;
    bool lcd;
    bool rtc;
    int deviceRegister;  // lcdRegister or rtcRegister where a mark is set
};

TEST_F(Bus, AddressMap) {
    // Bank 0 leaves both windows in place. Banks 1 to 3 of the 128 KB window start at 0x100000 in
    // steps of 0x20000, so 0x21234 in bank 2 becomes 0x121234; those of the 64 KB window start at
    // 0x160000 in steps of 0x10000. Page 0 folds mirrors onto the device registers: 0xA00E becomes
    // 0x200E, LCD register 14, and 0xD03F becomes 0x103F, RTC register 31.
    const MapCase cases[] = {
        // system ROM and above
        {0xC1234, 0, false, 0, 0xC1234, false, false, false, -1},
        {0xFFFFF, 0, false, 0, 0xFFFFF, false, false, false, -1},
        {0x100000, 0, false, 0, 0x100000, false, false, false, -1},
        {0x18FFFF, 0, false, 0, 0x18FFFF, false, false, false, -1},
        {0x190000, 0, false, 0, AddressSpace::size, false, false, false, -1},
        {0xFFFFFFFF, 0, false, 0, AddressSpace::size, false, false, false, -1},
        // RAM cards
        {0x81234, 0, false, 0, 0x81234, true, false, false, -1},
        {0xBFFFF, 3, false, 0x10, 0xBFFFF, true, false, false, -1},
        {0x40000, 0, false, 0, 0x40000, true, false, false, -1},
        // 128 KB window
        {0x21234, 0, false, 0, 0x21234, true, false, false, -1},
        {0x21234, 1, false, 0, 0x101234, true, false, false, -1},
        {0x21234, 2, false, 0, 0x121234, true, false, false, -1},
        {0x3FFFF, 3, false, 0, 0x15FFFF, true, false, false, -1},
        {0x21234, 2, false, 0x10, 0x121234, false, false, false, -1},
        {0x21234, 2, true, 0, 0x21234, false, false, false, -1},
        // 64 KB window (extendedRom plays no part)
        {0x11234, 0, false, 0, 0x11234, true, false, false, -1},
        {0x11234, 1, false, 0, 0x161234, true, false, false, -1},
        {0x11234, 2, false, 0, 0x171234, true, false, false, -1},
        {0x1FFFF, 3, false, 0, 0x18FFFF, true, false, false, -1},
        {0x11234, 2, true, 0, 0x171234, true, false, false, -1},
        {0x11234, 2, false, 0x10, 0x171234, false, false, false, -1},
        // page 0
        {0xE123, 0, false, 0, 0xE123, true, false, false, -1},
        {0x2000, 0, false, 0, 0x2000, true, true, false, 0},
        {0x2001, 0, false, 0, 0x2001, false, true, false, 1},
        {0xA00E, 0, false, 0, 0x200E, true, true, false, 14},
        {0x3FF5, 0, false, 0, 0x2005, false, true, false, 5},
        {0x1025, 0, false, 0, 0x1025, true, false, true, 5},
        {0x1015, 0, false, 0, 0x1015, false, false, true, 21},
        {0xD03F, 0, false, 0, 0x103F, false, false, true, 31},
        {0x5F20, 0, false, 0, 0x1020, true, false, true, 0},
        {0x0123, 0, false, 0, 0x0123, false, false, false, -1},
        {0x4567, 0, false, 0, 0x4567, false, false, false, -1},
        {0x8000, 0, false, 0, 0x8000, false, false, false, -1},
        {0xC000, 0, false, 0, 0xC000, false, false, false, -1},
        {0xF000, 0, false, 0, 0xF000, false, false, false, -1},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "address 0x" << c.address << " bank " << c.bank);
        setBank(c.bank);
        machine.extendedRom = c.extendedRom;
        machine.emsConfig = c.emsConfig;
        clearMarks();
        // translateAddress rewrites its argument in place, so it gets a copy and the row stays
        // intact.
        uint32_t a = c.address;
        EXPECT_EQ(machine.translateAddress(a), c.writable);
        EXPECT_EQ(a, c.offset);
        EXPECT_EQ(machine.lcd.lcdAccessed, c.lcd);
        EXPECT_EQ(machine.rtc.rtcAccessed, c.rtc);
        if (c.lcd) {
            EXPECT_EQ(machine.lcd.lcdRegister, c.deviceRegister);
        }
        if (c.rtc) {
            EXPECT_EQ(machine.rtc.rtcRegister, c.deviceRegister);
        }
    }
}

TEST_F(Bus, WritesRespectProtection) {
    processor.writeMem8(0xC1234, 0x12);
    EXPECT_EQ(memory.bytes[0xC1234], 0xFF);
    processor.writeMem8(0x81234, 0x12);
    EXPECT_EQ(memory.bytes[0x81234], 0x12);
    // This value makes both windows read-only, while the RAM card written above does not depend on
    // it.
    machine.emsConfig = 0x10;
    processor.writeMem8(0x11234, 0x34);
    processor.writeMem8(0x31234, 0x34);
    EXPECT_EQ(memory.bytes[0x11234], 0xFF);
    EXPECT_EQ(memory.bytes[0x31234], 0xFF);
}

// The mark is set during translation, before the write permission is applied, so a dropped write
// still counts as a device access.
TEST_F(Bus, RefusedDeviceWriteStillMarks) {
    processor.writeMem8(0x2001, 0x55);
    EXPECT_EQ(memory.bytes[0x2001], 0xFF);
    EXPECT_TRUE(machine.lcd.lcdAccessed);
    EXPECT_EQ(machine.lcd.lcdRegister, 1);
    processor.writeMem8(0x1015, 0x55);
    EXPECT_EQ(memory.bytes[0x1015], 0xFF);
    EXPECT_TRUE(machine.rtc.rtcAccessed);
}

// Each byte is translated by itself: 0x2004 sets register 4, then 0x2005 overwrites it with 5.
TEST_F(Bus, SixteenBitAccessKeepsTheSecondRegister) {
    processor.readMem16(0x2004);
    EXPECT_EQ(machine.lcd.lcdRegister, 5);
}

TEST_F(Bus, MultiByteReadsAcrossWindowEdges) {
    // In bank 1 address 0x10000 lies at offset 0x160000, so the byte found there tells whether a
    // read translated again or just went on in the array.
    setBank(1);
    memory.bytes[0x0FFFF] = 0x11;
    memory.bytes[0x10000] = 0x22;  // bank 0 of the 64 KB window
    memory.bytes[0x10001] = 0x33;
    memory.bytes[0x160000] = 0x44;  // bank 1
    // The 16-bit read translates its second byte through the bank table.
    EXPECT_EQ(processor.readMem16(0x0FFFF), 0x4411u);
    // The 20-bit read translates only its first address.
    EXPECT_EQ(processor.readMem20(0x0FFFF), 0x32211u);
    EXPECT_EQ(processor.readMem24(0x0FFFF), 0x332211u);
}

// In bank 3 address 0x1FFFE lands on 0x18FFFE, so the third byte of a 24-bit read comes from the
// spare 0xFF bytes behind the array.
TEST_F(Bus, ReadsAtTheEndOfTheArrayStayInside) {
    memory.bytes[0x18FFFE] = 0x12;
    memory.bytes[0x18FFFF] = 0x34;
    setBank(3);
    EXPECT_EQ(processor.readMem24(0x1FFFE), 0xFF3412u);
    EXPECT_EQ(processor.readMem24(0x1FFFF), 0xFFFF34u);
    EXPECT_EQ(processor.readMem8(0xFFFFFFFF), 0xFFu);
    EXPECT_EQ(processor.readMem24(0xFFFFFFFE), 0xFFFFFFu);
    EXPECT_EQ(processor.readMemory(0x18FFFF, Width24), 0xFFFF34u);
    EXPECT_EQ(processor.readMemory(0xFFFFFFFF, Width16), 0xFFFFu);
}

TEST_F(Bus, MultiByteWrites) {
    processor.writeMem16(0xFFFFF, 0x1234);  // both bytes read-only
    EXPECT_EQ(memory.bytes[0xFFFFF], 0xFF);
    EXPECT_EQ(memory.bytes[0x100000], 0xFF);

    // The third byte becomes 0x0F over a fill of 0xFF, so a 20-bit write clears the upper nibble
    // instead of keeping it.
    processor.writeMem20(0x80000, 0xFFFFFF);
    EXPECT_EQ(memory.bytes[0x80000], 0xFF);
    EXPECT_EQ(memory.bytes[0x80001], 0xFF);
    EXPECT_EQ(memory.bytes[0x80002], 0x0F);
    processor.writeMem24(0x80010, 0xABCDEF);
    EXPECT_EQ(processor.readMem24(0x80010), 0xABCDEFu);
    EXPECT_EQ(processor.readMem20(0x80010), 0xBCDEFu);

    // A write straddling the end of a RAM card stores only the writable byte.
    processor.writeMem16(0xBFFFF, 0x5678);
    EXPECT_EQ(memory.bytes[0xBFFFF], 0x78);
    EXPECT_EQ(memory.bytes[0xC0000], 0xFF);
}

TEST_F(Bus, RawAccess) {
    processor.writeMemory(0xC0000, Width24, 0x123456);  // no protection
    EXPECT_EQ(processor.readMemory(0xC0000, Width24), 0x123456u);
    EXPECT_EQ(processor.readMemory(0xC0000, Width20), 0x23456u);
    EXPECT_EQ(processor.readMemory(0xC0000, Width16), 0x3456u);
    EXPECT_EQ(processor.readMemory(0xC0000, Width8), 0x56u);
    // An unknown width reads as 0.
    EXPECT_EQ(processor.readMemory(0xC0000, 5), 0u);
    processor.writeMemory(0xC0010, Width20, 0xFFFFFF);
    EXPECT_EQ(memory.bytes[0xC0012], 0x0F);
    processor.writeMemory(0x2000, Width8, 0x77);  // no device marks
    EXPECT_FALSE(machine.lcd.lcdAccessed);
    // Writes past the array are dropped; the spare bytes stay 0xFF.
    processor.writeMemory(0x18FFFF, Width24, 0x000000);
    EXPECT_EQ(memory.bytes[0x18FFFF], 0x00);
    EXPECT_EQ(memory.bytes[AddressSpace::size], 0xFF);
    // The second byte's address would overflow 32 bits to 0, so offset 0 must stay untouched.
    processor.writeMemory(0xFFFFFFFF, Width24, 0);
    EXPECT_EQ(memory.bytes[0], 0xFF);
}

}  // namespace
}  // namespace vorna
