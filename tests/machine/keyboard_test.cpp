/*
 * Checks how key presses become bits of a matrix of twelve lines with eight keys each, and how the
 * CPU sees them. pocketKey changes a line's bit and scans at once, and a scan ORs the lines chosen
 * by KOL and KOH into KIL and raises bit 0x04 of ISR when it finds a key. ON and RESET also act on
 * the CPU directly. Each test builds its own machine, sets the select registers first and then
 * reads the matrix and the internal RAM. The last test covers the lookup from key names to codes.
 */
#include "machine/keyboard.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cpu/bus.h"
#include "cpu/cpu.h"
#include "host/host.h"
#include "machine/machine.h"

namespace vorna {

namespace {

// A machine of its own, powered on.
class KeyboardFixture : public ::testing::Test {
protected:
    void SetUp() override {
        machine.processor.powerOn();
        machine.processor.resetTimers();
    }
    bool held(uint8_t code) const { return (keyboard.pressedLines[code / 8].load() >> (code % 8)) & 1; }
    // Walks the codes below noKey, so a bit set in the wrong place is counted as well.
    int heldCount() const {
        int count = 0;
        for (int code = 0; code < noKey; ++code) count += held(static_cast<uint8_t>(code));
        return count;
    }
    uint8_t readImem(uint32_t address) const { return machine.processor.readImem(address); }
    void writeImem(uint32_t address, uint8_t value) { machine.processor.writeImem(address, value); }

