// Key names and the host key map.
#include <cstddef>

#include "machine/keyboard.h"

namespace vorna {

const std::array<const char*, 96> pocketKeyNames = {
    "\u25C7", "Q", "MENU", "A", "BASIC", "Z", "SHIFT", "CTRL",                // 0-7
    "W", "E", "S", "D", "X", "C", "CAPS", "\u30AB\u30CA",                     // 8-15
    "R", "T", "F", "G", "V", "B", "SPACE", "\u2193",                          // 16-23
    "Y", "U", "H", "J", "N", "M", "\u2191", "\u2190",                         // 24-31
    "I", "O", "K", "L", ",", ";", "\u2192", "\u300D",                         // 32-39
    "RCL", "hyp", "HEX", "EXP", "7", "4", "1", "0",                           // 40-47
    "STO", "sin", "DEG", "yx", "8", "5", "2", "+/-",                          // 48-55
    "CCE", "cos", "ln", "\u221A", "9", "6", "3", ".",                         // 56-63
    "\u25C7", "tan", "log", "x2", "/", "*", "-", "+",                         // 64-71
    ")", "FSE", "1/x", "(", "DEL", "BS", "INS", "=",                          // 72-79
    "P", "2ndF", "PF5", "PF4", "PF3", "PF2", "PF1", "?",                      // 80-87
    "OFF", "ON", "RESET", "?", "?", "LBATT", "DEBUG", "QUIT",                 // 88-95
};

namespace {

struct HostKey {
    uint8_t virtualKey;
    const char* label;
    uint8_t code;
};

// Pocket codes of the letters A-Z and the digits 0-9.
constexpr uint8_t letterCodes[26] = {3,  21, 13, 11, 9,  18, 19, 26, 32, 27, 34, 35, 29,
                                     28, 33, 80, 1,  16, 10, 17, 25, 20, 8,  12, 24, 5};
constexpr uint8_t digitCodes[10] = {47, 46, 54, 62, 45, 53, 61, 44, 52, 60};

constexpr HostKey otherHostKeys[] = {
    {0x08, "Backspace", 77}, {0x09, "Tab", 89},       {0x0D, "Enter", 39},
    {0x10, "Shift", 6},      {0x11, "Ctrl", 7},       {0x12, "Alt", 15},
    {0x1B, "Esc", 0},        {0x20, "Space", 22},     {0x21, "Page Up", 48},
    {0x22, "Page Down", 40}, {0x23, "End", 56},       {0x24, "Home", 64},
    {0x25, "Left", 31},      {0x26, "Up", 30},        {0x27, "Right", 38},
    {0x28, "Down", 23},      {0x2D, "Insert", 78},    {0x2E, "Delete", 76},
    {0x6A, "Num *", 69},     {0x6B, "Num +", 71},     {0x6C, "Num ,", 36},
    {0x6D, "Num -", 70},     {0x6E, "Num .", 63},     {0x6F, "Num /", 68},
    {0x70, "F1", 86},        {0x71, "F2", 85},        {0x72, "F3", 84},
    {0x73, "F4", 83},        {0x74, "F5", 82},        {0x75, "F6", 2},
    {0x76, "F7", 4},         {0x77, "F8", 88},        {0x79, "F10", 93},
    {0x7A, "F11", 94},       {0x7B, "F12", 95},       {0xBA, ":", 64},
    {0xBB, ";", 37},         {0xBC, ",", 36},         {0xBD, "-", 70},
    {0xBE, ".", 63},         {0xBF, "/", 68},         {0xC0, "@", 66},
    {0xDB, "[", 75},         {0xDC, "\\(|)", 56},     {0xDD, "]", 72},
    {0xDE, "^", 79},         {0xE2, "\\(_)", 81},     {0xF0, "Caps Lock", 14},
};

// "A\0B\0...Z\0" and "0\0...9\0": the one-character host labels.
constexpr auto singleLabels = [] {
    std::array<char, 72> text{};
    for (int i = 0; i < 26; ++i) text[2 * i] = static_cast<char>('A' + i);
    for (int i = 0; i < 10; ++i) text[52 + 2 * i] = static_cast<char>('0' + i);
    return text;
}();

constexpr const char* padLabels[10] = {"Num 0", "Num 1", "Num 2", "Num 3", "Num 4",
                                       "Num 5", "Num 6", "Num 7", "Num 8", "Num 9"};

struct HostKeyTables {
    std::array<uint8_t, 256> codes;
    std::array<const char*, 256> labels;
};

constexpr HostKeyTables buildHostKeyTables() {
    HostKeyTables t{};
    for (size_t k = 0; k < 256; ++k) {
        t.codes[k] = noKey;
        t.labels[k] = "";
    }
    for (size_t i = 0; i < 26; ++i) {
        t.codes[0x41 + i] = letterCodes[i];
        t.labels[0x41 + i] = &singleLabels[2 * i];
    }
    for (size_t i = 0; i < 10; ++i) {
        t.codes[0x30 + i] = digitCodes[i];
        t.labels[0x30 + i] = &singleLabels[52 + 2 * i];
        t.codes[0x60 + i] = digitCodes[i];
        t.labels[0x60 + i] = padLabels[i];
    }
    for (const HostKey& key : otherHostKeys) {
        t.codes[key.virtualKey] = key.code;
        t.labels[key.virtualKey] = key.label;
    }
    return t;
}

constexpr HostKeyTables hostKeyTables = buildHostKeyTables();

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameLabel(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

}  // namespace

const std::array<uint8_t, 256> vkToCode = hostKeyTables.codes;
const std::array<const char*, 256> hostKeyNames = hostKeyTables.labels;

uint8_t keyCodeFromName(std::string_view name) {
    if (name.size() >= 2 && name.size() <= 3 && name[0] == '#') {
        unsigned value = 0;
        for (char c : name.substr(1)) {
            if (c < '0' || c > '9') return noKey;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        return value < noKey ? static_cast<uint8_t>(value) : noKey;
    }
    for (size_t code = 0; code < pocketKeyNames.size(); ++code)
        if (sameLabel(name, pocketKeyNames[code])) return static_cast<uint8_t>(code);
    return noKey;
}

}  // namespace vorna
