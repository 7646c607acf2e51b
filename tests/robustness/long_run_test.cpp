// The whole machine for a while: the emulation thread runs a ROM that uses
// every device in turbo, while a second thread presses and releases random
// keys (ON and RESET among them), a third copies frames as the painter does,
// and the test thread pauses and runs the machine, opens and closes serial
// files, switches RFS mode and the PLINK server, copies frames and changes
// the settings and the battery state, all through the session. Then the
// machine stops, and must end cleanly with its files saved. Built with
// ThreadSanitizer (`make tsan`) this is the check that the threads share
// nothing unguarded.
//
// VORNA_LONG_RUN_SECONDS sets the duration (default 2 s; `make fuzz-smoke`
// runs it longer). The test carries the ctest label "long".
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "asm/assembler.h"
#include "cpu/cpu.h"
#include "display/display.h"
#include "display/lcd_frame.h"
#include "machine/images.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/serial.h"
#include "plink/plink_server.h"
#include "session/session.h"
#include "support/capture_host.h"
#include "support/temp_folder.h"

namespace vorna {
namespace {

// A loop that strobes the key matrix and reads KIL, turns the LCD on and
// writes, reads and commands it, sends through TXD, reads RXD and a clock
// register, writes its loop count to EOL (the battery check), waits in HALT for the next request and every 256th time
// turns the machine OFF (until ON). Every source is enabled; the interrupt routine reads RXD (which serves the receive
// request) and clears the requests.
constexpr uint32_t romBase = 0xC0000;
constexpr uint32_t programEnd = 0xC0200;  // the code lies below this
const char* const romSource = R"(
        ORG 0C0000H
start:  MV S,0BFF00H
        MV U,0BFE00H
        MV A,0
        MV (0FCH),A
        MV (10H),A
        MV A,3FH
        MV [2000H],A
        MV A,0FFH
        MV (0FBH),A
loop:   MV A,0FFH
        MV (0F0H),A
        MV A,2FH
        MV (0F1H),A
        MV A,(0F2H)
        MV [2002H],A
        ADD A,(10H)
        MV (0FAH),A
        MV A,[200BH]
        MV A,(0F9H)
        MV A,[1000H]
        MV A,(10H)
        MV (0F3H),A
        AND A,3FH
        OR A,0C0H
        MV [2000H],A
        MV A,0FFH
        MV (0FBH),A
        HALT
        INC (10H)
        JRNZ loop
        OFF
        JP loop

        ORG 0C0100H
irq:    PUSHU A
        MV A,(0F9H)
        MV A,0
        MV (0FCH),A
        POPU A
        RETI

