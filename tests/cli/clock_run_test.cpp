// vorna-cli --time: a program reads the clock chip's digits and keeps them in
// RAM card 1, which the stop saves as s1.ram.
#include <gtest/gtest.h>

#include <vector>

#include "cli/cli_runner.h"

namespace vorna::test {
namespace {

// Copies the 13 time registers of the clock chip (0x1000-0x100C: one decimal
// digit per byte, units first, then the day of week) to 0x80400 and switches
// off. The control byte 0x100F is left untouched, so the 24-hour mode stays.
const char* const clockReader = R"(
RTC     EQU 01000H              ; clock registers
DIGITS  EQU 80400H              ; their copy, in RAM card 1
        ORG 0C0000H
start:  MV X,RTC
        MV Y,DIGITS
        MV I,13                 ; seconds, minutes, hours, day, month, year, weekday
copy:   MV A,[X++]
        MV [Y++],A
        DEC I
        JRNZ copy
        OFF
)";

TEST(CliClock, TimeOptionSetsTheClockDigitsTheProgramReads) {
    TempFolder folder;
    ASSERT_TRUE(writeRom(folder, clockReader));
    const CliResult r = runCli(folder, "--time 2031-07-04T12:34:56 --until-off --turbo --state");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("OFF=1"), std::string::npos) << r.out;

    const auto ram = folder.read("s1.ram");
    ASSERT_EQ(ram.size(), 0x40000u);
    // Friday 2031-07-04 12:34:56, 24-hour mode: units digit before tens digit.
    const std::vector<unsigned char> expected = {
        6, 5,  // seconds 56
        4, 3,  // minutes 34
        2, 1,  // hours 12
        4, 0,  // day 04
        7, 0,  // month 07
        1, 3,  // year 31
        5,     // Friday (0 = Sunday)
    };
    EXPECT_EQ(std::vector<unsigned char>(ram.begin() + 0x400, ram.begin() + 0x400 + 13), expected);
    EXPECT_EQ(ram[0x400 + 13], 0xFF);  // nothing beyond the 13 digits
}

}  // namespace
}  // namespace vorna::test
