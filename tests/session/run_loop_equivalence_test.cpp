// The run loop without a step hook (services only where one may act) and the
// hooked steps (a step hook, as --trace sets, with the services also only
// where one may act) against the general loop (a service after every step,
// as serviceEveryStep runs it): machines from the same state, compared after
// every slice, whole address space, CPU, timers, devices, serial output and
// log.
// The states: the CPU fuzz seeds and random machines (random memory and
// internal RAM, so interrupts, HALT, OFF, device windows, the I/O registers,
// serial traffic and pressed keys all come up). VORNA_EQUIVALENCE_PROGRAMS
// sets the number of random machines (make fuzz-smoke runs many more).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "firmware/demo_firmware.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/serial.h"
#include "session/session.h"
#include "support/capture_host.h"
#include "support/machine_compare.h"
#include "support/temp_folder.h"

namespace vorna::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Reads a machine description front to back; past its end every value is 0.
struct Reader {
    const Bytes& data;
    size_t pos = 0;
    uint32_t take(int bytes) {
        uint32_t v = 0;
        for (int k = 0; k < bytes; ++k) v |= static_cast<uint32_t>(pos < data.size() ? data[pos++] : 0) << (8 * k);
        return v;
    }
};

uint64_t nextRandom(uint64_t& seed) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
}

// The 20-bit space filled from seed; the last fill is kept, since most
// machines of a test start from the same one.
const Bytes& randomFill(uint64_t seed) {
    static Bytes fill;
    static uint64_t filledFrom = 0;
    if (fill.empty() || filledFrom != seed) {
        filledFrom = seed;
        fill.resize(0x100000);
        for (uint32_t a = 0; a + 8 <= fill.size(); a += 8) {
            const uint64_t v = nextRandom(seed);
            std::memcpy(fill.data() + a, &v, 8);
        }
    }
    return fill;
}

// One side of the comparison: a session that is never started, whose slices
// run here with the emulation thread's own slice code.
void noStep(bool, void*) {}

// The fast loop, the hooked steps, or a service after every step; the
// debugger alone (the plain loop between its marked pages), or the debugger
// with a step hook, which looks before and after every instruction.
enum class Loop { Fast, Hooked, General, Debugger, DebuggerStepped };

// A debugger stop ends the slice here: a session without its thread has no
// gate to park at.
struct DebugHit {
    DebugStop stop;
};
class StopThrowingHost : public CaptureHost {
public:
    void debugStopped(const DebugStop& stop) override { throw DebugHit{stop}; }
};

struct Side {
    explicit Side(Loop loop) {
        session.setProgramFolder(folder.folder());
        if (loop == Loop::Hooked || loop == Loop::DebuggerStepped) session.options.stepHook = noStep;
        if (loop == Loop::General) session.options.serviceEveryStep = true;
    }
    StopThrowingHost host;
    TempFolder folder;
    std::unique_ptr<Session> owned = std::make_unique<Session>(host);
    Session& session = *owned;
    Machine& machine = session.machine();
    RunState run;

    // The machine described by the bytes (laid out as the CPU fuzz target's
    // inputs: registers, flags, PC, memory seed, budget, keys, serial
    // partner, internal RAM, then the program at 0xC0000).
    void load(const Bytes& data) {
        Reader in{data};
        Cpu& cpu = machine.cpu;
        machine.processor.powerOn();
        ASSERT_TRUE(machine.lcd.initLcd());
        std::tm fixed{};
        fixed.tm_year = 124;
        fixed.tm_mday = 1;
        machine.rtc.setTimeBase(fixed, tickLength);
        cpu.BA = static_cast<uint16_t>(in.take(2));
        cpu.I = static_cast<uint16_t>(in.take(2));
        // 20-bit pointer registers, as every loader leaves them.
        cpu.X = in.take(3) & 0xFFFFF;
        cpu.Y = in.take(3) & 0xFFFFF;
        cpu.U = in.take(3) & 0xFFFFF;
        cpu.S = in.take(3) & 0xFFFFF;
        cpu.F = static_cast<uint8_t>(in.take(1));
        const uint32_t flags = in.take(1);
        machine.extendedRom = flags & 1;
        machine.emsConfig = static_cast<uint8_t>((flags >> 1) & 0x1F);
        cpu.PC = (flags & 0x40) ? in.take(4) : 0xC0000 | (in.take(2) & 0xFFFF);
        uint64_t seed = (static_cast<uint64_t>(in.take(4)) << 32) | in.take(4) | 1;
        machine.timers.cycleBudget = 512 + (in.take(1) << 4);
        for (auto& line : machine.keyboard.pressedLines) line.store(static_cast<uint8_t>(in.take(1)));
        const uint32_t partner = in.take(1);
        Bytes input;
        for (uint32_t k = 0; k < (partner >> 2); ++k) input.push_back(static_cast<uint8_t>(in.take(1)));
        if ((partner & 3) == 1) {
            folder.write("si", input);
            ASSERT_TRUE(session.openSerialFile(SerialFile::Input, folder.file("si")));
            ASSERT_TRUE(session.openSerialFile(SerialFile::Output, folder.file("so")));
        } else if ((partner & 3) == 3) {
            session.rfsInit();
        }
        // The battery state from the top bits of the partner byte's neighbour.
        machine.timers.batteryState = static_cast<uint8_t>(in.take(1) % 3 == 2 ? 1 : 0);
        for (int k = 0; k < 256; ++k) cpu.imem.bytes[k] = static_cast<uint8_t>(in.take(1));
        const Bytes& fill = randomFill(seed);
        std::memcpy(machine.memory.bytes, fill.data(), fill.size());
        const size_t program = in.pos < data.size() ? data.size() - in.pos : 0;
        if (program > 0) {
            std::memcpy(machine.memory.bytes + 0xC0000, data.data() + in.pos, program < 0x40000 ? program : 0x40000);
        }
        run.offKnown = cpu.offFlag;
    }

