// The host's monotonic millisecond tick counter and precise sleeps.
#pragma once

#include <chrono>
#include <cstdint>

namespace vorna {

// Milliseconds of a monotonic clock, in unsigned 32 bits (wraps every 49 days).
uint32_t tickCount();

// The moment at which tickCount() reaches tick, taken as the nearest such
// moment to now (ticks up to 24 days ahead or behind).
std::chrono::steady_clock::time_point tickTime(uint32_t tick);

// Sleeps until tickCount() has reached tick; returns at once if it has.
void sleepUntilTick(uint32_t tick);

}  // namespace vorna
