// The session: one pocket computer with its screen and its PLINK server, the
// emulation thread that runs it, and everything a front end asks of it. Both
// front ends drive the machine through this class only; the core answers
// through the Host it was given.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "display/display.h"
#include "host/files.h"
#include "host/host.h"
#include "machine/machine.h"
#include "machine/machine_state.h"
#include "plink/plink_server.h"
#include "session/debugger.h"
#include "session/key_presses.h"
#include "session/slice.h"
#include "session/typing.h"

namespace vorna {

// At the full-speed budget the CPU runs its 768 kHz in host time.
static_assert(fullSpeedBudget * slicesPerSecond == 768000);
// Deadlines in slices.
constexpr uint32_t speedTextInterval = 20;
constexpr uint32_t secondInterval = 40;

// Called by the emulation thread before each slice with the number of slices
// it has run so far, between two slices.
using SliceHook = void (*)(uint32_t slicesRun, void* context);
// Called right before (after = false) and right after (after = true) every
// instruction the thread executes; slices then run a loop of their own, so
// the hook costs nothing when unset.
using StepHook = void (*)(bool after, void* context);

// Run options for front ends. Set them before start; turbo may be changed at
// any time.
struct EmulationOptions {
    std::atomic<bool> turbo{false};  // no pacing wait: slices run back to back
    uint32_t sliceLimit = 0;         // end after this many slices; 0: no limit
    bool endOnOff = false;           // end after the slice in which OFF ran
    SliceHook sliceHook = nullptr;
    void* hookContext = nullptr;
    StepHook stepHook = nullptr;
    void* stepContext = nullptr;
    // The device services after every step, also where they can do nothing:
    // the reference that the skipping of the services is tested against.
    bool serviceEveryStep = false;
};

// Why the emulation thread ended.
enum class EmulationEnd : uint8_t { NotEnded, Quit, SliceLimit, Off };

// What a run of steps keeps between the steps of a slice.
struct RunState {
    // The machine is known to be off (restored off, or OFF seen). An offFlag
    // found set while this is clear means an OFF instruction ran.
    bool offKnown = false;
    bool offRan = false;  // in the current slice
};

// Keeps one program folder to one session: an exclusive lock of this user
// in the private runtime folder, and one on the folder itself (which a user
// who cannot write the folder cannot use to hold it), both released when the
// holder ends (also by a crash).
class FolderLock {
public:
    // False when another program holds the folder or it cannot be opened;
    // error says which.
    bool acquire(const std::string& folder, std::string& error);
    void release();
    bool held() const { return userLock.held(); }

private:
    FileHandle file;
    LockFile userLock;
};

// The files the program folder keeps, as paths: the images and the status
// file (also those of the built-in firmware in builtin/), the window's skins (e500_P.bmp, e500_l.bmp) and the state
// slots state-1.vst to state-9.vst. No output of a run may name one of them.
std::vector<std::string> programFolderFiles(const Machine& machine);

class Session {
public:
    explicit Session(Host& host);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Machine& machine() { return *machinePtr; }
    Display& display() { return displayPart; }
    PlinkServer& plink() { return plinkServer; }
    EmulationOptions options;

    // ---- Start and stop ----

    // The program folder: a front end's choice, or the executable's folder.
    void setProgramFolder(const std::string& folder) { machinePtr->setProgramFolder(folder); }
    static std::string executableFolder();
    // The folder a front end uses without --folder: the executable's own
    // folder when it holds s3.rom (a portable copy), else $XDG_DATA_HOME/vorna
    // (~/.local/share/vorna), created on first use. Empty, with the reason
    // in error, when it cannot be created.
    static std::string defaultProgramFolder(std::string& error);
    // Whether a folder given by the user (--folder) is one; false with the
    // reason ("... is not a folder", or the strerror text) in error.
    static bool checkProgramFolder(const std::string& folder, std::string& error);
    // Takes the folder's lock, loads the machine, creates the display and
    // the emulation thread (stopped: run() starts it). The machine restores
    // and saves the status file. False, with the reason in error, when the
    // folder is locked by another program or the thread cannot start.
    bool start(std::string& error);
    bool start();
    // Ends the thread, releases the devices, and saves the machine unless
    // saving was turned off; returns which files could not be saved.
    SaveResult stop();
    bool started() const { return emulationThreadHandle.joinable(); }
    // Whether the stop saves the images and the status file.
    void setSaveOnStop(bool save) { saveStatusOnExit = save; }
    bool saveOnStop() const { return saveStatusOnExit; }
    // The machine was loaded: there is memory to save.
    bool machineReady() const { return machineLoaded; }

    // ---- Running ----

    // CPU Run and Stop: lets the stopped thread go on, or stops it between
    // two instructions.
    void run();
    void pause();
    bool running() const { return runningFlag.load(std::memory_order_relaxed); }
    // The RESET key: the CPU starts again at the reset vector.
    void reset();