    void slice() {
        session.runSliceSteps(run);
        ++machine.timers.sliceCount;
        session.carryCyclesOver();
    }
    // A slice that may end at a debugger stop: true with the stop then.
    bool sliceUntilStop(DebugStop& stop) {
        try {
            slice();
        } catch (const DebugHit& hit) {
            stop = hit.stop;
            return true;
        }
        return false;
    }
};

// Every difference between the two machines, by name.
void expectSame(Side& fast, Side& general, const std::string& where) {
    const Machine& a = fast.machine;
    const Machine& b = general.machine;
    SCOPED_TRACE(where);
    const size_t bytes = AddressSpace::size + AddressSpace::spare;
    if (std::memcmp(a.memory.bytes, b.memory.bytes, bytes) != 0) {
        size_t k = 0;
        while (a.memory.bytes[k] == b.memory.bytes[k]) ++k;
        ADD_FAILURE() << "memory differs first at " << std::hex << k;
    }
    expectSameCpu(a.cpu, b.cpu);
    expectSameTimerCounts(a.timers, b.timers);
    EXPECT_EQ(a.timers.batteryState.load(), b.timers.batteryState.load());
    EXPECT_EQ(a.lcd.lcdAccessed, b.lcd.lcdAccessed);
    EXPECT_EQ(a.lcd.lcdRegister, b.lcd.lcdRegister);
    EXPECT_EQ(a.lcd.lcdChanged, b.lcd.lcdChanged);
    EXPECT_EQ(a.rtc.rtcAccessed, b.rtc.rtcAccessed);
    EXPECT_EQ(a.rtc.rtcRegister, b.rtc.rtcRegister);
    EXPECT_EQ(a.rtc.clockBlanked, b.rtc.clockBlanked);
    EXPECT_EQ(a.rtc.twentyFourHour, b.rtc.twentyFourHour);
    EXPECT_EQ(fast.run.offKnown, general.run.offKnown);
    EXPECT_EQ(fast.run.offRan, general.run.offRan);
    EXPECT_EQ(fast.folder.read("so"), general.folder.read("so")) << "serial output differs";
    EXPECT_EQ(fast.host.logLines(), general.host.logLines());
}

using Setup = void (*)(Side&);

// Runs both sides from the machine the bytes describe, then changed by
// setup; true when they agreed.
bool runBoth(const Bytes& data, int slices, const std::string& name, Setup setup = nullptr) {
    Side fast(Loop::Fast), hooked(Loop::Hooked), general(Loop::General);
    for (Side* side : {&fast, &hooked, &general}) {
        side->load(data);
        if (::testing::Test::HasFatalFailure()) return false;
        if (setup != nullptr) setup(*side);
    }
    expectSame(fast, general, name + ", at the start");
    for (int k = 0; k < slices; ++k) {
        for (Side* side : {&fast, &hooked, &general}) side->slice();
        expectSame(fast, general, name + ", after slice " + std::to_string(k + 1));
        expectSame(hooked, general, name + ", hooked, after slice " + std::to_string(k + 1));
        if (::testing::Test::HasFailure()) return false;
    }
    return true;
}

std::vector<std::filesystem::path> fuzzSeeds() {
    std::vector<std::filesystem::path> seeds;
    const std::filesystem::path corpus = std::filesystem::path(VORNA_SOURCE_DIR) / "fuzz/corpus/fuzz_cpu";
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) seeds.push_back(entry.path());
    return seeds;
}

TEST(RunLoopEquivalence, TheCpuFuzzSeeds) {
    const std::vector<std::filesystem::path> seeds = fuzzSeeds();
    ASSERT_FALSE(seeds.empty());
    for (const auto& seed : seeds) {
        std::ifstream in(seed, std::ios::binary);
        const Bytes data{std::istreambuf_iterator<char>(in), {}};
        if (!runBoth(data, 8, seed.filename().string())) return;
    }
}

