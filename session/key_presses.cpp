/*
 * Decides whether a key event goes to the machine now or waits in a queue. offer judges new events
 * and slice drains the queue from its front; both test with due, then record with note, under the
 * one mutex that guards the times.
 */
#include "session/key_presses.h"

namespace vorna {

bool KeyPresses::due(const Event& event, uint32_t now) const {
    if (event.code >= noKey) return true;
    // A press after any release waits until that release was seen (as
    // typed text does): the machine sees one key go up, then the next down.
    if (event.down) return held[event.code] || !anyReleased || now - lastReleaseAt >= minimumSlices;
    // Pressed at slice 10, a key may go up from slice 12; the unsigned difference survives a wrap
    // of the count.
    return !held[event.code] || now - pressedAt[event.code] >= minimumSlices;
}

void KeyPresses::note(const Event& event, uint32_t now) {
    if (event.code >= noKey) return;
    if (event.down) {
        // A repeated press keeps the first slice, so it does not delay the release.
        if (!held[event.code]) pressedAt[event.code] = now;
        held[event.code] = true;
    } else {
        if (held[event.code]) {
            lastReleaseAt = now;
            anyReleased = true;
        }
        held[event.code] = false;
    }
}

bool KeyPresses::offer(uint8_t code, bool down, uint32_t now) {
    std::lock_guard<std::mutex> guard(lock);
    const Event event{code, down};
    if (queue.empty() && due(event, now)) {
        note(event, now);
        return true;
    }
    queue.push_back(event);
    pending.store(true, std::memory_order_release);
    return false;
}

void KeyPresses::slice(uint32_t now, const Apply& apply) {
    if (!pending.load(std::memory_order_acquire)) return;
    std::unique_lock<std::mutex> guard(lock, std::try_to_lock);
    if (!guard.owns_lock()) return;
    while (!queue.empty() && due(queue.front(), now)) {
        const Event event = queue.front();
        queue.pop_front();
        note(event, now);
        // Runs with lock held, so apply must not call offer or clear.
        apply(event.code, event.down);
    }
    pending.store(!queue.empty(), std::memory_order_release);
}

void KeyPresses::clear() {
    std::lock_guard<std::mutex> guard(lock);
    queue.clear();
    held.fill(false);
    anyReleased = false;
    pending.store(false, std::memory_order_release);
}

}  // namespace vorna
