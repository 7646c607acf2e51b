/*
 * Keeps a memory-mapped clock's time digits current and takes its mode bits back from memory.
 * updateClock gets a TimeRecord from readTime, which asks the host or, with a time base set,
 * counts emulated slices from it, and writes the digits in the layout chipModel selects.
 * serviceRegisterAccess goes the other way, turning bits in the register bytes into twentyFourHour
 * and clockBlanked, which shape later updates. The date helpers do pure calendar arithmetic on day
 * numbers, with no time zone, so a run with a time base repeats exactly.
 */
#include "machine/rtc.h"

#include "cpu/cpu_core.h"

namespace vorna {

namespace {

constexpr int64_t secondsPerDay = 86400;

// Rounds toward minus infinity where / rounds toward zero, so times before 1970 work: floorDiv(-1,
// 86400) is -1, not 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t floorMod(int64_t a, int64_t b) { return a - floorDiv(a, b) * b; }

// Days from 1970-01-01 of a proleptic Gregorian date (month 1-12).
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
    // Years are counted from March, which puts the leap day at the very end; January and February
    // belong to the year before.
    year -= month <= 2;
    const int64_t era = floorDiv(year, 400);
    const int64_t yearOfEra = year - era * 400;
    // The 153 formula gives the days before a month counted from March: April (1) gives 155 / 5 =
    // 31, May (2) gives 308 / 5 = 61.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days; 719468 is the day number this count gives 1970-01-01,
    // so that date becomes 0.
    return era * 146097 + dayOfEra - 719468;
}

struct CivilDate {
    int64_t year, month, day;
};

CivilDate civilFromDays(int64_t days) {
    days += 719468;
    const int64_t era = floorDiv(days, 146097);
    const int64_t dayOfEra = days - era * 146097;
    // The corrections take out leap days before dividing by 365. Day 1460, the leap day closing
    // the fourth year, gives 1459 / 365 = 3; without them it would slip into year 4.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    return {yearOfEra + era * 400 + (month <= 2), month, day};
}

// Broken-down calendar time for the clock's fields (tm conventions: year
// since 1900, month 0-11).
std::tm calendarFromSeconds(int64_t seconds) {
    // Second -1 is day -1 with 86399 left over, hence 1969-12-31 23:59:59.
    const int64_t days = floorDiv(seconds, secondsPerDay);
    const int64_t ofDay = seconds - days * secondsPerDay;
    const CivilDate date = civilFromDays(days);
    std::tm t{};
    t.tm_year = static_cast<int>(date.year - 1900);
    t.tm_mon = static_cast<int>(date.month - 1);
    t.tm_mday = static_cast<int>(date.day);
    t.tm_hour = static_cast<int>(ofDay / 3600);
    t.tm_min = static_cast<int>(ofDay / 60 % 60);
    t.tm_sec = static_cast<int>(ofDay % 60);
    t.tm_wday = static_cast<int>(floorMod(days + 4, 7));  // 1970-01-01 was a Thursday
    return t;
}

// Goes through the first of the month and adds the rest as plain amounts, so fields out of range
// carry over: tm_mon -1 becomes December of the year before. tm_wday and tm_isdst are not read.
int64_t secondsFromCalendar(const std::tm& t) {
    const int64_t month0 = t.tm_mon;
    const int64_t year = int64_t{t.tm_year} + 1900 + floorDiv(month0, 12);
    const int64_t days = daysFromCivil(year, floorMod(month0, 12) + 1, 1) + int64_t{t.tm_mday} - 1;
    return days * secondsPerDay + int64_t{t.tm_hour} * 3600 + int64_t{t.tm_min} * 60 + t.tm_sec;
}

// A field as the chip holds it: two decimal digits at most, whatever the
// host handed over.
uint8_t twoDigits(int64_t value) { return static_cast<uint8_t>(floorMod(value, 100)); }

// Units go to the lower offset: 59 is stored as 9, then 5.
void writeDigits(CpuCore& core, uint32_t offset, uint8_t value) {
    core.writeMemory(offset, Width8, value % 10);
    core.writeMemory(offset + 1, Width8, value / 10);
}

void writeDigit(CpuCore& core, uint32_t offset, uint8_t value) { core.writeMemory(offset, Width8, value); }

bool controlBit(const CpuCore& core, uint32_t offset, uint32_t mask) {
    return (core.readMemory(offset, Width8) & mask) != 0;
}

}  // namespace

