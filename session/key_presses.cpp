#include "session/key_presses.h"

namespace vorna {

bool KeyPresses::due(const Event& event, uint32_t now) const {
    if (event.code >= noKey) return true;
    if (event.down) return held[event.code] || !everReleased[event.code] || now - releasedAt[event.code] >= minimumSlices;
    return !held[event.code] || now - pressedAt[event.code] >= minimumSlices;
}

void KeyPresses::note(const Event& event, uint32_t now) {
    if (event.code >= noKey) return;
    if (event.down) {
        if (!held[event.code]) pressedAt[event.code] = now;
        held[event.code] = true;
    } else {
        if (held[event.code]) {
            releasedAt[event.code] = now;
            everReleased[event.code] = true;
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
        apply(event.code, event.down);
    }
    pending.store(!queue.empty(), std::memory_order_release);
}

void KeyPresses::clear() {
    std::lock_guard<std::mutex> guard(lock);
    queue.clear();
    held.fill(false);
    everReleased.fill(false);
    pending.store(false, std::memory_order_release);
}

}  // namespace vorna
