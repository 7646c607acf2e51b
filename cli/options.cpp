/*
 * Turns the command line into an Options value and checks the files it names against each other.
 * parseOptions looks each word up in one table, whose entries carry the name, the help text and a
 * function that parses and stores the value; usageText prints its list from the same table.
 * Trouble is reported by returning false with a message in error, which must be empty on entry
 * because many entries judge their success by it. checkOutputs and plinkSelection work on values
 * already parsed, so they belong after parseOptions.
 */
#include "cli/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "host/output_file.h"
#include "host/serial_link.h"
#include "machine/keyboard.h"
#include "machine/rtc.h"

namespace vorna::cli {

namespace {

// At 40 slices a second this gives 4,000,000,000, just under the 4,294,967,295 a uint32_t can
// hold.
constexpr double maxSeconds = 1e8;  // keeps the slice count within 32 bits
// Half the 32-bit range, so that two such times, a press and its hold for instance, add up to at
// most 4,294,967,294 without overflow.
constexpr uint32_t maxMilliseconds = 0xFFFFFFFFu / 2;

// Takes decimal digits only: no sign, blank or empty text. value is left alone on failure.
bool parseUnsigned(const std::string& text, uint32_t max, uint32_t& value) {
    // Ten digits are enough for 4294967295 and keep v far inside 64 bits, so the sum below cannot
    // overflow. Leading zeros count towards the ten.
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > max) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

bool parseRange(const std::string& text, uint32_t low, uint32_t high, uint32_t& value) {
    // value is already written when it turns out to be below low: "--speed 0" stores 0 and then
    // fails. Callers have to go by the result, not by value.
    return parseUnsigned(text, high, value) && value >= low;
}

// One entry per option. An option with an argument name takes a value, given
// as the next word or after '='.
struct OptionEntry {
    const char* name;
    const char* argument;  // nullptr: no value; with a blank in it: two values
    const char* help;
    // Returns false with error set when the value is bad. The table's lambdas capture nothing,
    // which is what lets them convert to plain function pointers.
    bool (*apply)(Options& options, const std::string& value, std::string& error);
    // Set only for an option with two values. Such an entry has a null apply, so parseOptions must
    // test apply2 first.
    bool (*apply2)(Options& options, const std::string& first, const std::string& second, std::string& error) = nullptr;
};

// usageText lists the options in this order. To add one, add its entry here; parsing and help both
// follow from it.
const OptionEntry optionTable[] = {
    {"--folder", "DIR",
     "program folder with the images and the status file (default: $XDG_DATA_HOME/vorna, else ~/.local/share/vorna; "
     "the executable's folder if it holds s3.rom)",
     [](Options& o, const std::string& v, std::string& e) {
         if (v.empty()) e = "--folder needs a folder";
         o.folder = v;
         return !v.empty();
     }},
    {"--seconds", "S", "run S seconds of emulated time, S x 40 slices (default 1; decimals allowed)",
     [](Options& o, const std::string& v, std::string& e) {
         if (!parseSeconds(v, o.slices)) e = "bad --seconds '" + v + "' (a number above 0)";
         // True only if error was empty before the call, as it is while no earlier option has
         // failed: parseOptions stops at the first failure.
         return e.empty();
     }},
    {"--until-off", nullptr, "end early, after the slice in which the OFF instruction ran",
     [](Options& o, const std::string&, std::string&) { return o.untilOff = true; }},
    {"--turbo", nullptr, "no pacing wait: slices run back to back, as fast as the host allows",
     [](Options& o, const std::string&, std::string&) { return o.turbo = true; }},
    {"--speed", "PCT", "emulation speed in percent, 1 to 999 (default 100)",
     [](Options& o, const std::string& v, std::string& e) {
         if (!parseRange(v, 1, 999, o.speedPercent)) e = "bad --speed '" + v + "' (1 to 999)";
         return e.empty();
     }},
    {"--frameskip", "N", "slices skipped between screen refreshes, 0 to 4 (default 3)",
     [](Options& o, const std::string& v, std::string& e) {
         if (!parseRange(v, 0, 4, o.frameskip)) e = "bad --frameskip '" + v + "' (0 to 4)";
         return e.empty();
     }},
    {"--key", "NAME@MS[+HOLD]",
     "press a pocket key (a name such as on, a, 1, shift, enter, pf1, see --list-keys; or #CODE, #0-#95) at emulated "
     "millisecond MS and release it HOLD ms later (default 100); repeatable",
     [](Options& o, const std::string& v, std::string& e) {
         // Parsed into a local first, so a bad --key adds nothing to the list.
         KeyEvent event;
         if (!parseKeyEvent(v, event, e)) return false;
         o.keys.push_back(event);
         return true;
     }},
    {"--time", "YYYY-MM-DDTHH:MM:SS", "local time the clock chip sees at the start, advancing with emulated time",
     [](Options& o, const std::string& v, std::string& e) {
         if (!RealTimeClock::parseTimeText(v, o.startTime)) e = "bad --time '" + v + "' (YYYY-MM-DDTHH:MM:SS)";
         // Records that startTime came from the command line; the time value alone does not show
         // that.
         o.timeGiven = e.empty();
         return e.empty();
     }},
    {"--si", "FILE", "serial input file",
     [](Options& o, const std::string& v, std::string& e) {
         if (v.empty()) e = "--si needs a file";
         o.serialIn = v;
         return !v.empty();
     }},
    {"--so", "FILE", "serial output file (appended to)",
     [](Options& o, const std::string& v, std::string& e) {
         if (v.empty()) e = "--so needs a file";
         o.serialOut = v;
         return !v.empty();
     }},
    {"--serial", "pty|tcp-listen:[ADDR:]PORT|tcp:HOST:PORT",
     "connect the serial port to a new pseudo-terminal (its path is the first line on standard error, "
     "'serial: /dev/pts/N'), to a TCP port listening on ADDR (127.0.0.1 by default; PORT 0 picks a free one; "
     "one peer at a time, who may go and come back), or to a TCP peer (connected again when it goes away); "
     "not with --si or --so",
     [](Options& o, const std::string& v, std::string& e) {
         // The endpoint is parsed here only to refuse a bad one early. The parsed address is
         // dropped and the text itself is kept.
         SerialEndpointAddress address;
         std::string why;
         if (!parseSerialEndpoint(v, address, why)) e = "bad --serial: " + why;
         o.serialLink = v;
         return e.empty();
     }},
    {"--no-save", nullptr, "stop as Exit(no save) does: no image or status file is written",
     [](Options& o, const std::string&, std::string&) { return o.noSave = true; }},
    {"--stats", nullptr, "print slices run, emulated and host seconds and their ratio at the end",
     [](Options& o, const std::string&, std::string&) { return o.stats = true; }},
    {"--state", nullptr, "print the registers, F, IMR, ISR and the halt and off flags at the end",
     [](Options& o, const std::string&, std::string&) { return o.state = true; }},
    {"--lcd-png", "FILE", "write the LCD at the end as a PNG picture, enlarged twice (488 x 92)",
     [](Options& o, const std::string& v, std::string& e) {
         if (v.empty()) e = "--lcd-png needs a file";
         o.lcdPng = v;
         return !v.empty();
     }},
    {"--lcd-text", nullptr, "print the LCD dot matrix at the end ('#' set, '.' clear) and the indicators on",
     [](Options& o, const std::string&, std::string&) { return o.lcdText = true; }},
    {"--lcd-png-every", "MS DIR",
     "write a numbered PNG of the LCD into DIR (created if missing) every MS emulated milliseconds", nullptr,
     [](Options& o, const std::string& ms, const std::string& dir, std::string& e) {
         // An interval of 0 is refused, since checkOutputs takes lcdPngEveryMs == 0 to mean that
         // no pictures are written.
         if (!parseRange(ms, 1, maxMilliseconds, o.lcdPngEveryMs)) e = "bad --lcd-png-every interval '" + ms + "'";
         else if (dir.empty()) e = "--lcd-png-every needs a folder";
         o.lcdPngDir = dir;
         return e.empty();
     }},
    {"--plink", "PATH",
     "start the PLINK server before the run with this host file; repeat for several files (from any folders; files the "
     "pocket computer writes go beside the first); "
     "'' starts it with no file",
     [](Options& o, const std::string& v, std::string&) {
         // An empty path is a valid value here, so the flag is set apart from the list. What the
         // paths amount to is decided in plinkSelection.
         o.plinkGiven = true;
         o.plinkPaths.push_back(v);
         return true;
     }},
    {"--trace", "FILE", "write one line per executed instruction: address, bytes, disassembly, registers after it",
     [](Options& o, const std::string& v, std::string& e) {
         if (v.empty()) e = "--trace needs a file";
         o.traceFile = v;
         return !v.empty();
     }},
    {"--trace-limit", "N", "stop tracing after N lines (default 1000000)",
     [](Options& o, const std::string& v, std::string& e) {
         uint32_t n = 0;
         if (!parseRange(v, 1, 0xFFFFFFFF, n)) e = "bad --trace-limit '" + v + "' (1 or more)";
         o.traceLimit = n;
         return e.empty();
     }},
    {"--load-state", "FILE", "start from the save state FILE instead of the status file",
     [](Options& o, const std::string& v, std::string& e) {
         if (v.empty()) e = "--load-state needs a file";
         o.loadState = v;
         return !v.empty();
     }},
    {"--save-state", "FILE", "write a save state of the whole machine to FILE at the end of the run",
     [](Options& o, const std::string& v, std::string& e) {
         if (v.empty()) e = "--save-state needs a file";
         o.saveState = v;
         return !v.empty();
     }},
    {"--force-state", nullptr, "load the --load-state file also when it was made with another ROM",
     [](Options& o, const std::string&, std::string&) { return o.forceState = true; }},
    {"--type", "TEXT",
     "type TEXT on the pocket keys by the keyboard map (a letter by its key, \" as SHIFT+W, a line end as Enter); "
     "repeatable, typed in order",
     [](Options& o, const std::string& v, std::string&) {
         // --type and --type-file append to the same list, which keeps their order on the command
         // line; the flag says whether the value is a file name or the text itself.
         o.typed.push_back({false, v});
         return true;
     }},
    {"--type-file", "FILE", "type the UTF-8 text of FILE, as --type does",
     [](Options& o, const std::string& v, std::string& e) {
         if (v.empty()) e = "--type-file needs a file";
         o.typed.push_back({true, v});
         return !v.empty();
     }},
    {"--type-at", "MS", "start the typing at emulated millisecond MS (default 0)",
     [](Options& o, const std::string& v, std::string& e) {
         // Zero is allowed here, so there is no lower limit as in parseRange.
         if (!parseUnsigned(v, maxMilliseconds, o.typeAtMs)) e = "bad --type-at '" + v + "' (milliseconds)";
         return e.empty();
     }},
    {"--type-rate", "DOWN/UP", "hold each typed key DOWN ms and wait UP ms after it, emulated time (default 40/40)",
     [](Options& o, const std::string& v, std::string& e) {
         if (!parseTypeRate(v, o.typeDownMs, o.typeUpMs)) e = "bad --type-rate '" + v + "' (DOWN/UP, 1 to 10000 ms)";
         return e.empty();
     }},
    {"--list-keys", nullptr, "list the pocket keys: each code with the names --key takes for it",
     [](Options& o, const std::string&, std::string&) { return o.listKeys = true; }},
    {"--break", "ADDR",
     "stop before the instruction at ADDR (hex, or a label of --symbols; 'interrupt' or 'halt' "
     "for the breaks on interrupts and on HALT/OFF); on a hit the registers and the instruction are printed; "
     "repeatable",
     [](Options& o, const std::string& v, std::string& e) {
         if (v.empty()) e = "--break needs an address";
         // Kept as text: ADDR may be a label, and the --symbols option that defines it may come
         // later on the command line.
         o.breaks.push_back(v);
         return !v.empty();
     }},
    {"--watch", "ADDR[:LEN]",
     "stop after an instruction changes a byte in ADDR .. ADDR+LEN-1 (hex, LEN 1 by default; "
     "(ADDR) for internal RAM); repeatable",
     [](Options& o, const std::string& v, std::string& e) {
         if (v.empty()) e = "--watch needs an address";
         o.watches.push_back(v);
         return !v.empty();
     }},
    {"--symbols", "FILE",
     "the symbol table of vorna-asm -s: labels for --break, --watch, the console and the disassembly",
     [](Options& o, const std::string& v, std::string& e) {
         if (v.empty()) e = "--symbols needs a file";
         o.symbolsFile = v;
         return !v.empty();
     }},
    {"--debug", nullptr,
     "the debugger console on standard input, before the first instruction and at every hit "
     "('help' lists its commands)",
     [](Options& o, const std::string&, std::string&) { return o.debug = true; }},
    {"--help", nullptr, "show this text", [](Options& o, const std::string&, std::string&) { return o.help = true; }},
};

// Names of keys besides their labels: what is written on the host keyboard
// or usual in key names.
struct KeyAlias {
    const char* name;
    uint8_t code;
};

// Several names may share a code. keyListText shows them in this order, so key 39 is listed with
// ENTER RETURN RET.
constexpr KeyAlias keyAliases[] = {
    {"ENTER", 39},  {"RETURN", 39}, {"RET", 39},       {"SPC", 22},   {"UP", 30},        {"DOWN", 23},
    {"LEFT", 31},   {"RIGHT", 38},  {"KANA", 15},      {"SQRT", 59},  {"BACKSPACE", 77}, {"DELETE", 76},
    {"INSERT", 78}, {"DIAMOND", 0}, {"PLUSMINUS", 55}, {"PLUS", 71},  {"MINUS", 70},     {"TIMES", 69},
    {"DIVIDE", 68}, {"EQUALS", 79}, {"POINT", 63},     {"COMMA", 36}, {"SEMICOLON", 37},
};

bool sameName(const std::string& a, const char* b) {
    size_t k = 0;
    for (; k < a.size() && b[k] != '\0'; ++k) {
        const char x = a[k] >= 'a' && a[k] <= 'z' ? static_cast<char>(a[k] - 'a' + 'A') : a[k];
        const char y = b[k] >= 'a' && b[k] <= 'z' ? static_cast<char>(b[k] - 'a' + 'A') : b[k];
        if (x != y) return false;
    }
    // Both must end together, so "PLU" does not match "PLUS".
    return k == a.size() && b[k] == '\0';
}

// A key by label, alias or #code; noKey when none matches.
uint8_t keyByName(const std::string& name) {
    // The lookup by label goes first, so an alias can never hide a key's own label.
    const uint8_t labelled = keyCodeFromName(name);
    if (labelled != noKey) return labelled;
    for (const KeyAlias& alias : keyAliases)
        if (sameName(name, alias.name)) return alias.code;
    return noKey;
}

// The match is exact and regards case; shortened names are not found. The result points into the
// static table, so it stays valid.
const OptionEntry* findOption(const std::string& name) {
    for (const OptionEntry& entry : optionTable) {
        if (name == entry.name) return &entry;
    }
    return nullptr;
}

}  // namespace

bool parseSeconds(const std::string& text, uint32_t& slices) {
    // strtod would also take leading blanks, a sign, "inf" or "nan"; asking for a digit or a point
    // first shuts these out.
    if (text.empty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '.')) return false;
    // strtod sets errno on a range error but does not clear it on success, so an old value would
    // look like a failure.
    errno = 0;
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // The number must use up the whole text: "5s" stops at the s and is refused.
    if (errno != 0 || end != text.c_str() + text.size()) return false;
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > maxSeconds) return false;
    // A fraction of a slice still runs that slice.
    const double count = std::ceil(seconds * 40 - 1e-9);
    // A time so short that the amount taken off brings it to zero or below still runs one slice.
    slices = count < 1 ? 1 : static_cast<uint32_t>(count);
    return true;
}

