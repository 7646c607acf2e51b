/*
 * Checks the emulated real-time clock by the decimal digits it leaves in the machine's memory. A
 * test picks a time source, either a fixed time base advanced by the timers' slice count or the
 * host's local time, calls updateClock and reads the digits back. Chip model 1 keeps them from
 * 0x1000, model 0 from 0x1010. Hour mode and blanking are set directly or through CPU accesses to
 * the control bytes; such an access counts once serviceRegisterAccess has run, and the digits
 * change at the next updateClock.
 */
#include "machine/rtc.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "cpu/bus.h"
#include "cpu/cpu.h"
#include "host/host.h"
#include "machine/machine.h"

namespace vorna {
namespace {

// Takes calendar values and converts them to tm's counting: 2007 becomes 107 and March becomes 2.
// Nothing is normalized, so month 13 is passed on as tm_mon 12. tm_wday stays 0, so a correct
// weekday digit for such a time has to be calculated from the date.
std::tm makeTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

using Bytes = std::vector<uint32_t>;

// The length of the session's slices, for the fixed time base.
constexpr uint32_t sliceMs = 25;

// A host whose clock, once fixed, answers one time and counts how often it
// was asked.
class FixedHost : public Host {
public:
    void fix(const std::tm& t) { time = t; }
    // Counts the call even when no time is fixed and the real host clock answers, so a count of 0
    // proves that the clock did not ask.
    std::tm localTime() override {
        ++calls;
        return time ? *time : Host::localTime();
    }
    std::optional<std::tm> time;
    int calls = 0;
};

class RtcTest : public ::testing::Test {
protected:
    // The tests build on the state after these calls: digit bytes that no update has written read
    // 0xFF, and a new time base shows its own second until slices are counted.
    void SetUp() override {
        machine.processor.powerOn();
        machine.processor.resetTimers();
    }

    // The host's clock shows t from now on.
    FixedHost& fixHostTime(const std::tm& t) {
        host.fix(t);
        return host;
    }

    // Reads by offset without the service step of cpuRead, so looking at a byte does not make the
    // clock take over a control setting.
    uint32_t readMemory(uint32_t offset, uint32_t width) const { return machine.processor.readMemory(offset, width); }
    void writeMemory(uint32_t offset, uint32_t width, uint32_t value) {
        machine.processor.writeMemory(offset, width, value);
    }
    Bytes bytesAt(uint32_t from, uint32_t count) const {
        Bytes result;
        for (uint32_t i = 0; i < count; ++i) result.push_back(readMemory(from + i, Width8));
        return result;
    }

    // A CPU access to the clock window through the bus, then the service
    // the emulation thread runs after the instruction.
    void cpuWrite(uint32_t address, uint8_t value) {
        machine.processor.writeMem8(address, value);
        rtc.serviceRegisterAccess();
    }
    uint32_t cpuRead(uint32_t address) {
        // The value is fetched before the service runs, in the order an instruction would see it.
        const uint32_t value = machine.processor.readMem8(address);
        rtc.serviceRegisterAccess();
        return value;
    }

