// Save states: every section comes back as it was saved, and every kind of
// bad file is refused without a change to the machine.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "machine/images.h"
#include "machine/machine.h"
#include "machine/machine_state.h"
#include "support/capture_host.h"
#include "support/machine_state_compare.h"
#include "support/state_file_edit.h"
#include "support/temp_folder.h"

namespace vorna {
namespace {

using Bytes = std::vector<uint8_t>;

// A machine with its LCD memory, the same ROM pattern in every one made with
// the same seed.
struct TestMachine {
    // Declared before the machine, which is built with a reference to it.
    test::CaptureHost host;
    std::unique_ptr<Machine> machine = std::make_unique<Machine>(host);
    explicit TestMachine(unsigned romSeed) {
        // The dot memory must exist before scramble fills it.
        EXPECT_TRUE(machine->lcd.initLcd());
        // Fills the ROM area from 0xC0000 up. Two seeds differing by one change every byte here,
        // so their machines hold different ROMs.
        for (uint32_t k = 0xC0000; k < 0x100000; ++k) machine->memory.bytes[k] = static_cast<uint8_t>(k * 5 + romSeed);
    }
    Machine& operator*() { return *machine; }
};

// Gives every part of the machine a state that no other seed gives it; the
// EMS configuration, which is the machine's own, stays.
void scramble(Machine& m, unsigned seed) {
    // The generator below would stay at zero forever if it started there. The factor is odd, so
    // the product is zero only if seed + 1 wraps to zero. The draws come in a fixed order, which
    // makes a seed repeatable.
    uint32_t x = 0x9E3779B9u * (seed + 1);
    const auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    // The two loops leave out 0xC0000 to 0xFFFFF, so machines made with the same ROM seed keep
    // equal ROMs and can load each other's states.
    for (uint32_t k = 0; k < 0xC0000; ++k) m.memory.bytes[k] = static_cast<uint8_t>(next());
    for (uint32_t k = 0x100000; k < AddressSpace::size; ++k) m.memory.bytes[k] = static_cast<uint8_t>(next());
    Cpu& cpu = m.cpu;
    cpu.BA = static_cast<uint16_t>(next());
    cpu.I = static_cast<uint16_t>(next());
    // The address registers are cut to 20 bits, since decodeState refuses anything wider. The
    // masks further down likewise keep the fields inside what it accepts.
    cpu.PC = next() & 0xFFFFF;
    cpu.X = next() & 0xFFFFF;
    cpu.Y = next() & 0xFFFFF;
    cpu.U = next() & 0xFFFFF;
    cpu.S = next() & 0xFFFFF;
    cpu.F = static_cast<uint8_t>(next() & 3);
    cpu.imemModes[0] = static_cast<uint8_t>(next() & 3);
    cpu.imemModes[1] = static_cast<uint8_t>(next() & 3);
    for (uint8_t& b : cpu.imem.bytes) b = static_cast<uint8_t>(next());
    cpu.haltFlag = seed & 1;
    cpu.offFlag = seed & 2;
    cpu.keyScanPending = !(seed & 1);
    cpu.rxdAccessed = !(seed & 2);
    cpu.txdAccessed = seed & 4;
    TimerUnit& t = m.timers;
    t.cycleCount = next() & 0xFFFF;
    t.timerCycles = next() & 0x7FF;
    // Held to 31 bits, so that a deadline up to 20 slices ahead cannot wrap around.
    t.sliceCount = next() & 0x7FFFFFFF;
    t.mainTimerTicks = static_cast<uint8_t>(next() & 7);
    // The remainder gives 0 to 20, and 20 slices ahead is the furthest deadline that loads.
    t.subTimerDeadline = t.sliceCount + next() % 21;
    t.subTimerTicks = static_cast<uint8_t>(next() & 3);
    for (LcdChip& chip : m.lcd.chips) {
        chip.displayOn = next() & 1;
        chip.startLine = static_cast<uint8_t>(next() & 0x3F);
        chip.page = static_cast<uint8_t>(next() & 7);
        chip.column = static_cast<uint8_t>(next() & 0x3F);
        // A dot may hold only these two values; the decoder refuses others.
        for (uint32_t d = 0; d < LcdChip::ramSize; ++d) chip.dotRam[d] = next() & 1 ? LcdChip::dotOn : LcdChip::dotOff;
    }
    m.lcd.lcdAccessed = seed & 1;
    m.lcd.lcdRegister = static_cast<uint8_t>(next() & 0xF);
    for (auto& line : m.keyboard.pressedLines) line.store(static_cast<uint8_t>(next()));
    m.rtc.chipModel = next() & 1;
    m.rtc.rtcRegister = static_cast<uint8_t>(next() & 0x1F);
    m.rtc.rtcAccessed = seed & 1;
    m.rtc.clockBlanked = seed & 2;
    m.rtc.twentyFourHour = !(seed & 4);
    m.serial.rfsActive = seed & 1;
    m.serial.inputEnded = !(seed & 1);
}

class MachineStateRoundTrip : public ::testing::TestWithParam<unsigned> {};

TEST_P(MachineStateRoundTrip, EverySectionComesBack) {
    TestMachine saved(1), loaded(1);
    scramble(*saved, GetParam());
    // The target starts from another scramble, so memory or registers that decodeState skipped
    // would show up as differences.
    scramble(*loaded, GetParam() + 100);
    // One machine, one EMS configuration, each of them in turn.
    static constexpr uint8_t emsConfigs[] = {0, 1, 2, 3, 4, 5, 0x11, 0x13, 0x15};
    // Both machines get the same configuration, because a state from another layout is refused.
    // The nine seeds 0 to 8 use each of the nine entries once.
    saved.machine->emsConfig = loaded.machine->emsConfig = emsConfigs[GetParam() % std::size(emsConfigs)];
    const Bytes state = encodeState(*saved);
    const StateResult result = decodeState(*loaded, state, false);
    ASSERT_TRUE(result.ok()) << result.message;
    test::expectSameState(*saved, *loaded);
    // Encoding again must give the same bytes, which checks the two directions against each other.
    EXPECT_EQ(encodeState(*loaded), state);
    EXPECT_TRUE(loaded.machine->lcd.lcdChanged) << "the screen is drawn anew";
}

INSTANTIATE_TEST_SUITE_P(Seeds, MachineStateRoundTrip, ::testing::Values(0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

TEST(MachineState, ExtendedRomKeepsItsSecondPartOutOfTheState) {
    TestMachine saved(1), loaded(1);
    for (TestMachine* m : {&saved, &loaded}) {
        m->machine->extendedRom = true;
        // Both machines get the same pattern in the second ROM part, as if they had loaded the
        // same extended ROM.
        for (uint32_t k = 0x20000; k < 0x40000; ++k) m->machine->memory.bytes[k] = static_cast<uint8_t>(k >> 3);
    }
    scramble(*saved, 3);
    // scramble has just overwritten this range as if it were RAM, so the pattern is put back. The
    // state leaves the range out, and the final comparison would fail without this.
    for (uint32_t k = 0x20000; k < 0x40000; ++k) saved.machine->memory.bytes[k] = static_cast<uint8_t>(k >> 3);
    const Bytes state = encodeState(*saved);
    // The state of an extended machine is shorter by just those 0x20000 bytes. The temporary
    // machine lives until the end of the whole expression, so the reference to it stays valid.
    EXPECT_EQ(state.size() + 0x20000, encodeState(TestMachine(1).operator*()).size());
    ASSERT_TRUE(decodeState(*loaded, state, false).ok());
    EXPECT_EQ(0, std::memcmp(saved.machine->memory.bytes, loaded.machine->memory.bytes, AddressSpace::size));
}

// ---- Refused files ----

using test::findSection;
using test::le32;
using test::put32;
using test::reseal;
using test::setField;

// spoil edits a well-formed state in place, and error is the one reason decodeState must then
// give.
struct RefusedCase {
    const char* name;
    StateError error;
    std::function<void(Bytes&)> spoil;
};

// A section is a four-byte tag, a four-byte length and the payload, so payload byte n lies at
// findSection + 8 + n. Edits that aim at a check behind the CRC reseal the file, or they would end
// as BadCrc. In the LCD section each chip takes 4103 bytes: four for display-on, three single
// bytes and 4096 dots. Thus 4103 + 6 is the second chip's column, and the controller's register is
// at 8207.
const RefusedCase refusedCases[] = {
    {"empty file", StateError::BadMagic, [](Bytes& b) { b.clear(); }},
    {"bad magic", StateError::BadMagic, [](Bytes& b) { b[0] ^= 0x20; }},
    {"status file", StateError::BadMagic,
     [](Bytes& b) {
         // Only the size and the magic of a status file are imitated, and that must be enough for
         // a refusal.
         b.assign(statusFileSize, 0);
         std::memcpy(b.data(), statusMagic, sizeof statusMagic);
     }},
    {"unknown version", StateError::BadVersion,
     [](Bytes& b) {
         put32(b, 8, stateFormatVersion + 1);
         reseal(b);
     }},
    {"bad CRC", StateError::BadCrc, [](Bytes& b) { b[findSection(b, "CPU ") + 20] ^= 1; }},
    {"truncated in the header", StateError::Truncated, [](Bytes& b) { b.resize(12); }},
    {"truncated", StateError::Truncated, [](Bytes& b) { b.resize(b.size() / 2); }},
    {"last byte missing", StateError::Truncated, [](Bytes& b) { b.pop_back(); }},
    {"bytes past the end", StateError::BadSection, [](Bytes& b) { b.push_back(0); }},
    {"section too short", StateError::BadSection,
     [](Bytes& b) {
         const size_t at = findSection(b, "TIMR");
         // The length and the payload shrink together, so the sections after it still line up and
         // only the size of this one is wrong.
         put32(b, at + 4, le32(b, at + 4) - 1);
         b.erase(b.begin() + static_cast<long>(at + 8));
         reseal(b);
     }},
    {"section too long", StateError::BadSection,
     [](Bytes& b) {
         const size_t at = findSection(b, "KEYS");
         // The same the other way round: one more byte and a length that counts it.
         put32(b, at + 4, le32(b, at + 4) + 1);
         b.insert(b.begin() + static_cast<long>(at + 8), 0);
         reseal(b);
     }},
    {"memory of the other ROM layout", StateError::BadSection,
     [](Bytes& b) {
         b[findSection(b, "MACH") + 8] = 1;  // extended ROM: the memory section is 128 KB too long
         reseal(b);
     }},
    {"section missing", StateError::BadSection,
     [](Bytes& b) {
         const size_t at = findSection(b, "SIO ");
         // Nine bytes are the whole section: eight of header and one of payload.
         b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + 9));
         reseal(b);
     }},
    {"unknown section", StateError::BadSection,
     [](Bytes& b) {
         // Only the tag changes; length and payload stay right, so the refusal comes from the
         // name.
         std::memcpy(b.data() + findSection(b, "SIO "), "XYZ ", 4);
         reseal(b);
     }},
    {"section length past the end", StateError::BadSection,
     [](Bytes& b) {
         put32(b, findSection(b, "SIO ") + 4, 0x7FFFFFFF);
         reseal(b);
     }},
    // One field changed, the CRC made right: each field is checked against
    // what the machine can hold.
    {"EMS layout 6", StateError::BadField, [](Bytes& b) { setField(b, "MACH", 1, 1, 6); }},
    {"EMS layout 7 write-protected", StateError::BadField, [](Bytes& b) { setField(b, "MACH", 1, 1, 0x17); }},
    {"EMS configuration bit 3", StateError::BadField, [](Bytes& b) { setField(b, "MACH", 1, 1, 0x09); }},
    {"another EMS layout", StateError::OtherMachine,
     [](Bytes& b) {
         // Payload byte 1 is the EMS configuration. The replacement, 1 or 3, is valid in itself
         // but differs from the running machine's, which gives OtherMachine and not BadField.
         const size_t at = findSection(b, "MACH") + 9;
         setField(b, "MACH", 1, 1, b[at] == 3 ? 1 : 3);
     }},
    {"extended-ROM flag 2", StateError::BadField, [](Bytes& b) { setField(b, "MACH", 0, 1, 2); }},
    {"ROM size of no ROM", StateError::BadField, [](Bytes& b) { setField(b, "ROM ", 0, 4, 0x50000); }},
    {"PC beyond 20 bits", StateError::BadField, [](Bytes& b) { setField(b, "CPU ", 4, 4, 0x100000); }},
    {"S beyond 20 bits", StateError::BadField, [](Bytes& b) { setField(b, "CPU ", 20, 4, 0xFFFFFFFF); }},
    {"internal-RAM mode 4", StateError::BadField, [](Bytes& b) { setField(b, "CPU ", 26, 1, 4); }},
    {"CPU flag 32", StateError::BadField, [](Bytes& b) { setField(b, "CPU ", 283, 1, 0x22); }},
    {"cycle count near its wrap", StateError::BadField, [](Bytes& b) { setField(b, "TIMR", 0, 4, 0xFFFFFF00); }},
    {"cycle count past the limit", StateError::BadField, [](Bytes& b) { setField(b, "TIMR", 0, 4, (1u << 18) + 1); }},
    {"main-timer cycles near the wrap", StateError::BadField, [](Bytes& b) { setField(b, "TIMR", 4, 4, 0xFFFFFFF0); }},
    {"slice count at its wrap", StateError::BadField,
     [](Bytes& b) {
         // The deadline is put 8 slices ahead, a distance that is allowed, so that the slice count
         // itself is what gets refused. The section's payload has the slice count at 8, the
         // main-timer ticks at 12, the deadline at 13 and the sub-timer ticks at 17.
         setField(b, "TIMR", 8, 4, 0xFFFFFFF0);
         setField(b, "TIMR", 13, 4, 0xFFFFFFF8);
     }},
    {"main-timer ticks 8", StateError::BadField, [](Bytes& b) { setField(b, "TIMR", 12, 1, 8); }},
    {"sub-timer deadline past its period", StateError::BadField,
     [](Bytes& b) { setField(b, "TIMR", 13, 4, le32(b, findSection(b, "TIMR") + 16) + 21); }},
    {"sub-timer deadline behind the wrap", StateError::BadField,
     [](Bytes& b) { setField(b, "TIMR", 13, 4, le32(b, findSection(b, "TIMR") + 16) - 1 + 0x80000000u); }},
    {"sub-timer ticks 4", StateError::BadField, [](Bytes& b) { setField(b, "TIMR", 17, 1, 4); }},
    {"LCD display-on 2", StateError::BadField, [](Bytes& b) { setField(b, "LCD ", 0, 4, 2); }},
    {"LCD page 8", StateError::BadField, [](Bytes& b) { setField(b, "LCD ", 4 + 1, 1, 8); }},
    {"LCD column 64 of chip 2", StateError::BadField, [](Bytes& b) { setField(b, "LCD ", 4103 + 6, 1, 64); }},
    {"LCD dot 2", StateError::BadField, [](Bytes& b) { setField(b, "LCD ", 7 + 100, 1, 2); }},
    {"LCD register 16", StateError::BadField, [](Bytes& b) { setField(b, "LCD ", 8207, 1, 16); }},
    {"clock chip model 2", StateError::BadField, [](Bytes& b) { setField(b, "RTC ", 0, 4, 2); }},
    {"clock register 32", StateError::BadField, [](Bytes& b) { setField(b, "RTC ", 4, 1, 32); }},
    {"clock flags 8", StateError::BadField, [](Bytes& b) { setField(b, "RTC ", 5, 1, 8); }},
    {"serial flags 4", StateError::BadField, [](Bytes& b) { setField(b, "SIO ", 0, 1, 4); }},
    {"other ROM", StateError::OtherRom,
     [](Bytes& b) {
         // The CRC follows the four-byte ROM size, so it starts at payload byte 4.
         b[findSection(b, "ROM ") + 12] ^= 0x55;  // the ROM's CRC
         reseal(b);
     }},
};

class MachineStateRefused : public ::testing::TestWithParam<RefusedCase> {};

// Both machines share a ROM but hold different contents, so any section applied before the bad one
// was found would change the second encoding. The checks must therefore all pass before the first
// byte of the machine is written.
TEST_P(MachineStateRefused, LeavesTheMachineUnchanged) {
    TestMachine saved(1), running(1);
    scramble(*saved, 1);
    scramble(*running, 2);
    Bytes state = encodeState(*saved);
    GetParam().spoil(state);
    // Taken just before the attempt, as the reference for the comparison at the end.
    const Bytes before = encodeState(*running);
    const StateResult result = decodeState(*running, state, false);
    EXPECT_EQ(result.error, GetParam().error) << result.message;
    EXPECT_FALSE(result.message.empty());
    EXPECT_EQ(encodeState(*running), before) << "the machine changed";
}

INSTANTIATE_TEST_SUITE_P(Files, MachineStateRefused, ::testing::ValuesIn(refusedCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                             std::string name;
                             // Blanks and hyphens are not allowed in test names and become
                             // underscores: EMS layout 6 is run as EMS_layout_6. Two case names
                             // must not become equal this way.
                             for (const char c : std::string(info.param.name)) name += std::isalnum(c) ? c : '_';
                             return name;
                         });

// The largest values the checks let through load and come back.
TEST(MachineState, FieldsAtTheirLimitsLoad) {
    TestMachine saved(1), running(1);
    scramble(*saved, 3);
    scramble(*running, 4);
    Bytes state = encodeState(*saved);
    // One more than this is refused by the cycle-count case above, so the two tests pin the limit
    // from both sides.
    setField(state, "TIMR", 0, 4, 1u << 18);
    setField(state, "TIMR", 4, 4, 1u << 18);
    // Offset 16 is the eight header bytes plus payload byte 8, the slice count. A deadline 20
    // slices after it loads, and 21 is refused.
    setField(state, "TIMR", 13, 4, le32(state, findSection(state, "TIMR") + 16) + 20);
    setField(state, "CPU ", 4, 4, 0xFFFFF);
    const StateResult result = decodeState(*running, state, false);
    ASSERT_TRUE(result.ok()) << result.message;
    EXPECT_EQ(running.machine->timers.cycleCount, 1u << 18);
    EXPECT_EQ(running.machine->timers.subTimerDeadline, running.machine->timers.sliceCount + 20);
    EXPECT_EQ(running.machine->cpu.PC, 0xFFFFFu);
    EXPECT_EQ(encodeState(*running), state);
}

// Even a state loaded over another ROM keeps the machine's EMS configuration.
TEST(MachineState, AnotherRomStateOfAnotherEmsLayoutIsRefused) {
    // Different ROM seeds, and the last argument of decodeState allows for that, so the EMS layout
    // is the only thing left to refuse.
    TestMachine saved(1), running(2);
    saved.machine->emsConfig = 3;
    running.machine->emsConfig = 1;
    const StateResult result = decodeState(*running, encodeState(*saved), true);
    EXPECT_EQ(result.error, StateError::OtherMachine) << result.message;
    EXPECT_EQ(running.machine->emsConfig, 1);
}

TEST(MachineState, AnotherRomLoadsWhenAllowedAndTheRomStays) {
    TestMachine saved(1), running(2);
    scramble(*saved, 4);
    const Bytes state = encodeState(*saved);
    const StateResult refused = decodeState(*running, state, false);
    EXPECT_EQ(refused.error, StateError::OtherRom);
    EXPECT_NE(refused.message.find("another ROM"), std::string::npos) << refused.message;
    // Taken before the load, to prove that the permission covers running with another ROM and not
    // replacing it.
    const RomIdentity own = romIdentity(*running);
    ASSERT_TRUE(decodeState(*running, state, true).ok());
    EXPECT_EQ(romIdentity(*running), own);
    EXPECT_EQ(running.machine->cpu.PC, saved.machine->cpu.PC);
    // Compares only what lies below the ROM area, since the two ROMs differ by design.
    EXPECT_EQ(0, std::memcmp(running.machine->memory.bytes, saved.machine->memory.bytes, 0xC0000));
}

TEST(MachineState, FilesGoThroughTheReplacingRule) {
    test::TempFolder folder;
    TestMachine saved(1), loaded(1);
    scramble(*saved, 5);
    const std::string path = folder.file("slot.vst");
    // An older and shorter file is already there, so the write has to replace it completely; the
    // bytes read back must be exactly the encoded state.
    folder.write("slot.vst", {'o', 'l', 'd'});
    std::string error;
    ASSERT_TRUE(writeStateFile(*saved, path, error)) << error;
    const auto written = folder.read("slot.vst");
    EXPECT_EQ(Bytes(written.begin(), written.end()), encodeState(*saved));
    EXPECT_TRUE(readStateFile(*loaded, path, false).ok());
    EXPECT_EQ(encodeState(*loaded), encodeState(*saved));
    // No file: refused as unreadable, and a folder that cannot take the file keeps nothing half-written.
    EXPECT_EQ(readStateFile(*loaded, folder.file("none.vst"), false).error, StateError::Unreadable);
    // The parent folder does not exist, so the write must fail and say why in error.
    EXPECT_FALSE(writeStateFile(*saved, folder.file("missing/slot.vst"), error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace vorna
