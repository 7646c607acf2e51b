// The hooked steps: the step hook around each instruction and the debugger's
// looks before and after it. The slices run them only while a hook or the
// debugger is set; otherwise they run the plain loop.
#include "session/session.h"

namespace vorna {

bool Session::hookedStep(Machine& machine, RunState& run) {
    Sc62015& processor = machine.processor;
    const bool debugging = debug.active();
    DebugStop hit;
    if (debugging && debug.beforeInstruction(processor, hit)) {
        stopAtHit(hit, run);
        // Back at the top of the loop: the budget and the halt state may
        // have changed meanwhile.
        return !quitRequested.load(std::memory_order_relaxed);
    }
    const uint32_t pc = processor.cpu.PC;
    if (options.stepHook) options.stepHook(false, options.stepContext);
    processor.executeInstruction();
    if (options.stepHook) options.stepHook(true, options.stepContext);
    if (!debugging) {
        machine.serviceDevices();
        return true;
    }
    debug.afterInstruction(processor, pc);
    const uint8_t imr = processor.readImem(InternalRam::IMR);
    machine.serviceDevices();
    if (debug.afterStep(processor, imr, true, hit)) {
        stopAtHit(hit, run);
        return !quitRequested.load(std::memory_order_relaxed);
    }
    return true;
}

bool Session::hookedIdleStep(Machine& machine, RunState& run) {
    if (!debug.active()) return idleStep(machine, run);
    const uint8_t imr = machine.processor.readImem(InternalRam::IMR);
    const bool goOn = idleStep(machine, run);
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
}

}  // namespace vorna