// Programs aimed at each reason for a service, at 0xC0000 with BP = 0, full
// slices, and the interrupt handler at 0xC0100 (clears ISR, RETI).
struct Directed {
    const char* name;
    Bytes program;
    std::vector<std::pair<uint8_t, uint8_t>> imem;  // internal-RAM bytes set
    Setup extra;
};

void place(Machine& machine, uint32_t at, const Bytes& bytes) {
    if (!bytes.empty()) std::memcpy(machine.memory.bytes + at, bytes.data(), bytes.size());
}

void serialFiles(Side& side) {
    side.folder.write("si", {0x41, 0x42, 0x43, 0x0D, 0x0A});
    ASSERT_TRUE(side.session.openSerialFile(SerialFile::Input, side.folder.file("si")));
    ASSERT_TRUE(side.session.openSerialFile(SerialFile::Output, side.folder.file("so")));
}

void someKeys(Side& side) {
    side.machine.keyboard.pressedLines[1] = 0x10;
    side.machine.keyboard.pressedLines[6] = 0x02;
}

void lowBattery(Side& side) { side.machine.timers.batteryState = 1; }

// At 0xCFFFC: MV X,032211, its operand bytes up to the page end; the next
// opcode is at 0xC0000 again (the offset wraps), where JP FFFC leads back.
void acrossThePageEnd(Side& side) { place(side.machine, 0xCFFFC, {0x0C, 0x11, 0x22, 0x03}); }

// The program in the bank-0 window of the 64 KB banks (KOH bit 7, EOL bit 5
// clear): every operand byte through the decoder.
void inTheBankedWindow(Side& side) {
    Machine& machine = side.machine;
    place(machine, 0x10000, {0x08, 0x05, 0xA0, 0x20, 0x88, 0x00, 0x00, 0x01, 0x40, 0x01, 0x13, 0x0C});
    machine.cpu.imem.bytes[InternalRam::KOH] &= 0x7F;
    machine.cpu.imem.bytes[InternalRam::EOL] &= static_cast<uint8_t>(~0x20);
    machine.cpu.PC = 0x10000;
}

// The built-in firmware from its reset vector, the serial port set up as at
// a start: it polls RXD with the receiver's gate open and no source.
void builtInFirmware(Side& side) {
    Machine& machine = side.machine;
    const std::span<const uint8_t> image = demoFirmwareImage();
    std::memcpy(machine.memory.bytes + demoFirmwareBase, image.data(), image.size());
    machine.serial.initSerial();
    machine.cpu.imem.bytes[InternalRam::IMR] = 0;
    machine.cpu.PC = machine.processor.readMem20(resetVector);
}

// Code fetched from the LCD controller's window: each fetch marks it.
void inTheLcdWindow(Side& side) { side.machine.cpu.PC = 0x02000; }

