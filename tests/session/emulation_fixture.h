// A machine started in a temporary program folder, with the emulation thread
// created and parked, and helpers to drive it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "app/emulation_host.h"
#include "app/log.h"
#include "cpu/bus.h"
#include "cpu/cpu.h"
#include "display/display.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/rtc.h"
#include "machine/serial.h"
#include "support/capture_host.h"
#include "support/temp_folder.h"

namespace vorna::test {

// NOP: one byte, one cycle.
constexpr uint8_t oneCycleOpcode = 0x00;
constexpr uint32_t programPage = 0x80000;

class EmulationFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(start()); }
    void TearDown() override { emulationHost.stopEmulation(); }

    // Starts the machine in the folder, with the thread parked and a page of
    // one-cycle instructions at programPage.
    bool start() {
        setProgramFolder(folder.folder());
        machine.statusFileEnabled = false;
        machine.saveStatusOnExit = false;
        resetTimers();
        EmulationOptions& o = emulationHost.options;
        o.turbo = false;
        o.sliceLimit = 0;
        o.endOnOff = false;
        o.sliceHook = nullptr;
        o.hookContext = nullptr;
        o.stepHook = nullptr;
        o.stepContext = nullptr;
        if (!emulationHost.startEmulation()) return false;
        // The thread is parked until the first resume: the state is ours.
        machine.haltFlag = false;
        machine.offFlag = false;
        display.frameInterval = 4;
        display.statusUpdatesEnabled = false;
        display.refreshCount = 0;
        display.redrawCount = 0;
        display.lcdAccessed = false;
        rtc.rtcAccessed = false;
        keyboard.keyScanPending = false;
        serial.rxdAccessed = false;
        serial.txdAccessed = false;
        fillPage(programPage, {oneCycleOpcode});
        cpu.PC = programPage;
        return true;
    }
    bool restart() {
        emulationHost.stopEmulation();
        return start();
    }

    static void fillPage(uint32_t base, const std::vector<uint8_t>& pattern) {
        for (uint32_t k = 0; k < 0x10000; ++k) memory.bytes[base + k] = pattern[k % pattern.size()];
    }

    // Runs n slices back to back from the parked start and waits for the end.
    void runSlices(uint32_t n) {
        emulationHost.options.turbo = true;
        emulationHost.options.sliceLimit = n;
        resumeEmulation();
        ASSERT_TRUE(emulationHost.waitForEmulationEnd(30000)) << "the run did not end";
    }

    // Waits (bounded) until the thread has run at least n slices.
    static bool waitForSlices(uint32_t n) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (emulationHost.slicesRun() < n) {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    TempFolder folder;
    CaptureHost capture;
};

}  // namespace vorna::test