void RealTimeClock::readTime(TimeRecord& record) {
    const int64_t base = timeBase.load(std::memory_order_relaxed);
    std::tm t;
    // The base is loaded once, so a clearTimeBase on another thread cannot slip the marker value
    // into the calculation below.
    if (base == noTimeBase) {
        t = host.localTime();
    } else {
        // Widened before multiplying, as a 32-bit product would wrap on long runs. 30 slices of 50
        // ms make 1500 ms, shown as 1 second.
        const int64_t elapsedMs = int64_t{core.timers.sliceCount} * timeBaseSliceMs.load(std::memory_order_relaxed);
        t = calendarFromSeconds(base + elapsedMs / 1000);
    }
    record.year = twoDigits(int64_t{t.tm_year} + 1900);
    record.month = twoDigits(int64_t{t.tm_mon} + 1);
    record.day = twoDigits(t.tm_mday);
    // In 12-hour mode noon and midnight both read 0, and 15 reads 3.
    const int64_t hour = twentyFourHour ? t.tm_hour : floorMod(t.tm_hour, 12);
    record.hour = twoDigits(hour);
    record.minute = twoDigits(t.tm_min);
    record.second = twoDigits(t.tm_sec);
    record.dayOfWeek = static_cast<uint8_t>(floorMod(t.tm_wday, 7));
}

void RealTimeClock::updateClock() {
    if (chipModel == 0) {
        const uint32_t base = RtcBytes::model0Base;
        if (clockBlanked) {
            // Blanking covers the 13 time registers only, leaving the mode bytes alone.
            for (uint32_t offset = base; offset <= base + 12; ++offset) writeDigit(core, offset, 0);
            return;
        }
        TimeRecord now;
        readTime(now);
        writeDigits(core, base + 0, now.second);
        writeDigits(core, base + 2, now.minute);
        writeDigits(core, base + 4, now.hour);
        writeDigit(core, base + 6, now.dayOfWeek);
        writeDigits(core, base + 7, now.day);
        writeDigits(core, base + 9, now.month);
        writeDigits(core, base + 11, now.year);
        return;
    }
    const uint32_t base = RtcBytes::model1Base;
    TimeRecord now;
    readTime(now);
    writeDigits(core, base + 0, now.second);
    writeDigits(core, base + 2, now.minute);
    writeDigits(core, base + 4, now.hour);
    writeDigits(core, base + 6, now.day);
    writeDigits(core, base + 8, now.month);
    writeDigits(core, base + 10, now.year);
    // This model has the day of the week last, where model 0 has it between hours and day.
    writeDigit(core, base + 12, now.dayOfWeek);
}

void RealTimeClock::serviceRegisterAccess() {
    if (chipModel == 0) {
        // Just the last register touched is looked at. 0x0A and 0x0D are the low five bits of the
        // mode bytes' offsets, 0x102A and 0x102D.
        if (rtcRegister == 0x0A) twentyFourHour = controlBit(core, RtcBytes::model0HourMode, 0x01);
        if (rtcRegister == 0x0D) clockBlanked = controlBit(core, RtcBytes::model0Blanking, 0x01);
    } else if (rtcRegister == 0x0F) {
        twentyFourHour = controlBit(core, RtcBytes::model1Control, 0x08);
    }
    // Cleared also when the register holds no mode bit, so that a later access can be told from
    // this one.
    rtcAccessed = false;
}

void RealTimeClock::setTimeBase(const std::tm& localTime, uint32_t sliceMs) {
    timeBaseSliceMs.store(sliceMs, std::memory_order_relaxed);
    timeBase.store(secondsFromCalendar(localTime), std::memory_order_relaxed);
}

// The slice length may stay, since readTime uses it only with a base set.
void RealTimeClock::clearTimeBase() { timeBase.store(noTimeBase, std::memory_order_relaxed); }

bool RealTimeClock::hasTimeBase() const { return timeBase.load(std::memory_order_relaxed) != noTimeBase; }

bool RealTimeClock::parseTimeText(std::string_view text, std::tm& result) {
    // Positions: YYYY-MM-DDTHH:MM:SS
    if (text.size() != 19) return false;
    constexpr std::string_view pattern = "dddd-dd-ddTdd:dd:dd";
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = text[i];
        // Every position is checked here, so number() below can subtract '0' without tests of its
        // own.
        if (pattern[i] == 'd' ? (c < '0' || c > '9') : c != pattern[i]) return false;
    }
    auto number = [&](size_t at, size_t digits) {
        int value = 0;
        for (size_t i = at; i < at + digits; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return false;
    // The month's length is the distance between two month starts, which covers leap years:
    // February 2024 gives 29. The month must already be known to be 1-12.
    const int64_t nextMonthStart = month == 12 ? daysFromCivil(year + 1, 1, 1) : daysFromCivil(year, month + 1, 1);
    if (day > nextMonthStart - daysFromCivil(year, month, 1)) return false;
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_wday = static_cast<int>(floorMod(daysFromCivil(year, month, day) + 4, 7));
    t.tm_isdst = -1;
    result = t;
    return true;
}

}  // namespace vorna
