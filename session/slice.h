// The emulation thread's time unit: it cuts host time into slices of
// tickLength ms, and the machine counts them (timers.sliceCount).
#pragma once

#include <cstdint>

namespace vorna {

// Slice length in ms of host time; the clock's fixed time base advances by
// the same per slice.
constexpr uint32_t tickLength = 25;
constexpr uint32_t slicesPerSecond = 1000 / tickLength;

}  // namespace vorna
