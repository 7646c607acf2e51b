/*
 * Gathers printf-style text into whole lines for the host, passes status texts on to it, and keeps
 * the program folder that moduleFilePath puts before a name. Text from several calls can build one
 * line: the buffer and its position outlive a call and are guarded by logLock.
 */
#include "app/log.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "host/host.h"

namespace vorna {

namespace {

constexpr int lineBufferSize = 512;

std::mutex logLock;
char lineBuffer[lineBufferSize];
int linePosition = 0;

std::string folder;

}  // namespace

int logPrintf(const char* format, ...) {
    std::lock_guard<std::mutex> guard(logLock);
    char small[lineBufferSize];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so formatting again for a text too long for small needs a
    // copy made beforehand.
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string large;
    const char* text = small;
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
            host().logLine(std::string(lineBuffer, static_cast<size_t>(linePosition)));
            linePosition = 0;
        } else if (linePosition < lineBufferSize - 1) {
            lineBuffer[linePosition++] = c == '\t' ? ' ' : c;
        }
    }
    return length < 0 ? 0 : length;
}

void resetLog() {
    std::lock_guard<std::mutex> guard(logLock);
    linePosition = 0;
}

int setStatusText(const std::string& text, int part) {
    host().statusText(part, text);
    return 1;
}

void findProgramFolder() {
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) {
        folder = "./";
        return;
    }
    // readlink writes no terminating zero, so the string is cut to the n bytes it reported.
    // Keeping slash + 1 characters then leaves the final '/', which moduleFilePath relies on.
    path.resize(static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) path.resize(slash + 1);
    folder = path;
}

void setProgramFolder(const std::string& newFolder) {
    folder = newFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
}

const std::string& programFolder() { return folder; }

std::string moduleFilePath(const std::string& name) { return folder + name; }

}  // namespace vorna