const Directed directed[] = {
    // NOP; MV A,5; JR back: timer interrupts land between any two of them.
    {"main and sub timer interrupts", {0x00, 0x08, 0x05, 0x13, 0x05}, {{InternalRam::IMR, 0x83}}, nullptr},
    {"main timer every eighth tick",
     {0x00, 0x08, 0x05, 0x13, 0x05},
     {{InternalRam::IMR, 0x81}, {InternalRam::SCR, 0x06}},
     nullptr},
    // MV A,(RXD); MV (TXD),A; HALT; JR back: the receive request ends HALT.
    {"serial receive and transmit around HALT",
     {0x80, 0xF9, 0xA0, 0xFA, 0xDE, 0x13, 0x07},
     {{InternalRam::KOH, 0x20}},
     serialFiles},
    // MV A,(RXD); NOP; JR back: nothing can deliver a byte.
    {"RXD polled with the gate open and no source",
     {0x80, 0xF9, 0x00, 0x00, 0x13, 0x06},
     {{InternalRam::KOH, 0x20}},
     nullptr},
    // MV A,(RXD); NOP; MV A,(USR); ADD (20),A; JR back: the input runs out;
    // the receive step after the end mark clears USR bit 5 again.
    {"RXD polled until the input ended",
     {0x80, 0xF9, 0x00, 0x80, 0xF8, 0x43, 0x20, 0x13, 0x09},
     {{InternalRam::KOH, 0x20}},
     serialFiles},
    // The same with OR (USR),20 in place of the NOP: each receive step after
    // the end clears the bit that the program set again.
    {"USR bit 5 set again after the input ended",
     {0x80, 0xF9, 0x79, 0xF8, 0x20, 0x80, 0xF8, 0x43, 0x20, 0x13, 0x0B},
     {{InternalRam::KOH, 0x20}},
     serialFiles},
    {"the built-in firmware", {}, {}, builtInFirmware},
    // MV I,1000H; MVL (20),(20); HALT; JR back: the block move leaves main
    // timer ticks due for several steps, so the services of the HALT that
    // ends at once still have work.
    {"HALT with main timer ticks still due", {0x0B, 0x00, 0x10, 0xCB, 0x20, 0x20, 0xDE, 0x13, 0x09}, {}, nullptr},
    // MV A,(ISR); TEST (ISR),FF; MV A,(IMR); MV A,(KIL); MV A,(USR);
    // MV X,(FD) (FD-FF); MV BA,(FF) (FF, 00); MV X,(F7) (F7-F9: RXD);
    // CMP (IMR),0; JR back: reads that need no service between the timer
    // interrupts, one that marks RXD.
    {"ISR, IMR and the other registers read",
     {0x80, 0xFC, 0x65, 0xFC, 0xFF, 0x80, 0xFB, 0x80, 0xF2, 0x80, 0xF8,
      0x84, 0xFD, 0x82, 0xFF, 0x84, 0xF7, 0x61, 0xFB, 0x00, 0x13, 0x16},
     {{InternalRam::IMR, 0x83}},
     someKeys},
    {"serial with the receiver gate closed", {0x80, 0xF9, 0xA0, 0xFA, 0x00, 0x13, 0x07}, {}, serialFiles},
    // MV (KOL),FF; MV A,(KIL); JR back.
    {"key scans", {0xCC, 0xF0, 0xFF, 0x80, 0xF2, 0x13, 0x07}, {{InternalRam::IMR, 0x84}}, someKeys},
    // MV A,[02000]; MV [02002],A; MV A,[01000]; MV [01002],A; JR back.
    {"LCD and clock windows",
     {0x88, 0x00, 0x20, 0x00, 0xA8, 0x02, 0x20, 0x00, 0x88, 0x00, 0x10, 0x00, 0xA8, 0x02, 0x10, 0x00, 0x13, 0x12},
     {},
     nullptr},
    // MV I,4; MVL (USR),(20): a block write over USR, RXD, TXD and IMR; JR back.
    {"block write into the I/O registers",
     {0x0B, 0x04, 0x00, 0xCB, 0xF8, 0x20, 0x13, 0x08},
     {{0x22, 0x41}, {0x23, 0x83}},
     nullptr},
    // PUSHU IMR; POPU IMR; NOP; JR back.
    {"IMR pushed and popped", {0x2F, 0x3F, 0x00, 0x13, 0x05}, {{InternalRam::IMR, 0x83}}, nullptr},
    // PRE (n),(n); MV (FB),(20): a prefixed write of IMR; INC (FC); JR back.
    {"prefixed I/O register writes", {0x32, 0xC8, 0xFB, 0x20, 0x6D, 0xFC, 0x13, 0x08}, {{0x20, 0x81}}, nullptr},
    {"low battery", {0x00, 0x08, 0x05, 0x13, 0x05}, {{InternalRam::IMR, 0xC0}}, lowBattery},
    // JP FFFC: an instruction whose operands end at the page end.
    {"operands up to the page end", {0x02, 0xFC, 0xFF}, {{InternalRam::IMR, 0x83}}, acrossThePageEnd},
    // MV A,5; MV (20),A; MV A,[10000]; ADD A,1; JR back, in bank 0.
    {"code in a banked window", {}, {{InternalRam::IMR, 0x83}}, inTheBankedWindow},
    {"code in a device window", {}, {}, inTheLcdWindow},
    // OFF: only ON wakes it.
    {"OFF", {0x00, 0xDF, 0x13, 0x04}, {{InternalRam::IMR, 0x83}}, nullptr},
};

TEST(RunLoopEquivalence, ProgramsForEachService) {
    for (const Directed& d : directed) {
        const Bytes none;
        Side fast(Loop::Fast), hooked(Loop::Hooked), general(Loop::General);
        for (Side* side : {&fast, &hooked, &general}) {
            side->load(none);
            Machine& machine = side->machine;
            machine.timers.cycleBudget = fullSpeedBudget;
            machine.cpu.PC = 0xC0000;
            machine.cpu.S = 0xBFF00;
            machine.cpu.U = 0xBE000;
            place(machine, 0xC0000, d.program);
            place(machine, 0xC0100, {0xCC, 0xFC, 0x00, 0x01});  // MV (ISR),0; RETI
            place(machine, interruptVector, {0x00, 0x01, 0x0C});
            for (const auto& [address, value] : d.imem) machine.cpu.imem.bytes[address] = value;
            if (d.extra != nullptr) d.extra(*side);
        }
        if (::testing::Test::HasFatalFailure()) return;
        for (int k = 0; k < 30; ++k) {
            for (Side* side : {&fast, &hooked, &general}) side->slice();
            expectSame(fast, general, std::string(d.name) + ", after slice " + std::to_string(k + 1));
            expectSame(hooked, general, std::string(d.name) + ", hooked, after slice " + std::to_string(k + 1));
            if (::testing::Test::HasFailure()) return;
        }
    }
}

