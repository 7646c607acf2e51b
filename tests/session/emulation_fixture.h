// A session started in a temporary program folder, its emulation thread
// created and parked until the first resume, and helpers to drive it. The
// references are named like the parts of the machine the tests reach.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cpu/cpu.h"
#include "display/display.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/rtc.h"
#include "machine/serial.h"
#include "plink/plink_server.h"
#include "session/session.h"
#include "support/capture_host.h"
#include "support/temp_folder.h"

namespace vorna::test {

// NOP: one byte, one cycle.
constexpr uint8_t oneCycleOpcode = 0x00;
constexpr uint32_t programPage = 0x80000;

// HostType: the host the session reports to (a CaptureHost or one built on it).
template <class HostType>
class BasicSessionFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(start()); }
    void TearDown() override { session.stop(); }

    // Starts the session in the folder, with the thread parked, no status
    // file, no save at the stop, no ROM (not even the built-in demo
    // firmware, which would also turn saving off) and a page of one-cycle
    // instructions at programPage.
    bool start() {
        session.setProgramFolder(folder.folder());
        machine.statusFileEnabled = false;
        machine.builtInRom = {};
        session.setSaveOnStop(false);
        std::string error;
        if (!session.start(error)) {
            ADD_FAILURE() << error;
            return false;
        }
        // The thread is parked until the first resume: the state is ours.
        display.statusUpdatesEnabled = false;
        fillPage(programPage, {oneCycleOpcode});
        cpu.PC = programPage;
        return true;
    }

    void fillPage(uint32_t base, const std::vector<uint8_t>& pattern) {
        for (uint32_t k = 0; k < 0x10000; ++k) memory.bytes[base + k] = pattern[k % pattern.size()];
    }

    void suspendEmulation() { session.suspendEmulation(); }
    void resumeEmulation() { session.resumeEmulation(); }
    uint8_t readImem(uint32_t address) const { return machine.processor.readImem(address); }
    void writeImem(uint32_t address, uint8_t value) { machine.processor.writeImem(address, value); }
    void orImem(uint32_t address, uint8_t value) { machine.processor.modifyImem(address, ImemOp::Or, value); }

    // Runs n slices back to back from the parked start and waits for the end.
    void runSlices(uint32_t n) {
        session.options.turbo = true;
        session.options.sliceLimit = n;
        resumeEmulation();
        ASSERT_TRUE(session.waitForEmulationEnd(30000)) << "the run did not end";
    }

    // Waits (bounded) until the thread has run at least n slices.
    bool waitForSlices(uint32_t n) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (session.slicesRun() < n) {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    HostType capture;
    TempFolder folder;
    std::unique_ptr<Session> owned = std::make_unique<Session>(capture);
    Session& session = *owned;
    Machine& machine = session.machine();
    Cpu& cpu = machine.cpu;
    TimerUnit& timers = machine.timers;
    AddressSpace& memory = machine.memory;
    Keyboard& keyboard = machine.keyboard;
    SerialPort& serial = machine.serial;
    Display& display = session.display();
    PlinkServer& plink = session.plink();
};

using SessionFixture = BasicSessionFixture<CaptureHost>;

}  // namespace vorna::test
