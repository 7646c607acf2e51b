// The CPU on random memory: random bytes as ROM and RAM, random registers and
// internal RAM, pressed keys and a serial partner (SI/SO files, the PLINK
// server or RFS mode) from the input, run for a bounded number of slices by
// the emulation thread's own slice code (timers, interrupts and every device
// service).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cpu/cpu.h"
#include "fuzz_support.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/serial.h"
#include "plink/plink_server.h"
#include "session/session.h"

using namespace vorna;
using namespace vorna::fuzz;

namespace {

// Fills a memory range from a small generator seeded by the input.
void fill(AddressSpace& memory, uint32_t from, uint32_t to, uint64_t seed) {
    for (uint32_t a = from; a + 8 <= to; a += 8) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        std::memcpy(memory.bytes + a, &seed, 8);
    }
}

Host quietHost;

// The serial partner: 0 none, 1 SI and SO files, 2 the PLINK server with an
// empty disk, 3 RFS mode.
void connectSerial(Session& session, Reader& in, const std::filesystem::path& folder) {
    const uint8_t partner = in.byte();
    const Bytes input = in.bytes(partner >> 2);
    switch (partner & 3) {
        case 1:
            writeFile(folder / "si", input);
            session.openSerialFile(SerialFile::Input, (folder / "si").string());
            session.openSerialFile(SerialFile::Output, (folder / "so").string());
            break;
        case 2: session.startPlink({}); break;
        case 3: session.rfsInit(); break;
        default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path folder = scratchFolder("cpu");
    // A fresh session per input; its thread is never started: the input's
    // slices run here with the thread's own step code.
    Session session(quietHost);
    Machine& machine = session.machine();
    Cpu& cpu = machine.cpu;
    TimerUnit& timers = machine.timers;
    session.setProgramFolder(folder.string() + "/");
    Reader in{data, size};
    machine.processor.powerOn();
    if (!machine.lcd.initLcd()) fail("no LCD memory");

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
    // A slice of 512 to 4592 cycles keeps an input short however it runs: a
    // block instruction with I = 0 handles 65536 bytes for 5 cycles, so four
    // slices do at most some 240 million byte steps.
    timers.cycleBudget = 512 + (in.take(1) << 4);
    for (auto& line : machine.keyboard.pressedLines) line.store(in.byte(), std::memory_order_relaxed);
    connectSerial(session, in, folder);

    for (int k = 0; k < 256; ++k) cpu.imem.bytes[k] = static_cast<uint8_t>(in.take(1));
    fill(machine.memory, 0, 0x100000, seed);  // the whole 20-bit space: RAM cards, ROM, page 0
    // The rest of the input is the program at the start of the ROM.
    const size_t program = in.pos < size ? size - in.pos : 0;
    std::memcpy(machine.memory.bytes + 0xC0000, data + in.pos, program < 0x40000 ? program : 0x40000);

    // Slices as the emulation thread runs them, with its own step code.
    RunState run;
    for (int slice = 0; slice < 4; ++slice) {
        session.runSliceSteps(run);
        ++timers.sliceCount;
        session.carryCyclesOver();
    }
    // As at the emulation stop: RFS exit, PLINK stop with its write-back,
    // files closed.
    machine.serial.shutdownSerial();
    if (session.plink().isRunning() || machine.serial.plinkActive()) fail("PLINK still running after the shutdown");
    emptyFolder(folder);
    return 0;
}