    // The order of these members matters: the machine is built with a reference to host, and the
    // references after owned bind to parts of the finished machine.
    Host host;
    std::unique_ptr<Machine> owned = std::make_unique<Machine>(host);
    Machine& machine = *owned;
    Cpu& cpu = machine.cpu;
    Keyboard& keyboard = machine.keyboard;
};

using KeyboardTest = KeyboardFixture;

struct ScanCase {
    uint8_t kol, koh;
    std::vector<uint8_t> heldCodes;
    uint8_t kil;
    bool keyInterrupt;
};

class KeyboardScan : public KeyboardFixture, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(KeyboardScan, AnswersTheSelectedLines) {
    const ScanCase& c = GetParam();
    // Each press already scans, so the registers are written after this loop, and what is checked
    // below comes from the explicit scan alone.
    for (uint8_t code : c.heldCodes) keyboard.pocketKey(code, true);
    writeImem(InternalRam::KOL, c.kol);
    writeImem(InternalRam::KOH, c.koh);
    // The bit already set shows that the scan adds 0x04 and keeps the rest: 0x10 becomes 0x14. The
    // odd value in KIL must be overwritten even when no key answers.
    writeImem(InternalRam::ISR, 0x10);
    writeImem(InternalRam::KIL, 0x5A);
    cpu.keyScanPending = true;
    keyboard.scanKeys();
    EXPECT_EQ(readImem(InternalRam::KIL), c.kil);
    EXPECT_EQ(readImem(InternalRam::ISR), c.keyInterrupt ? 0x14 : 0x10);
    EXPECT_FALSE(cpu.keyScanPending);
}

INSTANTIATE_TEST_SUITE_P(
    MatrixScans, KeyboardScan,
    ::testing::Values(ScanCase{0x01, 0x00, {1}, 0x02, true},                      // Q on line 0
                      ScanCase{0x01, 0x00, {8, 9}, 0x00, false},                  // W and E are on line 1
                      ScanCase{0x00, 0x08, {89}, 0x02, true},                     // ON on line 11
                      ScanCase{0x00, 0xF0, {0, 7, 88, 89, 90, 95}, 0x00, false},  // KOH bits 4-7 select nothing
                      ScanCase{0x03, 0x00, {0, 8, 9}, 0x03, true},                // lines 0 and 1 are OR'ed
                      ScanCase{0x80, 0x04, {63, 95}, 0x80, true},                 // lines 7 and 10
                      ScanCase{0xFF, 0x0F, {0, 17, 34, 51, 68, 85}, 0x3F, true},
                      ScanCase{0x00, 0x00, {1, 2, 3}, 0x00, false}));  // nothing selected

// The emulation thread reads the matrix while the user-interface thread
// writes it; a ThreadSanitizer build checks that this is no data race.
TEST_F(KeyboardTest, MatrixIsReadAcrossThreads) {
    uint8_t seen = 0;
    // Spins until bit 3 shows up, so a press that never reached the matrix would hang the test.
    // Relaxed order is enough because no other data depends on this byte.
    std::thread reader([&] {
        while (((seen = keyboard.pressedLines[0].load(std::memory_order_relaxed)) & 0x08) == 0) {}
    });
    keyboard.pocketKey(3, true);  // A: line 0, bit 3
    // The join orders the reader's last write to seen before the check below.
    reader.join();
    EXPECT_EQ(seen, 0x08);
}

TEST_F(KeyboardTest, PressAndReleaseChangeOnlyTheirBitAndScan) {
    writeImem(InternalRam::KOL, 0x01);
    keyboard.pocketKey(3, true);  // A: line 0, bit 3
    keyboard.pocketKey(5, true);  // Z: line 0, bit 5
    // Bits 3 and 5 together: 0x08 | 0x20 = 0x28.
    EXPECT_EQ(keyboard.pressedLines[0].load(), 0x28);
    EXPECT_EQ(readImem(InternalRam::KIL), 0x28) << "pocketKey scans the matrix";
    EXPECT_EQ(readImem(InternalRam::ISR), 0x04);
    keyboard.pocketKey(3, false);
    EXPECT_EQ(keyboard.pressedLines[0].load(), 0x20);
    EXPECT_EQ(readImem(InternalRam::KIL), 0x20);
    keyboard.pocketKey(5, false);
    EXPECT_EQ(readImem(InternalRam::KIL), 0x00);
    EXPECT_EQ(readImem(InternalRam::ISR), 0x04) << "the keyboard never clears the key interrupt";
}

// DEBUG and QUIT have a name and a PC key (F11, F12) but no place on the
// matrix: a scan of line 11, where their bits would lie, finds nothing.
TEST_F(KeyboardTest, DebugAndQuitPressNothingButScan) {
    writeImem(InternalRam::KOL, 0x00);
    writeImem(InternalRam::KOH, 0x08);
    for (uint8_t code : {keyDebug, keyQuit}) {
        SCOPED_TRACE(pocketKeyNames[code]);
        // Odd value, so that 0x00 afterwards proves a scan has run.
        writeImem(InternalRam::KIL, 0x77);
        writeImem(InternalRam::ISR, 0x00);
        keyboard.pocketKey(code, true);
        EXPECT_EQ(heldCount(), 0);
        EXPECT_EQ(readImem(InternalRam::KIL), 0x00) << "the press still scans";
        EXPECT_EQ(readImem(InternalRam::ISR), 0x00);
        keyboard.pocketKey(code, false);
    }
    keyboard.pocketKey(93, true);  // LBATT, beside them, is on the matrix
    EXPECT_EQ(readImem(InternalRam::KIL), 0x20);
}

TEST_F(KeyboardTest, NoKeyCodesChangeNothingButScan) {
    // 96 is the first code past the twelve lines. 256 would turn into key 0 if it were cut to
    // eight bits.
    for (uint32_t code : {96u, 97u, 127u, 255u, 256u, 0xFFFFFFFFu}) {
        writeImem(InternalRam::KIL, 0x77);
        keyboard.pocketKey(code, true);
        EXPECT_EQ(readImem(InternalRam::KIL), 0x00) << code;
        EXPECT_EQ(heldCount(), 0) << code;
    }
    EXPECT_EQ(readImem(InternalRam::ISR), 0x00);
    EXPECT_EQ(readImem(InternalRam::SSR), 0x00);
}

TEST_F(KeyboardTest, OnKeyRaisesInterruptAndSsrBit) {
    // Bits set beforehand show that ON ORs 0x08 into both registers: 0x01 becomes 0x09 and 0x40
    // becomes 0x48. The release takes 0x08 out of SSR only.
    writeImem(InternalRam::ISR, 0x01);
    writeImem(InternalRam::SSR, 0x40);
    keyboard.pocketKey(keyOn, true);
    EXPECT_EQ(readImem(InternalRam::ISR), 0x09);
    EXPECT_EQ(readImem(InternalRam::SSR), 0x48);
    EXPECT_EQ(keyboard.pressedLines[11].load(), 0x02);
    keyboard.pocketKey(keyOn, false);
    EXPECT_EQ(readImem(InternalRam::ISR), 0x09) << "release leaves ISR";
    EXPECT_EQ(readImem(InternalRam::SSR), 0x40);
    EXPECT_EQ(keyboard.pressedLines[11].load(), 0x00);
}

TEST_F(KeyboardTest, ResetKeyRestartsTheCpu) {
    cpu.PC = 0x5ABCD;
    cpu.BA = 0x1234;
    // Both stop flags are set so that the restart has something to clear.
    cpu.haltFlag = true;
    cpu.offFlag = true;
    keyboard.pocketKey(keyReset, true);
    EXPECT_EQ(cpu.PC, 0u);
    EXPECT_EQ(cpu.BA, 0x1234) << "only PC changes";
    EXPECT_FALSE(cpu.haltFlag);
    EXPECT_FALSE(cpu.offFlag);
    EXPECT_EQ(keyboard.pressedLines[11].load(), 0x04) << "no release follows the Reset command";
    EXPECT_EQ(readImem(InternalRam::ISR), 0x00);

    // Releasing RESET only clears its matrix bit.
    cpu.PC = 0x1234;
    cpu.offFlag = true;
    keyboard.pocketKey(keyReset, false);
    EXPECT_EQ(cpu.PC, 0x1234u);
    EXPECT_TRUE(cpu.offFlag);
    EXPECT_EQ(keyboard.pressedLines[11].load(), 0x00);
}

TEST_F(KeyboardTest, KeyNameLookup) {
    struct Case {
        const char* name;
        uint8_t code;
    };
    // Letter case does not matter, and # with a decimal number gives that code if it is on the
    // matrix. Trailing blanks, signs and stray letters are refused with noKey.
    const Case cases[] = {
        {"Q", 1},       {"q", 1},       {"SHIFT", 6},    {"shift", 6},         {"Shift", 6},      {"2ndF", 81},
        {"2NDF", 81},   {"pf1", 86},    {"SIN", 49},     {"x2", 67},           {"X2", 67},        {"X", 12},
        {"+/-", 55},    {"ON", 89},     {"reset", 90},   {"\u30AB\u30CA", 15}, {"\u25C7", 0},     {"\u300D", 39},
        {"?", 87},      {"#64", 64},    {"#0", 0},       {"#95", 95},          {"#96", noKey},    {"#", noKey},
        {"#1a", noKey}, {"#-1", noKey}, {"#100", noKey}, {"", noKey},          {"SHIFT ", noKey}, {"nope", noKey},
        {"7", 44},      {"0", 47},
    };
    for (const Case& c : cases) EXPECT_EQ(keyCodeFromName(c.name), c.code) << c.name;

    // Every label names its own key, except the two shared ones.
    const std::set<std::string> shared = {"\u25C7", "?"};
    // The shared labels are left out because a lookup can return just one code for a name; the
    // table above pins which one, 0 and 87.
    for (int code = 0; code < noKey; ++code) {
        if (shared.count(pocketKeyNames[code])) continue;
        EXPECT_EQ(keyCodeFromName(pocketKeyNames[code]), code) << pocketKeyNames[code];
    }
}

}  // namespace
}  // namespace vorna