        ORG 0FFFF0H
        DB 1,0
        ORG 0FFFFAH
        DB 00H,01H,0CH
        DB 00H,00H,0CH
)";

double longRunSeconds() {
    const char* text = std::getenv("VORNA_LONG_RUN_SECONDS");
    if (text == nullptr || *text == '\0') return 2.0;
    const double seconds = std::strtod(text, nullptr);
    return seconds > 0.1 ? seconds : 0.1;
}

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineAfter(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// Waits (bounded) until the thread has run n more slices than now.
bool waitForMoreSlices(const Session& session, uint32_t n) {
    const uint32_t target = session.slicesRun() + n;
    const auto limit = Clock::now() + std::chrono::seconds(60);
    while (session.slicesRun() < target) {
        if (Clock::now() > limit || session.emulationEnd() != EmulationEnd::NotEnded) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits (bounded) until the file has content.
bool waitForOutput(const test::TempFolder& folder, const std::string& name) {
    const auto limit = Clock::now() + std::chrono::seconds(60);
    while (folder.read(name).empty()) {
        if (Clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Random key presses and releases until told to stop, now and then with a
// pause, so that the emulation thread also runs for stretches without being
// suspended. Every key pressed here is released before the thread ends.
void pressKeys(Session& session, const std::atomic<bool>& done, std::atomic<uint64_t>& keyEvents) {
    std::mt19937 random(2024);
    bool held[noKey + 2] = {};
    while (!done.load(std::memory_order_relaxed)) {
        const uint32_t code = random() % (noKey + 2);  // also codes that press nothing
        held[code] = !held[code];
        session.pocketKey(code, held[code]);
        keyEvents.fetch_add(1, std::memory_order_relaxed);
        if (random() % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
    }
    for (uint32_t code = 0; code < noKey + 2; ++code)
        if (held[code]) session.pocketKey(code, false);
}

// The painter: copies the published frame until told to stop, also across
// the emulation stop, which withdraws it.
void paintFrames(const Session& session, const std::atomic<bool>& done, std::atomic<uint64_t>& frames) {
    LcdFrame frame;
    while (!done.load(std::memory_order_relaxed)) {
        if (session.copyFrame(frame)) frames.fetch_add(1, std::memory_order_relaxed);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// A thread that runs body(done) until stopped; stopped and joined at the
// latest when it goes out of scope, so that a failed assertion cannot leave
// it running.
class Worker {
public:
    template <class Body>
    explicit Worker(Body body) : thread([this, body] { body(done); }) {}
    ~Worker() { stop(); }
    void stop() {
        done = true;
        if (thread.joinable()) thread.join();
    }

private:
    std::atomic<bool> done{false};
    std::thread thread;
};

class LongRun : public ::testing::Test {
protected:
    void SetUp() override {
        const Assembly rom = assemble(romSource);
        ASSERT_TRUE(rom.ok) << (rom.errors.empty() ? "" : rom.errors.front());
        folder.write("s3.rom", rom.image(romBase, imageSizeKb[2] * 1024));
        folder.write("si", std::vector<unsigned char>(4096, 0x55));
        session.setProgramFolder(folder.folder());
        machine.statusFileEnabled = false;
        machine.emsConfig = 0;
        session.options.turbo = true;
    }

    test::CaptureHost capture;
    test::TempFolder folder;
    std::unique_ptr<Session> owned = std::make_unique<Session>(capture);
    Session& session = *owned;
    Machine& machine = session.machine();
    Cpu& cpu = machine.cpu;
    SerialPort& serial = machine.serial;
    Display& display = session.display();
    PlinkServer& plink = session.plink();
};

TEST_F(LongRun, MachineUnderRandomUseRunsAndStopsCleanly) {
    std::string error;
    ASSERT_TRUE(session.start(error)) << error;
    EXPECT_TRUE(session.saveOnStop());
    session.run();

    std::atomic<uint64_t> keyEvents{0};
    std::atomic<uint64_t> frames{0};
    Worker painter([this, &frames](const std::atomic<bool>& done) { paintFrames(session, done, frames); });
    Worker keys([this, &keyEvents](const std::atomic<bool>& done) { pressKeys(session, done, keyEvents); });

    // The test thread is the user-interface thread: Run/Stop, the serial and
    // PLINK menus, the Setting dialog, the battery timer and the painter, at
    // random.
    std::mt19937 random(7);
    const uint32_t speeds[] = {12, 100, 200, 400};
    const std::string inputs[] = {folder.file("si"), folder.file("missing")};
    const std::string outputs[] = {folder.file("so"), folder.file("so2")};
    const SerialFile closed[] = {SerialFile::Input, SerialFile::Output, SerialFile::Both};
    uint64_t actions = 0;
    LcdFrame frame;
    const auto deadline = deadlineAfter(longRunSeconds());
    while (Clock::now() < deadline) {
        switch (random() % 12) {
            case 0:
                if (session.running()) {
                    session.pause();
                } else {
                    session.run();
                }
                break;
            case 1: session.openSerialFile(SerialFile::Input, inputs[random() % 2]); break;
            case 2: session.openSerialFile(SerialFile::Output, outputs[random() % 2]); break;
            case 3: session.closeSerialFile(closed[random() % 3]); break;
            case 4: session.copyFrame(frame); break;
            case 5: session.setSpeed(speeds[random() % 4]); break;
            case 6: session.setFrameskip(random() % 5); break;
            case 7: session.setBatteryState(static_cast<uint8_t>(random() % 3)); break;
            case 8:
                if (serial.rfsActive) {
                    session.rfsExit();
                } else if (random() % 4 == 0) {
                    session.rfsInit();
                }
                break;
            case 9:
                if (plink.isRunning()) {
                    session.stopPlink();
                } else if (random() % 4 == 0) {
                    session.startPlink({});
                }
                break;
            case 10: display.statusUpdatesEnabled = random() % 2 == 0; break;
            default: std::this_thread::sleep_for(std::chrono::microseconds(random() % 5000)); break;
        }
        ++actions;
    }
    keys.stop();
    session.run();
    session.rfsExit();
    session.stopPlink();

    // Still alive: after RESET (which also ends OFF and HALT) the program
    // runs again and sends through TXD into a fresh output file. (A battery
    // warning would be raised at every step, and this program's interrupt
    // routine does not silence it.)
    session.setSpeed(100);
    session.setBatteryState(0);
    ASSERT_TRUE(session.openSerialFile(SerialFile::Output, folder.file("final")));
    session.pocketKey(keyReset, true);
    session.pocketKey(keyReset, false);
    ASSERT_TRUE(waitForMoreSlices(session, 20)) << "the emulation thread stopped running";
    ASSERT_TRUE(waitForOutput(folder, "final")) << "nothing was sent after the RESET";
    EXPECT_EQ(session.emulationEnd(), EmulationEnd::NotEnded);

    const SaveResult saved = session.stop();
    painter.stop();
    EXPECT_TRUE(saved.ok());
    EXPECT_FALSE(session.started());
    EXPECT_EQ(session.emulationEnd(), EmulationEnd::Quit);
    EXPECT_GE(cpu.PC, romBase);
    EXPECT_LT(cpu.PC, programEnd) << "the CPU left the program";
    // The stop saved both RAM cards whole.
    EXPECT_EQ(folder.read("s1.ram").size(), imageSizeKb[0] * 1024u);
    EXPECT_EQ(folder.read("s2.ram").size(), imageSizeKb[1] * 1024u);
    EXPECT_GT(session.slicesRun(), 20u);
    EXPECT_GT(keyEvents.load(), 0u);
    EXPECT_GT(frames.load(), 0u);
    EXPECT_FALSE(session.copyFrame(frame)) << "the stop left a frame published";
    EXPECT_GT(actions, 0u);
    // A stopped machine holds no serial file open: a later send goes nowhere.
    const size_t sent = folder.read("final").size();
    cpu.txdAccessed = true;
    serial.serialTransmit();
    EXPECT_EQ(folder.read("final").size(), sent);
}

}  // namespace
}  // namespace vorna
