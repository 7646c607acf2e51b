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

// Why the debugger stopped the machine, and where.
struct DebugStop {
    enum class Reason : uint8_t {
        Step,        // the steps asked for (step N, or next over a plain instruction) are done
        Arrived,     // until ADDR, or next over a CALL, reached its address
        Breakpoint,  // PC reached a breakpoint; the instruction there has not run
        Watchpoint,  // an instruction changed a watched byte
        Interrupt,   // an interrupt was accepted; PC is at its routine
        Halt,        // a HALT ran
        Off,         // an OFF ran
    };
    Reason reason = Reason::Step;
    uint32_t pc = 0;           // PC at the stop
    int entry = 0;             // the breakpoint's or watchpoint's number, 0 for none
    uint32_t instruction = 0;  // the address of the instruction that wrote (Watchpoint)
    uint32_t address = 0;      // the byte that changed (Watchpoint)
    bool internalRam = false;  // address is an internal-RAM address
    uint8_t before = 0, after = 0;
};

// What the PLINK server is doing, for its indicator in the status bar.
enum class PlinkActivity : uint8_t {
    Idle,           // waiting for a request (or stopped)
    Reading,        // a read request came in: a sector goes to the machine
    Writing,        // a write request came in: a sector comes from the machine
    Disconnecting,  // the machine asked the server to stop
};

class Host {
public:
    virtual ~Host() = default;

    // A completed log line, without its line feed. Called on either thread;
    // must not wait for another thread.
    virtual void logLine(const std::string& line) { (void)line; }

    // The status bar's reports, each on the thread that makes it (the
    // emulation thread). None may wait.
    // The speed against the full-speed budget, "%3d%%", every 20 slices.
    virtual void speedText(const std::string& text) { (void)text; }
    // Screen refreshes and redraws in the last second, "%2d(%2d)fps".
    virtual void frameRateText(const std::string& text) { (void)text; }
    // The PLINK server began or ended a request.
    virtual void plinkActivity(PlinkActivity activity) { (void)activity; }

    // The LCD area of the window needs repainting.
    virtual void invalidateRect(const HostRect& rect) { (void)rect; }

    // The host's local time, broken down (for the clock chip).
    virtual std::tm localTime();

    // The PLINK server started or stopped (the pocket computer may stop it
    // itself; called on the thread that did it).
    virtual void plinkStateChanged(bool running) { (void)running; }
    // An OFF instruction switched the machine off (emulation thread).
    virtual void machineWentOff() {}
    // The debugger stopped the machine (emulation thread, which then parks
    // at the run gate). Must not wait for another thread.
    virtual void debugStopped(const DebugStop& stop) { (void)stop; }
    // The emulation thread has ended (called on it, as its last act). Must
    // not wait for another thread.
    virtual void emulationEnded() {}
};

}  // namespace vorna
