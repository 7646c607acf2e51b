// The CPU on random memory: random bytes as ROM and RAM, random registers and
// internal RAM, run for a bounded number of slices with the timers,
// interrupts and every device service, as the emulation thread runs it.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cpu/bus.h"
#include "cpu/cpu.h"
#include "cpu/dispatch.h"
#include "cpu/timers.h"
#include "display/display.h"
#include "host/host.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/rtc.h"
#include "machine/serial.h"

using namespace vorna;

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    uint32_t take(int bytes) {
        uint32_t v = 0;
        for (int k = 0; k < bytes; ++k) v |= static_cast<uint32_t>(pos < size ? data[pos++] : 0) << (8 * k);
        return v;
    }
};

// Fills a memory range from a small generator seeded by the input.
void fill(uint32_t from, uint32_t to, uint64_t seed) {
    for (uint32_t a = from; a + 8 <= to; a += 8) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        std::memcpy(memory.bytes + a, &seed, 8);
    }
}

void serviceDevices() {
    if (display.lcdAccessed) display.serviceLcd();
    timerStep();
    if (serial.rxdAccessed && (cpu.imem.bytes[InternalRam::KOH] & 0x20)) serial.serialReceive();
    if (serial.txdAccessed) serial.serialTransmit();
    if (keyboard.keyScanPending) keyboard.scanKeys();
    if (rtc.rtcAccessed) rtc.serviceRegisterAccess();
}

// One slice of the emulation thread's run.
void runSlice() {
    while (timers.cycleCount < timers.budget()) {
        if (!machine.haltFlag && !machine.offFlag) {
            executeInstruction();
        } else if (machine.offFlag && (cpu.imem.bytes[InternalRam::ISR] & 0x08)) {
            machine.offFlag = false;
        } else if (cpu.imem.bytes[InternalRam::ISR] == 0 || machine.offFlag) {
            break;
        } else {
            machine.haltFlag = false;
        }
        serviceDevices();
    }
    ++timers.sliceCount;
    timers.cycleCount = timers.cycleCount > timers.budget() ? timers.cycleCount - timers.budget() : 0;
}

Host quietHost;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setHost(&quietHost);
    Reader in{data, size};
    clearAddressSpace();
    powerOnCpu();
    resetTimers();
    machine.haltFlag = machine.offFlag = false;
    machine.extendedRom = false;
    machine.emsConfig = 0;
    display.initLcd();

    cpu.BA = static_cast<uint16_t>(in.take(2));
    cpu.I = static_cast<uint16_t>(in.take(2));
    cpu.X = in.take(3);
    cpu.Y = in.take(3);
    cpu.U = in.take(3);
    cpu.S = in.take(3);
    cpu.F = static_cast<uint8_t>(in.take(1));
    const uint32_t flags = in.take(1);
    machine.extendedRom = flags & 1;
    machine.emsConfig = static_cast<uint8_t>((flags >> 1) & 0x1F);
    if (flags & 0x40) cpu.PC = in.take(4);  // any word, also beyond the memory
    else cpu.PC = 0xC0000 | (in.take(2) & 0xFFFF);
    const uint64_t seed = (static_cast<uint64_t>(in.take(4)) << 32) | in.take(4) | 1;

    for (int k = 0; k < 256; ++k) cpu.imem.bytes[k] = static_cast<uint8_t>(in.take(1));
    fill(0, 0x100000, seed);  // the whole 20-bit space: RAM cards, ROM, page 0
    // The rest of the input is the program at the start of the ROM.
    const size_t program = in.pos < size ? size - in.pos : 0;
    std::memcpy(memory.bytes + 0xC0000, data + in.pos, program < 0x40000 ? program : 0x40000);

    for (int slice = 0; slice < 8; ++slice) runSlice();
    return 0;
}
