/*
 * Turns a text key map into lookups from characters and PC key names to pocket keys. KeyMap::apply
 * cuts the text into lines, strips comments and blanks, and stores each valid line, a later one
 * replacing an earlier one for the same key or character. keyFor then answers from a flat table
 * for ASCII and from `typed` for the rest, while shiftedLegend searches `typed` the other way,
 * from key to character. builtIn parses the built-in text through the same apply.
 */
#include "machine/key_map.h"

#include <cstdio>

#include "machine/keyboard.h"

namespace vorna {

// Decodes one UTF-8 character and moves `at` past it; `at` must be below text.size(). On
// noCharacter only the lead byte has been passed, so a caller that loops still advances and can
// pick up again at the next byte. Bytes C3 A9 give 3, then (3 << 6) | 0x29 = 0xE9.
char32_t nextCharacter(std::string_view text, size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80) return lead;
    int extra = 0;
    char32_t value = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        value = lead & 0x07;
    } else {
        return noCharacter;
    }
    if (text.size() - at < static_cast<size_t>(extra)) return noCharacter;
    for (int k = 0; k < extra; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80) return noCharacter;
        value = (value << 6) | (next & 0x3F);
    }
    // The smallest value each length may carry, indexed by the number of continuation bytes. It
    // refuses overlong forms: C0 80 decodes to 0, below 0x80. Surrogates and values above 0x10FFFF
    // are refused too.
    static constexpr char32_t smallest[4] = {0, 0x80, 0x800, 0x10000};
    if (value < smallest[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return noCharacter;
    at += extra;
    return value;
}

namespace {

// The reverse of nextCharacter: 0xE9 becomes C3 A9. The value is not checked here, so callers pass
// only valid code points.
std::string utf8Of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The line without its comment: '#' at the start or after a blank.
std::string_view withoutComment(std::string_view line) {
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] == '#' && (i == 0 || isBlank(line[i - 1]))) return line.substr(0, i);
    return line;
}

// The words are views into the caller's text and are never empty, however many blanks separate
// them.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isBlank(s[i])) ++i;
        const size_t begin = i;
        while (i < s.size() && !isBlank(s[i])) ++i;
        if (i > begin) out.push_back(s.substr(begin, i - begin));
    }
    return out;
}

// One character written as itself or as U+XXXX; noCharacter otherwise.
char32_t parseCharacter(std::string_view word) {
    if (word.size() > 2 && (word[0] == 'U' || word[0] == 'u') && word[1] == '+') {
        char32_t value = 0;
        // At most six hex digits, so the value stays within 0xFFFFFF and cannot overflow before
        // the range check.
        if (word.size() > 8) return noCharacter;
        for (char c : word.substr(2)) {
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) return noCharacter;
            value = value * 16 + static_cast<char32_t>(digit);
        }
        return value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF) ? value : noCharacter;
    }
    size_t at = 0;
    const char32_t c = nextCharacter(word, at);
    // The whole word must be used up: "ab" stops with `at` at 1 of 2 and is refused.
    return at == word.size() ? c : noCharacter;
}

// A pocket key by label or #N; "none" is noKey with found true.
bool parseKey(std::string_view word, uint8_t& code) {
    if (sameLabel(word, "none")) {
        code = noKey;
        return true;
    }
    code = keyCodeFromName(word);
    // "?" labels the keys that are not there.
    return code != noKey && word != "?";
}

}  // namespace

std::string characterName(char32_t c) {
    if (c == noCharacter) return "(not UTF-8)";
    // Blanks and '#' are spelled as code points because a map line could not hold them literally:
    // a space separates words and a leading '#' starts a comment. '#' comes out as U+0023.
    if (c < 0x20 || c == 0x7F || c == ' ' || c == '#' || c > 0x10FFFF || (c >= 0x80 && c < 0xA0)) {
        char text[16];
        std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
        return text;
    }
    return utf8Of(c);
}

