#include "cli/run.h"

#include <algorithm>
#include <chrono>
#include <signal.h>
#include <cstdio>

#include "app/emulation_host.h"
#include "app/emulation_thread.h"
#include "app/log.h"
#include "cpu/cpu.h"
#include "display/display.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/rtc.h"
#include "machine/serial.h"

namespace vorna::cli {

namespace {

constexpr int exitRun = 0;
constexpr int exitStartFailed = 1;
constexpr int exitBadOption = 2;

void requestQuit(int) { machine.quitRequested.store(true, std::memory_order_relaxed); }

// Ctrl-C and SIGTERM end the run at the end of the slice in progress; the
// machine is then stopped and saved as usual.
void catchQuitSignals() {
    struct sigaction action {};
    action.sa_handler = requestQuit;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void sliceHook(uint32_t slicesRun, void* context) {
    static_cast<KeySchedule*>(context)->applyDue(slicesRun);
}

void printState() {
    std::printf("BA=%04X I=%04X PC=%05X X=%05X Y=%05X U=%05X S=%05X F=%02X IMR=%02X ISR=%02X HALT=%d OFF=%d\n",
                cpu.BA, cpu.I, cpu.PC, cpu.X, cpu.Y, cpu.U, cpu.S, cpu.F, readImem(InternalRam::IMR),
                readImem(InternalRam::ISR), machine.haltFlag ? 1 : 0, machine.offFlag ? 1 : 0);
}

void printStats(uint32_t slices, double hostSeconds) {
    const double emulatedSeconds = slices / static_cast<double>(slicesPerSecond);
    const double ratio = hostSeconds > 0 ? emulatedSeconds / hostSeconds : 0;
    std::printf("slices=%u emulated_seconds=%.3f host_seconds=%.3f ratio=%.2f\n", slices, emulatedSeconds,
                hostSeconds, ratio);
}

// Opens the --si and --so files; false if one could not be opened.
bool openSerialFiles(const Options& options) {
    if (!options.serialIn.empty() && !serial.openSerialFile(0, options.serialIn)) {
        std::fprintf(stderr, "vorna-cli: cannot open serial input file '%s'\n", options.serialIn.c_str());
        return false;
    }
    if (!options.serialOut.empty() && !serial.openSerialFile(1, options.serialOut)) {
        std::fprintf(stderr, "vorna-cli: cannot open serial output file '%s'\n", options.serialOut.c_str());
        return false;
    }
    return true;
}

}  // namespace

void CliHost::logLine(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

std::vector<KeyAction> scheduleKeys(const std::vector<KeyEvent>& events) {
    std::vector<KeyAction> actions;
    for (const KeyEvent& e : events) {
        actions.push_back({e.pressMs, e.code, true});
        actions.push_back({static_cast<uint64_t>(e.pressMs) + e.holdMs, e.code, false});
    }
    std::stable_sort(actions.begin(), actions.end(),
                     [](const KeyAction& a, const KeyAction& b) { return a.ms < b.ms; });
    return actions;
}

void KeySchedule::applyDue(uint32_t slicesRun) {
    const uint64_t now = static_cast<uint64_t>(slicesRun) * tickLength;
    while (next < actions.size() && actions[next].ms <= now) {
        keyboard.pocketKey(actions[next].code, actions[next].down);
        ++next;
    }
}

int runCli(int argc, const char* const* argv) {
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "vorna-cli: %s\n", error.c_str());
        return exitBadOption;
    }
    if (options.help) {
        std::fputs(usageText().c_str(), stdout);
        return exitRun;
    }

    CliHost cliHost;
    setHost(&cliHost);
    if (options.timeGiven) {
        rtc.setTimeBase(options.startTime);
    } else {
        rtc.clearTimeBase();
    }
    catchQuitSignals();

    KeySchedule keys{scheduleKeys(options.keys)};
    if (options.folder.empty()) {
        findProgramFolder();
    } else {
        setProgramFolder(options.folder);
    }
    EmulationOptions& run = emulationHost.options;
    run.turbo.store(options.turbo, std::memory_order_relaxed);
    run.sliceLimit = options.slices;
    run.endOnOff = options.untilOff;
    run.sliceHook = sliceHook;
    run.hookContext = &keys;

    // As the desktop window does it: flags, start, settings, Run.
    machine.saveStatusOnExit = true;
    machine.statusFileEnabled = true;
    bool started = emulationHost.startEmulation();
    display.statusUpdatesEnabled.store(true, std::memory_order_relaxed);
    timers.cycleBudget.store(options.speedPercent * (fullSpeedBudget / 100), std::memory_order_relaxed);
    display.frameInterval.store(static_cast<uint8_t>(options.frameskip + 1), std::memory_order_relaxed);
    if (started && !openSerialFiles(options)) {
        // Nothing has run: leave the files in the folder as they are.
        machine.saveStatusOnExit = false;
        started = false;
    }
    if (!started) {
        emulationHost.stopEmulation();
        setHost(nullptr);
        return exitStartFailed;
    }

    const auto begin = std::chrono::steady_clock::now();
    resumeEmulation();
    emulationHost.waitForEmulationEnd();
    const std::chrono::duration<double> hostTime = std::chrono::steady_clock::now() - begin;

    if (options.noSave) machine.saveStatusOnExit = false;
    emulationHost.stopEmulation();
    if (options.state) printState();
    if (options.stats) printStats(emulationHost.slicesRun(), hostTime.count());
    std::fflush(stdout);
    setHost(nullptr);
    return exitRun;
}

}  // namespace vorna::cli