bool parseKeyEvent(const std::string& text, KeyEvent& event, std::string& error) {
    const size_t at = text.find('@');
    // Without '@' there is no time, and with '@' in front there is no name.
    if (at == std::string::npos || at == 0) {
        error = "bad --key '" + text + "' (NAME@MS[+HOLD])";
        return false;
    }
    const std::string name = text.substr(0, at);
    const std::string when = text.substr(at + 1);
    // Names first: "1" is the 1 key; a code is written #46.
    const uint8_t found = keyByName(name);
    if (found == noKey) {
        uint32_t code = 0;
        error = "unknown key '" + name + "' in --key '" + text + "'";
        // Helps with a bare number: "46@100" is no key name, so the message adds that the code is
        // written #46. Numbers above 95 get no such hint.
        if (parseUnsigned(name, 95, code)) error += " (a key code is written #" + name + ")";
        error += "; --list-keys lists the names";
        return false;
    }
    event.code = static_cast<uint32_t>(found);
    // Searched only in the part after '@', so a '+' in the key name is not taken for the start of
    // HOLD.
    const size_t plus = when.find('+');
    // Without a '+', plus is npos and substr takes the whole of when.
    const std::string press = when.substr(0, plus);
    event.holdMs = 100;
    bool good = parseUnsigned(press, maxMilliseconds, event.pressMs);
    // "A@500+" is refused, as parseUnsigned does not take the empty text after the '+'. Without a
    // '+' the hold stays at 100.
    if (good && plus != std::string::npos) good = parseUnsigned(when.substr(plus + 1), maxMilliseconds, event.holdMs);
    if (!good) {
        error = "bad time in --key '" + text + "' (NAME@MS[+HOLD], milliseconds)";
        return false;
    }
    return true;
}

