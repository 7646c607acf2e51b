// Command-line options of vorna-cli.
#pragma once

#include <cstddef>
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
    std::string folder;    // empty: the executable's folder
    uint32_t slices = 40;  // --seconds x 40
    bool untilOff = false;
    bool turbo = false;
    uint32_t speedPercent = 100;  // cycleBudget = speedPercent x 192
    uint32_t frameskip = 3;       // frameInterval = frameskip + 1
    std::vector<KeyEvent> keys;
    bool timeGiven = false;
    std::tm startTime{};  // the clock chip's time at the start
    std::string serialIn, serialOut;
    // --serial: the port's far end (a terminal or TCP) in place of --si/--so.
    std::string serialLink;
    bool noSave = false;
    bool stats = false;
    bool state = false;
    bool help = false;
    bool listKeys = false;
    // What the LCD shows at the end, and while the machine runs.
    std::string lcdPng;
    bool lcdText = false;
    uint32_t lcdPngEveryMs = 0;  // 0: no pictures while running
    std::string lcdPngDir;
    // --plink: the PLINK server's selection (an empty path: cancelled).
    bool plinkGiven = false;
    std::vector<std::string> plinkPaths;
    // --trace: one line per executed instruction, at most traceLimit lines.
    std::string traceFile;
    uint64_t traceLimit = 1000000;
    // Save states: start from one, write one at the end.
    std::string loadState, saveState;
    bool forceState = false;
    // --type and --type-file in command-line order (isFile: the value is a
    // path), typed from emulated millisecond typeAtMs on.
    struct TypedText {
        bool isFile = false;
        std::string value;
    };
    std::vector<TypedText> typed;
    uint32_t typeAtMs = 0;
    uint32_t typeDownMs = 40, typeUpMs = 40;
    // The debugger: --break and --watch as given (resolved once the
    // --symbols file is read), the console on standard input.
    std::vector<std::string> breaks;
    std::vector<std::string> watches;
    std::string symbolsFile;
    bool debug = false;
};

// The PLINK selection for the --plink paths: each made absolute, from any
// folders; a single empty path gives the empty (cancelled) selection.
bool plinkSelection(const std::vector<std::string>& paths, std::vector<std::string>& selection, std::string& error);

// Parses argv[1..argc-1] into options. False with a one-line message in
// error on a bad option.
bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error);

// Refuses outputs (--save-state, --trace, --lcd-png, --so and the pictures
// of --lcd-png-every) that name an input of the run, one of folderFiles (the
// program folder's files, full paths) or another output: false with the
// reason in error. Outputs written straight into (the standard output, a
// character device, a FIFO) are not files that could be lost.
bool checkOutputs(const Options& options, const std::vector<std::string>& folderFiles, std::string& error);

// The --help text.
std::string usageText();
// The --list-keys text: each pocket key's code and the names --key takes.
std::string keyListText();

// Parsers of single values, shared by the option table.
bool parseSeconds(const std::string& text, uint32_t& slices);
bool parseKeyEvent(const std::string& text, KeyEvent& event, std::string& error);
// DOWN/UP in milliseconds, each 1 to 10000.
bool parseTypeRate(const std::string& text, uint32_t& downMs, uint32_t& upMs);

}  // namespace vorna::cli
