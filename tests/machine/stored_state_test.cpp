// Stored files of format 1: state files and a status file made once by
// tests/machine/data/make-state-files.sh (the built-in BASIC run by vorna-cli)
// still load into the fields they were saved from and save again byte for
// byte. A field read into the wrong place, or written in another order, shows
// here even when saving and loading agree with each other.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "machine/images.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/machine_state.h"
#include "support/capture_host.h"
#include "support/machine_state_compare.h"
#include "support/state_file_edit.h"
#include "support/temp_folder.h"

namespace vorna {
namespace {

using Bytes = std::vector<uint8_t>;

const std::string dataFolder = std::string(VORNA_SOURCE_DIR) + "/tests/machine/data/";

Bytes readGzip(const std::string& name) {
    Bytes bytes;
    gzFile file = gzopen((dataFolder + name).c_str(), "rb");
    if (file == nullptr) {
        ADD_FAILURE() << "cannot open " << name;
        return bytes;
    }
    uint8_t chunk[65536];
    int got;
    while ((got = gzread(file, chunk, sizeof chunk)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    EXPECT_EQ(got, 0) << "cannot read " << name;
    gzclose(file);
    return bytes;
}

Bytes readPlain(const std::string& name) {
    std::ifstream in(dataFolder + name, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << name;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The registers vorna-cli printed at the end of the run that saved the file
// (--state), and the loaded CPU's in the same form.
std::string printedState(const std::string& name) {
    const Bytes text = readPlain(name);
    return std::string(text.begin(), text.end());
}

void expectPrintedCpu(const Cpu& cpu, const std::string& printed) {
    char line[160];
    std::snprintf(line, sizeof line,
                  "BA=%04X I=%04X PC=%05X X=%05X Y=%05X U=%05X S=%05X F=%02X IMR=%02X ISR=%02X HALT=%d OFF=%d\n",
                  cpu.BA, cpu.I, cpu.PC, cpu.X, cpu.Y, cpu.U, cpu.S, cpu.F, cpu.imem.bytes[InternalRam::IMR],
                  cpu.imem.bytes[InternalRam::ISR], cpu.haltFlag ? 1 : 0, cpu.offFlag ? 1 : 0);
    EXPECT_EQ(line, printed);
}

// A machine with the ROM the files were made with, in a state of its own
// (a cold start) that the stored file replaces.
struct StoredMachine {
    test::CaptureHost host;
    std::unique_ptr<Machine> machine = std::make_unique<Machine>(host);
    StoredMachine() {
        EXPECT_TRUE(machine->lcd.initLcd());
        const Bytes rom = readGzip("rom.bin.gz");
        EXPECT_EQ(rom.size(), imageSizeKb[RomImage] * 1024u);
        std::memcpy(machine->memory.bytes + imageBase[RomImage], rom.data(), std::min<size_t>(rom.size(), 0x40000));
        machine->processor.powerOn();
    }
    Machine& operator*() { return *machine; }
};

// The fields beside the registers, as the file's bytes hold them.
struct ChipFields {
    uint32_t displayOn;
    uint8_t startLine, page, column;
    uint32_t dotsOn;
};
struct StoredCase {
    const char* name;
    bool keyScanPending, rxdAccessed, txdAccessed;
    uint32_t cycleCount, timerCycles, sliceCount;
    uint8_t mainTimerTicks;
    uint32_t subTimerDeadline;
    uint8_t subTimerTicks;
    ChipFields chips[2];
    bool lcdAccessed;
    uint8_t lcdRegister;
    // Held keys: line, bits.
    int keyLine;
    uint8_t keyBits;
    uint8_t usr, rxd;
};

// edit: SHIFT (code 6) and A (code 3) held on line 0 at the end. off: the OFF
// key (code 88, line 11 bit 0) still held after the OFF instruction.
const StoredCase storedCases[] = {
    {"edit",
     false,
     true,
     false,
     0,
     0,
     240,
     0,
     240,
     0,
     {{1, 0, 7, 56, 88}, {1, 0, 7, 0, 322}},
     false,
     6,
     0,
     0x48,
     0x18,
     0x1A},
    {"run",
     false,
     true,
     false,
     3,
     3,
     240,
     0,
     240,
     0,
     {{1, 0, 6, 56, 1086}, {1, 0, 6, 0, 1210}},
     false,
     6,
     0,
     0,
     0x18,
     0x1A},
    {"off",
     false,
     true,
     false,
     0,
     244,
     201,
     6,
     220,
     0,
     {{1, 0, 4, 0, 281}, {1, 0, 7, 0, 420}},
     false,
     10,
     11,
     0x01,
     0x18,
     0x00},
};

class StoredState : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredState, LoadsIntoItsFieldsAndSavesAgainByteForByte) {
    const StoredCase& c = GetParam();
    const Bytes stored = readGzip(std::string(c.name) + ".vst.gz");
    ASSERT_FALSE(stored.empty());
    StoredMachine loaded;
    Machine& m = *loaded;
    const StateResult result = decodeState(m, stored, false);
    ASSERT_TRUE(result.ok()) << result.message;

    expectPrintedCpu(m.cpu, printedState(std::string(c.name) + ".state"));
    EXPECT_EQ(m.cpu.imemModes[0], BpOffset);
    EXPECT_EQ(m.cpu.imemModes[1], BpOffset);
    EXPECT_EQ(m.cpu.keyScanPending, c.keyScanPending);
    EXPECT_EQ(m.cpu.rxdAccessed, c.rxdAccessed);
    EXPECT_EQ(m.cpu.txdAccessed, c.txdAccessed);
    // The serial port between two bytes: the received byte in RXD, USR as the port left it.
    EXPECT_EQ(m.cpu.imem.bytes[InternalRam::USR], c.usr);
    EXPECT_EQ(m.cpu.imem.bytes[InternalRam::RXD], c.rxd);

    EXPECT_EQ(m.timers.cycleCount, c.cycleCount);
    EXPECT_EQ(m.timers.timerCycles, c.timerCycles);
    EXPECT_EQ(m.timers.sliceCount, c.sliceCount);
    EXPECT_EQ(m.timers.mainTimerTicks, c.mainTimerTicks);
    EXPECT_EQ(m.timers.subTimerDeadline, c.subTimerDeadline);
    EXPECT_EQ(m.timers.subTimerTicks, c.subTimerTicks);

    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const LcdChip& chip = m.lcd.chips[k];
        const ChipFields& want = c.chips[k];
        EXPECT_EQ(chip.displayOn, want.displayOn);
        EXPECT_EQ(chip.startLine, want.startLine);
        EXPECT_EQ(chip.page, want.page);
        EXPECT_EQ(chip.column, want.column);
        uint32_t on = 0;
        for (uint32_t d = 0; d < LcdChip::ramSize; ++d) on += chip.dotRam[d] == LcdChip::dotOn;
        EXPECT_EQ(on, want.dotsOn);
    }
    EXPECT_EQ(m.lcd.lcdAccessed, c.lcdAccessed);
    EXPECT_EQ(m.lcd.lcdRegister, c.lcdRegister);

    for (int n = 0; n < keyLineCount; ++n)
        EXPECT_EQ(m.keyboard.pressedLines[n].load(), n == c.keyLine ? c.keyBits : 0) << n;

    // The clock as the firmware left it: model 1, 24-hour, at 2024-05-06 07:08:14 (a Monday), one digit a byte.
    EXPECT_EQ(m.rtc.chipModel, 1u);
    EXPECT_EQ(m.rtc.rtcRegister, 0);
    EXPECT_FALSE(m.rtc.rtcAccessed);
    EXPECT_FALSE(m.rtc.clockBlanked);
    EXPECT_TRUE(m.rtc.twentyFourHour);
    const uint8_t* clock = m.memory.bytes + RtcBytes::model1Base;
    EXPECT_EQ(Bytes(clock, clock + 13), (Bytes{4, 1, 8, 0, 7, 0, 6, 0, 5, 0, 4, 2, 1}));

    EXPECT_FALSE(m.serial.rfsActive.load());
    EXPECT_TRUE(m.serial.inputEnded.load()) << "the firmware read the whole input file";

    // The RAM cards: slot 2 as the script filled it, slot 1 with the typed program.
    const std::string card2(reinterpret_cast<const char*>(m.memory.bytes + imageBase[Slot2Image]), 40);
    EXPECT_EQ(card2, "CARD 2 LINE 00001: THE QUICK BROWN FOX\nC");
    const uint8_t* slot1 = m.memory.bytes + imageBase[Slot1Image];
    const std::string program(reinterpret_cast<const char*>(slot1), imageSizeKb[Slot1Image] * 1024);
    EXPECT_NE(program.find("\"VORNA\""), std::string::npos);

    EXPECT_TRUE(encodeState(m) == stored) << "saved again, the file differs";
}

INSTANTIATE_TEST_SUITE_P(Files, StoredState, ::testing::ValuesIn(storedCases),
                         [](const ::testing::TestParamInfo<StoredCase>& info) { return std::string(info.param.name); });

// ---- Every field its own value ----
//
// In the files above many fields are 0 alike, so that two of them read into
// each other's place would go unseen. In these every field holds a value of
// its own, and each pair of flags differs in at least one of the three (flag
// k of a byte is bit `variant` of k + 1). They are made by this test itself:
// with VORNA_WRITE_STORED_STATES set to a folder it writes them there first
// (make-state-files.sh does so).

struct DistinctCase {
    const char* name;
    int variant;
    bool extendedRom;
    uint8_t emsConfig;
};
const DistinctCase distinctCases[] = {
    {"distinct-a", 0, false, 0},
    {"distinct-b", 1, false, 0x13},
    {"distinct-c", 2, true, 4},
};

bool flagBit(int variant, int flag) { return ((flag + 1) >> variant) & 1; }

// The machine of a case: the stored ROM (and an extension of its own for an
// extended ROM), every field set.
void setDistinctFields(Machine& m, const DistinctCase& c) {
    const uint32_t v = static_cast<uint32_t>(c.variant);
    m.extendedRom = c.extendedRom;
    m.emsConfig = c.emsConfig;
    if (c.extendedRom)
        for (uint32_t k = 0x20000; k < 0x40000; ++k) m.memory.bytes[k] = static_cast<uint8_t>((k >> 4) + v);
    // The memory: 0xFF with a mark every 4 KB, so that a range out of place shows.
    for (uint32_t k = 0; k < AddressSpace::size; k += 0x1000) {
        if (k >= 0xC0000 && k < 0x100000) continue;
        if (c.extendedRom && k >= 0x20000 && k < 0x40000) continue;
        m.memory.bytes[k] = static_cast<uint8_t>((k >> 12) ^ (v << 6));
        m.memory.bytes[k + 1] = static_cast<uint8_t>(k >> 16);
    }
    Cpu& cpu = m.cpu;
    cpu.BA = static_cast<uint16_t>(0x1234 + v);
    cpu.I = static_cast<uint16_t>(0x5678 + v);
    cpu.PC = 0xC1234 + v;
    cpu.X = 0x2345A + v;
    cpu.Y = 0x3456B + v;
    cpu.U = 0xB4567 + v;
    cpu.S = 0xBFE78 + v;
    cpu.F = static_cast<uint8_t>(0xA5 ^ v);
    cpu.imemModes[0] = static_cast<uint8_t>(v);
    cpu.imemModes[1] = static_cast<uint8_t>(3 - v);
    for (int k = 0; k < 256; ++k) cpu.imem.bytes[k] = static_cast<uint8_t>((255 - k) ^ (v * 0x11));
    cpu.haltFlag = flagBit(c.variant, 0);
    cpu.offFlag = flagBit(c.variant, 1);
    cpu.keyScanPending = flagBit(c.variant, 2);
    cpu.rxdAccessed = flagBit(c.variant, 3);
    cpu.txdAccessed = flagBit(c.variant, 4);
    TimerUnit& t = m.timers;
    t.cycleCount = 1000 + v;
    t.timerCycles = 777 + v;
    t.sliceCount = 5000 + v;
    t.mainTimerTicks = static_cast<uint8_t>(5 + v);
    t.subTimerDeadline = t.sliceCount + 9 + v;
    t.subTimerTicks = static_cast<uint8_t>(1 + v);
    for (uint32_t k = 0; k < 2; ++k) {
        LcdChip& chip = m.lcd.chips[k];
        chip.displayOn = flagBit(c.variant, static_cast<int>(k));
        chip.startLine = static_cast<uint8_t>(0x21 + 0x10 * k + v);
        chip.page = static_cast<uint8_t>(3 + 2 * k + v % 2);
        chip.column = static_cast<uint8_t>(0x15 + 0x11 * k + v);
        for (uint32_t d = 0; d < LcdChip::ramSize; ++d)
            chip.dotRam[d] = (d * (3 + 4 * k) + v) % 5 == 0 ? LcdChip::dotOn : LcdChip::dotOff;
    }
    m.lcd.lcdAccessed = flagBit(c.variant, 2);
    m.lcd.lcdRegister = static_cast<uint8_t>(9 + v);
    for (uint32_t n = 0; n < keyLineCount; ++n) m.keyboard.pressedLines[n] = static_cast<uint8_t>(n * 37 + v * 11 + 1);
    m.rtc.chipModel = v & 1;
    m.rtc.rtcRegister = static_cast<uint8_t>(0x11 + v);
    m.rtc.rtcAccessed = flagBit(c.variant, 0);
    m.rtc.clockBlanked = flagBit(c.variant, 1);
    m.rtc.twentyFourHour = flagBit(c.variant, 2);
    m.serial.rfsActive = flagBit(c.variant, 0);
    m.serial.inputEnded = flagBit(c.variant, 1);
}

void writeGzip(const std::string& path, const Bytes& bytes) {
    gzFile file = gzopen(path.c_str(), "wb9");
    ASSERT_NE(file, nullptr) << path;
    EXPECT_EQ(gzwrite(file, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
    EXPECT_EQ(gzclose(file), Z_OK);
}

class StoredDistinctState : public ::testing::TestWithParam<DistinctCase> {};

TEST_P(StoredDistinctState, LoadsEachFieldIntoItsOwnPlace) {
    const DistinctCase& c = GetParam();
    StoredMachine expected;
    setDistinctFields(*expected, c);
    const std::string file = std::string(c.name) + ".vst.gz";
    if (const char* folder = std::getenv("VORNA_WRITE_STORED_STATES"))
        writeGzip(std::string(folder) + "/" + file, encodeState(*expected));
    const Bytes stored = readGzip(file);
    ASSERT_FALSE(stored.empty());

    StoredMachine loaded;
    Machine& m = *loaded;
    m.extendedRom = c.extendedRom;
    m.emsConfig = c.emsConfig;
    // The machine's own ROM extension, which a state does not hold.
    if (c.extendedRom) std::memcpy(m.memory.bytes + 0x20000, expected.machine->memory.bytes + 0x20000, 0x20000);
    const StateResult result = decodeState(m, stored, false);
    ASSERT_TRUE(result.ok()) << result.message;
    test::expectSameState(*expected, m);
    EXPECT_TRUE(encodeState(m) == stored) << "saved again, the file differs";
}

INSTANTIATE_TEST_SUITE_P(Files, StoredDistinctState, ::testing::ValuesIn(distinctCases),
                         [](const ::testing::TestParamInfo<DistinctCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

// The status file written at the stop that saved off.vst: its register block
// and internal RAM are the CPU's of that state, and it loads and saves again
// unchanged.
TEST(StoredStatus, RestoresTheRegistersAndSavesAgainByteForByte) {
    const Bytes status = readPlain("off.sta");
    ASSERT_EQ(status.size(), statusFileSize);
    const Bytes state = readGzip("off.vst.gz");
    const size_t cpu = test::findSection(state, "CPU ") + 8;
    EXPECT_TRUE(std::equal(status.begin() + statusRegistersOffset, status.begin() + statusImemOffset,
                           state.begin() + static_cast<long>(cpu)))
        << "the register block is the state's";
    EXPECT_TRUE(
        std::equal(status.begin() + statusImemOffset, status.end(), state.begin() + static_cast<long>(cpu + 27)))
        << "the internal RAM is the state's";

    test::TempFolder folder;
    folder.write("vorna.sta", status);
    folder.write("s3.rom", readGzip("rom.bin.gz"));
    StoredMachine restored;
    Machine& m = *restored;
    m.setProgramFolder(folder.folder());
    m.statusFileEnabled = true;
    m.initMachine();
    expectPrintedCpu(m.cpu, printedState("off.state"));
    EXPECT_EQ(m.cpu.imemModes[0], BpOffset) << "not part of the status file";

    std::remove(folder.file("vorna.sta").c_str());
    EXPECT_TRUE(m.saveMachine().ok());
    EXPECT_TRUE(folder.read("vorna.sta") == status) << "saved again, the status file differs";
}

}  // namespace
}  // namespace vorna
