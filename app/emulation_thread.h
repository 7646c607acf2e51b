// The emulation thread: 25 ms slices of CPU steps with their device
// services, the pacing, and the screen, status and clock deadlines.
#pragma once

#include <cstdint>

namespace vorna {

// Slice length in ms of host time.
constexpr uint32_t tickLength = 25;
constexpr uint32_t slicesPerSecond = 1000 / tickLength;
// Deadlines in slices.
constexpr uint32_t speedTextInterval = 20;
constexpr uint32_t secondInterval = 40;

// The thread's entry: parks until the first resume, then runs slices until
// quitRequested (or a run option of the emulation host) ends it.
void emulationThread();

}  // namespace vorna
