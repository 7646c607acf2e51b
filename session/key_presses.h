// The presses and releases of pocket keys from the front ends, held long
// enough for the machine to see them: a key released before it was down for
// minimumSlices whole slices stays down until then, and a key pressed less
// than that after a release goes down then. The events keep their order; an
// event that must wait holds back the ones after it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "machine/keyboard.h"

namespace vorna {

class KeyPresses {
public:
    // Slices a key is at least down, and at least up before it goes down again.
    static constexpr uint32_t minimumSlices = 2;
    using Apply = std::function<void(uint8_t code, bool down)>;

    // An event at slice now: true when it may reach the machine at once
    // (call apply then, and nothing waits); false when it was queued.
    bool offer(uint8_t code, bool down, uint32_t now);
    // At the start of a slice, on the emulation thread: applies the queued
    // events whose time has come. Skips the slice when a front end is
    // offering an event at this moment.
    void slice(uint32_t now, const Apply& apply);
    // Forgets the queue and the times (the key matrix was replaced).
    void clear();
    bool waiting() const { return pending.load(std::memory_order_acquire); }

private:
    struct Event {
        uint8_t code;
        bool down;
    };
    bool due(const Event& event, uint32_t now) const;
    void note(const Event& event, uint32_t now);

    std::mutex lock;
    std::deque<Event> queue;
    std::atomic<bool> pending{false};
    // The slice of each key's last press and of the last release; held: the
    // key is down.
    std::array<uint32_t, noKey> pressedAt{};
    std::array<bool, noKey> held{};
    uint32_t lastReleaseAt = 0;
    bool anyReleased = false;
};

}  // namespace vorna
