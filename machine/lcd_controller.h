// The LCD controller's register bytes in the address space. The controller
// itself is part of Display (display/display.h).
#pragma once

#include <cstdint>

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

}  // namespace vorna
