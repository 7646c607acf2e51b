// The characters the pocket keyboard types and the PC keys assigned to
// pocket keys: the built-in table (machine/keyboard_map.txt, built into the
// program) and the user's changes to it, in the same line format.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vorna {

// One character as a pocket key: the key, with SHIFT held or not.
struct TypedKey {
    uint8_t code = 0;
    bool shift = false;
    bool operator==(const TypedKey&) const = default;
};

// A PC key (by its Key Table name) assigned to a pocket key; noKey: the PC
// key presses nothing.
struct PcKeyAssignment {
    std::string pcKey;
    uint8_t code = 0;
};

class KeyMap {
public:
    // The table the program was built with.
    static const KeyMap& builtIn();
    // The text of machine/keyboard_map.txt.
    static std::string_view builtInText();

    // Applies the lines of text (the keyboard_map.txt format) over this map:
    // a line replaces what the map had for its character or PC key. Lines in
    // error change nothing and are listed as "line N: reason"; true when
    // there was none.
    bool apply(std::string_view text, std::vector<std::string>& errors);

    // The key typing character c; false when the keyboard does not type it.
    bool keyFor(char32_t c, TypedKey& key) const;
    // The legend printed above a key (its first SHIFT character that is not
    // the small letter of its label), UTF-8; empty without one.
    std::string shiftedLegend(uint8_t code) const;
    // Every character typed, in code order.
    const std::map<char32_t, TypedKey>& characters() const { return typed; }
    // The PC keys assigned by the lines, in the order of the lines.
    const std::vector<PcKeyAssignment>& pcKeys() const { return assigned; }

private:
    std::map<char32_t, TypedKey> typed;
    std::vector<PcKeyAssignment> assigned;
    // For the ASCII characters, so that typing looks up in constant time.
    TypedKey ascii[128] = {};
    bool asciiTyped[128] = {};
};

// The UTF-8 form of a character; a control character, a blank, '#' or a
// code that is no character as U+XXXX (the map file's own way of writing
// them).
std::string characterName(char32_t c);
// Decodes one UTF-8 sequence at text[at], moving at past it; noCharacter
// (and one byte used) for a byte that starts no valid sequence.
constexpr char32_t noCharacter = 0xFFFFFFFF;
char32_t nextCharacter(std::string_view text, size_t& at);

}  // namespace vorna