bool parseTypeRate(const std::string& text, uint32_t& downMs, uint32_t& upMs) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    // Both halves go into locals first, so downMs and upMs change together or not at all. In
    // "40/40/1" the second half is "40/1", which fails on its slash.
    uint32_t down = 0, up = 0;
    if (!parseRange(text.substr(0, slash), 1, 10000, down) || !parseRange(text.substr(slash + 1), 1, 10000, up))
        return false;
    downMs = down;
    upMs = up;
    return true;
}

namespace {

// A picture name of --lcd-png-every: lcd-NNNNNN.png.
bool isPictureName(const std::string& name) {
    // The length is tested first: 4 for "lcd-", 6 digits and 4 for ".png" make 14. It also keeps
    // compare(10, ...) in range, which would throw on a name shorter than that.
    if (name.size() != 14 || name.compare(0, 4, "lcd-") != 0 || name.compare(10, 4, ".png") != 0) return false;
    for (size_t k = 4; k < 10; ++k)
        if (name[k] < '0' || name[k] > '9') return false;
    return true;
}

}  // namespace

// Gathers the files the run would write and those it reads or that belong to the program folder,
// and refuses the run when an output meets another file. It should be called before anything is
// written, as its messages say that nothing was run.
bool checkOutputs(const Options& options, const std::vector<std::string>& folderFiles, std::string& error) {
    std::vector<NamedFile> outputs, others;
    const auto output = [&outputs](const char* option, const std::string& path) {
        // Options that were not given are skipped, and so are paths that writesStraightInto
        // accepts, so several outputs may share such a path.
        if (!path.empty() && !writesStraightInto(path)) outputs.push_back(namedFile(option, path));
    };
    output("--save-state", options.saveState);
    output("--trace", options.traceFile);
    output("--lcd-png", options.lcdPng);
    output("--so", options.serialOut);
    const auto input = [&others](const char* option, const std::string& path) {
        // An empty path is skipped here too, which covers the '' of --plink.
        if (!path.empty()) others.push_back(namedFile(std::string("the input ") + option, path));
    };
    input("--load-state", options.loadState);
    input("--si", options.serialIn);
    input("--symbols", options.symbolsFile);
    for (const Options::TypedText& part : options.typed)
        if (part.isFile) input("--type-file", part.value);
    for (const std::string& path : options.plinkPaths) input("--plink", path);
    for (const std::string& path : folderFiles) others.push_back(namedFile("the program folder's file", path));
    // Worked out once, for the comparison in the last loop; without --lcd-png-every it stays a
    // default value and is not looked at.
    const PathIdentity pictureFolder = options.lcdPngEveryMs != 0 ? identifyPath(options.lcdPngDir) : PathIdentity{};
    // The pictures of --lcd-png-every already in their folder are replaced too.
    if (options.lcdPngEveryMs != 0) {
        // With the error code, a folder that cannot be opened, such as one not created yet, gives
        // an empty loop instead of an exception.
        std::error_code failed;
        for (const auto& entry : std::filesystem::directory_iterator(options.lcdPngDir, failed)) {
            if (!isPictureName(entry.path().filename().string())) continue;
            const std::string path = entry.path().string();
            if (!writesStraightInto(path)) outputs.push_back(namedFile("--lcd-png-every", path));
        }
    }
    error = outputClash(outputs, others);
    if (!error.empty()) {
        error += "; nothing was run";
        return false;
    }
    // The pass above knows only pictures that already exist. This one catches an output that a
    // picture still to come would replace: --save-state D/lcd-000007.png together with
    // --lcd-png-every 500 D. The existing pictures are in outputs as well and are left out by
    // their option name, or they would all match.
    for (const NamedFile& out : outputs) {
        // Uses the resolved path, so the name and folder tested are those of the file finally
        // reached and not the ones typed.
        const std::filesystem::path resolved(out.identity.resolved);
        if (options.lcdPngEveryMs != 0 && out.what != "--lcd-png-every" &&
            isPictureName(resolved.filename().string()) &&
            samePathFile(identifyPath(resolved.parent_path().string()), pictureFolder)) {
            error = described(out) + " names a picture of --lcd-png-every '" + options.lcdPngDir + "'; nothing was run";
            return false;
        }
    }
    return true;
}

