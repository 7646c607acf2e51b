// Typing text into the machine: each character becomes a press and release
// of the pocket key that produces it (with SHIFT where that key needs it),
// paced in emulated slices so that the ROM's own keyboard scan sees every key
// at any speed.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "machine/key_map.h"

namespace vorna {

class Machine;

// What a text becomes: the keys in order and the characters no key produces.
struct TypingPlan {
    std::vector<TypedKey> keys;
    uint32_t skipped = 0;
    // The distinct skipped characters, in order of first appearance
    // (control characters as U+XXXX), separated by blanks; after the first
    // skippedShown of them only their number.
    std::string skippedText;
    uint32_t skippedDistinct = 0;
};

// The distinct skipped characters a plan names.
constexpr uint32_t skippedShown = 40;

// A UTF-8 text as the keys of map; "\r\n" is one line end, a byte that is
// no UTF-8 is skipped. Linear in the length of the text.
TypingPlan planTyping(std::string_view text, const KeyMap& map = KeyMap::builtIn());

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
    explicit Typing(Machine& machine) : machine(machine), map(std::make_shared<KeyMap>(KeyMap::builtIn())) {}

    // The characters and their keys for the texts queued from now on.
    void setKeyMap(const KeyMap& keys);
    std::shared_ptr<const KeyMap> keyMap() const;

    // Milliseconds of emulated time a key is held and the gap after it, each
    // rounded up to whole 25 ms slices (at least one).
    void setRate(uint32_t downMs, uint32_t upMs);
    // Queues text after what is being typed; the plan it made (its keys
    // and the characters it skips).
    TypingPlan typeText(std::string_view text);
    // Ends the typing. releaseKeys: let go of the key held now (false when
    // the key matrix was replaced, as by a loaded state).
    void cancel(bool releaseKeys);
    // Between two slices, on the emulation thread.
    void slice();
    TypingProgress progress() const;
    // Whether slice() has anything to do.
    bool busyNow() const { return busy.load(std::memory_order_acquire); }

private:
    enum class Phase : uint8_t { Idle, Down, Up };
    Machine& machine;
    mutable std::mutex lock;
    std::shared_ptr<const KeyMap> map;
    std::deque<TypedKey> queue;
    Phase phase = Phase::Idle;
    TypedKey held;
    uint32_t slicesLeft = 0;
    uint32_t downSlices = 2, upSlices = 2;
    uint32_t skipped = 0;
    std::string skippedCharacters;
    std::atomic<uint32_t> typed{0}, total{0};
    // Set while there is anything to type: slice() looks no further otherwise.
    std::atomic<bool> busy{false};

    void press(const TypedKey& key, bool down);
    void finish(bool completed);
};

}  // namespace vorna
