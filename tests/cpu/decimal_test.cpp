// The packed-decimal instructions DADL, DSBL, DSLL and DSRL.
#include <gtest/gtest.h>

#include "cpu_fixture.h"

namespace vorna::test {
namespace {

// (BP) is 0, so without a prefix n is the address itself.
class DecimalTest : public CpuTest {};

constexpr uint8_t CZ = FlagC | FlagZ;

TEST_F(DecimalTest, AddCarriesTowardsLowerAddresses) {
    setImem(0x10, {0x12, 0x99});  // ends at (11)
    setImem(0x20, {0x00, 0x01});  // ends at (21)
    cpu.I = 2;
    cpu.F = FlagC;  // not used for the first byte
    EXPECT_EQ(run({0xC4, 0x11, 0x21}), 9u);
    EXPECT_EQ(imem(0x10), 0x13);
    EXPECT_EQ(imem(0x11), 0x00);
    EXPECT_EQ(imem(0x20), 0x00);
    EXPECT_EQ(imem(0x21), 0x01);
    EXPECT_EQ(cpu.F, 0);
    EXPECT_EQ(cpu.I, 0);
}

TEST_F(DecimalTest, AddAccumulatorThenOnlyTheCarry) {
    setImem(0x10, {0x99, 0x99});
    cpu.BA = 0x0001;
    cpu.I = 2;
    EXPECT_EQ(run({0xC5, 0x11}), 6u);
    EXPECT_EQ(imem(0x10), 0x00);
    EXPECT_EQ(imem(0x11), 0x00);
    EXPECT_EQ(cpu.F, CZ);

    setImem(0x10, {0x45, 0x98});
    cpu.BA = 0x0007;
    cpu.I = 2;
    run({0xC5, 0x11});
    EXPECT_EQ(imem(0x10), 0x46);
    EXPECT_EQ(imem(0x11), 0x05);
    EXPECT_EQ(cpu.F, 0);
}

TEST_F(DecimalTest, AddTakesNibblesAboveNineAtFaceValue) {
    struct Case {
        uint8_t d, s;
        uint8_t result;
        uint8_t flags;
    };
    const Case cases[] = {
        {0x00, 0x00, 0x00, FlagZ},  // incoming C ignored
        {0xFF, 0xFF, 0x74, 0},      // l = 330 mod 256 = 74
        {0x99, 0xA9, 0x08, 0},      // l = 208: q = 2 leaves C clear
        {0x50, 0x50, 0x00, CZ},     // l = 100
        {0x0A, 0x00, 0x10, 0},      // a low nibble of 10 carries into the tens
    };
    for (const Case& c : cases) {
        imem(0x10) = c.d;
        imem(0x20) = c.s;
        cpu.I = 1;
        cpu.F = static_cast<uint8_t>(0xC0 | FlagC);
        run({0xC4, 0x10, 0x20});
        EXPECT_EQ(imem(0x10), c.result) << int(c.d) << "+" << int(c.s);
        EXPECT_EQ(cpu.F, 0xC0 | c.flags) << int(c.d) << "+" << int(c.s);
    }
}

TEST_F(DecimalTest, SubtractBorrowsTowardsLowerAddresses) {
    setImem(0x10, {0x13, 0x00});
    setImem(0x20, {0x00, 0x01});
    cpu.I = 2;
    cpu.F = FlagC;
    EXPECT_EQ(run({0xD4, 0x11, 0x21}), 9u);
    EXPECT_EQ(imem(0x10), 0x12);
    EXPECT_EQ(imem(0x11), 0x99);
    EXPECT_EQ(cpu.F, 0);

    imem(0x10) = 0x00;
    imem(0x20) = 0x01;
    cpu.I = 1;
    cpu.F = 0xC0;
    run({0xD4, 0x10, 0x20});
    EXPECT_EQ(imem(0x10), 0x99);
    EXPECT_EQ(cpu.F, 0xC0 | FlagC);

    imem(0x10) = 0x42;
    imem(0x20) = 0x42;
    cpu.I = 1;
    cpu.F = FlagC;
    run({0xD4, 0x10, 0x20});
    EXPECT_EQ(imem(0x10), 0x00);
    EXPECT_EQ(cpu.F, FlagZ);

    // 0xA5 reads as 105: l = 205, q = 2, whose bit 0 is clear, so C = 1.
    imem(0x10) = 0xA5;
    imem(0x20) = 0x00;
    cpu.I = 1;
    cpu.F = 0;
    run({0xD4, 0x10, 0x20});
    EXPECT_EQ(imem(0x10), 0x05);
    EXPECT_EQ(cpu.F, FlagC);

    // 0xFF reads as 165: l = (100 + 165) mod 256 = 9, q = 0, so C = 1.
    imem(0x10) = 0xFF;
    imem(0x20) = 0x00;
    cpu.I = 1;
    cpu.F = 0;
    run({0xD4, 0x10, 0x20});
    EXPECT_EQ(imem(0x10), 0x09);
    EXPECT_EQ(cpu.F, FlagC);
}

TEST_F(DecimalTest, SubtractAccumulatorThenOnlyTheBorrow) {
    setImem(0x10, {0x10, 0x00});
    cpu.BA = 0x0001;
    cpu.I = 2;
    EXPECT_EQ(run({0xD5, 0x11}), 6u);
    EXPECT_EQ(imem(0x10), 0x09);
    EXPECT_EQ(imem(0x11), 0x99);
    EXPECT_EQ(cpu.F, 0);
}

TEST_F(DecimalTest, ShiftsMoveOneDigitAndKeepC) {
    setImem(0x10, {0x12, 0x34});
    cpu.I = 2;
    cpu.F = FlagC | FlagZ;
    EXPECT_EQ(run({0xEC, 0x11}), 6u);  // DSLL (11)
    EXPECT_EQ(imem(0x10), 0x23);
    EXPECT_EQ(imem(0x11), 0x40);
    EXPECT_EQ(cpu.F, FlagC);

    imem(0x10) = 0xF0;
    cpu.I = 1;
    cpu.F = FlagC;
    run({0xEC, 0x10});  // the top digit of the last byte is lost
    EXPECT_EQ(imem(0x10), 0x00);
    EXPECT_EQ(cpu.F, CZ);

    setImem(0x10, {0x12, 0x34});
    cpu.I = 2;
    cpu.F = 0;
    EXPECT_EQ(run({0xFC, 0x10}), 6u);  // DSRL (10)
    EXPECT_EQ(imem(0x10), 0x01);
    EXPECT_EQ(imem(0x11), 0x23);
    EXPECT_EQ(cpu.F, 0);

    setImem(0x10, {0x05, 0x00});
    cpu.I = 2;
    run({0xFC, 0x10});
    EXPECT_EQ(imem(0x10), 0x00);
    EXPECT_EQ(imem(0x11), 0x50);
    EXPECT_EQ(cpu.F, 0);
    cpu.I = 1;
    run({0xFC, 0x11});  // the low digit of the last byte is lost
    EXPECT_EQ(imem(0x11), 0x05);
    cpu.I = 1;
    run({0xFC, 0x11});
    EXPECT_EQ(imem(0x11), 0x00);
    EXPECT_EQ(cpu.F, FlagZ);
}

TEST_F(DecimalTest, RunsWrapInInternalRamAndSkipTheAccessFlags) {
    setImem(0xFF, {0x01});
    setImem(0x00, {0x99});
    setImem(0x40, {0x00, 0x01});
    cpu.I = 2;
    run({0x32, 0xC4, 0x00, 0x41});  // DADL (00),(41), direct
    EXPECT_EQ(imem(0x00), 0x00);
    EXPECT_EQ(imem(0xFF), 0x02);

    setImem(0xFF, {0x12});
    setImem(0x00, {0x34});
    cpu.I = 2;
    run({0x32, 0xFC, 0xFF});  // DSRL (FF) continues at 00
    EXPECT_EQ(imem(0xFF), 0x01);
    EXPECT_EQ(imem(0x00), 0x23);

    setImem(0xF0, {0x12, 0x34});
    cpu.I = 2;
    run({0x32, 0xEC, 0xF1});  // DSLL over KOL and KOH
    EXPECT_EQ(imem(0xF0), 0x23);
    EXPECT_FALSE(cpu.keyScanPending);
}

TEST_F(DecimalTest, PrefixModesChooseBothStartAddresses) {
    setImem(InternalRam::BP, {0x40, 0x08, 0x10});
    imem(0x48) = 0x25;  // (BP+PX)
    imem(0x15) = 0x17;  // (PY+n), n = 5
    cpu.I = 1;
    EXPECT_EQ(run({0x27, 0xC4, 0x00, 0x05}), 1u + 7u);
    EXPECT_EQ(imem(0x48), 0x42);
    EXPECT_EQ(imem(0x15), 0x17);
}

TEST_F(DecimalTest, IZeroProcesses65536BytesForTheConstantCost) {
    for (uint32_t k = 0; k < 256; ++k) imem(k) = 0;
    cpu.I = 0;
    cpu.F = FlagC;
    EXPECT_EQ(run({0xC4, 0x10, 0x20}), 5u);
    EXPECT_EQ(cpu.F, FlagZ);
    EXPECT_EQ(cpu.I, 0);

    // DSRL over the whole ring 256 times: a digit moves one nibble every
    // other lap, so the 1 in the high nibble of (00) ends as 0x10 at (80).
    imem(0x00) = 0x10;
    cpu.I = 0;
    EXPECT_EQ(run({0xFC, 0x00}), 4u);
    for (uint32_t k = 0; k < 256; ++k) EXPECT_EQ(imem(k), k == 0x80 ? 0x10 : 0x00) << k;
    EXPECT_EQ(cpu.F, 0);
    EXPECT_EQ(cpu.I, 0);
}

}  // namespace
}  // namespace vorna::test
