// Command-line options of vorna-cli.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace vorna::cli {

// A pocket key pressed at emulated millisecond pressMs and released holdMs later.
struct KeyEvent {
    uint32_t code = 0;
    uint32_t pressMs = 0;
    uint32_t holdMs = 100;
};

struct Options {
    std::string folder;            // empty: the executable's folder
    uint32_t slices = 40;          // --seconds x 40
    bool untilOff = false;
    bool turbo = false;
    uint32_t speedPercent = 100;   // cycleBudget = speedPercent x 192
    uint32_t frameskip = 3;        // frameInterval = frameskip + 1
    std::vector<KeyEvent> keys;
    bool timeGiven = false;
    std::tm startTime{};          // the clock chip's time at the start
    std::string serialIn, serialOut;
    bool noSave = false;
    bool stats = false;
    bool state = false;
    bool help = false;
};

// Parses argv[1..argc-1] into options. False with a one-line message in
// error on a bad option.
bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error);

// The --help text.
std::string usageText();

// Parsers of single values, shared by the option table.
bool parseSeconds(const std::string& text, uint32_t& slices);
bool parseKeyEvent(const std::string& text, KeyEvent& event, std::string& error);

}  // namespace vorna::cli
