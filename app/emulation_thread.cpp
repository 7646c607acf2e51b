#include "app/emulation_thread.h"

#include "app/emulation_host.h"
#include "cpu/cpu.h"
#include "cpu/dispatch.h"
#include "cpu/timers.h"
#include "display/display.h"
#include "host/clock.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/rtc.h"
#include "machine/serial.h"

namespace vorna {

namespace {

constexpr uint8_t onKeyRequest = 0x08;  // ISR bit 3, the only wake from OFF
constexpr uint8_t serialReceiveGate = 0x20;  // KOH bit 5

// Notes an OFF that ran since the last look. Outside the thread offFlag is
// only ever cleared (RESET), so a look after a park or a hook also resyncs.
void lookForOff(RunState& run) {
    if (machine.offFlag && !run.offKnown) run.offRan = true;
    run.offKnown = machine.offFlag;
}

// The services after a step, in their fixed order.
inline void serviceDevices() {
    if (display.lcdAccessed) display.serviceLcd();
    timerStep();
    if (serial.rxdAccessed && (readImem(InternalRam::KOH) & serialReceiveGate)) serial.serialReceive();
    if (serial.txdAccessed) serial.serialTransmit();
    if (keyboard.keyScanPending) keyboard.scanKeys();
    if (rtc.rtcAccessed) rtc.serviceRegisterAccess();
}

// A step of a halted or off machine; false when the slice's run ends.
bool idleStep(RunState& run) {
    lookForOff(run);
    if (machine.offFlag && (readImem(InternalRam::ISR) & onKeyRequest)) {
        machine.offFlag = false;
        run.offKnown = false;
        serviceDevices();
        return true;
    }
    if (readImem(InternalRam::ISR) == 0) return false;
    machine.haltFlag = false;
    serviceDevices();
    // Off with a request other than ON: no step adds cycles, so the run ends
    // here, as without a request, and pacing and the quit test go on.
    return !machine.offFlag;
}

// One step; Hooked: with the step hook.
template <bool Hooked>
inline bool step(RunState& run) {
    if (!machine.haltFlag && !machine.offFlag) {
        if constexpr (Hooked) {
            const EmulationOptions& options = emulationHost.options;
            options.stepHook(false, options.stepContext);
            executeInstruction();
            options.stepHook(true, options.stepContext);
        } else {
            executeInstruction();
        }
        serviceDevices();
        return true;
    }
    return idleStep(run);
}

// Runs steps while the slice's budget lasts.
template <bool Hooked>
void runSlice(RunState& run) {
    for (;;) {
        if (suspendRequested()) {
            lookForOff(run);
            parkAtGate();
            lookForOff(run);
        }
        if (timers.cycleCount >= timers.budget()) return;
        if (!step<Hooked>(run)) return;
    }
}

EmulationEnd runSlices() {
    const EmulationOptions& options = emulationHost.options;
    RunState run;
    run.offKnown = machine.offFlag;
    uint32_t nextSpeedTick = timers.sliceCount;
    uint32_t nextFrameTick = timers.sliceCount;
    uint32_t nextSecondTick = timers.sliceCount;
    uint32_t sliceStart = tickCount();
    uint32_t slicesRun = 0;

    for (;;) {
        if (machine.quitRequested.load(std::memory_order_relaxed)) return EmulationEnd::Quit;
        run.offRan = false;
        if (options.sliceHook) {
            options.sliceHook(slicesRun, options.hookContext);
            lookForOff(run);
        }
        runSliceSteps(run);
        const uint32_t now = paceSlice(sliceStart);

        ++timers.sliceCount;
        emulationHost.noteSlicesRun(++slicesRun);
        if (display.statusUpdatesEnabled.load(std::memory_order_relaxed) &&
            timers.sliceCount >= nextSpeedTick) {
            display.showSpeedText();
            nextSpeedTick = timers.sliceCount + speedTextInterval;
        }
        carryCyclesOver();
        if (timers.sliceCount >= nextFrameTick) {
            display.refreshScreen();
            nextFrameTick = timers.sliceCount + display.frameInterval.load(std::memory_order_relaxed);
        }
        sliceStart = now;
        if (timers.sliceCount >= nextSecondTick) {
            nextSecondTick = timers.sliceCount + secondInterval;
            rtc.updateClock();
            display.showFrameRateText();
            display.refreshCount = 0;
            display.redrawCount = 0;
        }

        lookForOff(run);
        if (machine.quitRequested.load(std::memory_order_relaxed)) return EmulationEnd::Quit;
        if (options.endOnOff && run.offRan) return EmulationEnd::Off;
        if (options.sliceLimit != 0 && slicesRun >= options.sliceLimit) return EmulationEnd::SliceLimit;
    }
}

}  // namespace

bool runStep(RunState& run) {
    return emulationHost.options.stepHook ? step<true>(run) : step<false>(run);
}

void runSliceSteps(RunState& run) {
    if (emulationHost.options.stepHook) {
        runSlice<true>(run);
    } else {
        runSlice<false>(run);
    }
}

void carryCyclesOver() {
    const uint32_t budget = timers.budget();
    timers.cycleCount = timers.cycleCount > budget ? timers.cycleCount - budget : 0;
}

uint32_t paceSlice(uint32_t sliceStart) {
    if (emulationHost.options.turbo.load(std::memory_order_relaxed)) return tickCount();
    const uint32_t now = tickCount();
    if (now - sliceStart >= tickLength) {
        // Over its time: yield 1 ms once; the next slice counts from now.
        waitForTick(now + 1);
        return now;
    }
    waitForTick(sliceStart + tickLength);
    return tickCount();
}

void emulationThread() {
    parkAtGate();
    emulationHost.noteEmulationEnd(runSlices());
}

}  // namespace vorna
