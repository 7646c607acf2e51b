// The hooked steps: the step hook around each instruction and the debugger's
// looks before and after it. The slices run them only while a hook or the
// debugger is set; otherwise they run the plain loop.
#include "session/session.h"

namespace vorna {

bool Session::runsToMarks(const Sc62015& processor) const {
    return options.stepHook == nullptr && !options.serviceEveryStep && debug.stopsOnlyAtMarks() &&
           !(processor.pageStops[CpuCore::pageOf(processor.cpu.PC)] & CpuCore::pcStop) && processor.fastLoopApplies();
}

bool Session::runToMarks(Machine& machine, RunState& run) {
    Sc62015& processor = machine.processor;
    const uint32_t straightLineEnd = processor.timers.cycleCount + Debugger::straightLineCycles;
    if (processor.serviceLimit > straightLineEnd) processor.serviceLimit = straightLineEnd;
    processor.runToServiceLimit();
    // Only the last instruction can have changed a watched byte: a write
    // into a watched page or a block loop ends the run.
    debug.afterInstruction(processor, processor.runLoop.lastWriter);
    const uint8_t imr = processor.readImem(InternalRam::IMR);
    serviceHooked(machine);
    if (debug.afterStep(processor, imr, true, pendingStop)) {
        const DebugStop hit = pendingStop;
        stopAtHit(hit, run);
        return !quitRequested.load(std::memory_order_relaxed);
    }
    return true;
}

bool Session::hookedStep(Machine& machine, RunState& run) {
    Sc62015& processor = machine.processor;
    const bool debugging = debug.active();
    if (debugging && runsToMarks(processor)) return runToMarks(machine, run);
    if (debugging && debug.beforeInstruction(processor, pendingStop)) {
        const DebugStop hit = pendingStop;
        stopAtHit(hit, run);
        // Back at the top of the loop: the budget and the halt state may
        // have changed meanwhile.
        return !quitRequested.load(std::memory_order_relaxed);
    }
    const uint32_t pc = processor.cpu.PC;
    if (options.stepHook) options.stepHook(false, options.stepContext);
    processor.executeInstruction();
    if (options.stepHook) options.stepHook(true, options.stepContext);
    // The services only where they may act, as in the plain loop.
    const bool service = options.serviceEveryStep || processor.timers.cycleCount >= processor.serviceLimit;
    if (!debugging) {
        if (service) serviceHooked(machine);
        return true;
    }
    debug.afterInstruction(processor, pc);
    const uint8_t imr = processor.readImem(InternalRam::IMR);
    if (service) serviceHooked(machine);
    if (debug.afterStep(processor, imr, true, pendingStop)) {
        const DebugStop hit = pendingStop;
        stopAtHit(hit, run);
        return !quitRequested.load(std::memory_order_relaxed);
    }
    return true;
}

void Session::serviceHooked(Machine& machine) {
    machine.serviceDevices();
    machine.processor.serviceLimit = machine.quietUntil();
    if (debug.active()) debug.takeSnapshot(machine.processor);
}

void Session::goOnHooked() {
    Sc62015& processor = machinePtr->processor;
    processor.requestService();
    processor.resetPageStops();
    debugPagesMarked = debug.active();
    if (debugPagesMarked) {
        debug.takeSnapshot(processor);
        debug.markPages(processor.pageStops);
    }
}

bool Session::hookedIdleStep(Machine& machine, RunState& run) {
    const uint8_t imr = machine.processor.readImem(InternalRam::IMR);
    const bool goOn = idleStep(machine, run);
    // idleStep ended with the services when it went on.
    if (goOn) {
        machine.processor.serviceLimit = machine.quietUntil();
        if (debug.active()) debug.takeSnapshot(machine.processor);
    }
    if (!debug.active()) return goOn;
    DebugStop hit;
    if (debug.afterStep(machine.processor, imr, false, hit)) {
        stopAtHit(hit, run);
        return goOn && !quitRequested.load(std::memory_order_relaxed);
    }
    return goOn;
}

void Session::stopAtHit(const DebugStop& hit, RunState& run) {
    lookForOff(run);
    debug.noteStopped(machinePtr->cpu.PC);
    {
        // As CPU Stop: run() lets the thread go on. A Stop already on its
        // way has counted its suspend.
        std::lock_guard<std::mutex> guard(gateLock);
        if (runningFlag || suspendCount == 0) {
            runningFlag = false;
            ++suspendCount;
            suspendPending.store(true, std::memory_order_relaxed);
        }
    }
    host.debugStopped(hit);
    parkAtGate();
    lookForOff(run);
    goOnHooked();
}

}  // namespace vorna
