// One headless run of the machine: the host of vorna-cli, the scheduled key
// events and the emulated clock time.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "cli/options.h"
#include "host/host.h"

namespace vorna::cli {

// Log lines go to standard error, one per line; status texts are dropped.
// The clock chip sees the --time value advanced by the emulated time.
class CliHost : public Host {
public:
    void logLine(const std::string& line) override;
    std::tm localTime() override;

    // Set before the start; read on the emulation thread.
    bool fixedTime = false;
    int64_t startSeconds = 0;  // the --time value, as seconds of a calendar without zones
};

// A date and time as seconds since 1970-01-01T00:00:00 of a calendar without
// time zones, and back to a broken-down time (weekday and day of year filled).
int64_t calendarSeconds(const LocalDateTime& time);
std::tm calendarTime(int64_t seconds);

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
    std::vector<KeyAction> actions;
    size_t next = 0;
    // Runs the actions due by the start of the slice after slicesRun slices.
    void applyDue(uint32_t slicesRun);
};

// The whole program: parses, runs, prints; returns the exit status.
int runCli(int argc, const char* const* argv);

}  // namespace vorna::cli
