/*
 * Keeps the held keys as one byte of input bits per output line and answers scans from them. Key
 * events update those bytes and then scan at once, so KIL follows a key without waiting for the
 * program to ask.
 */
#include "machine/keyboard.h"

#include "cpu/cpu_core.h"

namespace vorna {

Keyboard::Keyboard(CpuCore& core) : core(core) {
    for (auto& line : pressedLines) line.store(0, std::memory_order_relaxed);
}

void Keyboard::scanKeys() {
    const uint32_t lines = core.readImem(InternalRam::KOL) | (uint32_t{core.readImem(InternalRam::KOH)} << 8);
    uint8_t bits = 0;
    for (int n = 0; n < keyLineCount; ++n)
        if (lines & (1u << n)) bits |= pressedLines[n].load(std::memory_order_relaxed);
    // A scan that finds nothing writes 0 to KIL but leaves an interrupt request already set in
    // ISR.
    if (bits != 0) core.modifyImem(InternalRam::ISR, ImemOp::Or, 0x04);
    core.writeImem(InternalRam::KIL, bits);
    core.cpu.keyScanPending = false;
}

void Keyboard::pocketKey(uint32_t code, bool down) {
    if (down && code == keyOn) {
        core.modifyImem(InternalRam::ISR, ImemOp::Or, 0x08);
        core.modifyImem(InternalRam::SSR, ImemOp::Or, 0x08);
    }
    if (down && code == keyReset) {
        core.cpu.PC = 0;
        core.cpu.haltFlag = false;
        core.cpu.offFlag = false;
    }
    if (!down && code == keyOn) core.modifyImem(InternalRam::SSR, ImemOp::And, 0xF7);
    if (code < noKey && code != keyDebug && code != keyQuit) {
        std::atomic<uint8_t>& line = pressedLines[code / 8];
        const uint8_t mask = static_cast<uint8_t>(1u << (code % 8));
        if (down) line.fetch_or(mask, std::memory_order_relaxed);
        else line.fetch_and(static_cast<uint8_t>(~mask), std::memory_order_relaxed);
    }
    scanKeys();
}

}  // namespace vorna
