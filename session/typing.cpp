/*
 * Turns text into queued key presses and plays them to the machine's keyboard slice by slice.
 * typeText plans the keys, appends them and raises busy; slice then presses the front key,
 * releases it, waits out the gap and goes on to the next, until finish logs the result and clears
 * the run. cancel reaches the same finish early. The mutex guards the queue, the phase and the
 * skipped list, while busy and the two counters are atomics.
 */
#include "session/typing.h"

#include <unordered_set>

#include "machine/keyboard.h"
#include "machine/machine.h"
#include "session/slice.h"

namespace vorna {

TypingPlan planTyping(std::string_view text, const KeyMap& map) {
    TypingPlan plan;
    std::unordered_set<char32_t> seen;
    for (size_t at = 0; at < text.size();) {
        const char32_t c = nextCharacter(text, at);
        // "\r\n" is one line end.
        if (c == '\r' && at < text.size() && text[at] == '\n') ++at;
        TypedKey key;
        if (c != noCharacter && map.keyFor(c, key)) {
            plan.keys.push_back(key);
            continue;
        }
        ++plan.skipped;
        // A repeat counts in skipped but not as distinct: with neither é nor € in the map, "éé€"
        // gives skipped 3 and skippedDistinct 2.
        if (!seen.insert(c).second) continue;
        if (++plan.skippedDistinct > skippedShown) continue;
        if (!plan.skippedText.empty()) plan.skippedText += ' ';
        plan.skippedText += characterName(c);
    }
    if (plan.skippedDistinct > skippedShown)
        plan.skippedText += " and " + std::to_string(plan.skippedDistinct - skippedShown) + " more";
    return plan;
}

void Typing::setKeyMap(const KeyMap& keys) {
    auto copy = std::make_shared<const KeyMap>(keys);
    std::lock_guard<std::mutex> guard(lock);
    map = std::move(copy);
}

std::shared_ptr<const KeyMap> Typing::keyMap() const {
    std::lock_guard<std::mutex> guard(lock);
    return map;
}

void Typing::setRate(uint32_t downMs, uint32_t upMs) {
    // Rounds up, with 0 ms still giving one slice: 25 gives 1, 26 gives 2, 51 gives 3.
    const auto slicesOf = [](uint32_t ms) { return ms <= tickLength ? 1u : (ms + tickLength - 1) / tickLength; };
    std::lock_guard<std::mutex> guard(lock);
    downSlices = slicesOf(downMs);
    upSlices = slicesOf(upMs);
}

TypingPlan Typing::typeText(std::string_view text) {
    // keyMap locks the same non-recursive mutex, so it must come before the guard. Its shared
    // pointer keeps the map alive during planning even if setKeyMap replaces it.
    TypingPlan plan = planTyping(text, *keyMap());
    std::lock_guard<std::mutex> guard(lock);
    // With no key queued and none in progress the counts start over; otherwise a text adds to
    // them, 3 of 10 plus 5 keys becoming 3 of 15.
    if (phase == Phase::Idle && queue.empty()) {
        typed.store(0, std::memory_order_relaxed);
        total.store(0, std::memory_order_relaxed);
        skipped = 0;
        skippedCharacters.clear();
    }
    queue.insert(queue.end(), plan.keys.begin(), plan.keys.end());
    skipped += plan.skipped;
    if (!plan.skippedText.empty()) skippedCharacters += (skippedCharacters.empty() ? "" : " ") + plan.skippedText;
    total.fetch_add(static_cast<uint32_t>(plan.keys.size()), std::memory_order_relaxed);
    // A text of skipped characters only is done at the next slice.
    busy.store(true, std::memory_order_release);
    return plan;
}

void Typing::press(const TypedKey& key, bool down) {
    Keyboard& keyboard = machine.keyboard;
    if (down) {
        // SHIFT goes down before the key and up after it, so the key is not down without it.
        if (key.shift) keyboard.pocketKey(keyShift, true);
        keyboard.pocketKey(key.code, true);
    } else {
        keyboard.pocketKey(key.code, false);
        if (key.shift) keyboard.pocketKey(keyShift, false);
    }
}

// The caller holds the lock. The log comes first because list refers to the string cleared below.
void Typing::finish(bool completed) {
    const std::string& list = skippedCharacters;
    const uint32_t done = typed.load(std::memory_order_relaxed);
    if (completed) {
        machine.logPrintf("typed %u characters, skipped %u%s%s\n", done, skipped, list.empty() ? "" : ": ",
                          list.c_str());
    } else {
        machine.logPrintf("typing stopped: typed %u of %u characters, skipped %u%s%s\n", done,
                          total.load(std::memory_order_relaxed), skipped, list.empty() ? "" : ": ", list.c_str());
    }
    queue.clear();
    phase = Phase::Idle;
    slicesLeft = 0;
    skipped = 0;
    skippedCharacters.clear();
    // Makes active() false after a cancel too: 3 of 10 becomes 3 of 3.
    total.store(done, std::memory_order_relaxed);
    busy.store(false, std::memory_order_release);
}

void Typing::slice() {
    if (!busy.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> guard(lock);
    // A phase of 2 slices ends on the second slice after it began: the first takes 2 to 1, the
    // next falls through.
    if (slicesLeft > 1) {
        --slicesLeft;
        return;
    }
    switch (phase) {
        case Phase::Down:
            press(held, false);
            typed.fetch_add(1, std::memory_order_relaxed);
            phase = Phase::Up;
            slicesLeft = upSlices;
            return;
        case Phase::Up:
        case Phase::Idle:
            if (queue.empty()) {
                finish(true);
                return;
            }
            held = queue.front();
            queue.pop_front();
            press(held, true);
            phase = Phase::Down;
            slicesLeft = downSlices;
            return;
    }
}

void Typing::cancel(bool releaseKeys) {
    if (!busy.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> guard(lock);
    if (phase == Phase::Down && releaseKeys) press(held, false);
    finish(false);
}

TypingProgress Typing::progress() const {
    TypingProgress p;
    p.typed = typed.load(std::memory_order_relaxed);
    p.total = total.load(std::memory_order_relaxed);
    return p;
}

}  // namespace vorna
