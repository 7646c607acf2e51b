/*
 * Checks the LCD controller and its two chips of 64 by 64 dots through the CPU's bus. An access to
 * the window at 0x2000 only records the register and raises lcdAccessed; serviceLcd then carries
 * out the command, data write or data read on the chips and clears the flag. The fixture's
 * cpuWrite and cpuRead keep that order, and initLcd must have run before the tests look at the dot
 * memory. Tests then compare dots, columns, pages and lcdChanged, which tells that the picture may
 * differ.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cpu/bus.h"
#include "cpu/cpu.h"
#include "machine/lcd_controller.h"
#include "machine/machine.h"
#include "support/capture_host.h"

namespace vorna {
namespace {

// One dot takes one byte of dotRam and holds one of these two values.
constexpr uint8_t OFF = LcdChip::dotOff;
constexpr uint8_t ON = LcdChip::dotOn;

// Drives the controller as the emulation thread does: one bus access (the
// instruction), then the service call when the window was touched.
class LcdControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.processor.powerOn();
        machine.processor.resetTimers();
        // A failure here skips the test body, which would otherwise index a dotRam that may not be
        // there.
        ASSERT_TRUE(display.initLcd());
    }

    void service() {
        if (display.lcdAccessed) display.serviceLcd();
    }
    void cpuWrite(uint32_t address, uint8_t value) {
        machine.processor.writeMem8(address, value);
        service();
    }
    uint8_t cpuRead(uint32_t address) {
        // The value is taken before the service call, so a data read returns what the previous
        // read left in the register.
        const uint8_t value = static_cast<uint8_t>(machine.processor.readMem8(address));
        service();
        return value;
    }
    // Leaves the service call to the test, which can look at the recorded register first.
    void writeMem16(uint32_t address, uint32_t value) { machine.processor.writeMem16(address, value); }
    uint32_t readMemory(uint32_t offset, uint32_t width) const { return machine.processor.readMemory(offset, width); }
    // Plants a byte without a service call. It also reaches the odd registers, which refuse a CPU
    // write.
    void writeMemory(uint32_t offset, uint32_t width, uint32_t value) {
        machine.processor.writeMemory(offset, width, value);
    }
    // Rows follow each other in steps of 64 bytes. Page p covers rows 8p to 8p + 7, with bit 0 of
    // a data byte in the top row.
    uint8_t dot(uint32_t chip, uint32_t row, uint32_t column) const {
        return display.chips[chip].dotRam[row * 64 + column];
    }
    void setDot(uint32_t chip, uint32_t row, uint32_t column, bool on) {
        display.chips[chip].dotRam[row * 64 + column] = on ? ON : OFF;
    }
    std::vector<uint8_t> ram(uint32_t chip) const {
        return std::vector<uint8_t>(display.chips[chip].dotRam.get(), display.chips[chip].dotRam.get() + 4096);
    }

    // Must be declared before the machine, which is built with a reference to it.
    test::CaptureHost capture;
    std::unique_ptr<Machine> owned = std::make_unique<Machine>(capture);
    Machine& machine = *owned;
    // The controller, named as the tests have always called it.
    LcdController& display = machine.lcd;
};

TEST_F(LcdControllerTest, InitLcdLogsAndClearsBothRams) {
    // Dots are lit first in both chips, so that the check cannot pass on memory that was clear
    // anyway.
    setDot(0, 5, 5, true);
    setDot(1, 63, 63, true);
    // SetUp has already logged its own initialization, so only lines after this count are
    // compared.
    const size_t linesBefore = capture.logLines().size();
    EXPECT_TRUE(display.initLcd());
    const auto lines = capture.logLines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(linesBefore), lines.end()),
              std::vector<std::string>{"LCDC initializing...done."});
    for (uint32_t chip = 0; chip < 2; ++chip) EXPECT_EQ(ram(chip), std::vector<uint8_t>(4096, OFF)) << "chip " << chip;
}

// The chip state expected after a single command to a freshly initialized chip, and whether it
// marks the picture as changed.
struct CommandCase {
    uint8_t value;
    uint32_t displayOn, column, page, startLine;
    bool changed;
};

class LcdCommand : public LcdControllerTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(LcdCommand, DecodedByTopTwoBits) {
    const CommandCase& c = GetParam();
    cpuWrite(0x2008, c.value);  // chip 0 only
    const LcdChip& chip = display.chips[0];
    EXPECT_EQ(chip.displayOn, c.displayOn);
    EXPECT_EQ(chip.column, c.column);
    EXPECT_EQ(chip.page, c.page);
    EXPECT_EQ(chip.startLine, c.startLine);
    EXPECT_EQ(display.lcdChanged, c.changed);
    EXPECT_FALSE(display.lcdAccessed);
}

INSTANTIATE_TEST_SUITE_P(Commands, LcdCommand,
                         ::testing::Values(CommandCase{0x3F, 1, 0, 0, 0, true}, CommandCase{0x3E, 0, 0, 0, 0, true},
                                           CommandCase{0x01, 1, 0, 0, 0, true}, CommandCase{0x00, 0, 0, 0, 0, true},
                                           CommandCase{0x45, 0, 5, 0, 0, false}, CommandCase{0x7F, 0, 63, 0, 0, false},
                                           CommandCase{0xB8, 0, 0, 0, 0, false}, CommandCase{0xBF, 0, 0, 7, 0, false},
                                           CommandCase{0x85, 0, 0, 5, 0, false}, CommandCase{0xC1, 0, 0, 0, 1, true},
                                           CommandCase{0xFF, 0, 0, 0, 63, true}, CommandCase{0xD0, 0, 0, 0, 16, true}),
                         [](const ::testing::TestParamInfo<CommandCase>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // value is spelled as two hex digits: 0x3F gives Value3F.
                             static const char digits[] = "0123456789ABCDEF";
                             return std::string("Value") + digits[info.param.value >> 4] +
                                    digits[info.param.value & 15];
                         });

struct SelectCase {
    uint32_t address;
    bool chip0, chip1;
};

class LcdCommandRegister : public LcdControllerTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(LcdCommandRegister, SelectsItsChips) {
    const SelectCase& c = GetParam();
    cpuWrite(c.address, 0x47);  // column 7
    EXPECT_EQ(display.chips[0].column, c.chip0 ? 7 : 0);
    EXPECT_EQ(display.chips[1].column, c.chip1 ? 7 : 0);
}

// Offset 0 commands both chips, offset 4 chip 1 and offset 8 chip 0. Address 0xA008 acts like
// 0x2008.
INSTANTIATE_TEST_SUITE_P(Registers, LcdCommandRegister,
                         ::testing::Values(SelectCase{0x2000, true, true}, SelectCase{0x2004, false, true},
                                           SelectCase{0x2008, true, false}, SelectCase{0xA008, true, false}));

TEST_F(LcdControllerTest, DataWriteStoresEightRowsOfOneColumn) {
    cpuWrite(0x2008, 0xBA);  // page 2
    cpuWrite(0x2008, 0x4A);  // column 10
    display.lcdChanged = false;
    const std::vector<uint8_t> chip1Before = ram(1);
    // Bits 0 and 7 of 0x81 land in rows 16 and 23 of page 2. The dots around them must stay off,
    // and the column steps from 10 to 11.
    cpuWrite(0x200A, 0x81);
    EXPECT_EQ(dot(0, 16, 10), ON);
    EXPECT_EQ(dot(0, 23, 10), ON);
    for (uint32_t row = 17; row <= 22; ++row) EXPECT_EQ(dot(0, row, 10), OFF) << row;
    EXPECT_EQ(dot(0, 15, 10), OFF);
    EXPECT_EQ(dot(0, 24, 10), OFF);
    EXPECT_EQ(dot(0, 16, 11), OFF);
    EXPECT_EQ(display.chips[0].column, 11);
    EXPECT_EQ(display.chips[0].page, 2);
    EXPECT_TRUE(display.lcdChanged);
    EXPECT_EQ(ram(1), chip1Before);

    // A data write clears dots as well as setting them.
    cpuWrite(0x2008, 0x4A);
    cpuWrite(0x200A, 0x00);
    EXPECT_EQ(dot(0, 16, 10), OFF);
    EXPECT_EQ(dot(0, 23, 10), OFF);
}

TEST_F(LcdControllerTest, ColumnWrapsAndPageStays) {
    cpuWrite(0x2004, 0xBF);  // chip 1, page 7
    cpuWrite(0x2004, 0x7F);  // column 63
    // Row 56 is bit 0 of page 7. Stepping past column 63 returns to column 0 without moving to
    // another page, so the next byte lands in rows 56 to 63 again.
    cpuWrite(0x2006, 0x01);
    EXPECT_EQ(dot(1, 56, 63), ON);
    EXPECT_EQ(display.chips[1].column, 0);
    EXPECT_EQ(display.chips[1].page, 7);
    cpuWrite(0x2006, 0x80);
    EXPECT_EQ(dot(1, 63, 0), ON);
    EXPECT_EQ(display.chips[1].column, 1);
}

TEST_F(LcdControllerTest, RegisterTwoWritesBothChipsAtTheirOwnAddress) {
    cpuWrite(0x2008, 0x83);  // chip 0: page 3, column 4
    cpuWrite(0x2008, 0x44);
    cpuWrite(0x2004, 0x81);  // chip 1: page 1, column 20
    cpuWrite(0x2004, 0x54);
    // Bits 0 and 2 go to rows 24 and 26 at column 4 on chip 0, and to rows 8 and 10 at column 20
    // on chip 1. The crossed positions checked below stay off.
    cpuWrite(0x2002, 0x05);
    EXPECT_EQ(dot(0, 24, 4), ON);
    EXPECT_EQ(dot(0, 25, 4), OFF);
    EXPECT_EQ(dot(0, 26, 4), ON);
    EXPECT_EQ(dot(1, 8, 20), ON);
    EXPECT_EQ(dot(1, 9, 20), OFF);
    EXPECT_EQ(dot(1, 10, 20), ON);
    EXPECT_EQ(dot(0, 8, 20), OFF);
    EXPECT_EQ(dot(1, 24, 4), OFF);
    EXPECT_EQ(display.chips[0].column, 5);
    EXPECT_EQ(display.chips[1].column, 21);
}

TEST_F(LcdControllerTest, DataReadIsOneReadBehind) {
    // Column 5 of chip 1 holds 0xA5 in page 0; the byte left in the register is 0x3C.
    for (uint32_t bit = 0; bit < 8; ++bit) setDot(1, bit, 5, (0xA5 >> bit) & 1);
    for (uint32_t bit = 0; bit < 8; ++bit) setDot(1, bit, 6, (0x18 >> bit) & 1);
    writeMemory(0x2007, Width8, 0x3C);
    cpuWrite(0x2004, 0x45);
    display.lcdChanged = false;
    // Returns the planted 0x3C, after which the service call loads 0xA5 from column 5. The second
    // read returns that and loads 0x18 from column 6, which leaves the column at 7.
    EXPECT_EQ(cpuRead(0x2007), 0x3C);  // the dummy read
    EXPECT_EQ(cpuRead(0x2007), 0xA5);
    EXPECT_EQ(display.chips[1].column, 7);
    EXPECT_EQ(cpuRead(0x2007), 0x18);
    EXPECT_FALSE(display.lcdChanged);
    EXPECT_EQ(display.chips[0].column, 0);
}

TEST_F(LcdControllerTest, ChipZeroReadsThroughRegisterEleven) {
    cpuWrite(0x2008, 0x86);  // page 6
    cpuWrite(0x2008, 0x60);  // column 32
    cpuWrite(0x200A, 0x69);
    // The write left the column at 33. Back at 32, the first read only fetches 0x69, the second
    // delivers it, and the two steps end at 34.
    cpuWrite(0x2008, 0x60);
    cpuRead(0x200B);
    EXPECT_EQ(cpuRead(0x200B), 0x69);
    EXPECT_EQ(display.chips[0].column, 34);
    EXPECT_EQ(readMemory(0x2007, Width8), 0xFF);  // chip 1's result byte is untouched
}

TEST_F(LcdControllerTest, RefusedWriteToReadRegisterStillReads) {
    setDot(1, 0, 0, true);
    writeMemory(0x2007, Width8, 0x00);
    // The byte 0x77 is not stored, but the access is still recorded. The service call therefore
    // loads column 0, where only the top dot is lit, and gets 0x01.
    cpuWrite(0x2007, 0x77);
    EXPECT_EQ(display.chips[1].column, 1);
    EXPECT_EQ(readMemory(0x2007, Width8), 0x01);
}

TEST_F(LcdControllerTest, ReadingEvenRegisterRepeatsItsAction) {
    cpuWrite(0x200A, 0x0F);
    EXPECT_EQ(display.chips[0].column, 1);
    // The service call does not ask whether the access was a read or a write; it acts on the byte
    // standing in the register.
    cpuRead(0x200A);  // writes 0x0F again, at column 1
    EXPECT_EQ(dot(0, 3, 1), ON);
    EXPECT_EQ(dot(0, 4, 1), OFF);
    EXPECT_EQ(display.chips[0].column, 2);

    cpuWrite(0x2000, 0x3F);
    // Switched off behind the controller's back, so that only a repeat of the stored 0x3F can
    // switch the chips on again.
    display.chips[0].displayOn = display.chips[1].displayOn = 0;
    cpuRead(0x2000);
    EXPECT_EQ(display.chips[0].displayOn, 1u);
    EXPECT_EQ(display.chips[1].displayOn, 1u);
}

TEST_F(LcdControllerTest, SixteenBitAccessServicesSecondRegisterOnly) {
    // The two bytes touch registers 2 and 3 and only the last one is remembered. Register 3 has no
    // action, so the data byte in register 2 reaches neither chip.
    writeMem16(0x2002, 0xFFFF);
    EXPECT_EQ(display.lcdRegister, 3);
    service();
    EXPECT_EQ(ram(0), std::vector<uint8_t>(4096, OFF));
    EXPECT_EQ(ram(1), std::vector<uint8_t>(4096, OFF));
    EXPECT_EQ(display.chips[0].column, 0);
    EXPECT_FALSE(display.lcdChanged);
}

TEST_F(LcdControllerTest, RegistersWithoutActionChangeNothing) {
    setDot(0, 1, 1, true);
    // Values other than zero show up a stray reset as well as a stray command.
    display.chips[0].page = 3;
    display.chips[1].column = 9;
    const std::vector<uint8_t> before0 = ram(0), before1 = ram(1);
    for (uint32_t address : {0x2001u, 0x2003u, 0x2005u, 0x2009u, 0x200Cu, 0x200Du, 0x200Eu, 0x200Fu}) {
        for (uint32_t k = 0; k < 16; ++k) writeMemory(0x2000 + k, Width8, 0x3F);
        cpuWrite(address, 0xC5);
        // Odd registers refuse the write; even ones without an action keep it.
        EXPECT_EQ(readMemory(address, Width8), address & 1 ? 0x3F : 0xC5) << std::hex << address;
        cpuRead(address);
        EXPECT_EQ(ram(0), before0) << std::hex << address;
        EXPECT_EQ(ram(1), before1) << std::hex << address;
        for (const LcdChip& chip : display.chips) {
            EXPECT_EQ(chip.displayOn, 0u) << std::hex << address;
            EXPECT_EQ(chip.startLine, 0) << std::hex << address;
        }
        EXPECT_EQ(display.chips[0].page, 3);
        EXPECT_EQ(display.chips[1].column, 9);
        EXPECT_FALSE(display.lcdChanged) << std::hex << address;
        EXPECT_FALSE(display.lcdAccessed);
    }
}

TEST_F(LcdControllerTest, ServiceWithoutDisplayRamDoesNotCrash) {
    // Without dot memory the column must still step on, for the write and for the read. initLcd
    // then provides the memory again, which ram() needs.
    display.chips[0].dotRam.reset();
    cpuWrite(0x200A, 0xFF);
    EXPECT_EQ(display.chips[0].column, 1);
    cpuRead(0x200B);
    EXPECT_EQ(display.chips[0].column, 2);
    EXPECT_TRUE(display.initLcd());
    EXPECT_EQ(ram(0), std::vector<uint8_t>(4096, OFF));
}

}  // namespace
}  // namespace vorna
