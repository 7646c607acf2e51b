// The two interval timers, the serial and battery requests, and interrupt
// acceptance.
#pragma once

namespace vorna {

// Runs after every step of the emulation thread.
void timerStep();

}  // namespace vorna
