#include "cli/run.h"

#include <algorithm>
#include <chrono>
#include <signal.h>
#include <cstdio>
#include <filesystem>

#include "app/emulation_host.h"
#include "app/emulation_thread.h"
#include "app/log.h"
#include "cpu/cpu.h"
#include "cpu/bus.h"
#include "display/display.h"
#include "display/lcd_frame.h"
#include "host/png/lcd_png.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/rtc.h"
#include "machine/serial.h"
#include "plink/plink_server.h"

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

// What the slice hook works on.
struct SliceWork {
    KeySchedule keys;
    PictureSchedule pictures;
};

void sliceHook(uint32_t slicesRun, void* context) {
    SliceWork& work = *static_cast<SliceWork*>(context);
    work.keys.applyDue(slicesRun);
    work.pictures.takeDue(slicesRun);
}

void stepHook(bool after, void* context) {
    TraceWriter& trace = *static_cast<TraceWriter*>(context);
    if (after) {
        trace.after();
    } else {
        trace.before();
    }
}

// The LCD as it stands: composed afresh (the emulation thread has ended).
bool currentFrame(LcdFrame& frame) {
    display.composeScreen();
    return display.copyFrame(frame);
}

// --lcd-text and --lcd-png at the end of the run; false if a picture failed.
bool writeFinalLcd(const Options& options) {
    if (!options.lcdText && options.lcdPng.empty()) return true;
    LcdFrame frame;
    if (!currentFrame(frame)) {
        std::fprintf(stderr, "vorna-cli: the LCD could not be read\n");
        return false;
    }
    if (options.lcdText) std::fputs(lcdFrameText(frame).c_str(), stdout);
    std::string error;
    if (!options.lcdPng.empty() && !writeLcdPng(options.lcdPng, frame, error)) {
        std::fprintf(stderr, "vorna-cli: %s\n", error.c_str());
        return false;
    }
    return true;
}

// Starts the PLINK server as the PLINK Start command does.
bool startPlink(const Options& options) {
    if (!options.plinkGiven) return true;
    std::vector<std::string> selection;
    std::string error;
    if (!plinkSelection(options.plinkPaths, selection, error) || plink.plinkStart(selection) != 0) {
        std::fprintf(stderr, "vorna-cli: the PLINK server could not be started%s%s\n", error.empty() ? "" : ": ",
                     error.c_str());
        return false;
    }
    return true;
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

void PictureSchedule::takeDue(uint32_t slicesRun) {
    if (intervalMs == 0 || failed) return;
    const uint64_t now = static_cast<uint64_t>(slicesRun) * tickLength;
    while (nextMs <= now) {
        LcdFrame frame;
        std::string error;
        char name[32];
        std::snprintf(name, sizeof name, "lcd-%06u.png", written);
        if (!currentFrame(frame) || !writeLcdPng(folder + "/" + name, frame, error)) {
            std::fprintf(stderr, "vorna-cli: %s; no more pictures are written\n",
                         error.empty() ? "the LCD could not be read" : error.c_str());
            failed = true;
            return;
        }
        ++written;
        nextMs += intervalMs;
    }
}

uint8_t instructionByte(uint32_t pc, uint32_t address) {
    const auto raw = [](uint32_t a) { return a < AddressSpace::size ? memory.bytes[a] : uint8_t{0xFF}; };
    const uint8_t first = raw(pc);
    const bool prefixed = (first >= 0x21 && first <= 0x27) || (first >= 0x30 && first <= 0x37);
    const uint32_t second = (pc & ~0xFFFFu) | ((pc + 1) & 0xFFFFu);
    if (address == pc || (prefixed && address == second)) return raw(address);
    const bool lcd = display.lcdAccessed, rtcMark = rtc.rtcAccessed;
    const uint8_t lcdRegister = display.lcdRegister, rtcRegister = rtc.rtcRegister;
    translateAddress(address);
    display.lcdAccessed = lcd;
    display.lcdRegister = lcdRegister;
    rtc.rtcAccessed = rtcMark;
    rtc.rtcRegister = rtcRegister;
    return memory.bytes[address];
}

void TraceWriter::before() {
    if (written >= limit) return;
    const uint32_t pc = cpu.PC;
    pending = disassemble(pc, [pc](uint32_t a) { return instructionByte(pc, a); });
}

void TraceWriter::after() {
    if (written >= limit) return;
    const std::string line = formatTraceLine(pending, cpu);
    std::fprintf(file, "%s\n", line.c_str());
    if (++written == limit) std::fprintf(file, "trace limit of %llu lines reached\n", static_cast<unsigned long long>(limit));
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

    SliceWork work{KeySchedule{scheduleKeys(options.keys)},
                   PictureSchedule{options.lcdPngEveryMs, options.lcdPngDir}};
    if (options.lcdPngEveryMs != 0) {
        std::error_code failed;
        std::filesystem::create_directories(options.lcdPngDir, failed);
        if (failed) {
            std::fprintf(stderr, "vorna-cli: cannot create the picture folder '%s': %s\n", options.lcdPngDir.c_str(),
                         failed.message().c_str());
            setHost(nullptr);
            return exitStartFailed;
        }
    }
    TraceWriter trace;
    if (!options.traceFile.empty()) {
        trace.file = std::fopen(options.traceFile.c_str(), "w");
        if (trace.file == nullptr) {
            std::fprintf(stderr, "vorna-cli: cannot create trace file '%s'\n", options.traceFile.c_str());
            setHost(nullptr);
            return exitStartFailed;
        }
        trace.limit = options.traceLimit;
    }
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
    run.hookContext = &work;
    run.stepHook = trace.file ? stepHook : nullptr;
    run.stepContext = &trace;

    // As the desktop window does it: flags, start, settings, Run.
    machine.saveStatusOnExit = true;
    machine.statusFileEnabled = true;
    bool started = emulationHost.startEmulation();
    display.statusUpdatesEnabled.store(true, std::memory_order_relaxed);
    timers.cycleBudget.store(options.speedPercent * (fullSpeedBudget / 100), std::memory_order_relaxed);
    display.frameInterval.store(static_cast<uint8_t>(options.frameskip + 1), std::memory_order_relaxed);
    if (started && (!openSerialFiles(options) || !startPlink(options))) {
        // Nothing has run: leave the files in the folder as they are.
        machine.saveStatusOnExit = false;
        started = false;
    }
    if (!started) {
        emulationHost.stopEmulation();
        if (trace.file) std::fclose(trace.file);
        setHost(nullptr);
        return exitStartFailed;
    }

    const auto begin = std::chrono::steady_clock::now();
    resumeEmulation();
    emulationHost.waitForEmulationEnd();
    const std::chrono::duration<double> hostTime = std::chrono::steady_clock::now() - begin;

    const bool picturesWritten = writeFinalLcd(options);
    if (options.noSave) machine.saveStatusOnExit = false;
    emulationHost.stopEmulation();
    if (trace.file) std::fclose(trace.file);
    if (options.state) printState();
    if (options.stats) printStats(emulationHost.slicesRun(), hostTime.count());
    std::fflush(stdout);
    setHost(nullptr);
    return picturesWritten && !work.pictures.failed ? exitRun : exitStartFailed;
}

}  // namespace vorna::cli
