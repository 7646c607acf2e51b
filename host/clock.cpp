/*
 * Derives a wrapping 32-bit millisecond count from the steady clock and maps such a count back to
 * a time point, which is how a sleep is aimed at a tick.
 */
#include "host/clock.h"

#include <thread>

namespace vorna {

namespace {
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

Clock::time_point wholeMilliseconds(Clock::time_point t) { return std::chrono::floor<Milliseconds>(t); }
}  // namespace

uint32_t tickCount() {
    const auto ms = std::chrono::floor<Milliseconds>(Clock::now().time_since_epoch());
    return static_cast<uint32_t>(ms.count());
}

Clock::time_point tickTime(uint32_t tick) {
    const Clock::time_point now = wholeMilliseconds(Clock::now());
    const auto nowTick =
        static_cast<uint32_t>(std::chrono::duration_cast<Milliseconds>(now.time_since_epoch()).count());
    // The signed difference survives the wrap: tick 5 seen from 0xFFFFFFFE gives 7 ms ahead.
    const auto ahead = static_cast<int32_t>(tick - nowTick);
    return now + Milliseconds(ahead);
}

void sleepUntilTick(uint32_t tick) {
    const auto ahead = static_cast<int32_t>(tick - tickCount());
    if (ahead <= 0) return;
    std::this_thread::sleep_until(tickTime(tick));
}

}  // namespace vorna
