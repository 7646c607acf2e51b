#include "session/typing.h"

#include <array>
#include <cstdio>

#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/rtc.h"

namespace vorna {

namespace {

constexpr uint8_t keySpace = 22;
constexpr uint8_t keyEnter = 39;  // 」

// The key of each ASCII character whose key is labelled with it alone.
const std::array<uint8_t, 128>& labelKeys() {
    static const std::array<uint8_t, 128> table = [] {
        std::array<uint8_t, 128> keys{};
        keys.fill(noKey);
        for (size_t code = 0; code < pocketKeyNames.size(); ++code) {
            const char* label = pocketKeyNames[code];
            const auto c = static_cast<unsigned char>(label[0]);
            // "?" labels the keys that are not there.
            if (c > 0x20 && c < 0x7F && c != '?' && label[1] == '\0' && keys[c] == noKey)
                keys[c] = static_cast<uint8_t>(code);
        }
        return keys;
    }();
    return table;
}

constexpr char32_t noCharacter = 0xFFFFFFFF;

// Decodes one UTF-8 sequence at text[at]; noCharacter (and one byte used)
// for a byte that starts no valid sequence.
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
    static constexpr char32_t smallest[4] = {0, 0x80, 0x800, 0x10000};
    if (value < smallest[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return noCharacter;
    at += extra;
    return value;
}

std::string characterText(char32_t c, std::string_view original) {
    if (c == noCharacter) return "(not UTF-8)";
    if (c < 0x20 || c == 0x7F || c == ' ') {
        char text[16];
        std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
        return text;
    }
    return std::string(original);
}

}  // namespace

bool keyForCharacter(char32_t c, TypedKey& key) {
    if (c == '\n' || c == '\r') {
        key = {keyEnter, false};
        return true;
    }
    if (c == ' ' || c == '\t') {
        key = {keySpace, false};
        return true;
    }
    if (c >= 'a' && c <= 'z') {
        key = {labelKeys()[c - 'a' + 'A'], true};
        return true;
    }
    if (c < 0x80 && labelKeys()[c] != noKey) {
        key = {labelKeys()[c], false};
        return true;
    }
    return false;
}

TypingPlan planTyping(std::string_view text) {
    TypingPlan plan;
    std::vector<std::string> seen;
    for (size_t at = 0; at < text.size();) {
        const size_t begin = at;
        const char32_t c = nextCharacter(text, at);
        // "\r\n" is one line end.
        if (c == '\r' && at < text.size() && text[at] == '\n') ++at;
        TypedKey key;
        if (c != noCharacter && keyForCharacter(c, key)) {
            plan.keys.push_back(key);
            continue;
        }
        ++plan.skipped;
        const std::string shown = characterText(c, text.substr(begin, at - begin));
        bool known = false;
        for (const std::string& s : seen) known = known || s == shown;
        if (known) continue;
        seen.push_back(shown);
        if (!plan.skippedText.empty()) plan.skippedText += ' ';
        plan.skippedText += shown;
    }
    return plan;
}

void Typing::setRate(uint32_t downMs, uint32_t upMs) {
    const auto slicesOf = [](uint32_t ms) { return ms <= rtcSliceMs ? 1u : (ms + rtcSliceMs - 1) / rtcSliceMs; };
    std::lock_guard<std::mutex> guard(lock);
    downSlices = slicesOf(downMs);
    upSlices = slicesOf(upMs);
}

void Typing::typeText(std::string_view text) {
    const TypingPlan plan = planTyping(text);
    std::lock_guard<std::mutex> guard(lock);
    if (phase == Phase::Idle && queue.empty()) {
        typed.store(0, std::memory_order_relaxed);
        total.store(0, std::memory_order_relaxed);
        skipped = 0;
        skippedCharacters.clear();
    }
    queue.insert(queue.end(), plan.keys.begin(), plan.keys.end());
    skipped += plan.skipped;
    if (!plan.skippedText.empty()) skippedCharacters.push_back(plan.skippedText);
    total.fetch_add(static_cast<uint32_t>(plan.keys.size()), std::memory_order_relaxed);
    // A text of skipped characters only is done at the next slice.
    busy.store(true, std::memory_order_release);
}

void Typing::press(const TypedKey& key, bool down) {
    Keyboard& keyboard = machine.keyboard;
    if (down) {
        if (key.shift) keyboard.pocketKey(keyShift, true);
        keyboard.pocketKey(key.code, true);
    } else {
        keyboard.pocketKey(key.code, false);
        if (key.shift) keyboard.pocketKey(keyShift, false);
    }
}

void Typing::finish(bool completed) {
    std::string list;
    for (const std::string& part : skippedCharacters) list += (list.empty() ? "" : " ") + part;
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
    total.store(done, std::memory_order_relaxed);
    busy.store(false, std::memory_order_release);
}

void Typing::slice() {
    if (!busy.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> guard(lock);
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
