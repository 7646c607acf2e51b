#include "app/emulation_host.h"

#include <condition_variable>
#include <mutex>

#include "app/emulation_thread.h"
#include "app/log.h"
#include "display/display.h"
#include "host/clock.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/rtc.h"
#include "machine/serial.h"

namespace vorna {

EmulationHost emulationHost;
std::atomic<bool> suspendPending{false};

namespace {

// The run gate. suspendCount counts the suspends not yet resumed; parked is
// set while the emulation thread waits at the gate; threadActive from the
// thread's creation until it has ended.
std::mutex gateLock;
std::condition_variable gateChanged;
int suspendCount = 0;
bool parked = false;
bool threadActive = false;
std::thread::id emulationThreadId;

bool onEmulationThread() { return std::this_thread::get_id() == emulationThreadId; }

// With gateLock held: waits at the gate while a suspend is outstanding.
void parkLocked(std::unique_lock<std::mutex>& lock) {
    if (suspendCount == 0) return;
    parked = true;
    gateChanged.notify_all();
    gateChanged.wait(lock, [] { return suspendCount == 0; });
    parked = false;
}

// The timer unit has nothing to open or close.
int openTimers() { return 0; }
int closeTimers() { return 0; }

}  // namespace

bool suspendEmulation() {
    std::unique_lock<std::mutex> lock(gateLock);
    if (!threadActive || onEmulationThread()) return true;
    ++suspendCount;
    suspendPending.store(true, std::memory_order_relaxed);
    gateChanged.wait(lock, [] { return parked || !threadActive; });
    return true;
}

bool resumeEmulation() {
    std::lock_guard<std::mutex> guard(gateLock);
    if (!threadActive || onEmulationThread()) return true;
    if (suspendCount > 0 && --suspendCount == 0) {
        suspendPending.store(false, std::memory_order_relaxed);
        gateChanged.notify_all();
    }
    return true;
}

void parkAtGate() {
    std::unique_lock<std::mutex> lock(gateLock);
    parkLocked(lock);
}

void waitForTick(uint32_t tick) {
    std::unique_lock<std::mutex> lock(gateLock);
    for (;;) {
        parkLocked(lock);
        if (static_cast<int32_t>(tick - tickCount()) <= 0) return;
        gateChanged.wait_until(lock, tickTime(tick), [] { return suspendCount > 0; });
    }
}

void EmulationHost::noteEmulationEnd(EmulationEnd why) {
    std::lock_guard<std::mutex> guard(gateLock);
    end.store(why, std::memory_order_release);
    threadActive = false;
    parked = false;
    gateChanged.notify_all();
}

void EmulationHost::waitForEmulationEnd() {
    std::unique_lock<std::mutex> lock(gateLock);
    gateChanged.wait(lock, [] { return !threadActive; });
}

bool EmulationHost::waitForEmulationEnd(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(gateLock);
    return gateChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return !threadActive; });
}

bool EmulationHost::startEmulation() {
    if (emulationThreadHandle.joinable()) return false;
    // A front end that chose the folder (setProgramFolder) keeps it; otherwise
    // it is the executable's folder.
    if (programFolder().empty()) findProgramFolder();
    keyboard.setupTouchLayout();
    if (!initMachine()) return false;
    machineReady = true;
    // The display takes the same screen width as the touch layout.
    if (!display.createDisplay(keyboard.screenWidth)) return false;
    openTimers();
    serial.initSerial();
    rtc.openClock();

    machine.quitRequested.store(false, std::memory_order_relaxed);
    slices.store(0, std::memory_order_relaxed);
    end.store(EmulationEnd::NotEnded, std::memory_order_relaxed);
    {
        // Created suspended: the thread parks at the gate until the first resume.
        std::lock_guard<std::mutex> guard(gateLock);
        suspendCount = 1;
        suspendPending.store(true, std::memory_order_relaxed);
        parked = false;
        threadActive = true;
        emulationThreadHandle = std::thread(emulationThread);
        emulationThreadId = emulationThreadHandle.get_id();
    }
    return true;
}

bool EmulationHost::stopEmulation() {
    if (emulationThreadHandle.joinable() && onEmulationThread()) {
        // Only another thread can wait for this one; ask it to end.
        machine.quitRequested.store(true, std::memory_order_relaxed);
        return true;
    }
    // The request stands before the gate opens, so that a stopped thread
    // ends with the slice it was stopped in. The gate opens whatever the count.
    machine.quitRequested.store(true, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> guard(gateLock);
        suspendCount = 0;
        suspendPending.store(false, std::memory_order_relaxed);
        gateChanged.notify_all();
    }
    // The thread ends at the end of the slice in progress; it is never killed.
    if (emulationThreadHandle.joinable()) emulationThreadHandle.join();
    {
        std::lock_guard<std::mutex> guard(gateLock);
        emulationThreadId = std::thread::id();
    }
    rtc.closeClock();
    display.releaseDisplay();
    keyboard.releaseTouchLayout();
    closeTimers();
    serial.shutdownSerial();
    if (machine.saveStatusOnExit && machineReady) saveMachine();
    machineReady = false;
    return true;
}

}  // namespace vorna
