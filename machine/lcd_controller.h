// The LCD controller: two display chips behind the register bytes
// 0x2000-0x200F, each with its own display RAM.
#pragma once

#include <cstdint>
#include <memory>

#include "cpu/cpu_state.h"

namespace vorna {

// Host offset of register 0; registers 0-15 follow.
constexpr uint32_t lcdRegisterBase = 0x2000;

// Register numbers with an action (address bit 1 = data, bit 0 = read,
// bit 3 alone = chip 0, bit 2 alone = chip 1, neither = both chips).
enum LcdRegister : uint8_t {
    LcdCommandBoth = 0,
    LcdDataBoth = 2,
    LcdCommandChip1 = 4,
    LcdDataChip1 = 6,
    LcdReadChip1 = 7,
    LcdCommandChip0 = 8,
    LcdDataChip0 = 10,
    LcdReadChip0 = 11,
};

// One of the two display controller chips.
struct LcdChip {
    static constexpr uint32_t rows = 64, columns = 64, ramSize = rows * columns;
    // The value of a dot in the display RAM; the display gives it its colour.
    static constexpr uint8_t dotOff = 0, dotOn = 1;

    uint32_t displayOn = 0;
    uint8_t startLine = 0;  // RAM row shown on the chip's first screen line
    uint8_t page = 0;       // group of eight rows for data access
    uint8_t column = 0;
    // One byte per dot, dotOff or dotOn: dot (row r, column c) at r * 64 + c.
    std::unique_ptr<uint8_t[]> dotRam;

    uint8_t dot(uint32_t row, uint32_t col) const { return dotRam[(row & 63) * columns + (col & 63)]; }
};

class Machine;

class LcdController {
public:
    explicit LcdController(Machine& machine) : machine(machine) {}

    // Allocates (once) and clears the display RAM; false when memory runs out.
    bool initLcd();
    // Carries out the register access the bus marked.
    void serviceLcd();
    void lcdCommand(uint8_t value, uint32_t chipMask);
    void writeLcdData(uint32_t chip, uint8_t value);
    uint8_t readLcdData(uint32_t chip);

    // Set by the bus when the program touches the controller's window.
    bool lcdAccessed = false;
    uint8_t lcdRegister = 0;
    // Set when a command or data write may have changed the picture.
    bool lcdChanged = false;
    LcdChip chips[2];

private:
    Machine& machine;
};

// Per chip its fields and its display RAM, a byte a dot as the RAM holds it;
// then the access the bus marked. lcdChanged is not kept: a loaded screen is
// drawn anew.
template <class Archive, StateOf<LcdController> Self>
void serialize(Archive& ar, Self& lcd) {
    static_assert(LcdChip::dotOff == 0 && LcdChip::dotOn == 1, "a dot is stored as 0 or 1");
    for (auto& chip : lcd.chips) {
        ar.field(chip.displayOn, "the display-on flag", 1);
        ar.field(chip.startLine, "the start line", LcdChip::rows - 1);
        ar.field(chip.page, "the page", LcdChip::rows / 8 - 1);
        ar.field(chip.column, "the column", LcdChip::columns - 1);
        ar.bytes(chip.dotRam.get(), LcdChip::ramSize, "a dot", LcdChip::dotOn);
    }
    ar.field(lcd.lcdAccessed, "the access flag");
    ar.field(lcd.lcdRegister, "the register", 0x0F);
}

}  // namespace vorna
