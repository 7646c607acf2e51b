/*
 * Turns a pocket-key name into its code by searching a table of labels whose index is the code.
 * Only ASCII letters are compared without case; the UTF-8 bytes of labels such as the arrows must
 * match exactly.
 */
#include "cli/key_names.h"

#include <cstdint>

namespace vorna::cli {

namespace {

// Until the keyboard's own name lookup lands, a copy of its labels, by code.
const char* const keyLabels[96] = {
    "\u25C7", "Q", "MENU", "A", "BASIC", "Z", "SHIFT", "CTRL",
    "W", "E", "S", "D", "X", "C", "CAPS", "\u30AB\u30CA",
    "R", "T", "F", "G", "V", "B", "SPACE", "\u2193",
    "Y", "U", "H", "J", "N", "M", "\u2191", "\u2190",
    "I", "O", "K", "L", ",", ";", "\u2192", "\u300D",
    "RCL", "hyp", "HEX", "EXP", "7", "4", "1", "0",
    "STO", "sin", "DEG", "yx", "8", "5", "2", "+/-",
    "CCE", "cos", "ln", "\u221A", "9", "6", "3", ".",
    "\u25C7", "tan", "log", "x2", "/", "*", "-", "+",
    ")", "FSE", "1/x", "(", "DEL", "BS", "INS", "=",
    "P", "2ndF", "PF5", "PF4", "PF3", "PF2", "PF1", "?",
    "OFF", "ON", "RESET", "?", "?", "LBATT", "DEBUG", "QUIT",
};

char foldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameLabel(const std::string& name, const char* label) {
    size_t k = 0;
    for (; label[k] != '\0'; ++k) {
        if (k >= name.size() || foldCase(name[k]) != foldCase(label[k])) return false;
    }
    // Refuses a name that goes on after the label, so "SINE" does not match "sin".
    return k == name.size();
}

}  // namespace

int pocketKeyCode(const std::string& name) {
    // The first match wins: "?" stands at 87, 91 and 92 and gives 87.
    for (int code = 0; code < 96; ++code) {
        if (sameLabel(name, keyLabels[code])) return code;
    }
    return -1;
}

}  // namespace vorna::cli