    // Presses or releases a pocket key (machine/keyboard.h codes) between
    // two instructions. While the thread runs, a key is held down, and let
    // up, for at least KeyPresses::minimumSlices slices: a release that
    // comes sooner waits, so that a tap of any length reaches the machine.
    void pocketKey(uint32_t code, bool down);
    // Speed in percent of the real machine (1-999); frames skipped between
    // two screen refreshes (0-4); turbo: no pacing at all.
    void setSpeed(uint32_t percent);
    uint32_t speed() const;
    void setFrameskip(uint32_t skipped);
    uint32_t frameskip() const;
    void setTurbo(bool on) {
        options.turbo.store(on, std::memory_order_relaxed);
        wakeIdle();
    }
    bool turbo() const { return options.turbo.load(std::memory_order_relaxed); }
    // The battery state the machine sees (0 normal, 1 low, 2 empty).
    void setBatteryState(uint8_t state);

    // ---- The debugger ----

    // Its settings, and the machine's state, are only changed and read
    // through whileParked while the thread may run. A hit stops the machine
    // as CPU Stop does (run() goes on) and reports it through
    // Host::debugStopped.
    Debugger& debugger() { return debug; }
    // Runs work with the emulation thread parked between two instructions
    // (or not running), one front-end thread at a time.
    void whileParked(const std::function<void()>& work);

    // ---- Serial port and PLINK ----

    bool openSerialFile(SerialFile which, const std::string& path);
    void closeSerialFile(SerialFile which);
    // Connects the serial port to a link (a terminal, a TCP peer) in place
    // of the SI and SO files; nullptr lets go of it. The stop lets go too.
    void attachSerialLink(std::shared_ptr<SerialLink> link);
    bool serialLinkAttached() const;
    void rfsInit();
    void rfsExit();
    // Starts the PLINK server on the given host files (any folders; none
    // when the selection was cancelled) and stops it, parking the thread
    // meanwhile. False when the server was already running (or not running,
    // for the stop) or could not get its memory.
    bool startPlink(const std::vector<std::string>& paths);
    bool stopPlink();

    // ---- Save states and typing ----

    // Writes the whole machine to path, between two instructions; false with
    // the reason in error.
    bool saveState(const std::string& path, std::string& error);
    // Replaces the whole machine by the state in path. A refused state leaves
    // the machine as it was; with allowOtherRom one made with another ROM is
    // loaded too. After a load the serial files are closed and typing ends.
    StateResult loadState(const std::string& path, bool allowOtherRom = false);

    // Types text on the pocket keys after what is being typed (see Typing);
    // the plan says which characters it skips.
    TypingPlan typeText(std::string_view text) {
        TypingPlan plan = typingPart.typeText(text);
        wakeIdle();
        return plan;
    }
    // The characters and their keys for typing (the built-in map until set).
    void setKeyMap(const KeyMap& keys) { typingPart.setKeyMap(keys); }
    std::shared_ptr<const KeyMap> keyMap() const { return typingPart.keyMap(); }
    void setTypingRate(uint32_t downMs, uint32_t upMs) { typingPart.setRate(downMs, upMs); }
    // Ends the typing and lets go of the key it holds.
    void stopTyping();
    TypingProgress typingProgress() const { return typingPart.progress(); }

    // ---- Screen ----

    // Copies the latest composed LCD frame; false while there is none.
    bool copyFrame(LcdFrame& frame) const { return displayPart.copyFrame(frame); }
    // Composes the LCD now (the thread parked or not running) and copies it.
    bool currentFrame(LcdFrame& frame);

    // ---- Waiting for the thread ----

    void waitForEmulationEnd();
    bool waitForEmulationEnd(uint32_t timeoutMs);
    EmulationEnd emulationEnd() const { return end.load(std::memory_order_acquire); }
    uint32_t slicesRun() const { return slices.load(std::memory_order_relaxed); }
    // Asks the thread to end after the slice in progress, or with the hooked
    // steps after the step in progress (a signal handler may call it).
    void requestQuit() { quitRequested.store(true, std::memory_order_relaxed); }

    // ---- The run gate ----

    // Counted: suspendEmulation returns once the emulation thread is parked
    // between two instructions (or is not running); resumeEmulation lets it
    // continue where it stopped. Called on the emulation thread itself both
    // do nothing: that thread is between two instructions already.
    void suspendEmulation();
    void resumeEmulation();

    // ---- The emulation thread's own steps (session/emulation_thread.cpp) ----

