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

// What a run of steps keeps between the steps of a slice.
struct RunState {
    // The machine is known to be off (restored off, or OFF seen). An offFlag
    // found set while this is clear means an OFF instruction ran.
    bool offKnown = false;
    bool offRan = false;  // in the current slice
};

// One step, as the emulation thread takes it: an instruction (with the step
// hook of the emulation host around it, when set), or the idle step of a
// halted or off machine, then the device services. False when nothing ran
// because the machine waits (halted with no request, off without ON).
bool runStep(RunState& run);

// The steps of one slice: steps until the cycle budget is spent or the
// machine waits, parking at the run gate whenever a suspend is asked for.
// Used by the emulation thread and by the fuzz targets, so that both run the
// same code.
void runSliceSteps(RunState& run);

// The end of a slice's cycle count: the cycles beyond the budget count
// towards the next slice; there is no other catch-up.
void carryCyclesOver();

// Waits for the rest of the slice that began at sliceStart (host ticks) and
// returns the tick from which the next slice is timed: the end of the wait,
// or, for a slice already over its time, the tick read before its one 1 ms
// wait. There is no catch-up.
uint32_t paceSlice(uint32_t sliceStart);

// The thread's entry: parks until the first resume, then runs slices until
// quitRequested (or a run option of the emulation host) ends it.
void emulationThread();

}  // namespace vorna
