// The two display controller chips behind the register bytes 0x2000-0x200F.
#include "machine/lcd_controller.h"

#include <cstring>
#include <new>

#include "machine/machine.h"

namespace vorna {

bool LcdController::initLcd() {
    machine.logPrintf("LCDC initializing...");
    // The display RAM lives until the program ends; a later start reuses it.
    for (LcdChip& chip : chips) {
        if (!chip.dotRam) chip.dotRam.reset(new (std::nothrow) uint8_t[LcdChip::ramSize]);
        // A chip allocated before the failure keeps its RAM, and the next call tries only for the
        // missing one.
        if (!chip.dotRam) return false;
    }
    // Clears the dots only; page, column, start line and the display-on flag keep their values.
    for (LcdChip& chip : chips) std::memset(chip.dotRam.get(), LcdChip::dotOff, LcdChip::ramSize);
    machine.logPrintf("done.\n");
    return true;
}

void LcdController::serviceLcd() {
    auto registerByte = [this](uint8_t reg) {
        return static_cast<uint8_t>(machine.processor.readMemory(lcdRegisterBase + reg, Width8));
    };
    // The mask keeps the number within the 16 register bytes.
    const uint8_t reg = lcdRegister & 0xF;
    switch (reg) {
        case LcdCommandBoth: lcdCommand(registerByte(reg), 3); break;
        case LcdDataBoth: {
            const uint8_t value = registerByte(reg);
            writeLcdData(0, value);
            writeLcdData(1, value);
            break;
        }
        case LcdCommandChip1: lcdCommand(registerByte(reg), 2); break;
        case LcdDataChip1: writeLcdData(1, registerByte(reg)); break;
        // A read puts its result into the register's own byte in memory, where the write cases
        // find their value.
        case LcdReadChip1: machine.processor.writeMemory(lcdRegisterBase + reg, Width8, readLcdData(1)); break;
        case LcdCommandChip0: lcdCommand(registerByte(reg), 1); break;
        case LcdDataChip0: writeLcdData(0, registerByte(reg)); break;
        case LcdReadChip0: machine.processor.writeMemory(lcdRegisterBase + reg, Width8, readLcdData(0)); break;
        default: break;  // status registers and unused bytes
    }
    // Cleared last, so a mark set again by the memory accesses above is dropped too. While it
    // stays set, the machine calls this service after every step.
    lcdAccessed = false;
}

void LcdController::lcdCommand(uint8_t value, uint32_t chipMask) {
    for (uint32_t k = 0; k < 2; ++k) {
        if (!(chipMask & (1u << k))) continue;
        LcdChip& chip = chips[k];
        switch (value >> 6) {
            case 0:
                chip.displayOn = value & 1;
                lcdChanged = true;
                break;
            case 1: chip.column = value & 0x3F; break;
            case 2: chip.page = value & 0x07; break;
            default:
                chip.startLine = value & 0x3F;
                lcdChanged = true;
                break;
        }
    }
}

void LcdController::writeLcdData(uint32_t chipIndex, uint8_t value) {
    if (chipIndex > 1) return;
    LcdChip& chip = chips[chipIndex];
    if (chip.dotRam) {
        // One byte covers eight dots down a single column, bit 0 on top. Page 2, column 5 starts
        // at 2 * 8 * 64 + 5 = 1029, so the bits fill rows 16 to 23.
        uint8_t* dot = chip.dotRam.get() + (chip.page & 7) * 8 * LcdChip::columns + (chip.column & 0x3F);
        for (uint32_t i = 0; i < 8; ++i, dot += LcdChip::columns)
            *dot = (value >> i) & 1 ? LcdChip::dotOn : LcdChip::dotOff;
    }
    // The column wraps from 63 to 0 within the same page; moving to another page takes a command.
    chip.column = (chip.column + 1) & 0x3F;
    lcdChanged = true;
}

// Gathers the eight dots in the bit order writeLcdData uses. It advances the same column counter,
// so a read straight after a write returns the next column, not the byte just written.
uint8_t LcdController::readLcdData(uint32_t chipIndex) {
    if (chipIndex > 1) return 0;
    LcdChip& chip = chips[chipIndex];
    uint8_t result = 0;
    if (chip.dotRam) {
        const uint8_t* dot = chip.dotRam.get() + (chip.page & 7) * 8 * LcdChip::columns + (chip.column & 0x3F);
        for (uint32_t i = 0; i < 8; ++i, dot += LcdChip::columns)
            if (*dot != LcdChip::dotOff) result |= static_cast<uint8_t>(1u << i);
    }
    chip.column = (chip.column + 1) & 0x3F;
    return result;
}

}  // namespace vorna
