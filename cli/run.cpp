#include "cli/run.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "cli/debug_console.h"
#include "display/lcd_frame.h"
#include "display/png/lcd_png.h"
#include "host/files.h"
#include "host/input_file.h"
#include "host/serial_link.h"
#include "session/session.h"

namespace vorna::cli {

namespace {

constexpr int exitRun = 0;
constexpr int exitStartFailed = 1;
constexpr int exitBadOption = 2;

// Set by Ctrl-C, SIGTERM and SIGHUP; the slice hook ends the run at the end
// of the slice in progress, and the machine is then stopped and saved as
// usual. The handler stays for the whole program, so a further signal during
// the save changes nothing. A lock-free atomic: safe in a signal handler and
// read by the emulation thread.
std::atomic<bool> quitSignal{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// The host whose wait a quit signal ends; set while runCli runs.
std::atomic<CliHost*> signalledHost{nullptr};
static_assert(std::atomic<CliHost*>::is_always_lock_free);

void noteQuitSignal(int) {
    quitSignal.store(true, std::memory_order_relaxed);
    if (CliHost* host = signalledHost.load(std::memory_order_relaxed)) host->wakeFromSignal();
}

void catchQuitSignals() {
    struct sigaction action {};
    action.sa_handler = noteQuitSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    // A closed pipe or a file size limit makes the write fail instead, and
    // the failure is reported.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

// The reason of the last failed standard output write.
std::string outputReason(int error) { return error != 0 ? std::strerror(error) : "write error"; }

// What the slice hook works on.
struct SliceWork {
    Session& session;
    KeySchedule keys;
    PictureSchedule pictures;
    TypingSchedule typing;
};

void sliceHook(uint32_t slicesRun, void* context) {
    SliceWork& work = *static_cast<SliceWork*>(context);
    if (quitSignal.load(std::memory_order_relaxed)) work.session.requestQuit();
    work.keys.applyDue(slicesRun);
    work.typing.startDue(slicesRun);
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
    // The picture is named in the message.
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
    if (!plinkSelection(options.plinkPaths, paths, error) || !session.startPlink(paths)) {
        std::fprintf(stderr, "vorna-cli: the PLINK server could not be started%s%s\n", error.empty() ? "" : ": ",
                     error.c_str());
        return false;
    }
    return true;
}

void printState(Machine& machine) {
    const Cpu& cpu = machine.cpu;
    std::printf("BA=%04X I=%04X PC=%05X X=%05X Y=%05X U=%05X S=%05X F=%02X IMR=%02X ISR=%02X HALT=%d OFF=%d\n", cpu.BA,
                cpu.I, cpu.PC, cpu.X, cpu.Y, cpu.U, cpu.S, cpu.F, cpu.imem.bytes[InternalRam::IMR],
                cpu.imem.bytes[InternalRam::ISR], cpu.haltFlag ? 1 : 0, cpu.offFlag ? 1 : 0);
}

void printStats(uint32_t slices, double hostSeconds) {
    const double emulatedSeconds = slices / static_cast<double>(slicesPerSecond);
    const double ratio = hostSeconds > 0 ? emulatedSeconds / hostSeconds : 0;
    std::printf("slices=%u emulated_seconds=%.3f host_seconds=%.3f ratio=%.2f\n", slices, emulatedSeconds, hostSeconds,
                ratio);
}

// Opens the --si and --so files; false if one could not be opened.
bool openSerialFiles(Session& session, const Options& options) {
    // A folder opens for reading but never gives a byte: refused as a file that cannot be opened.
    std::error_code ignored;
    if (!options.serialIn.empty() && std::filesystem::is_directory(options.serialIn, ignored)) {
        std::fprintf(stderr, "vorna-cli: cannot open serial input file '%s': it is a folder\n",
                     options.serialIn.c_str());
        return false;
    }
    if (!options.serialIn.empty() && !session.openSerialFile(SerialFile::Input, options.serialIn)) {
        std::fprintf(stderr, "vorna-cli: cannot open serial input file '%s'\n", options.serialIn.c_str());
        return false;
    }
    // The serial output is appended to in place: its links, too, only as the
    // rule for folders others can write allows.
    std::string target, linkError;
    if (!options.serialOut.empty() && !followLinks(options.serialOut, target, linkError)) {
        std::fprintf(stderr, "vorna-cli: cannot open serial output file '%s': %s\n", options.serialOut.c_str(),
                     linkError.c_str());
        return false;
    }
    if (!options.serialOut.empty() && !session.openSerialFile(SerialFile::Output, options.serialOut)) {
        std::fprintf(stderr, "vorna-cli: cannot open serial output file '%s'\n", options.serialOut.c_str());
        return false;
    }
    return true;
}

// Opens the --serial endpoint and names it on standard error, first of all
// lines ("serial: /dev/pts/3"); nullptr, with the reason printed, if it could
// not be opened. Its changes of connection go to standard error as well.
std::shared_ptr<SerialEndpoint> openSerialLink(const Options& options) {
    SerialEndpointAddress address;
    std::string error;
    std::shared_ptr<SerialEndpoint> link;
    if (parseSerialEndpoint(options.serialLink, address, error)) link = SerialEndpoint::open(address, error);
    if (!link) {
        std::fprintf(stderr, "vorna-cli: --serial %s: %s\n", options.serialLink.c_str(), error.c_str());
        return nullptr;
    }
    switch (link->kind()) {
        case SerialEndpointAddress::Kind::Pty: std::fprintf(stderr, "serial: %s\n", link->where().c_str()); break;
        case SerialEndpointAddress::Kind::TcpListen:
            std::fprintf(stderr, "serial: listening on %s\n", link->where().c_str());
            break;
        case SerialEndpointAddress::Kind::TcpConnect:
            std::fprintf(stderr, "serial: connected to %s\n", link->where().c_str());
            break;
    }
    link->setEventHandler([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    return link;
}

// The texts of --type and --type-file in order; false if a file could not be read.
bool collectTypedText(const Options& options, std::string& text) {
    for (const Options::TypedText& part : options.typed) {
        if (!part.isFile) {
            text += part.value;
            continue;
        }
        InputFile file;
        const std::string failed = readInputFile(part.value, 64u << 20, file);
        if (!failed.empty()) {
            std::fprintf(stderr, "vorna-cli: cannot read --type-file '%s': %s\n", part.value.c_str(), failed.c_str());
            return false;
        }
        text += file.content;
    }
    return true;
}

// --load-state after the start, before the serial files are opened (a load
// closes them); false, with the reason printed, when the state was refused.
bool loadStartState(Session& session, const Options& options) {
    if (options.loadState.empty()) return true;
    const StateResult loaded = session.loadState(options.loadState, options.forceState);
    if (loaded.ok()) return true;
    std::fprintf(stderr, "vorna-cli: cannot load state '%s': %s%s\n", options.loadState.c_str(), loaded.message.c_str(),
                 loaded.error == StateError::OtherRom ? " (--force-state loads it anyway)" : "");
    return false;
}

}  // namespace

void TypingSchedule::startDue(uint32_t slicesRun) {
    if (!given || started || static_cast<uint64_t>(slicesRun) * tickLength < atMs) return;
    started = true;
    session->typeText(text);
}

void CliHost::logLine(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

CliHost::CliHost() {
    // The write end never blocks: a full pipe already holds a wake-up.
    if (::pipe2(wakePipe, O_CLOEXEC) == 0) ::fcntl(wakePipe[1], F_SETFL, O_NONBLOCK);
}

CliHost::~CliHost() {
    for (int fd : wakePipe)
        if (fd >= 0) ::close(fd);
}

void CliHost::wake() {
    const char byte = 1;
    const int saved = errno;  // also called from a signal handler
    while (::write(wakePipe[1], &byte, 1) < 0 && errno == EINTR) {}
    errno = saved;
}

void CliHost::debugStopped(const DebugStop& stop) {
    {
        std::lock_guard<std::mutex> guard(stopLock);
        stops.push_back(stop);
    }
    wake();
}

void CliHost::emulationEnded() {
    {
        std::lock_guard<std::mutex> guard(stopLock);
        ended = true;
    }
    wake();
}

bool CliHost::waitForStop(Session& session, DebugStop& stop) {
    for (;;) {
        if (quitSignal.load(std::memory_order_relaxed)) session.requestQuit();
        {
            std::lock_guard<std::mutex> guard(stopLock);
            if (!stops.empty()) {
                stop = stops.front();
                stops.pop_front();
                return true;
            }
            if (ended) return false;
        }
        char bytes[64];
        while (::read(wakePipe[0], bytes, sizeof bytes) < 0) {
            if (errno == EINTR) continue;
            ::usleep(10000);  // no pipe (out of descriptors): look again soon
            break;
        }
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

namespace {

// The registers of a trace line, as formatTraceLine writes them after the
// disassembly: " BA=%04X I=%04X X=%05X Y=%05X U=%05X S=%05X F=%02X PC=%05X".
constexpr char registerPattern[] = " BA=0000 I=0000 X=00000 Y=00000 U=00000 S=00000 F=00 PC=00000";
constexpr size_t registerLength = sizeof registerPattern - 1;

void putHex(char* at, uint32_t value, int digits) {
    static constexpr char digit[] = "0123456789ABCDEF";
    for (int k = digits - 1; k >= 0; --k, value >>= 4) at[k] = digit[value & 15];
}

// Appends the registers and the line end; false when a register is wider
// than its field (a line formatTraceLine writes longer).
bool appendRegisters(std::string& out, const Cpu& c) {
    if ((c.X | c.Y | c.U | c.S | c.PC) > 0xFFFFF) return false;
    char text[registerLength + 1];
    std::memcpy(text, registerPattern, registerLength);
    putHex(text + 4, c.BA, 4);
    putHex(text + 11, c.I, 4);
    putHex(text + 18, c.X, 5);
    putHex(text + 26, c.Y, 5);
    putHex(text + 34, c.U, 5);
    putHex(text + 42, c.S, 5);
    putHex(text + 50, c.F, 2);
    putHex(text + 56, c.PC, 5);
    text[registerLength] = '\n';
    out.append(text, registerLength + 1);
    return true;
}

}  // namespace

void TraceWriter::before() {
    if (written >= limit) return;
    const uint32_t pc = processor->cpu.PC;
    // The bytes disassemble(pc, ...) reads, in its order.
    uint8_t bytes[isa::maxInstructionLength];
    for (uint32_t k = 0; k < isa::maxInstructionLength; ++k)
        bytes[k] = processor->instructionByte(pc, (pc & 0xF0000) | ((pc + k) & 0xFFFF));
    Decoded& slot = decoded[(pc ^ (pc >> 12)) % slotCount];
    if (slot.address != pc || std::memcmp(slot.bytes, bytes, sizeof bytes) != 0) {
        slot.address = pc;
        std::memcpy(slot.bytes, bytes, sizeof bytes);
        // The line with zero registers, without them: the part that depends
        // on the instruction alone.
        slot.head = formatTraceLine(disassemble(std::span<const uint8_t>(bytes), pc), Cpu{});
        slot.head.resize(slot.head.size() - registerLength);
    }
    pending = &slot;
}

void TraceWriter::after() {
    if (written >= limit || failed) return;
    if (buffer.capacity() < flushSize + 4096) buffer.reserve(flushSize + 4096);
    buffer += pending->head;
    if (!appendRegisters(buffer, processor->cpu)) {
        buffer.resize(buffer.size() - pending->head.size());
        buffer +=
            formatTraceLine(disassemble(std::span<const uint8_t>(pending->bytes), pending->address), processor->cpu);
        buffer += '\n';
    }
    if (++written == limit)
        buffer += "trace limit of " + std::to_string(static_cast<unsigned long long>(limit)) + " lines reached\n";
    if (buffer.size() >= flushSize) flush();
}

bool TraceWriter::flush() {
    if (!failed && file != nullptr && !buffer.empty() && !file->write(buffer)) failed = true;
    buffer.clear();
    return !failed;
}

void KeySchedule::applyDue(uint32_t slicesRun) {
    const uint64_t now = static_cast<uint64_t>(slicesRun) * tickLength;
    while (next < actions.size() && actions[next].ms <= now) {
        session->pocketKey(actions[next].code, actions[next].down);
        ++next;
    }
}

namespace {

// Reads the command line. The exit status when it ends the program before a
// run: a bad option (the reason printed), --help, --list-keys.
std::optional<int> readCommandLine(int argc, const char* const* argv, Options& options) {
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "vorna-cli: %s\n", error.c_str());
        return exitBadOption;
    }
    if (options.help) {
        std::fputs(usageText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? exitRun : exitStartFailed;
    }
    if (options.listKeys) {
        std::fputs(keyListText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? exitRun : exitStartFailed;
    }
    return std::nullopt;
}

// The --folder check and the --symbols file, before anything is made; false,
// with the reason printed, when one is refused.
bool readFolderAndSymbols(const Options& options, SymbolTable& symbols) {
    std::string error;
    if (!options.folder.empty() && !Session::checkProgramFolder(options.folder, error)) {
        std::fprintf(stderr, "vorna-cli: %s\n", error.c_str());
        return false;
    }
    if (!options.symbolsFile.empty() && !symbols.load(options.symbolsFile, error)) {
        std::fprintf(stderr, "vorna-cli: cannot read the symbols '%s': %s\n", options.symbolsFile.c_str(),
                     error.c_str());
        return false;
    }
    return true;
}

// The --break and --watch points; false, with the reason printed, at the
// first bad one.
bool addBreaksAndWatches(Session& session, const Options& options, const SymbolTable& symbols) {
    std::string error;
    int id = 0;
    for (const std::string& text : options.breaks) {
        if (!addBreak(session.debugger(), text, symbols, id, error)) {
            std::fprintf(stderr, "vorna-cli: bad --break: %s\n", error.c_str());
            return false;
        }
    }
    for (const std::string& text : options.watches) {
        if (!addWatch(session.debugger(), text, symbols, id, error)) {
            std::fprintf(stderr, "vorna-cli: bad --watch: %s\n", error.c_str());
            return false;
        }
    }
    return true;
}

// The clock runs from --time, else from the host's clock.
void setClock(Machine& machine, const Options& options) {
    if (options.timeGiven) {
        machine.rtc.setTimeBase(options.startTime, tickLength);
    } else {
        machine.rtc.clearTimeBase();
    }
}

// The program folder (--folder, else the default one), and the check that no
// output replaces a file the run reads or the folder keeps; false, with the
// reason printed, when either fails.
bool setProgramFolder(Session& session, const Options& options) {
    std::string error;
    if (options.folder.empty()) {
        const std::string folder = Session::defaultProgramFolder(error);
        if (folder.empty()) {
            std::fprintf(stderr, "vorna-cli: %s\n", error.c_str());
            return false;
        }
        session.setProgramFolder(folder);
    } else {
        session.setProgramFolder(options.folder);
    }
    if (!checkOutputs(options, programFolderFiles(session.machine()), error)) {
        std::fprintf(stderr, "vorna-cli: %s\n", error.c_str());
        return false;
    }
    return true;
}

// How the emulation thread runs: turbo, the end (slices, --until-off), and
// the hooks between slices and around each step (--trace).
void setRunOptions(EmulationOptions& run, const Options& options, SliceWork& work, TraceWriter& trace) {
    run.turbo.store(options.turbo, std::memory_order_relaxed);
    run.sliceLimit = options.slices;
    run.endOnOff = options.untilOff;
    run.sliceHook = sliceHook;
    run.hookContext = &work;
    run.stepHook = options.traceFile.empty() ? nullptr : stepHook;
    run.stepContext = &trace;
}

// Starts the machine and what it reads at the start: --load-state, the
// serial files, PLINK, the --serial link; false, with the reason printed,
// when one of them fails.
bool startMachine(Session& session, const Options& options, const std::shared_ptr<SerialEndpoint>& serialLink) {
    std::string startError;
    const bool started = session.start(startError);
    if (!started && !startError.empty()) std::fprintf(stderr, "vorna-cli: %s\n", startError.c_str());
    session.setSpeed(options.speedPercent);
    session.setFrameskip(options.frameskip);
    if (!started || !loadStartState(session, options) || !openSerialFiles(session, options) ||
        !startPlink(session, options))
        return false;
    if (serialLink) session.attachSerialLink(serialLink);
    return true;
}

// Opens the trace file and makes the picture folder, only once the run is
// accepted; false, with the reason printed, when one cannot be had.
bool openOutputs(const Options& options, TraceWriter& trace, OutputFile& traceFile) {
    if (!options.traceFile.empty()) {
        const std::string reason = traceFile.open(options.traceFile);
        trace.file = &traceFile;
        if (!reason.empty()) {
            std::fprintf(stderr, "vorna-cli: cannot create trace file '%s': %s\n", options.traceFile.c_str(),
                         reason.c_str());
            return false;
        }
    }
    if (options.lcdPngEveryMs != 0) {
        std::error_code failed;
        std::filesystem::create_directories(options.lcdPngDir, failed);
        if (failed) {
            std::fprintf(stderr, "vorna-cli: cannot create the picture folder '%s': %s\n", options.lcdPngDir.c_str(),
                         failed.message().c_str());
            return false;
        }
    }
    return true;
}

// Runs the machine to its end. Each hit is shown; with --debug the console
// decides how to go on, and its quit leaves the thread parked (the stop then
// ends and saves as usual). The host time the run took, in seconds.
double runToTheEnd(Session& session, CliHost& cliHost, const SymbolTable& symbols, const Options& options) {
    const auto begin = std::chrono::steady_clock::now();
    DebugConsole console(session, symbols, stdin, stdout);
    bool quit = false;
    if (options.debug) {
        console.showStop(nullptr);
        quit = console.run() == DebugConsole::Outcome::Quit;
    }
    if (!quit) session.run();
    for (DebugStop stop; !quit && cliHost.waitForStop(session, stop);) {
        console.showStop(&stop);
        if (options.debug && console.run() == DebugConsole::Outcome::Quit) {
            quit = true;
            break;
        }
        session.run();
    }
    if (!quit) session.waitForEmulationEnd();
    const std::chrono::duration<double> hostTime = std::chrono::steady_clock::now() - begin;
    return hostTime.count();
}

// --save-state at the end of the run; false, with the reason printed, when
// the state could not be written.
bool saveStateFile(Session& session, const Options& options) {
    if (options.saveState.empty()) return true;
    std::string stateError;
    if (session.saveState(options.saveState, stateError)) return true;
    std::fprintf(stderr, "vorna-cli: cannot write state '%s': %s\n", options.saveState.c_str(), stateError.c_str());
    return false;
}

// Stops the machine, which saves the folder unless --no-save, and names each
// file that could not be saved or was not loaded at the start.
SaveResult stopAndSave(Session& session, const Options& options) {
    Machine& machine = session.machine();
    if (options.noSave) session.setSaveOnStop(false);
    const SaveResult saved = session.stop();
    for (const std::string& name : saved.failedFiles)
        std::fprintf(stderr, "vorna-cli: could not save %s\n", machine.imagePath(name).c_str());
    for (const std::string& failure : machine.loadFailures)
        std::fprintf(stderr, "vorna-cli: could not load %s%s\n", machine.programFolder().c_str(), failure.c_str());
    return saved;
}

// False, with the reason printed, when a write to the --so file failed.
bool serialOutputWritten(Machine& machine, const Options& options) {
    if (options.serialOut.empty() || !machine.serial.outputFailed()) return true;
    std::fprintf(stderr, "vorna-cli: could not write serial output file '%s': %s\n", options.serialOut.c_str(),
                 machine.serial.outputError().c_str());
    return false;
}

// Writes the rest of the trace and puts the file in place; false, with the
// reason printed, when the trace could not be written whole.
bool finishTrace(TraceWriter& trace, OutputFile& traceFile, const Options& options) {
    if (trace.file == nullptr) return true;
    std::string reason;
    if (!trace.flush()) reason = traceFile.error();
    else if (!traceFile.commit(reason)) trace.failed = true;
    if (!trace.failed) return true;
    std::fprintf(stderr, "vorna-cli: could not write trace file '%s': %s\n", options.traceFile.c_str(), reason.c_str());
    return false;
}

// Standard output, written in one piece at the end; false, with the reason
// printed, when that failed.
bool flushStandardOutput() {
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    std::fprintf(stderr, "vorna-cli: could not write standard output: %s\n", outputReason(errno).c_str());
    return false;
}

// The end of a run: the final LCD, the state file, the stop and its save,
// the serial output, the trace, --state and --stats. The exit status.
int finishRun(Session& session, const Options& options, SliceWork& work, TraceWriter& trace, OutputFile& traceFile,
              double hostSeconds) {
    Machine& machine = session.machine();
    bool ok = writeFinalLcd(session, options) && !work.pictures.failed;
    if (!saveStateFile(session, options)) ok = false;
    const SaveResult saved = stopAndSave(session, options);
    if (!serialOutputWritten(machine, options)) ok = false;
    if (!finishTrace(trace, traceFile, options)) ok = false;
    if (options.state) printState(machine);
    if (options.stats) printStats(session.slicesRun(), hostSeconds);
    if (!flushStandardOutput()) ok = false;
    return ok && saved.ok() && machine.loadFailures.empty() ? exitRun : exitStartFailed;
}

}  // namespace

int runCli(int argc, const char* const* argv) {
    Options options;
    if (const std::optional<int> status = readCommandLine(argc, argv, options)) return *status;
    catchQuitSignals();
    // Standard output is written at the end in one piece, so that a failure
    // is seen with its reason.
    if (!::isatty(STDOUT_FILENO)) std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    SymbolTable symbols;
    if (!readFolderAndSymbols(options, symbols)) return exitStartFailed;
    std::shared_ptr<SerialEndpoint> serialLink;
    if (!options.serialLink.empty() && !(serialLink = openSerialLink(options))) return exitStartFailed;

    CliHost cliHost;
    signalledHost.store(&cliHost, std::memory_order_relaxed);
    // The handler outlives the host: it stops waking it when runCli returns.
    struct Forget {
        ~Forget() { signalledHost.store(nullptr, std::memory_order_relaxed); }
    } forget;
    Session session(cliHost);
    if (!addBreaksAndWatches(session, options, symbols)) return exitBadOption;
    setClock(session.machine(), options);
    SliceWork work{session, KeySchedule{&session, scheduleKeys(options.keys)},
                   PictureSchedule{&session, options.lcdPngEveryMs, options.lcdPngDir},
                   TypingSchedule{&session, {}, !options.typed.empty(), options.typeAtMs}};
    if (!collectTypedText(options, work.typing.text)) return exitStartFailed;
    session.setTypingRate(options.typeDownMs, options.typeUpMs);
    TraceWriter trace;
    trace.processor = &session.machine().processor;
    trace.limit = options.traceLimit;
    OutputFile traceFile;
    if (!setProgramFolder(session, options)) return exitStartFailed;
    setRunOptions(session.options, options, work, trace);
    if (!startMachine(session, options, serialLink) || !openOutputs(options, trace, traceFile)) {
        // Nothing has run: leave the files in the folder as they are.
        session.setSaveOnStop(false);
        session.stop();
        return exitStartFailed;
    }
    const double hostSeconds = runToTheEnd(session, cliHost, symbols, options);
    return finishRun(session, options, work, trace, traceFile, hostSeconds);
}

}  // namespace vorna::cli
