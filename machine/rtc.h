// The memory-mapped clock chip. Its registers are bytes of AddressSpace at
// host offsets 0x1000-0x103F that always show the host's local time, one
// decimal digit per byte; the program's writes last only until the next
// update.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string_view>

#include "cpu/cpu_state.h"
#include "host/host.h"

namespace vorna {

// The seven fields that readTime fills, in this order.
struct TimeRecord {
    uint8_t year = 0;   // year mod 100
    uint8_t month = 1;  // 1-12
    uint8_t day = 1;    // day of month, 1-31
    uint8_t hour = 0;   // 0-23, or 0-11 in 12-hour mode
    uint8_t minute = 0;
    uint8_t second = 0;
    uint8_t dayOfWeek = 0;  // 0 = Sunday to 6 = Saturday
};

// Host offsets of the register bytes.
namespace RtcBytes {
constexpr uint32_t model1Base = 0x1000;      // seconds units .. day of week at 0x100C
constexpr uint32_t model1Control = 0x100F;   // bit 3 = 24-hour mode
constexpr uint32_t model0Base = 0x1010;      // seconds units .. year tens at 0x101C
constexpr uint32_t model0HourMode = 0x102A;  // bit 0 = 24-hour mode
constexpr uint32_t model0Blanking = 0x102D;  // bit 0 = clockBlanked
}  // namespace RtcBytes

class CpuCore;

class RealTimeClock {
public:
    // The clock's registers are bytes of core's host array.
    RealTimeClock(CpuCore& core, Host& host) : core(core), host(host) {}

    // Fills record from the local time (the host's, or the fixed time base
    // when one is set), the hour by twentyFourHour.
    void readTime(TimeRecord& record);

    // Writes the time registers of the current model.
    void updateClock();
    // Takes over the mode bits after the program touched the clock's window.
    void serviceRegisterAccess();

    // Emulation start.
    void openClock() { updateClock(); }

    // Repeatable runs: with a time base set, the clock ignores the host's
    // clock and shows `localTime` at slice 0 (timers.sliceCount == 0),
    // advancing sliceMs per emulated slice (timers.sliceCount × sliceMs,
    // whole seconds shown; the session's slices last tickLength ms). The base is taken as a calendar time: no time zone
    // or daylight saving shift applies. The fields used are tm_year, tm_mon, tm_mday, tm_hour, tm_min, tm_sec;
    // out-of-range values are carried over (tm_mday 32 of January is February 1st). Set it before the emulation runs,
    // as the headless front end's `--time` does.
    void setTimeBase(const std::tm& localTime, uint32_t sliceMs);
    // Back to the host's local time.
    void clearTimeBase();
    bool hasTimeBase() const;

    // Parses "YYYY-MM-DDTHH:MM:SS" (four-digit year, the other fields two
    // digits, the date valid, seconds 0-59) into result; false otherwise,
    // leaving result unchanged.
    static bool parseTimeText(std::string_view text, std::tm& result);

    // Set by the bus on any access to the clock's window; cleared by
    // serviceRegisterAccess.
    bool rtcAccessed = false;
    // 1: registers at 0x1000-0x100F; 0: registers at 0x1010-0x102F (any
    // other value acts as 1).
    uint32_t chipModel = 1;
    // Index 0-31 of the last accessed register, set by the bus.
    uint8_t rtcRegister = 0;
    // Model 0 only: while set, updates write 0 into all time registers.
    bool clockBlanked = false;
    // Set: hours 0-23; clear: hour mod 12.
    bool twentyFourHour = true;

private:
    CpuCore& core;
    Host& host;
    static constexpr int64_t noTimeBase = std::numeric_limits<int64_t>::min();
    // Seconds from 1970-01-01 00:00:00 (calendar time) of the fixed base,
    // or noTimeBase for the host's clock. Atomic so that a front end may set
    // it while the emulation thread reads it.
    std::atomic<int64_t> timeBase{noTimeBase};
    // The length of a slice for the fixed base, in ms.
    std::atomic<uint32_t> timeBaseSliceMs{0};
};

// The chip's model and modes and the access the bus marked. The time
// registers are bytes of the host array (saved with the memory); the time
// base is a setting of the front end.
template <class Archive, StateOf<RealTimeClock> Self>
void serialize(Archive& ar, Self& rtc) {
    ar.field(rtc.chipModel, "the chip model", 1);
    ar.field(rtc.rtcRegister, "the register", 0x1F);
    ar.flags("the flags", rtc.rtcAccessed, rtc.clockBlanked, rtc.twentyFourHour);
}

}  // namespace vorna