    // One step: an instruction (with the step hook around it, when set), or
    // the idle step of a halted or off machine, then the device services.
    // False when nothing ran because the machine waits.
    bool runStep(RunState& run);
    // The steps of one slice: steps until the cycle budget is spent or the
    // machine waits, parking at the run gate whenever a suspend is asked for.
    void runSliceSteps(RunState& run);
    // The cycles beyond the budget count towards the next slice; there is no
    // other catch-up.
    void carryCyclesOver();
    // Waits for the rest of the slice that began at sliceStart (host ticks)
    // and returns the tick from which the next slice is timed: the end of
    // the wait, or, for a slice already over its time, the tick read before
    // its one 1 ms wait.
    uint32_t paceSlice(uint32_t sliceStart);
    // A machine that waits (HALT or OFF, ISR 0) with no hook, typing, queued
    // key or turbo: its slices have nothing to do but the work between slices.
    bool waitsIdle() const;
    // Sleeps through up to slicesAhead slices from sliceStart, woken early
    // by a suspend, the quit request or wakeIdle; returns as paceSlice for
    // the first slice, and in idle the slices that have passed beyond it and
    // whether it was woken within a later one.
    struct IdleWait {
        uint32_t spentSlices = 0;
        bool wokenMidSlice = false;
    };
    uint32_t paceIdle(uint32_t sliceStart, uint32_t slicesAhead, IdleWait& idle);
    bool suspendRequested() const { return suspendPending.load(std::memory_order_relaxed); }
    void parkAtGate();
    // Waits until tickCount() reaches tick, parking at the gate meanwhile.
    void waitForTick(uint32_t tick);

private:
    void removeStaleSaves();
    Host& host;
    std::unique_ptr<Machine> machinePtr;
    Display displayPart;
    PlinkServer plinkServer;
    FolderLock folderLock;
    Typing typingPart;
    KeyPresses keyPresses;
    // Set by a loaded state: the slice deadlines start again from its slice count.
    std::atomic<bool> deadlinesMoved{false};

    bool saveStatusOnExit = true;
    bool machineLoaded = false;
    // Changed under gateLock: the thread clears it when it stops at a hit.
    std::atomic<bool> runningFlag{false};
    Debugger debug;
    // Where the hooked steps let the debugger describe a stop.
    DebugStop pendingStop;
    std::atomic<bool> quitRequested{false};
    std::atomic<uint32_t> slices{0};
    std::atomic<EmulationEnd> end{EmulationEnd::NotEnded};

    // The run gate. suspendCount counts the suspends not yet resumed; parked
    // is set while the emulation thread waits at the gate; threadActive from
    // the thread's creation until it has ended.
    std::thread emulationThreadHandle;
    std::mutex gateLock;
    std::condition_variable gateChanged;
    std::atomic<bool> suspendPending{false};
    int suspendCount = 0;
    bool parked = false;
    bool threadActive = false;
    std::thread::id emulationThreadId;

    // Ends an idle wait (paceIdle) early: something may have work now.
    void wakeIdle();
    bool idleWake = false;  // under gateLock
    bool onEmulationThread() const { return std::this_thread::get_id() == emulationThreadId; }
    // Keeps two front-end threads from changing the parked machine at once.
    // Not taken on the emulation thread (a slice hook), which is the only
    // one running then.
    std::unique_lock<std::mutex> commandGuard();
    std::mutex commandLock;
    void parkLocked(std::unique_lock<std::mutex>& lock);
    void suspendLocked(std::unique_lock<std::mutex>& lock);
    void resumeLocked();
    // The slices run the hooked steps: a step hook or the debugger is set.
    bool hookedSteps() const { return options.stepHook != nullptr || options.serviceEveryStep || debug.active(); }
    // The hooked forms of an instruction step and of an idle step
    // (session/debug_steps.cpp).
    bool hookedStep(Machine& machine, RunState& run);
    bool hookedIdleStep(Machine& machine, RunState& run);
    // The services after a hooked step, the next cycle count at which they
    // may act again and the debugger's snapshot of the watched bytes.
    void serviceHooked(Machine& machine);
    // The hooked steps go on after a park or from a slice's start: the
    // services after the next step, a fresh snapshot and the debugger's
    // page stops in the CPU.
    void goOnHooked();
    // With the debugger alone, and every stop of it at a marked page: the
    // plain loop from a page without pcStop up to the next instruction that
    // may stop it (a jump into a page with pcStop, a write into one with
    // writeStop, the services), then what a hooked step does after its
    // instruction. One step of the hooked loop.
    bool runsToMarks(const Sc62015& processor) const;
    bool runToMarks(Machine& machine, RunState& run);
    // The CPU's page stops hold the debugger's marks (goOnHooked); the plain
    // loop takes them away.
    bool debugPagesMarked = false;
    // Stops the machine at a debugger hit: parks until run() or stop().
    void stopAtHit(const DebugStop& hit, RunState& run);
    void noteEmulationEnd(EmulationEnd why);
    void emulationThread();
    EmulationEnd runSlices();
    void lookForOff(RunState& run);
    bool idleStep(Machine& machine, RunState& run, bool servicedQuiet = false);
    template <bool Hooked>
    bool step(Machine& machine, RunState& run);
    // True when it ended because the choice of loop changed at a park.
    template <bool Hooked>
    bool runSlice(RunState& run);
    bool runSliceFast(RunState& run);
};

// Parks the emulation thread for the lifetime of the object.
class EmulationPause {
public:
    explicit EmulationPause(Session& session) : session(session) { session.suspendEmulation(); }
    ~EmulationPause() { session.resumeEmulation(); }
    EmulationPause(const EmulationPause&) = delete;
    EmulationPause& operator=(const EmulationPause&) = delete;

private:
    Session& session;
};

}  // namespace vorna
