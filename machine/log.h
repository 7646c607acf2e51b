// The machine's log: printf-style text assembled into lines that go to the
// host one at a time.
#pragma once

#include <cstdarg>
#include <mutex>
#include <string>

#include "host/host.h"

namespace vorna {

class Log {
public:
    explicit Log(Host& host) : host(host) {}

    // Line-buffered: a line reaches the host only at its line feed; a tab
    // becomes one blank; lines are cut at 511 characters. Any thread.
    int logPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int vlogPrintf(const char* format, va_list args);
    // Discards a line under construction (used between independent runs).
    void resetLog();

private:
    static constexpr int lineBufferSize = 512;

    Host& host;
    std::mutex lock;
    char lineBuffer[lineBufferSize];
    int linePosition = 0;
};

}  // namespace vorna
