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
class CliHost : public Host {
public:
    void logLine(const std::string& line) override;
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
    std::vector<KeyAction> actions;
    size_t next = 0;
    // Runs the actions due by the start of the slice after slicesRun slices.
    void applyDue(uint32_t slicesRun);
};

// The whole program: parses, runs, prints; returns the exit status.
int runCli(int argc, const char* const* argv);

}  // namespace vorna::cli
