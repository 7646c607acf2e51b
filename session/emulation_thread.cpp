// The emulation thread: 25 ms slices of CPU steps with their device
// services, the pacing, and the screen, status and clock deadlines.
#include <algorithm>

#include "host/clock.h"
#include "session/session.h"

namespace vorna {

// Notes an OFF that ran since the last look. Outside the thread offFlag is
// only ever cleared (RESET), so a look after a park or a hook also resyncs.
void Session::lookForOff(RunState& run) {
    const bool off = machinePtr->cpu.offFlag;
    if (off && !run.offKnown) {
        run.offRan = true;
        host.machineWentOff();
    }
    run.offKnown = off;
}

// A step of a halted or off machine; false when the slice's run ends.
// servicedQuiet: the services ran right before and left nothing to do but
// the wait, so the services of a HALT that ends at once would do nothing.
bool Session::idleStep(Machine& machine, RunState& run, bool servicedQuiet) {
    lookForOff(run);
    if (machine.cpu.offFlag && (machine.processor.readImem(InternalRam::ISR) & IsrBit::onKey)) {
        machine.cpu.offFlag = false;
        run.offKnown = false;
        machine.serviceDevices();
        return true;
    }
    if (machine.processor.readImem(InternalRam::ISR) == 0) return false;
    const bool off = machine.cpu.offFlag;
    machine.cpu.haltFlag = false;
    if (!servicedQuiet || off) machine.serviceDevices();
    // Off with a request other than ON: no step adds cycles, so the run ends
    // here, as without a request, and pacing and the quit test go on.
    return !machine.cpu.offFlag;
}

// One step; Hooked: with the step hook.
template <bool Hooked>
inline bool Session::step(Machine& machine, RunState& run) {
    const Cpu& cpu = machine.processor.cpu;
    if (!cpu.haltFlag && !cpu.offFlag) {
        if constexpr (Hooked) {
            return hookedStep(machine, run);
        } else {
            machine.processor.executeInstruction();
        }
        machine.serviceDevices();
        return true;
    }
    if constexpr (Hooked) return hookedIdleStep(machine, run);
    return idleStep(machine, run);
}

// Runs steps while the slice's budget lasts.
template <bool Hooked>
bool Session::runSlice(RunState& run) {
    Machine& machine = *machinePtr;
    const TimerUnit& timers = machine.processor.timers;
    // The sub timer and whatever changed between slices: service after the first step.
    if constexpr (Hooked) goOnHooked();
    for (;;) {
        if (suspendRequested()) {
            lookForOff(run);
            parkAtGate();
            lookForOff(run);
            if (hookedSteps() != Hooked) return true;
            if constexpr (Hooked) goOnHooked();
        }
        if (timers.cycleCount >= timers.budget()) return false;
        // A hooked step may cost far more than a plain one (a watchpoint over
        // the whole address space): a quit request ends the slice's run here.
        if (Hooked && quitRequested.load(std::memory_order_relaxed)) return false;
        if (!step<Hooked>(machine, run)) return false;
    }
}

// The same without a step hook: the instructions between two services run
// in the CPU's own loop, and the services (with the park and budget tests)
// run only where machine.quietUntil() says they may act.
// True when a park turned the debugger or a hook on: the slice goes on in
// the hooked loop.
bool Session::runSliceFast(RunState& run) {
    Machine& machine = *machinePtr;
    Sc62015& core = machine.processor;
    const TimerUnit& timers = core.timers;
    // The sub timer and whatever changed between slices: service after the first step.
    core.requestService();
    if (debugPagesMarked) {
        core.resetPageStops();
        debugPagesMarked = false;
    }
    // The services ran right before and would have nothing to do next but
    // for HALT or OFF.
    bool servicedQuiet = false;
    for (;;) {
        if (suspendRequested()) {
            lookForOff(run);
            parkAtGate();
            lookForOff(run);
            if (hookedSteps()) return true;
            core.requestService();
            servicedQuiet = false;
        }
        if (timers.cycleCount >= timers.budget()) return false;
        if (core.cpu.haltFlag || core.cpu.offFlag) {
            if (!idleStep(machine, run, servicedQuiet)) return false;
            // idleStep ended with the services (or with nothing for them to do).
            core.serviceLimit = machine.quietUntil();
            servicedQuiet = false;
            continue;
        }
        core.runToServiceLimit();
        machine.serviceDevices();
        core.serviceLimit = machine.quietUntil();
        servicedQuiet = core.serviceLimit == 0 && machine.quietUntil(false) != 0;
    }
}

EmulationEnd Session::runSlices() {
    Machine& machine = *machinePtr;
    TimerUnit& timers = machine.timers;
    Display& display = displayPart;
    RunState run;
    run.offKnown = machine.cpu.offFlag;
    uint32_t nextSpeedTick = timers.sliceCount;
    uint32_t nextFrameTick = timers.sliceCount;
    uint32_t nextSecondTick = timers.sliceCount;
    uint32_t sliceStart = tickCount();
    uint32_t slicesRun = 0;
    // An idle wait (paceIdle) that ended early leaves the slices whose time
    // it spent, with nothing to do in them but their counting, and the slice
    // it was woken in, whose run (of a machine that waited) is over.
    IdleWait idle;

    for (;;) {
        if (idle.spentSlices == 0 && quitRequested.load(std::memory_order_relaxed)) return EmulationEnd::Quit;
        run.offRan = false;
        uint32_t now;
        if (idle.spentSlices > 0) {
            --idle.spentSlices;
            now = sliceStart + tickLength;
        } else if (idle.wokenMidSlice) {
            idle.wokenMidSlice = false;
            now = paceSlice(sliceStart);
        } else {
            // A plain load first: the exchange is a locked write, and this runs every slice.
            if (deadlinesMoved.load(std::memory_order_relaxed) &&
                deadlinesMoved.exchange(false, std::memory_order_relaxed))
                nextSpeedTick = nextFrameTick = nextSecondTick = timers.sliceCount;
            keyPresses.slice(slicesRun,
                             [&machine](uint8_t code, bool down) { machine.keyboard.pocketKey(code, down); });
            typingPart.slice();
            if (options.sliceHook) {
                options.sliceHook(slicesRun, options.hookContext);
                lookForOff(run);
            }
            runSliceSteps(run);
            // Waiting with nothing to do: sleep through the slices up to the
            // next one with work between slices, unless woken before.
            uint32_t workSlice = nextSecondTick;
            if (display.statusUpdatesEnabled.load(std::memory_order_relaxed))
                workSlice = std::min(workSlice, nextSpeedTick);
            if (machine.lcd.lcdChanged) workSlice = std::min(workSlice, nextFrameTick);
            uint32_t idleSlices = workSlice - timers.sliceCount;
            if (options.sliceLimit != 0) idleSlices = std::min(idleSlices, options.sliceLimit - slicesRun);
            now = idleSlices > 1 && waitsIdle() ? paceIdle(sliceStart, idleSlices, idle) : paceSlice(sliceStart);
        }

        ++timers.sliceCount;
        slices.store(++slicesRun, std::memory_order_relaxed);
        if (display.statusUpdatesEnabled.load(std::memory_order_relaxed) && timers.sliceCount >= nextSpeedTick) {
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
            machine.rtc.updateClock();
            display.showFrameRateText();
            display.refreshCount = 0;
            display.redrawCount = 0;
        }

        lookForOff(run);
        if (idle.spentSlices == 0 && quitRequested.load(std::memory_order_relaxed)) return EmulationEnd::Quit;
        if (options.endOnOff && run.offRan) return EmulationEnd::Off;
        if (options.sliceLimit != 0 && slicesRun >= options.sliceLimit) return EmulationEnd::SliceLimit;
    }
}

bool Session::runStep(RunState& run) {
    return hookedSteps() ? step<true>(*machinePtr, run) : step<false>(*machinePtr, run);
}

void Session::runSliceSteps(RunState& run) {
    while (hookedSteps() ? runSlice<true>(run) : runSliceFast(run)) {}
}

void Session::carryCyclesOver() {
    TimerUnit& timers = machinePtr->timers;
    const uint32_t budget = timers.budget();
    timers.cycleCount = timers.cycleCount > budget ? timers.cycleCount - budget : 0;
}

bool Session::waitsIdle() const {
    const Machine& machine = *machinePtr;
    return !options.turbo.load(std::memory_order_relaxed) && options.sliceHook == nullptr && !hookedSteps() &&
           !typingPart.busyNow() && !keyPresses.waiting() && (machine.cpu.haltFlag || machine.cpu.offFlag) &&
           machine.processor.readImem(InternalRam::ISR) == 0 && !suspendRequested();
}

uint32_t Session::paceIdle(uint32_t sliceStart, uint32_t slicesAhead, IdleWait& idle) {
    const uint32_t end = sliceStart + slicesAhead * tickLength;
    {
        std::unique_lock<std::mutex> lock(gateLock);
        idleWake = false;
        while (static_cast<int32_t>(end - tickCount()) > 0 && suspendCount == 0 && !idleWake &&
               !quitRequested.load(std::memory_order_relaxed)) {
            gateChanged.wait_until(lock, tickTime(end));
        }
    }
    const uint32_t woken = tickCount();
    const uint32_t passed = std::min((woken - sliceStart) / tickLength, slicesAhead);
    // Woken within the first slice: its pacing goes on as usual.
    if (passed == 0) return paceSlice(sliceStart);
    idle.spentSlices = passed - 1;
    idle.wokenMidSlice = static_cast<int32_t>(end - woken) > 0;
    return sliceStart + tickLength;
}

void Session::wakeIdle() {
    std::lock_guard<std::mutex> guard(gateLock);
    idleWake = true;
    gateChanged.notify_all();
}

uint32_t Session::paceSlice(uint32_t sliceStart) {
    if (options.turbo.load(std::memory_order_relaxed)) return tickCount();
    const uint32_t now = tickCount();
    if (now - sliceStart >= tickLength) {
        // Over its time: yield 1 ms once; the next slice counts from now.
        waitForTick(now + 1);
        return now;
    }
    waitForTick(sliceStart + tickLength);
    return tickCount();
}

void Session::emulationThread() {
    parkAtGate();
    noteEmulationEnd(runSlices());
}

}  // namespace vorna
