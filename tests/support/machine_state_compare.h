// Two machines compared by the sections of a save state, one expectation a
// field, so that a failure names the section and the field that differ.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "machine/machine.h"
#include "support/machine_compare.h"

namespace vorna::test {

// One section's fields, compared between two machines.
struct SectionCheck {
    // Put into the trace by expectSameState, so that a failed expectation names its section.
    const char* section;
    std::function<void(Machine&, Machine&)> expectSame;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. A new section needs only another entry here to be covered by expectSameState.
inline const std::vector<SectionCheck>& stateSectionChecks() {
    static const std::vector<SectionCheck> checks = {
        {"CPU", [](Machine& a, Machine& b) { expectSameCpu(a.cpu, b.cpu); }},
        {"TIMR",
         [](Machine& a, Machine& b) {
             expectSameTimerCounts(a.timers, b.timers);
             // Compared here because expectSameTimerCounts leaves it out.
             EXPECT_EQ(a.timers.sliceCount, b.timers.sliceCount);
         }},
        {"MACH", [](Machine& a, Machine& b) { EXPECT_EQ(a.emsConfig, b.emsConfig); }},
        {"MEM",
         [](Machine& a, Machine& b) {
             // One comparison for the whole array: a failure tells that the memories differ, but
             // not at which address.
             EXPECT_EQ(0, std::memcmp(a.memory.bytes, b.memory.bytes, AddressSpace::size)) << "host array";
         }},
        {"LCD",
         [](Machine& a, Machine& b) {
             for (int k = 0; k < 2; ++k) {
                 const LcdChip& x = a.lcd.chips[k];
                 const LcdChip& y = b.lcd.chips[k];
                 EXPECT_EQ(x.displayOn, y.displayOn);
                 EXPECT_EQ(x.startLine, y.startLine);
                 EXPECT_EQ(x.page, y.page);
                 EXPECT_EQ(x.column, y.column);
                 // Compares the dots themselves and not the pointers, which differ between two
                 // machines. Both chips must own ramSize bytes.
                 EXPECT_EQ(0, std::memcmp(x.dotRam.get(), y.dotRam.get(), LcdChip::ramSize)) << "chip " << k;
             }
             EXPECT_EQ(a.lcd.lcdAccessed, b.lcd.lcdAccessed);
             EXPECT_EQ(a.lcd.lcdRegister, b.lcd.lcdRegister);
         }},
        {"KEYS",
         [](Machine& a, Machine& b) {
             // The lines are atomic and loaded one at a time, so the result is one consistent
             // picture only while neither machine is running.
             for (int n = 0; n < keyLineCount; ++n)
                 EXPECT_EQ(a.keyboard.pressedLines[n].load(), b.keyboard.pressedLines[n].load()) << "line " << n;
         }},
        {"RTC",
         [](Machine& a, Machine& b) {
             EXPECT_EQ(a.rtc.chipModel, b.rtc.chipModel);
             EXPECT_EQ(a.rtc.rtcRegister, b.rtc.rtcRegister);
             EXPECT_EQ(a.rtc.rtcAccessed, b.rtc.rtcAccessed);
             EXPECT_EQ(a.rtc.clockBlanked, b.rtc.clockBlanked);
             EXPECT_EQ(a.rtc.twentyFourHour, b.rtc.twentyFourHour);
         }},
        {"SIO",
         [](Machine& a, Machine& b) {
             EXPECT_EQ(a.serial.rfsActive.load(), b.serial.rfsActive.load());
             EXPECT_EQ(a.serial.inputEnded.load(), b.serial.inputEnded.load());
         }},
    };
    return checks;
}

// Every section of a state, a trace naming it.
inline void expectSameState(Machine& a, Machine& b) {
    // The checks use EXPECT, which does not stop the test, so one run reports the differences of
    // all sections.
    for (const SectionCheck& check : stateSectionChecks()) {
        SCOPED_TRACE(check.section);
        check.expectSame(a, b);
    }
}

}  // namespace vorna::test
