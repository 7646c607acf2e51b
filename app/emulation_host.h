// Start and stop of the emulation, and the run gate of the emulation thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace vorna {

// Counted run gate: suspendEmulation returns once the emulation thread is
// parked between two instructions (or is not running); resumeEmulation lets
// it continue where it stopped. Both always return true. Called on the
// emulation thread itself (a key event applied between slices) both do
// nothing: that thread is between two instructions already.
bool suspendEmulation();
bool resumeEmulation();

// Called by the emulation thread before each slice with the number of slices
// it has run so far, between two slices.
using SliceHook = void (*)(uint32_t slicesRun, void* context);
// Called right before (after = false) and right after (after = true) every
// instruction the thread executes; slices then run a loop of their own, so
// the hook costs nothing when unset.
using StepHook = void (*)(bool after, void* context);

// Run options for front ends. Set them before startEmulation; turbo may be
// changed at any time.
struct EmulationOptions {
    std::atomic<bool> turbo{false};  // no pacing wait: slices run back to back
    uint32_t sliceLimit = 0;         // end after this many slices; 0: no limit
    bool endOnOff = false;           // end after the slice in which OFF ran
    SliceHook sliceHook = nullptr;
    void* hookContext = nullptr;
    StepHook stepHook = nullptr;
    void* stepContext = nullptr;
};

// Why the emulation thread ended.
enum class EmulationEnd : uint8_t { NotEnded, Quit, SliceLimit, Off };

class EmulationHost {
public:
    // Finds the program folder (unless a front end set it), sets up the
    // devices and creates the emulation thread suspended.
    bool startEmulation();
    // Ends the thread, releases the devices, saves the machine if
    // saveStatusOnExit is set. Always true.
    bool stopEmulation();

    // Blocks until the emulation thread has ended; returns at once without one.
    void waitForEmulationEnd();
    // As above, giving up after timeoutMs; true if the thread has ended.
    bool waitForEmulationEnd(uint32_t timeoutMs);
    EmulationEnd emulationEnd() const { return end.load(std::memory_order_acquire); }
    // Slices run by the thread since the start.
    uint32_t slicesRun() const { return slices.load(std::memory_order_relaxed); }

    EmulationOptions options;
    std::thread emulationThreadHandle;

    // Used by the emulation thread.
    void noteSlicesRun(uint32_t n) { slices.store(n, std::memory_order_relaxed); }
    void noteEmulationEnd(EmulationEnd why);

private:
    bool machineReady = false;  // initMachine succeeded: there is memory to save
    std::atomic<uint32_t> slices{0};
    std::atomic<EmulationEnd> end{EmulationEnd::NotEnded};
};

extern EmulationHost emulationHost;

// The run gate as the emulation thread sees it: one relaxed load per step,
// the lock only once a suspend has been asked for.
extern std::atomic<bool> suspendPending;
inline bool suspendRequested() { return suspendPending.load(std::memory_order_relaxed); }
// Waits while the thread is suspended.
void parkAtGate();
// Waits until tickCount() reaches tick, parking at the gate meanwhile if asked.
void waitForTick(uint32_t tick);

}  // namespace vorna
