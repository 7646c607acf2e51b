// Typing text into the machine: each character becomes a press and release
// of the pocket key that produces it (with SHIFT where that key needs it),
// paced in emulated slices so that the ROM's own keyboard scan sees every key
// at any speed.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vorna {

class Machine;

// One character as a pocket key.
struct TypedKey {
    uint8_t code = 0;
    bool shift = false;
    bool operator==(const TypedKey&) const = default;
};

// What a text becomes: the keys in order and the characters no key produces.
struct TypingPlan {
    std::vector<TypedKey> keys;
    uint32_t skipped = 0;
    // The distinct skipped characters, in order of first appearance
    // (control characters as U+XXXX), separated by blanks.
    std::string skippedText;
};

// The pocket key for a Unicode character; false when no key produces it.
// Capital letters, digits and the one-character key labels type their key,
// small letters SHIFT and the letter; a line end is the Enter key (」), a
// tab and a blank are SPACE.
bool keyForCharacter(char32_t character, TypedKey& key);
// A UTF-8 text as keys; "\r\n" is one line end, a byte that is no UTF-8 is
// skipped.
TypingPlan planTyping(std::string_view text);

struct TypingProgress {
    uint32_t typed = 0;  // keys pressed and released
    uint32_t total = 0;  // keys of the texts being typed
    bool active() const { return typed < total; }
};

// The typing of a session. typeText, cancel and setRate may be called from any
// thread; the machine is only touched on the emulation thread (slice) or with
// the thread parked (cancel).
class Typing {
public:
    explicit Typing(Machine& machine) : machine(machine) {}

    // Milliseconds of emulated time a key is held and the gap after it, each
    // rounded up to whole 25 ms slices (at least one).
    void setRate(uint32_t downMs, uint32_t upMs);
    // Queues text after what is being typed.
    void typeText(std::string_view text);
    // Ends the typing. releaseKeys: let go of the key held now (false when
    // the key matrix was replaced, as by a loaded state).
    void cancel(bool releaseKeys);
    // Between two slices, on the emulation thread.
    void slice();
    TypingProgress progress() const;

private:
    enum class Phase : uint8_t { Idle, Down, Up };
    Machine& machine;
    mutable std::mutex lock;
    std::deque<TypedKey> queue;
    Phase phase = Phase::Idle;
    TypedKey held;
    uint32_t slicesLeft = 0;
    uint32_t downSlices = 2, upSlices = 2;
    uint32_t skipped = 0;
    std::vector<std::string> skippedCharacters;
    std::atomic<uint32_t> typed{0}, total{0};
    // Set while there is anything to type: slice() looks no further otherwise.
    std::atomic<bool> busy{false};

    void press(const TypedKey& key, bool down);
    void finish(bool completed);
};

}  // namespace vorna
