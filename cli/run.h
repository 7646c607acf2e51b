// One headless run of the machine: the host of vorna-cli, the scheduled key
// events and the emulated clock time.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cpu/disassembler.h"
#include "host/host.h"
#include "host/output_file.h"
#include "session/session.h"

namespace vorna::cli {

// Log lines go to standard error, one per line; status texts are dropped.
// Debugger hits are queued for the main thread.
class CliHost : public Host {
public:
    CliHost();
    ~CliHost() override;
    CliHost(const CliHost&) = delete;
    CliHost& operator=(const CliHost&) = delete;
    void logLine(const std::string& line) override;
    void debugStopped(const DebugStop& stop) override;
    void emulationEnded() override;
    // The next hit; false once the session's thread has ended without one.
    // A quit signal asks the session to end at once.
    bool waitForStop(Session& session, DebugStop& stop);
    // Wakes waitForStop from a signal handler (async-signal-safe).
    void wakeFromSignal() { wake(); }

private:
    // One byte into the pipe for each hit, at the thread's end and by a quit
    // signal. The main thread waits in a read of it: a blocking system call,
    // during which a signal is handled at once, also under ThreadSanitizer
    // (which holds a signal back while a thread waits on a semaphore).
    void wake();
    int wakePipe[2] = {-1, -1};
    std::mutex stopLock;
    std::deque<DebugStop> stops;
    bool ended = false;
};

// A key press or release due at emulated millisecond ms.
struct KeyAction {
    uint64_t ms;
    uint32_t code;
    bool down;
};

// The --key events in the order they fall due (press before release, ties in
// command-line order).
std::vector<KeyAction> scheduleKeys(const std::vector<KeyEvent>& events);

// Applies, between slices, the key actions that are due.
struct KeySchedule {
    Session* session = nullptr;
    std::vector<KeyAction> actions;
    size_t next = 0;
    // Runs the actions due by the start of the slice after slicesRun slices.
    void applyDue(uint32_t slicesRun);
};

// --type and --type-file: the text handed to the session's typing once
// emulated millisecond atMs is due.
struct TypingSchedule {
    Session* session = nullptr;
    std::string text;
    bool given = false;
    uint64_t atMs = 0;
    bool started = false;
    // Starts the typing when it is due by the start of the slice after slicesRun slices.
    void startDue(uint32_t slicesRun);
};

// --lcd-png-every: a numbered picture of the LCD every intervalMs emulated
// milliseconds, taken between slices.
struct PictureSchedule {
    Session* session = nullptr;
    uint32_t intervalMs = 0;  // 0: none
    std::string folder;
    uint64_t nextMs = 0;
    uint32_t written = 0;
    bool failed = false;
    // Writes the pictures due by the start of the slice after slicesRun slices.
    void takeDue(uint32_t slicesRun);
};

// --trace: the instruction about to run, then its line with the registers
// after it. The lines are gathered and written in blocks; after a failed
// write nothing more is written and the reason is kept.
// --trace: one line per executed instruction (formatTraceLine). The
// disassembly of an address is kept with the bytes it was made from and used
// again while they stay the same; each line is put together in the output
// buffer without an allocation of its own.
struct TraceWriter {
    const Sc62015* processor = nullptr;
    OutputFile* file = nullptr;
    uint64_t limit = 0;
    uint64_t written = 0;
    bool failed = false;
    void before();
    void after();
    // Writes what is gathered; false once a write failed.
    bool flush();

private:
    // An instruction as last disassembled at its address: the bytes the
    // disassembly read and the line up to the registers.
    struct Decoded {
        uint32_t address = ~0u;
        uint8_t bytes[isa::maxInstructionLength] = {};
        std::string head;
    };
    static constexpr size_t slotCount = 4096;
    static constexpr size_t flushSize = 1 << 20;
    std::vector<Decoded> decoded = std::vector<Decoded>(slotCount);
    const Decoded* pending = nullptr;
    std::string buffer;
};

// The whole program: parses, runs, prints; returns the exit status.
int runCli(int argc, const char* const* argv);

}  // namespace vorna::cli
