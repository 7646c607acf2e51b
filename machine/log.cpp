/*
 * Formats each message whole, then feeds it character by character into one line buffer shared by
 * all callers. Text without a line feed waits there for later calls to complete it, and the lock
 * keeps single messages from mixing.
 */
#include "machine/log.h"

#include <cstdio>

namespace vorna {

int Log::logPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = vlogPrintf(format, args);
    va_end(args);
    return length;
}

int Log::vlogPrintf(const char* format, va_list args) {
    std::lock_guard<std::mutex> guard(lock);
    char small[lineBufferSize];
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    std::string large;
    const char* text = small;
    // Equality counts as too long because of the terminator: 512 characters need 513 bytes.
    if (length >= lineBufferSize) {
        // Format it whole so that no line feed is lost; lines are cut below.
        large.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(large.data(), large.size(), format, again);
        text = large.data();
    }
    va_end(again);
    for (int k = 0; k < length; ++k) {
        const char c = text[k];
        if (c == '\n') {
            // Runs with the lock held, so logLine must not log through this object again.
            host.logLine(std::string(lineBuffer, static_cast<size_t>(linePosition)));
            linePosition = 0;
        } else if (linePosition < lineBufferSize - 1) {
            lineBuffer[linePosition++] = c == '\t' ? ' ' : c;
        }
    }
    return length < 0 ? 0 : length;
}

void Log::resetLog() {
    std::lock_guard<std::mutex> guard(lock);
    linePosition = 0;
}

}  // namespace vorna