bool plinkSelection(const std::vector<std::string>& paths, std::vector<std::string>& selection, std::string& error) {
    selection.clear();
    // A single '' starts the server with no file: the selection is empty and that counts as
    // success. Among several paths an empty one is an error.
    if (paths.size() == 1 && paths[0].empty()) return true;
    for (const std::string& path : paths) {
        std::error_code failed;
        const std::filesystem::path full =
            path.empty() ? std::filesystem::path() : std::filesystem::absolute(path, failed);
        // has_filename is false for a path ending in a slash, so "games/" is refused. absolute()
        // is not called at all for an empty path.
        if (path.empty() || failed || !full.has_filename()) {
            error = "--plink '" + path + "' names no file";
            // Drops the paths accepted so far, so a failure never leaves half a selection.
            selection.clear();
            return false;
        }
        selection.push_back(full.string());
    }
    return true;
}

// Stops at the first error, and options then holds what was parsed before it. When an option is
// repeated, the later value replaces the earlier one, except for those that append to a list.
bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
    for (int k = 1; k < argc; ++k) {
        std::string word = argv[k];
        std::string value;
        bool hasValue = false;
        const size_t equals = word.find('=');
        // Splits at the first '=', so "--type=A=1" gives the value "A=1". "--plink=" gives an
        // empty value, which hasValue tells apart from no value at all.
        if (word.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = word.substr(equals + 1);
            word.resize(equals);
            hasValue = true;
        }
        const OptionEntry* entry = findOption(word);
        if (entry == nullptr) {
            error = "unknown option '" + word + "' (see --help)";
            return false;
        }
        if (entry->argument == nullptr && hasValue) {
            error = std::string(entry->name) + " takes no value";
            return false;
        }
        if (entry->argument != nullptr && !hasValue) {
            if (k + 1 >= argc) {
                error = std::string(entry->name) + " needs " + entry->argument;
                return false;
            }
            // The next word is taken whatever it looks like: "--folder --turbo" names a folder
            // "--turbo".
            value = argv[++k];
        }
        // The first value is already in hand, from after '=' or from the next word; the second can
        // only be the word after it. So "--lcd-png-every 500 out" and "--lcd-png-every=500 out" do
        // the same.
        if (entry->apply2 != nullptr) {
            if (k + 1 >= argc) {
                error = std::string(entry->name) + " needs " + entry->argument;
                return false;
            }
            if (!entry->apply2(options, value, argv[++k], error)) return false;
            continue;
        }
        if (!entry->apply(options, value, error)) return false;
    }
    // Tested after the loop, because the options may come in any order.
    if (!options.serialLink.empty() && (!options.serialIn.empty() || !options.serialOut.empty())) {
        error = "--serial and --si/--so exclude each other (the link carries both directions)";
        return false;
    }
    return true;
}