// Every opcode of the opcode map (the run loop runs each on its own copy of
// PC and the cycle count, reading the instruction bytes in place, or through
// the bus in a banked window), each with its opcode 0-4 bytes before the
// page end (wholly inside the page, ending on its last byte, or with
// operands past it), in a RAM card, in the ROM, there also after a PRE
// prefix, and in the 64 KB window on bank 1 (the opcode is read from the
// array at PC, the operands from the bank: other bytes), with random C, Z
// and operands, and the pointer and stack registers at random in plain RAM,
// the ROM, a banked window or across the ends of the RAM cards and the ROM.
TEST(RunLoopEquivalence, EveryOpcodeAtThePageEnd) {
#define OPCODE(code, ...) code,
#define PREFIX(code, first, second)
    const uint8_t forms[] = {
#include "cpu/opcode_map.h"
    };
#undef OPCODE
#undef PREFIX
    ASSERT_EQ(std::size(forms), 256u - 15u);
    // Addresses around the edges of what the loop reads and writes in place.
    const uint32_t pointers[] = {0xBFF00, 0xBE000, 0x80010, 0xD0000, 0x40000, 0x40001, 0x3FFFF, 0x3FFFE,
                                 0xBFFFE, 0xBFFFF, 0xC0000, 0xC0001, 0xFFFFE, 0xFFFFD, 0x00001, 0x12345};
    uint64_t seed = 0x2545F4914F6CDD1Dull;
    auto pointer = [&] { return pointers[nextRandom(seed) % std::size(pointers)]; };
    Side fast(Loop::Fast), general(Loop::General);
    for (const uint8_t opcode : forms) {
        for (const uint32_t page : {0xC0000u, 0x50000u, 0x10000u}) {
            for (uint32_t slot = 0; slot < (page == 0xC0000u ? 10u : 5u); ++slot) {
                const bool prefixed = slot >= 5;
                const uint32_t opcodeAt = page + 0xFFFF - slot % 5;
                const uint32_t at = prefixed ? page | ((opcodeAt - 1) & 0xFFFF) : opcodeAt;
                Bytes code;
                if (prefixed) code.push_back(0x32);  // PRE (n),(n)
                code.push_back(opcode);
                for (int k = 0; k < 4; ++k) code.push_back(static_cast<uint8_t>(nextRandom(seed)));
                Bytes banked;
                if (page < DirectRange::begin) {
                    for (size_t k = 0; k < code.size(); ++k) banked.push_back(static_cast<uint8_t>(nextRandom(seed)));
                }
                const uint8_t flags = static_cast<uint8_t>(nextRandom(seed) & 3);
                const uint32_t x = pointer(), y = pointer(), u = pointer(), s = pointer();
                for (Side* side : {&fast, &general}) {
                    side->load({});
                    Machine& machine = side->machine;
                    // The machine is reused: the last case may have left it halted or off.
                    machine.cpu.haltFlag = machine.cpu.offFlag = false;
                    side->run = RunState{};
                    machine.cpu.PC = at;
                    machine.cpu.F = flags;
                    machine.cpu.X = x;
                    machine.cpu.Y = y;
                    machine.cpu.U = u;
                    machine.cpu.S = s;
                    // The bytes after the page's last one are those at its start.
                    for (uint32_t k = 0; k < code.size(); ++k) {
                        machine.memory.bytes[page | ((at + k) & 0xFFFF)] = code[k];
                        if (page < DirectRange::begin) {
                            machine.memory.bytes[bankBases64k[1] + ((at + k) & 0xFFFF)] = banked[k];
                        }
                    }
                    if (page < DirectRange::begin) {
                        // Bank 1: KOH bit 7 clear, EOL bit 5 set.
                        machine.cpu.imem.bytes[InternalRam::KOH] &= 0x7F;
                        machine.cpu.imem.bytes[InternalRam::EOL] |= 0x20;
                    }
                }
                const std::string name =
                    "opcode " + std::to_string(opcode) + " at " + std::to_string(at) + (prefixed ? ", prefixed" : "");
                expectSame(fast, general, name + ", at the start");
                for (int k = 0; k < 2; ++k) {
                    fast.slice();
                    general.slice();
                    expectSame(fast, general, name + ", after slice " + std::to_string(k + 1));
                    if (::testing::Test::HasFailure()) return;
                }
            }
        }
    }
}

// Random machines: a header of random bytes (registers, PC in the ROM, the
// serial partner: none, SI and SO files or RFS), random internal RAM with
// IMR's enable bit set on every other machine, and random code.
Bytes randomMachine(uint64_t& seed, int p) {
    Bytes data;
    auto put = [&](size_t n) {
        for (size_t k = 0; k < n; ++k) data.push_back(static_cast<uint8_t>(nextRandom(seed)));
    };
    put(17);                                                        // BA, I, X, Y, U, S, F
    data.push_back(static_cast<uint8_t>(nextRandom(seed) & 0x3F));  // flags: PC in the ROM
    put(2 + 8);                                                     // PC, memory seed
    data.push_back(static_cast<uint8_t>(nextRandom(seed) & 0x3F));  // budget: 512 to 1520 cycles
    put(keyLineCount);
    const uint8_t partner = static_cast<uint8_t>(nextRandom(seed) & 0x43);  // 16 input bytes at most
    data.push_back(partner);
    put(partner >> 2);
    put(1 + 256);  // battery, internal RAM
    uint8_t& imr = data[data.size() - 256 + InternalRam::IMR];
    imr = static_cast<uint8_t>((imr & 0x7F) | (p & 1) << 7);
    put(2048);  // the program
    return data;
}