    // Must stay declared before owned: the Machine is built with this host and, as members are
    // destroyed in reverse order, is gone before the host is. The references below point into
    // owned.
    FixedHost host;
    std::unique_ptr<Machine> owned = std::make_unique<Machine>(host);
    Machine& machine = *owned;
    TimerUnit& timers = machine.timers;
    RealTimeClock& rtc = machine.rtc;
};

// Tuesday 2007-03-27 13:05:09.
const std::tm sampleTime = makeTime(2007, 3, 27, 13, 5, 9);

TEST_F(RtcTest, Model1DigitsInBothHourModes) {
    struct Case {
        std::tm time;
        bool twentyFourHour;
        // Low digit first: seconds, minutes, hours, day, month, two-digit year, then the weekday
        // with Sunday as 0. 13:05:09 starts 9,0, 5,0, 3,1. In 12-hour mode the hour is taken
        // modulo 12, so 13 gives 1,0 and both noon and midnight give 0,0.
        Bytes bytes;  // 0x1000-0x100C
    };
    const Case cases[] = {
        {sampleTime, true, {9, 0, 5, 0, 3, 1, 7, 2, 3, 0, 7, 0, 2}},
        {sampleTime, false, {9, 0, 5, 0, 1, 0, 7, 2, 3, 0, 7, 0, 2}},
        {makeTime(2007, 3, 27, 12, 30, 0), false, {0, 0, 0, 3, 0, 0, 7, 2, 3, 0, 7, 0, 2}},
        {makeTime(2007, 3, 27, 0, 30, 0), false, {0, 0, 0, 3, 0, 0, 7, 2, 3, 0, 7, 0, 2}},
        {makeTime(2007, 3, 27, 0, 30, 0), true, {0, 0, 0, 3, 0, 0, 7, 2, 3, 0, 7, 0, 2}},
        {makeTime(2007, 3, 27, 23, 59, 58), true, {8, 5, 9, 5, 3, 2, 7, 2, 3, 0, 7, 0, 2}},
        {makeTime(2007, 3, 27, 23, 59, 58), false, {8, 5, 9, 5, 1, 1, 7, 2, 3, 0, 7, 0, 2}},
        // Saturday 2000-01-01, Thursday 2099-12-31.
        {makeTime(2000, 1, 1, 8, 0, 0), true, {0, 0, 0, 0, 8, 0, 1, 0, 1, 0, 0, 0, 6}},
        {makeTime(2099, 12, 31, 19, 45, 30), true, {0, 3, 5, 4, 9, 1, 1, 3, 2, 1, 9, 9, 4}},
    };
    // All rows run on one machine, so an update that skipped a digit would leave the previous
    // row's value and fail the comparison.
    for (const Case& c : cases) {
        rtc.twentyFourHour = c.twentyFourHour;
        rtc.setTimeBase(c.time, sliceMs);
        rtc.updateClock();
        EXPECT_EQ(bytesAt(0x1000, 13), c.bytes)
            << c.time.tm_hour << ":" << c.time.tm_min << " 24h=" << c.twentyFourHour;
        EXPECT_EQ(bytesAt(0x1010, 13), Bytes(13, 0xFF)) << "model 0 bytes untouched";
    }
}

TEST_F(RtcTest, Model0DigitsInBothHourModes) {
    rtc.chipModel = 0;
    struct Case {
        bool twentyFourHour;
        // Unlike model 1, the weekday sits between hours and day, at 0x1016: the 2 after 3,1 is
        // Tuesday, and 7,2 for the 27th follows.
        Bytes bytes;  // 0x1010-0x101C
    };
    const Case cases[] = {
        {true, {9, 0, 5, 0, 3, 1, 2, 7, 2, 3, 0, 7, 0}},
        {false, {9, 0, 5, 0, 1, 0, 2, 7, 2, 3, 0, 7, 0}},
    };
    for (const Case& c : cases) {
        rtc.twentyFourHour = c.twentyFourHour;
        rtc.setTimeBase(sampleTime, sliceMs);
        rtc.updateClock();
        EXPECT_EQ(bytesAt(0x1010, 13), c.bytes) << "24h=" << c.twentyFourHour;
        EXPECT_EQ(bytesAt(0x1000, 13), Bytes(13, 0xFF)) << "model 1 bytes untouched";
    }
}

TEST_F(RtcTest, Model0BlankingWritesZerosWithoutReadingTheTime) {
    FixedHost& fixedHost = fixHostTime(sampleTime);
    rtc.chipModel = 0;
    rtc.clockBlanked = true;
    rtc.updateClock();
    EXPECT_EQ(bytesAt(0x1010, 13), Bytes(13, 0));
    // Blanking ends with the thirteenth byte, 0x101C; the one behind it keeps its value.
    EXPECT_EQ(readMemory(0x101D, Width8), 0xFFu);
    EXPECT_EQ(fixedHost.calls, 0);

    rtc.clockBlanked = false;
    rtc.updateClock();
    // No time base is set, so the first update that isn't blanked has to ask the host, exactly
    // once.
    EXPECT_EQ(fixedHost.calls, 1);
    EXPECT_EQ(bytesAt(0x1010, 6), (Bytes{9, 0, 5, 0, 3, 1}));
}

TEST_F(RtcTest, HostLocalTimeIsUsedWithoutATimeBase) {
    std::tm hostTime = sampleTime;
    hostTime.tm_wday = 2;  // the host supplies the day of week
    FixedHost& fixedHost = fixHostTime(hostTime);
    EXPECT_FALSE(rtc.hasTimeBase());
    rtc.updateClock();
    EXPECT_EQ(fixedHost.calls, 1);
    EXPECT_EQ(bytesAt(0x1000, 13), (Bytes{9, 0, 5, 0, 3, 1, 7, 2, 3, 0, 7, 0, 2}));

    // The time base takes precedence over the host.
    rtc.setTimeBase(makeTime(2000, 1, 1, 0, 0, 0), sliceMs);
    rtc.updateClock();
    EXPECT_EQ(fixedHost.calls, 1);
    // Saturday, calculated from the date, since makeTime left tm_wday at 0. With the host as
    // source the digit comes from tm_wday itself.
    EXPECT_EQ(readMemory(0x100C, Width8), 6u);
}

// Only the range of the digits is checked, not their values. The risk is in negative fields: in
// C++ -5 % 12 is -5, which stored in a byte would read as 251.
TEST_F(RtcTest, HostFieldsOutOfRangeStillGiveDigits) {
    std::tm odd{};
    odd.tm_year = -1901;  // year -1
    odd.tm_mon = -1;
    odd.tm_mday = 123;
    odd.tm_hour = -5;
    odd.tm_min = 1000;
    odd.tm_sec = 60;
    odd.tm_wday = -1;
    fixHostTime(odd);
    // Both modes are run because the hour is reduced differently in each.
    for (bool twentyFour : {true, false}) {
        rtc.twentyFourHour = twentyFour;
        rtc.updateClock();
        for (uint32_t offset = 0x1000; offset < 0x100C; ++offset)
            EXPECT_LE(readMemory(offset, Width8), 9u) << std::hex << offset;
        EXPECT_LE(readMemory(0x100C, Width8), 6u);
    }
}

TEST_F(RtcTest, TimeBaseAdvancesWithEmulatedSlices) {
    // 23:59:59 on Wednesday 2008-12-31; the next second is the new year.
    rtc.setTimeBase(makeTime(2008, 12, 31, 23, 59, 59), sliceMs);
    struct Case {
        uint32_t slices;
        Bytes bytes;
    };
    const Case cases[] = {
        {0, {9, 5, 9, 5, 3, 2, 1, 3, 2, 1, 8, 0, 3}},
        {39, {9, 5, 9, 5, 3, 2, 1, 3, 2, 1, 8, 0, 3}},  // 975 ms: still the same second
        {40, {0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 9, 0, 4}},  // Thursday 2009-01-01
        {40 * 3600, {9, 5, 9, 5, 0, 0, 1, 0, 1, 0, 9, 0, 4}},
    };
    for (const Case& c : cases) {
        // The time follows from the absolute slice count, so the test can jump ahead without
        // running anything: 40 * 3600 slices of 25 ms are 3600 s, and 23:59:59 becomes 00:59:59.
        timers.sliceCount = c.slices;
        rtc.updateClock();
        EXPECT_EQ(bytesAt(0x1000, 13), c.bytes) << c.slices << " slices";
    }
    // The largest slice count: 2^32 - 1 slices of 25 ms are 107374182 s,
    // which lead to Sunday 2012-05-27 18:09:41.
    timers.sliceCount = 0xFFFFFFFF;
    rtc.updateClock();
    EXPECT_EQ(bytesAt(0x1000, 13), (Bytes{1, 4, 9, 0, 8, 1, 7, 2, 5, 0, 2, 1, 0}));
    // The slice length is the one given with the base: at 1000 ms one slice
    // is the next second.
    rtc.setTimeBase(makeTime(2008, 12, 31, 23, 59, 59), 1000);
    // Elapsed time counts from slice 0, not from the setTimeBase call. The count stood at
    // 0xFFFFFFFF then; a difference to it would wrap to 2 slices and show 00:00:01.
    timers.sliceCount = 1;
    rtc.updateClock();
    EXPECT_EQ(bytesAt(0x1000, 13), (Bytes{0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 9, 0, 4}));
}

TEST_F(RtcTest, TimeBaseCarriesFieldsAndIgnoresTimeZones) {
    // 2008-02-30 is 2008-03-01 (leap year), month 12 of 2007 is January 2008.
    rtc.setTimeBase(makeTime(2008, 2, 30, 10, 0, 0), sliceMs);
    rtc.updateClock();
    EXPECT_EQ(bytesAt(0x1006, 7), (Bytes{1, 0, 3, 0, 8, 0, 6}));
    std::tm t = makeTime(2007, 13, 1, 0, 0, 0);
    rtc.setTimeBase(t, sliceMs);
    rtc.updateClock();
    EXPECT_EQ(bytesAt(0x1006, 7), (Bytes{1, 0, 1, 0, 8, 0, 2}));
    // tm_isdst and tm_gmtoff play no part.
    t = makeTime(2007, 3, 25, 2, 30, 0);
    t.tm_isdst = 1;
    rtc.setTimeBase(t, sliceMs);
    rtc.updateClock();
    EXPECT_EQ(bytesAt(0x1000, 6), (Bytes{0, 0, 0, 3, 2, 0}));
}

TEST_F(RtcTest, ParseTimeText) {
    std::tm t{};
    ASSERT_TRUE(RealTimeClock::parseTimeText("2007-03-27T13:05:09", t));
    EXPECT_EQ(t.tm_year, 107);
    EXPECT_EQ(t.tm_mon, 2);
    EXPECT_EQ(t.tm_mday, 27);
    EXPECT_EQ(t.tm_hour, 13);
    EXPECT_EQ(t.tm_min, 5);
    EXPECT_EQ(t.tm_sec, 9);
    // t started zeroed, so the parser itself worked out Tuesday from the date.
    EXPECT_EQ(t.tm_wday, 2);
    rtc.setTimeBase(t, sliceMs);
    rtc.updateClock();
    EXPECT_EQ(bytesAt(0x1000, 13), (Bytes{9, 0, 5, 0, 3, 1, 7, 2, 3, 0, 7, 0, 2}));

    // 2000 is divisible by 400 and has a February 29; 1900 in the list below is divisible by 100
    // only and has none.
    EXPECT_TRUE(RealTimeClock::parseTimeText("2000-02-29T00:00:00", t));
    EXPECT_TRUE(RealTimeClock::parseTimeText("2099-12-31T23:59:59", t));
    // First come wrong separators, lengths and characters, then fields out of range. The last text
    // would pass a number parser that accepts a sign.
    const char* bad[] = {
        "",
        "2007-03-27 13:05:09",
        "2007-03-27T13:05",
        "2007-03-27T13:05:090",
        "07-03-27T13:05:09",
        "2007-3-27T13:05:09",
        "2007-03-27T13:05:0x",
        "2007-00-10T00:00:00",
        "2007-13-10T00:00:00",
        "2007-04-31T00:00:00",
        "1900-02-29T00:00:00",
        "2007-02-29T00:00:00",
        "2007-01-00T00:00:00",
        "2007-01-01T24:00:00",
        "2007-01-01T00:60:00",
        "2007-01-01T00:00:60",
        "-007-01-01T00:00:00",
    };
    // Year 1999 and second 1 occur in none of the bad texts, so a field written before the parser
    // gave up would show.
    const std::tm before = makeTime(1999, 1, 1, 1, 1, 1);
    for (const char* text : bad) {
        std::tm result = before;
        EXPECT_FALSE(RealTimeClock::parseTimeText(text, result)) << text;
        EXPECT_EQ(result.tm_year, before.tm_year) << text;
        EXPECT_EQ(result.tm_sec, before.tm_sec) << text;
    }
}

TEST_F(RtcTest, Model1HourModeTakenOverFromControlRegister) {
    rtc.setTimeBase(sampleTime, sliceMs);
    rtc.updateClock();
    // A write with bit 3 clear selects 12-hour mode at the next update.
    cpuWrite(0x100F, 0x00);
    EXPECT_FALSE(rtc.twentyFourHour);
    EXPECT_FALSE(rtc.rtcAccessed);
    EXPECT_EQ(bytesAt(0x1004, 2), (Bytes{3, 1})) << "shows at the next update only";
    rtc.updateClock();
    EXPECT_EQ(bytesAt(0x1004, 2), (Bytes{1, 0}));

    // A read of the register with bit 3 set in the byte selects 24 hours.
    writeMemory(0x100F, Width8, 0x08);
    EXPECT_EQ(cpuRead(0x100F), 0x08u);
    EXPECT_TRUE(rtc.twentyFourHour);
    rtc.updateClock();
    EXPECT_EQ(bytesAt(0x1004, 2), (Bytes{3, 1}));

    // Index 0x0F reached through 0x102F (read-only there) reads 0x100F.
    writeMemory(0x100F, Width8, 0x00);
    // The two bytes disagree on purpose: 24-hour mode is on, and only the clear bit 3 at 0x100F
    // can turn it off.
    writeMemory(0x102F, Width8, 0x08);
    cpuRead(0x102F);
    EXPECT_FALSE(rtc.twentyFourHour);
    // Through the mirror 0x500F the write lands on 0x100F.
    cpuWrite(0x500F, 0xFF);
    EXPECT_TRUE(rtc.twentyFourHour);
    EXPECT_EQ(readMemory(0x100F, Width8), 0xFFu);
}

struct RegisterCase {
    uint32_t model;
    uint32_t address;     // CPU address written with 0x00 (bits clear)
    bool twentyFourHour;  // afterwards
    bool clockBlanked;
};

// Joins the fixture with the parameter, so each row runs as its own test on a fresh machine.
class RtcRegisterAccess : public RtcTest, public ::testing::WithParamInterface<RegisterCase> {};

TEST_P(RtcRegisterAccess, EffectsByModelAndIndex) {
    const RegisterCase& c = GetParam();
    rtc.chipModel = c.model;
    // Starts opposite to what the zeroed control bytes select. If the access is taken over,
    // 24-hour mode drops to false; if the model ignores the index, it stays true.
    rtc.twentyFourHour = true;
    rtc.clockBlanked = false;
    writeMemory(0x102A, Width8, 0x00);
    writeMemory(0x102D, Width8, 0x00);
    writeMemory(0x100F, Width8, 0x00);
    cpuWrite(c.address, 0x00);
    EXPECT_EQ(rtc.twentyFourHour, c.twentyFourHour);
    EXPECT_EQ(rtc.clockBlanked, c.clockBlanked);
    EXPECT_FALSE(rtc.rtcAccessed);
}

// For model 0 at 0x100A the zero lands in 0x100A, but the mode is taken from 0x102A, which the
// test cleared beforehand, so the result is 12-hour mode.
INSTANTIATE_TEST_SUITE_P(ByModelAndIndex, RtcRegisterAccess,
                         ::testing::Values(RegisterCase{1, 0x100F, false, false},
                                           RegisterCase{1, 0x100A, true, false},  // model 1 ignores index 0x0A
                                           RegisterCase{1, 0x100D, true, false}, RegisterCase{1, 0x1000, true, false},
                                           RegisterCase{0, 0x102A, false, false},
                                           RegisterCase{0, 0x100A, false,
                                                        false},  // index 0x0A also through 0x100A; reads 0x102A
                                           RegisterCase{0, 0x100F, true, false},  // model 0 ignores index 0x0F
                                           RegisterCase{0, 0x1001, true, false}));

TEST_F(RtcTest, Model0BlankingBitTakenOverAndUndone) {
    rtc.chipModel = 0;
    rtc.setTimeBase(sampleTime, sliceMs);
    cpuWrite(0x102D, 0x01);
    EXPECT_TRUE(rtc.clockBlanked);
    rtc.updateClock();
    EXPECT_EQ(bytesAt(0x1010, 13), Bytes(13, 0));
    // Index 0x0D reached through 0x100D reads the control byte 0x102D.
    cpuWrite(0x100D, 0x00);
    // The zero went to 0x100D; 0x102D still holds 0x01, so the digits stay blanked.
    EXPECT_TRUE(rtc.clockBlanked);
    // 0xFE sets every bit except bit 0, which shows that the other bits do not blank the clock.
    cpuWrite(0x102D, 0xFE);
    EXPECT_FALSE(rtc.clockBlanked);
    rtc.updateClock();
    EXPECT_EQ(bytesAt(0x1010, 6), (Bytes{9, 0, 5, 0, 3, 1}));
    // Model 0 hour mode through 0x102A bit 0.
    cpuWrite(0x102A, 0x00);
    rtc.updateClock();
    EXPECT_EQ(bytesAt(0x1014, 2), (Bytes{1, 0}));
}

TEST_F(RtcTest, ProgramWritesLastUntilTheNextUpdate) {
    rtc.setTimeBase(sampleTime, sliceMs);
    // Opening the clock already writes the digits; no updateClock has run before the 9 is read.
    rtc.openClock();
    EXPECT_EQ(readMemory(0x1000, Width8), 9u);
    // 0x1000 is an ordinary digit byte, so the program's 5 stays readable until the next update
    // writes the 9 again.
    cpuWrite(0x1000, 5);
    EXPECT_EQ(cpuRead(0x1000), 5u);
    rtc.updateClock();
    EXPECT_EQ(cpuRead(0x1000), 9u);
    // The read-only half of the window keeps what the clock wrote.
    rtc.chipModel = 0;
    rtc.updateClock();
    // The CPU's write is dropped here, so the 9 is still there without another update.
    cpuWrite(0x1010, 5);
    EXPECT_EQ(cpuRead(0x1010), 9u);
}

}  // namespace
}  // namespace vorna
