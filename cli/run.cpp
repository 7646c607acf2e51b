#include "cli/run.h"

#include <algorithm>
#include <chrono>
#include <signal.h>
#include <cstdio>
#include <filesystem>

#include "cli/debug_console.h"
#include "display/lcd_frame.h"
#include "host/png/lcd_png.h"
#include "session/session.h"

namespace vorna::cli {

namespace {

constexpr int exitRun = 0;
constexpr int exitStartFailed = 1;
constexpr int exitBadOption = 2;

// Set by Ctrl-C and SIGTERM; the slice hook ends the run at the end of the
// slice in progress, and the machine is then stopped and saved as usual.
volatile sig_atomic_t quitSignal = 0;

void noteQuitSignal(int) { quitSignal = 1; }

void catchQuitSignals() {
    struct sigaction action {};
    action.sa_handler = noteQuitSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// What the slice hook works on.
struct SliceWork {
    Session& session;
    KeySchedule keys;
    PictureSchedule pictures;
};

void sliceHook(uint32_t slicesRun, void* context) {
    SliceWork& work = *static_cast<SliceWork*>(context);
    if (quitSignal) work.session.requestQuit();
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

// --lcd-text and --lcd-png at the end of the run; false if a picture failed.
bool writeFinalLcd(Session& session, const Options& options) {
    if (!options.lcdText && options.lcdPng.empty()) return true;
    LcdFrame frame;
    if (!session.currentFrame(frame)) {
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
bool startPlink(Session& session, const Options& options) {
    if (!options.plinkGiven) return true;
    std::vector<std::string> paths;
    std::string error;
    if (!plinkSelection(options.plinkPaths, paths, error) || session.startPlink(paths) != 0) {
        std::fprintf(stderr, "vorna-cli: the PLINK server could not be started%s%s\n", error.empty() ? "" : ": ",
                     error.c_str());
        return false;
    }
    return true;
}

void printState(Machine& machine) {
    const Cpu& cpu = machine.cpu;
    std::printf("BA=%04X I=%04X PC=%05X X=%05X Y=%05X U=%05X S=%05X F=%02X IMR=%02X ISR=%02X HALT=%d OFF=%d\n",
                cpu.BA, cpu.I, cpu.PC, cpu.X, cpu.Y, cpu.U, cpu.S, cpu.F, cpu.imem.bytes[InternalRam::IMR],
                cpu.imem.bytes[InternalRam::ISR], cpu.haltFlag ? 1 : 0, cpu.offFlag ? 1 : 0);
}

void printStats(uint32_t slices, double hostSeconds) {
    const double emulatedSeconds = slices / static_cast<double>(slicesPerSecond);
    const double ratio = hostSeconds > 0 ? emulatedSeconds / hostSeconds : 0;
    std::printf("slices=%u emulated_seconds=%.3f host_seconds=%.3f ratio=%.2f\n", slices, emulatedSeconds,
                hostSeconds, ratio);
}

// Opens the --si and --so files; false if one could not be opened.
bool openSerialFiles(Session& session, const Options& options) {
    if (!options.serialIn.empty() && !session.openSerialFile(SerialFile::Input, options.serialIn)) {
        std::fprintf(stderr, "vorna-cli: cannot open serial input file '%s'\n", options.serialIn.c_str());
        return false;
    }
    if (!options.serialOut.empty() && !session.openSerialFile(SerialFile::Output, options.serialOut)) {
        std::fprintf(stderr, "vorna-cli: cannot open serial output file '%s'\n", options.serialOut.c_str());
        return false;
    }
    return true;
}

}  // namespace

void CliHost::logLine(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

void CliHost::debugStopped(const DebugStop& stop) {
    std::lock_guard<std::mutex> guard(stopLock);
    stops.push_back(stop);
    stopped.notify_all();
}

bool CliHost::waitForStop(Session& session, DebugStop& stop) {
    std::unique_lock<std::mutex> lock(stopLock);
    for (;;) {
        if (!stops.empty()) {
            stop = stops.front();
            stops.pop_front();
            return true;
        }
        // The thread's end is not reported through the host: look for it.
        if (session.emulationEnd() != EmulationEnd::NotEnded) return false;
        stopped.wait_for(lock, std::chrono::milliseconds(10));
    }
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
        if (!session->currentFrame(frame) || !writeLcdPng(folder + "/" + name, frame, error)) {
            std::fprintf(stderr, "vorna-cli: %s; no more pictures are written\n",
                         error.empty() ? "the LCD could not be read" : error.c_str());
            failed = true;
            return;
        }
        ++written;
        nextMs += intervalMs;
    }
}

uint8_t instructionByte(const Sc62015& cpu, uint32_t pc, uint32_t address) {
    const auto raw = [&cpu](uint32_t a) { return a < cpu.memory.size ? cpu.memory.bytes[a] : uint8_t{0xFF}; };
    const uint8_t first = raw(pc);
    const bool prefixed = (first >= 0x21 && first <= 0x27) || (first >= 0x30 && first <= 0x37);
    const uint32_t second = (pc & ~0xFFFFu) | ((pc + 1) & 0xFFFFu);
    if (address == pc || (prefixed && address == second)) return raw(address);
    return cpu.peek8(address);
}

void TraceWriter::before() {
    if (written >= limit) return;
    const uint32_t pc = processor->cpu.PC;
    pending = disassemble(pc, [this, pc](uint32_t a) { return instructionByte(*processor, pc, a); });
}

void TraceWriter::after() {
    if (written >= limit) return;
    const std::string line = formatTraceLine(pending, processor->cpu);
    std::fprintf(file, "%s\n", line.c_str());
    if (++written == limit) std::fprintf(file, "trace limit of %llu lines reached\n", static_cast<unsigned long long>(limit));
}

void KeySchedule::applyDue(uint32_t slicesRun) {
    const uint64_t now = static_cast<uint64_t>(slicesRun) * tickLength;
    while (next < actions.size() && actions[next].ms <= now) {
        session->pocketKey(actions[next].code, actions[next].down);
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

    SymbolTable symbols;
    if (!options.symbolsFile.empty() && !symbols.load(options.symbolsFile, error)) {
        std::fprintf(stderr, "vorna-cli: cannot read the symbols '%s': %s\n", options.symbolsFile.c_str(),
                     error.c_str());
        return exitStartFailed;
    }

    CliHost cliHost;
    Session session(cliHost);
    Machine& machine = session.machine();
    for (const std::string& text : options.breaks) {
        int id = 0;
        if (!addBreak(session.debugger(), text, symbols, id, error)) {
            std::fprintf(stderr, "vorna-cli: bad --break: %s\n", error.c_str());
            return exitBadOption;
        }
    }
    for (const std::string& text : options.watches) {
        int id = 0;
        if (!addWatch(session.debugger(), text, symbols, id, error)) {
            std::fprintf(stderr, "vorna-cli: bad --watch: %s\n", error.c_str());
            return exitBadOption;
        }
    }
    if (options.timeGiven) {
        machine.rtc.setTimeBase(options.startTime);
    } else {
        machine.rtc.clearTimeBase();
    }
    catchQuitSignals();

    SliceWork work{session, KeySchedule{&session, scheduleKeys(options.keys)},
                   PictureSchedule{&session, options.lcdPngEveryMs, options.lcdPngDir}};
    if (options.lcdPngEveryMs != 0) {
        std::error_code failed;
        std::filesystem::create_directories(options.lcdPngDir, failed);
        if (failed) {
            std::fprintf(stderr, "vorna-cli: cannot create the picture folder '%s': %s\n", options.lcdPngDir.c_str(),
                         failed.message().c_str());
            return exitStartFailed;
        }
    }
    TraceWriter trace;
    trace.processor = &machine.processor;
    if (!options.traceFile.empty()) {
        trace.file = std::fopen(options.traceFile.c_str(), "w");
        if (trace.file == nullptr) {
            std::fprintf(stderr, "vorna-cli: cannot create trace file '%s'\n", options.traceFile.c_str());
            return exitStartFailed;
        }
        trace.limit = options.traceLimit;
    }
    if (options.folder.empty()) {
        std::string folderError;
        const std::string folder = Session::defaultProgramFolder(folderError);
        if (folder.empty()) {
            std::fprintf(stderr, "vorna-cli: %s\n", folderError.c_str());
            if (trace.file) std::fclose(trace.file);
            return exitStartFailed;
        }
        session.setProgramFolder(folder);
    } else {
        session.setProgramFolder(options.folder);
    }
    EmulationOptions& run = session.options;
    run.turbo.store(options.turbo, std::memory_order_relaxed);
    run.sliceLimit = options.slices;
    run.endOnOff = options.untilOff;
    run.sliceHook = sliceHook;
    run.hookContext = &work;
    run.stepHook = trace.file ? stepHook : nullptr;
    run.stepContext = &trace;

    std::string startError;
    bool started = session.start(startError);
    if (!started && !startError.empty()) std::fprintf(stderr, "vorna-cli: %s\n", startError.c_str());
    session.setSpeed(options.speedPercent);
    session.setFrameskip(options.frameskip);
    if (started && (!openSerialFiles(session, options) || !startPlink(session, options))) {
        // Nothing has run: leave the files in the folder as they are.
        session.setSaveOnStop(false);
        started = false;
    }
    if (!started) {
        session.setSaveOnStop(false);
        session.stop();
        if (trace.file) std::fclose(trace.file);
        return exitStartFailed;
    }

    const auto begin = std::chrono::steady_clock::now();
    DebugConsole console(session, symbols, stdin, stdout);
    bool quit = false;
    if (options.debug) {
        console.showStop(nullptr);
        quit = console.run() == DebugConsole::Outcome::Quit;
    }
    if (!quit) session.run();
    // Each hit is shown; with --debug the console decides how to go on.
    for (DebugStop stop; !quit && cliHost.waitForStop(session, stop);) {
        console.showStop(&stop);
        if (options.debug && console.run() == DebugConsole::Outcome::Quit) {
            quit = true;
            break;
        }
        session.run();
    }
    // quit leaves the thread parked; the stop below ends and saves as usual.
    if (!quit) session.waitForEmulationEnd();
    const std::chrono::duration<double> hostTime = std::chrono::steady_clock::now() - begin;

    const bool picturesWritten = writeFinalLcd(session, options);
    if (options.noSave) session.setSaveOnStop(false);
    const SaveResult saved = session.stop();
    for (const std::string& name : saved.failedFiles)
        std::fprintf(stderr, "vorna-cli: could not save %s\n", machine.moduleFilePath(name).c_str());
    if (trace.file) std::fclose(trace.file);
    if (options.state) printState(machine);
    if (options.stats) printStats(session.slicesRun(), hostTime.count());
    std::fflush(stdout);
    return picturesWritten && !work.pictures.failed && saved.ok() ? exitRun : exitStartFailed;
}

}  // namespace vorna::cli