int randomMachineCount(int byDefault) {
    const char* count = std::getenv("VORNA_EQUIVALENCE_PROGRAMS");
    return count != nullptr ? std::atoi(count) : byDefault;
}

TEST(RunLoopEquivalence, RandomMachines) {
    const int programs = randomMachineCount(60);
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (int p = 0; p < programs; ++p) {
        const Bytes data = randomMachine(seed, p);
        if (!runBoth(data, 12, "random machine " + std::to_string(p))) return;
    }
}

// ---- The debugger ----

// Every field of two stops.
void expectSameStop(const DebugStop& a, const DebugStop& b) {
    const auto fields = [](const DebugStop& s) {
        return std::tuple(static_cast<int>(s.reason), s.pc, s.entry, s.instruction, s.address, s.internalRam,
                          int{s.before}, int{s.after});
    };
    EXPECT_EQ(fields(a), fields(b)) << "reason, pc, entry, instruction, address, internal RAM, before, after";
}

using Prepare = std::function<void(Side&)>;
using Settings = std::function<void(Session&)>;

// The debugger alone and the debugger looking at every instruction (as it
// always did), from the same machine with the same settings: slice by slice
// both agree with the general loop until one stops; then both stop at the
// same point with the same report and the same machine. True with the
// stop in stop when they stopped; false on a failure or without a stop.
bool runDebuggers(const Prepare& prepare, const Settings& settings, int slices, const std::string& name,
                  DebugStop& stop) {
    Side fast(Loop::Debugger), stepped(Loop::DebuggerStepped), general(Loop::General);
    for (Side* side : {&fast, &stepped, &general}) {
        prepare(*side);
        if (::testing::Test::HasFatalFailure()) return false;
    }
    settings(fast.session);
    settings(stepped.session);
    for (int k = 0; k < slices; ++k) {
        const std::string where = name + ", slice " + std::to_string(k + 1);
        DebugStop fastStop, steppedStop;
        const bool fastStopped = fast.sliceUntilStop(fastStop);
        const bool steppedStopped = stepped.sliceUntilStop(steppedStop);
        if (fastStopped || steppedStopped) {
            SCOPED_TRACE(where);
            EXPECT_TRUE(fastStopped) << "only the debugger that looks at every instruction stopped";
            EXPECT_TRUE(steppedStopped) << "only the debugger alone stopped";
            expectSameStop(fastStop, steppedStop);
            expectSame(fast, stepped, "at the stop");
            stop = steppedStop;
            return !::testing::Test::HasFailure();
        }
        general.slice();
        expectSame(fast, general, where);
        expectSame(stepped, general, where + ", stepped");
        if (::testing::Test::HasFailure()) return false;
    }
    return false;
}

// A machine for the directed cases: full slices, the stacks in RAM, NOPs
// over 80000-8FFFF, the interrupt routine at C0100 (clears ISR, RETI),
// 70000-71FFF cleared.
void debugBase(Side& side) {
    side.load({});
    Machine& machine = side.machine;
    machine.timers.cycleBudget = fullSpeedBudget;
    machine.cpu.S = 0xBFF00;
    machine.cpu.U = 0xBE000;
    std::memset(machine.memory.bytes + 0x80000, 0x00, 0x10000);
    std::memset(machine.memory.bytes + 0x70000, 0x00, 0x2000);
    place(machine, 0xC0100, {0xCC, 0xFC, 0x00, 0x01});  // MV (ISR),0; RETI
    place(machine, interruptVector, {0x00, 0x01, 0x0C});
}

struct DebugCase {
    const char* name;
    Prepare prepare;  // after debugBase
    Settings settings;
    DebugStop::Reason reason;
    uint32_t at;  // PC at a breakpoint or arrival, the writing instruction at a watchpoint
};

// PC at at, and the code there.
Prepare startAt(uint32_t at, const Bytes& code = {}, const Prepare& more = {}) {
    return [=](Side& side) {
        place(side.machine, at, code);
        side.machine.cpu.PC = at;
        if (more) more(side);
    };
}
Settings breakAt(uint32_t address) {
    return [=](Session& session) { session.debugger().addBreakpoint(address); };
}
Settings watch(uint32_t address, uint32_t length) {
    return [=](Session& session) { session.debugger().addWatchpoint(address, length); };
}
// CALL 9000 at 85000; the routine: NOPs, RET at 89100.
const Prepare callAndReturn = startAt(0x85000, {0x04, 0x00, 0x90}, [](Side& s) { place(s.machine, 0x89100, {0x06}); });
// JP A000 at 85000.
const Prepare jumpToA000 = startAt(0x85000, {0x02, 0x00, 0xA0});