std::string keyListText() {
    std::string text = "code  names\n";
    for (uint32_t code = 0; code < pocketKeyNames.size(); ++code) {
        std::string line = "#" + std::to_string(code);
        // Pads "#5" and "#95" alike to six columns, so the names line up under the heading.
        line.resize(6, ' ');
        // The label, when --key finds this key by it (a label shared by two
        // keys names the first of them).
        std::string names;
        if (keyCodeFromName(pocketKeyNames[code]) == code) names = pocketKeyNames[code];
        for (const KeyAlias& alias : keyAliases)
            if (alias.code == code) names += (names.empty() ? "" : " ") + std::string(alias.name);
        text += line + (names.empty() ? "(no name)" : names) + "\n";
    }
    text += "Names are matched without regard to case; #CODE names any key by its code.\n";
    return text;
}

std::string usageText() {
    std::string text =
        "Usage: vorna-cli [options]\n"
        "Runs the PC-E500 headless: loads the images and the status file from the program\n"
        "folder, runs the machine, and saves them as the desktop program does at exit.\n\n"
        "Options:\n";
    for (const OptionEntry& entry : optionTable) {
        std::string left = std::string("  ") + entry.name;
        if (entry.argument) left += std::string(" ") + entry.argument;
        // The help text starts at column 30. An option whose name and argument take 30 characters
        // or more, such as --serial, gets its help on a line of its own, indented to the same
        // column.
        if (left.size() < 30) {
            left.resize(30, ' ');
        } else {
            left += "\n" + std::string(30, ' ');
        }
        text += left + entry.help + "\n";
    }
    text +=
        "\nExit status: 0 after a run; 1 if the machine could not be started, the --serial\n"
        "endpoint could not be opened (a port in use, a host that does not answer), or an image,\n"
        "the status file, the serial output, the trace, a picture or standard output failed (each\n"
        "named on standard error); 2 for a bad option.\n";
    return text;
}

}  // namespace vorna::cli
