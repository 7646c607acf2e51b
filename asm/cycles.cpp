#include "asm/cycles.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "cpu/isa.h"

namespace vorna {

namespace {

// The handler text of every opcode as the opcode map names it, for example
// "MV_r_imm<0, 2>"; nullptr for the PRE prefixes.
struct Entry {
    const char* handler = nullptr;
};

constexpr std::array<Entry, 256> handlerTexts() {
    std::array<Entry, 256> t{};
// The handler is taken as a variadic argument because the comma in MV_r_imm<0, 2> splits it into
// two macro arguments; #__VA_ARGS__ joins them into one string again.
#define OPCODE(code, ...) t[code].handler = #__VA_ARGS__;
#define PREFIX(code, first, second) t[code].handler = nullptr;
#include "cpu/opcode_map.h"
#undef OPCODE
#undef PREFIX
    return t;
}

constexpr std::array<Entry, 256> handlers = handlerTexts();

// The mnemonics whose handlers end in Mul, Base (Mul x I + Base cycles).
bool countsWithI(std::string_view m) {
    for (std::string_view b : {"ADCL", "SBCL", "DADL", "DSBL", "DSLL", "DSRL", "MVL", "MVLD", "EXL", "WAIT"})
        if (m == b) return true;
    return false;
}

bool isConditionalJump(std::string_view m) {
    return m.size() >= 3 && (m.substr(0, 2) == "JP" || m.substr(0, 2) == "JR") &&
           (m.substr(2) == "Z" || m.substr(2) == "NZ" || m.substr(2) == "C" || m.substr(2) == "NC");
}

// The numbers among the handler's template arguments, last ones last.
int trailingNumbers(std::string_view text, uint32_t* out, int max) {
    const size_t open = text.find('<');
    if (open == std::string_view::npos) return 0;
    int count = 0;
    size_t i = open + 1;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == ',')) ++i;
        const size_t start = i;
        while (i < text.size() && text[i] != ',' && text[i] != '>') ++i;
        std::string_view arg = text.substr(start, i - start);
        while (!arg.empty() && arg.back() == ' ') arg.remove_suffix(1);
        bool numeric = !arg.empty();
        uint32_t v = 0;
        for (char c : arg) {
            if (!std::isdigit(static_cast<unsigned char>(c))) numeric = false;
            else v = v * 10 + static_cast<uint32_t>(c - '0');
        }
        if (numeric) {
            if (count == max) {
                // The window is full, so the oldest number drops out: with max 2, the arguments 1,
                // 2, 3 leave 2 and 3.
                for (int k = 1; k < max; ++k) out[k - 1] = out[k];
                --count;
            }
            out[count++] = v;
        } else {
            count = 0;  // only the numbers after the last non-number count
        }
        if (i < text.size() && text[i] == '>') break;
    }
    return count;
}

}  // namespace

Cycles instructionCycles(const uint8_t* code, size_t length, uint32_t extra) {
    Cycles c;
    if (length == 0) return c;
    size_t k = 0;
    ImemMode first, second;
    if (isa::prefixModes(code[0], first, second)) {
        c.base += 1;  // PRE
        // A PRE byte with nothing after it keeps known false, so formatCycles gives an empty text
        // for it although base is already 1.
        if (++k >= length) return c;
    }
    const uint8_t opcode = code[k];
    const isa::InstructionForm& form = isa::formOf(opcode);
    const char* handler = handlers[opcode].handler;
    if (!form.mnemonic || !handler) return c;
    uint32_t numbers[2] = {0, 0};
    const int n = trailingNumbers(handler, numbers, 2);
    if (n == 0) return c;
    if (countsWithI(form.mnemonic) && n == 2) {
        c.perI = numbers[0];
        c.base += numbers[1];
    } else {
        // MV_r_imm<0, 2> yields the numbers 0 and 2; the last one, 2, is the count and the 0 is
        // ignored.
        c.base += numbers[n - 1];
    }
    if (isConditionalJump(form.mnemonic)) c.taken = 1;
    c.base += extra;
    c.known = true;
    return c;
}

std::string formatCycles(const Cycles& c) {
    if (!c.known) return {};
    std::string s = std::to_string(c.base);
    if (c.taken) {
        // taken is a difference, not a total: base 2 with taken 1 prints as 2/3.
        s += '/';
        s += std::to_string(c.base + c.taken);
    }
    if (c.perI) {
        s += '+';
        s += std::to_string(c.perI);
        s += 'I';
    }
    return s;
}

}  // namespace vorna
