// The one interface through which the emulator core reaches its front end.
// The core never includes a toolkit header; each front end (desktop, headless,
// tests) implements this class and hands it to the session it creates.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace vorna {

struct HostRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

class Host {
public:
    virtual ~Host() = default;

    // A completed log line, without its line feed. Called on either thread;
    // must not wait for another thread.
    virtual void logLine(const std::string& line) { (void)line; }

    // Text for one part (0, 1 or 2) of the status bar. Must not wait.
    virtual void statusText(int part, const std::string& text) { (void)part; (void)text; }

    // The LCD area of the window needs repainting.
    virtual void invalidateRect(const HostRect& rect) { (void)rect; }

    // The host's local time, broken down (for the clock chip).
    virtual std::tm localTime();

    // The PLINK server started or stopped (the pocket computer may stop it
    // itself; called on the thread that did it).
    virtual void plinkStateChanged(bool running) { (void)running; }
    // An OFF instruction switched the machine off (emulation thread).
    virtual void machineWentOff() {}
};

}  // namespace vorna