// A bad line adds an error and is skipped, while the good lines before and after it still take
// effect. The result covers this call only, even if `errors` already held entries.
bool KeyMap::apply(std::string_view text, std::vector<std::string>& errors) {
    const size_t before = errors.size();
    size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        // The last line may lack its newline; the remaining text then becomes empty and ends the
        // loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::string_view line = trimmed(withoutComment(raw));
        if (line.empty()) continue;
        const auto fail = [&](const std::string& why) {
            errors.push_back("line " + std::to_string(lineNumber) + ": " + why);
        };
        const std::vector<std::string_view> parts = words(line);
        // The length test ensures that "key" takes up exactly the three characters cut off below.
        if (parts.size() >= 2 && sameLabel(parts[0], "key") && parts[0].size() == 3) {
            // key PC-KEY = KEY; the PC key's name may hold blanks.
            const size_t equals = line.rfind(" = ");
            // The last " = " separates the two names, so "key A = B = X" assigns X to the PC key
            // "A = B".
            if (equals == std::string_view::npos) {
                fail("a PC key line is \"key PC-KEY = KEY\"");
                continue;
            }
            const std::string_view pcKey = trimmed(line.substr(3, equals - 3));
            const std::string_view keyWord = trimmed(line.substr(equals + 3));
            uint8_t code = noKey;
            if (pcKey.empty() || !parseKey(keyWord, code)) {
                fail("no pocket key '" + std::string(keyWord) + "'");
                continue;
            }
            bool replaced = false;
            for (PcKeyAssignment& a : assigned)
                if (sameLabel(a.pcKey, pcKey)) {
                    a.code = code;
                    replaced = true;
                }
            // The name is copied because pcKey only views the caller's text. A key set to "none"
            // stays listed with noKey, unlike a character, which is erased.
            if (!replaced) assigned.push_back({std::string(pcKey), code});
            continue;
        }
        if (parts.size() < 2 || parts.size() > 3) {
            fail("a character line is \"CHARACTER KEY [SHIFT]\"");
            continue;
        }
        const char32_t c = parseCharacter(parts[0]);
        if (c == noCharacter) {
            fail("'" + std::string(parts[0]) + "' is not one character or U+XXXX");
            continue;
        }
        uint8_t code = noKey;
        if (!parseKey(parts[1], code)) {
            fail("no pocket key '" + std::string(parts[1]) + "'");
            continue;
        }
        const bool shift = parts.size() == 3;
        // "none SHIFT" is refused as well, since there is no key to shift.
        if (shift && (!sameLabel(parts[2], "SHIFT") || code == noKey)) {
            fail("'" + std::string(parts[2]) + "': only SHIFT may follow the key");
            continue;
        }
        if (code == noKey) typed.erase(c);
        else typed[c] = {code, shift};
        // ASCII entries are kept twice and must change together: keyFor reads only the arrays for
        // them, shiftedLegend only `typed`.
        if (c < 128) {
            asciiTyped[c] = code != noKey;
            ascii[c] = {code, shift};
        }
    }
    return errors.size() == before;
}

// On false, `key` is left as it was.
bool KeyMap::keyFor(char32_t c, TypedKey& key) const {
    if (c < 128) {
        if (!asciiTyped[c]) return false;
        key = ascii[c];
        return true;
    }
    const auto found = typed.find(c);
    if (found == typed.end()) return false;
    key = found->second;
    return true;
}

// Returns the first match in the order of `typed`. The check against noKey comes first because the
// code indexes pocketKeyNames.
std::string KeyMap::shiftedLegend(uint8_t code) const {
    if (code >= noKey) return {};
    const std::string_view label = pocketKeyNames[code];
    for (const auto& [c, key] : typed) {
        if (key.code != code || !key.shift) continue;
        // The small letter of a letter key is no legend of its own.
        if (label.size() == 1 && label[0] >= 'A' && label[0] <= 'Z' && c == static_cast<char32_t>(label[0] - 'A' + 'a'))
            continue;
        // Blanks and control characters have no visible legend, so the search goes on to another
        // character of the same key.
        if (c <= ' ' || c == 0x7F) continue;
        return utf8Of(c);
    }
    return {};
}

// The text is parsed on the first call only; C++ makes concurrent first callers wait for a static
// local to be initialized.
const KeyMap& KeyMap::builtIn() {
    static const KeyMap map = [] {
        KeyMap built;
        std::vector<std::string> errors;
        built.apply(builtInText(), errors);
        return built;
    }();
    return map;
}

}  // namespace vorna