const DebugCase debugCases[] = {
    // 8D800 has no mark: the plain loop runs on through 8E (marked as the
    // page before 8F) to the breakpoint.
    {"a breakpoint reached by running on into the next page", startAt(0x8D800), breakAt(0x8F010),
     DebugStop::Reason::Breakpoint, 0x8F010},
    // The same from 8E900: the runs between the main timer's ticks (1536
    // cycles) end at 8EF00 in the page before, then cross into 8F.
    {"a breakpoint reached from just before the next page", startAt(0x8E900), breakAt(0x8F010),
     DebugStop::Reason::Breakpoint, 0x8F010},
    // The offset wraps from 8FFFF to 80000: 8F is the page before 80.
    {"a breakpoint reached where the offset wraps to the page's start", startAt(0x8E900), breakAt(0x80010),
     DebugStop::Reason::Breakpoint, 0x80010},
    {"a breakpoint reached by a jump within the 64 KB page", jumpToA000, breakAt(0x8A000),
     DebugStop::Reason::Breakpoint, 0x8A000},
    // NOP; NOP; JR -0C at 8B000 (no mark: only 8A and 89 have one) back to 8AFF8.
    {"a breakpoint reached by a relative jump back into the page before", startAt(0x8B000, {0x00, 0x00, 0x13, 0x0C}),
     breakAt(0x8AFF8), DebugStop::Reason::Breakpoint, 0x8AFF8},
    {"a breakpoint at a return address reached by RET", callAndReturn, breakAt(0x85003), DebugStop::Reason::Breakpoint,
     0x85003},
    // NOP; JR -3 with the timer interrupts enabled.
    {"a breakpoint in the interrupt routine",
     startAt(0x85000, {0x00, 0x13, 0x03}, [](Side& s) { s.machine.cpu.imem.bytes[InternalRam::IMR] = 0x83; }),
     breakAt(0xC0100), DebugStop::Reason::Breakpoint, 0xC0100},
    {"until an address reached by a jump", jumpToA000, [](Session& s) { s.debugger().runUntil(0x8A000); },
     DebugStop::Reason::Arrived, 0x8A000},
    {"next over a call", callAndReturn, [](Session& s) { s.debugger().next(s.machine().processor); },
     DebugStop::Reason::Arrived, 0x85003},
    // MV I,8; MVL [70000],(40) copies 1..8 over the watched 70004-70005.
    {"a watchpoint hit by a block move",
     startAt(0x85000, {0x0B, 0x08, 0x00, 0xDB, 0x00, 0x00, 0x07, 0x40},
             [](Side& s) {
                 for (uint8_t k = 0; k < 8; ++k) s.machine.cpu.imem.bytes[0x40 + k] = static_cast<uint8_t>(k + 1);
             }),
     watch(0x70004, 2), DebugStop::Reason::Watchpoint, 0x85003},
    // NOPs, then CALL 9000 at 85003 with S = 71001: the return address goes to
    // 70FFF-71000, across the end of a page, into the watched 71000.
    {"a watchpoint hit by a stack push across a page end",
     startAt(0x85000, {0x00, 0x00, 0x00, 0x04, 0x00, 0x90}, [](Side& s) { s.machine.cpu.S = 0x71001; }),
     watch(0x71000, 1), DebugStop::Reason::Watchpoint, 0x85003},
    // NOP; NOP; PRE (n),(n); MV [70000],(20): the instruction starts at its prefix.
    {"a watchpoint hit by a prefixed instruction",
     startAt(0x85000, {0x00, 0x00, 0x32, 0xD8, 0x00, 0x00, 0x07, 0x20},
             [](Side& s) { s.machine.cpu.imem.bytes[0x20] = 0x5A; }),
     watch(0x70000, 1), DebugStop::Reason::Watchpoint, 0x85002},
    // NOP; PRE (n),(n); PRE (n),(n); MV [70000],(20): prefixes follow each
    // other, the instruction starts at the first.
    {"a watchpoint hit by an instruction with two prefixes",
     startAt(0x85000, {0x00, 0x32, 0x32, 0xD8, 0x00, 0x00, 0x07, 0x20},
             [](Side& s) { s.machine.cpu.imem.bytes[0x20] = 0x5A; }),
     watch(0x70000, 1), DebugStop::Reason::Watchpoint, 0x85001},
    // MV A,0; MV [70000],A (no change); MV A,1; MV [70000],A.
    {"a watchpoint written with its own value first",
     startAt(0x85000, {0x08, 0x00, 0xA8, 0x00, 0x00, 0x07, 0x08, 0x01, 0xA8, 0x00, 0x00, 0x07}), watch(0x70000, 1),
     DebugStop::Reason::Watchpoint, 0x85008},
    // MV A,77; MV (20),A: internal RAM, which the debugger looks at after every instruction.
    {"an internal-RAM watchpoint hit by an internal-RAM write",
     startAt(0x85000, {0x08, 0x77, 0xA0, 0x20}, [](Side& s) { s.machine.cpu.imem.bytes[0x20] = 0; }),
     [](Session& s) { s.debugger().addImemWatchpoint(0x20, 1); }, DebugStop::Reason::Watchpoint, 0x85002},
    // A breakpoint and a watched word the program never reaches, on the
    // built-in firmware: no stop.
    {"the built-in firmware with a breakpoint and a watchpoint never reached",
     [](Side& s) {
         builtInFirmware(s);
         s.machine.cpu.S = 0xBFF00;
     },
     [](Session& s) {
         s.debugger().addBreakpoint(0x7FFFF);
         s.debugger().addWatchpoint(0x70000, 4);
     },
     DebugStop::Reason::Step, 0},
};

