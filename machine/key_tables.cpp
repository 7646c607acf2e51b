// Key names.
#include <cstddef>

#include "machine/keyboard.h"

namespace vorna {

const std::array<const char*, 96> pocketKeyNames = {
    "\u25C7", "Q",    "MENU",  "A",      "BASIC", "Z",     "SHIFT",  "CTRL",          // 0-7
    "W",      "E",    "S",     "D",      "X",     "C",     "CAPS",   "\u30AB\u30CA",  // 8-15
    "R",      "T",    "F",     "G",      "V",     "B",     "SPACE",  "\u2193",        // 16-23
    "Y",      "U",    "H",     "J",      "N",     "M",     "\u2191", "\u2190",        // 24-31
    "I",      "O",    "K",     "L",      ",",     ";",     "\u2192", "\u300D",        // 32-39
    "RCL",    "hyp",  "HEX",   "EXP",    "7",     "4",     "1",      "0",             // 40-47
    "STO",    "sin",  "DEG",   "yx",     "8",     "5",     "2",      "+/-",           // 48-55
    "CCE",    "cos",  "ln",    "\u221A", "9",     "6",     "3",      ".",             // 56-63
    "\u25C7", "tan",  "log",   "x2",     "/",     "*",     "-",      "+",             // 64-71
    ")",      "FSE",  "1/x",   "(",      "DEL",   "BS",    "INS",    "=",             // 72-79
    "P",      "2ndF", "PF5",   "PF4",    "PF3",   "PF2",   "PF1",    "?",             // 80-87
    "OFF",    "ON",   "RESET", "?",      "?",     "LBATT", "DEBUG",  "QUIT",          // 88-95
};

namespace {

// Folds A to Z alone, whatever the locale, so the bytes of the UTF-8 labels pass unchanged.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool sameLabel(std::string_view a, std::string_view b) {
    // Equal sizes also keep b[i] in range below.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

uint8_t keyCodeFromName(std::string_view name) {
    // A lone "#" or a form such as "#100" skips this branch, matches no label and ends as noKey.
    // "#7" is code 7 (CTRL), while plain "7" finds the label at 44.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == '#') {
        unsigned value = 0;
        for (char c : name.substr(1)) {
            if (c < '0' || c > '9') return noKey;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        // At most two digits get here, so value is 99 or less; "#95" passes and "#96" gives noKey.
        return value < noKey ? static_cast<uint8_t>(value) : noKey;
    }
    for (size_t code = 0; code < pocketKeyNames.size(); ++code)
        if (sameLabel(name, pocketKeyNames[code])) return static_cast<uint8_t>(code);
    return noKey;
}

}  // namespace vorna
