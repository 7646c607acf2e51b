#include "machine/keyboard.h"

#include "app/emulation_host.h"
#include "cpu/cpu.h"
#include "machine/machine.h"

namespace vorna {

Keyboard keyboard;

Keyboard::Keyboard() {
    for (auto& line : pressedLines) line.store(0, std::memory_order_relaxed);
    keyScanPending = false;
}

void Keyboard::scanKeys() {
    const uint32_t lines = readImem(InternalRam::KOL) | (uint32_t{readImem(InternalRam::KOH)} << 8);
    uint8_t bits = 0;
    for (int n = 0; n < keyLineCount; ++n)
        if (lines & (1u << n)) bits |= pressedLines[n].load(std::memory_order_relaxed);
    if (bits != 0) modifyImem(InternalRam::ISR, 1, 0x04);
    writeImem(InternalRam::KIL, bits);
    keyScanPending = false;
}

void Keyboard::pocketKey(uint32_t code, bool down) {
    suspendEmulation();
    if (down && code == keyOn) {
        modifyImem(InternalRam::ISR, 1, 0x08);
        modifyImem(InternalRam::SSR, 1, 0x08);
    }
    if (down && code == keyReset) {
        setRegister(RegPC, 0);
        machine.haltFlag = false;
        machine.offFlag = false;
    }
    if (!down && code == keyOn) modifyImem(InternalRam::SSR, 0, 0xF7);
    if (code < noKey) {
        std::atomic<uint8_t>& line = pressedLines[code / 8];
        const uint8_t mask = static_cast<uint8_t>(1u << (code % 8));
        if (down)
            line.fetch_or(mask, std::memory_order_relaxed);
        else
            line.fetch_and(static_cast<uint8_t>(~mask), std::memory_order_relaxed);
    }
    scanKeys();
    resumeEmulation();
}

void Keyboard::hostKey(uint32_t virtualKey, bool down) {
    pocketKey(virtualKey < vkToCode.size() ? vkToCode[virtualKey] : noKey, down);
}

}  // namespace vorna
