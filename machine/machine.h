// The machine: memory images, status file and the run flags.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace vorna {

struct Machine {
    std::string statusFileName = "vorna.sta";
    // The status file is read at start and written at stop only while set;
    // while clear the start ignores it and the stop deletes it.
    bool statusFileEnabled = false;
    // By image index: 0 "s1.ram", 1 "s2.ram", 2 "s3.rom", 3 "ems.ram".
    std::string imageFileNames[4] = {"s1.ram", "s2.ram", "s3.rom", "ems.ram"};
    bool haltFlag = false;
    bool offFlag = false;
    std::atomic<bool> quitRequested{false};
    bool saveStatusOnExit = false;
    // The ROM continues into 0x20000-0x3FFFF (ROM major version above 7).
    bool extendedRom = false;
    // Bits 0-2: EMS layout 0 to 5; bit 4: the banked windows are read-only.
    uint8_t emsConfig = 0;
    // By image index: the file existed at start but was not loaded (wrong
    // size, unreadable), so the stop leaves it as it is instead of writing
    // the empty range over it.
    bool keepImageFile[4] = {};
};

extern Machine machine;

// Fills the memory, restores or cold-starts the CPU, loads the images
// (machine/images.cpp). False only when memory cannot be had.
bool initMachine();
// Writes the RAM images and the status file (or deletes it).
void saveMachine();

}  // namespace vorna