TEST(RunLoopEquivalence, TheDebuggerStopsWhereItLooksAtEveryInstruction) {
    for (const DebugCase& c : debugCases) {
        const auto prepare = [&c](Side& side) {
            debugBase(side);
            c.prepare(side);
        };
        DebugStop stop;
        const bool stopped = runDebuggers(prepare, c.settings, 30, c.name, stop);
        if (::testing::Test::HasFailure()) return;
        const bool expectsStop = c.reason != DebugStop::Reason::Step;
        ASSERT_EQ(stopped, expectsStop) << c.name;
        if (!expectsStop) continue;
        EXPECT_EQ(stop.reason, c.reason) << c.name;
        EXPECT_EQ(c.reason == DebugStop::Reason::Watchpoint ? stop.instruction : stop.pc, c.at) << c.name;
    }
}

// PC and S before each instruction of a probe run of a machine.
struct Visits {
    const Machine* machine = nullptr;
    std::vector<std::pair<uint32_t, uint32_t>> seen;
};
void visitHook(bool after, void* context) {
    Visits& visits = *static_cast<Visits*>(context);
    if (!after && visits.seen.size() < 100000) visits.seen.emplace_back(visits.machine->cpu.PC, visits.machine->cpu.S);
}

// Random machines under the debugger: a breakpoint where the program goes
// (the PC of a random instruction of a probe run), a run until such an
// address, watchpoints below the stack pointer of then and on what the
// pointers reach. Many of them stop, after jumps, calls, returns,
// interrupts, block moves and pushes of every kind.
TEST(RunLoopEquivalence, RandomMachinesUnderTheDebugger) {
    const int programs = randomMachineCount(40);
    uint64_t seed = 0xD1B54A32D192ED03ull;
    int stops = 0;
    for (int p = 0; p < programs; ++p) {
        const Bytes data = randomMachine(seed, p);
        const auto prepare = [&data](Side& side) { side.load(data); };
        Visits visits;
        {
            Side probe(Loop::Hooked);
            probe.load(data);
            visits.machine = &probe.machine;
            probe.session.options.stepHook = visitHook;
            probe.session.options.stepContext = &visits;
            for (int k = 0; k < 12; ++k) probe.slice();
        }
        std::pair<uint32_t, uint32_t> visit{0xC0000, 0};
        if (!visits.seen.empty()) visit = visits.seen[nextRandom(seed) % visits.seen.size()];
        const uint32_t other = static_cast<uint32_t>(nextRandom(seed));
        const auto settings = [p, visit, other](Session& session) {
            Debugger& debugger = session.debugger();
            const Cpu& cpu = session.machine().cpu;
            const auto inRam = [](uint32_t address) { return address >= 0x40006 && address < 0xC0000; };
            switch (p % 4) {
                case 0:
                    debugger.addBreakpoint(visit.first);
                    debugger.addBreakpoint(0xC0000 + other % 2048);
                    break;
                case 1:
                    debugger.addWatchpoint(inRam(visit.second) ? visit.second - 6 : 0x80000 + other % 0x40000, 6);
                    break;
                case 2:
                    debugger.addWatchpoint(inRam(cpu.X) ? cpu.X : 0x40000 + other % 0x80000, 4);
                    debugger.addWatchpoint(inRam(cpu.U) ? cpu.U - 3 : 0x40000 + other % 0x7FF00, 3);
                    debugger.addWatchpoint(inRam(cpu.Y) ? cpu.Y : 0x40000 + other % 0x7FFF0, 2);
                    break;
                default: debugger.runUntil(visit.first); break;
            }
        };
        DebugStop stop;
        if (runDebuggers(prepare, settings, 12, "random machine " + std::to_string(p), stop)) ++stops;
        if (::testing::Test::HasFailure()) return;
    }
    // Not a run of machines that never reach what the debugger watches.
    if (programs >= 20) {
        EXPECT_GE(stops, programs / 2);
    }
}

}  // namespace
}  // namespace vorna::test
