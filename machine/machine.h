// The machine: memory images, status file and the run flags.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace vorna {

struct Machine {
    std::string statusFileName = "vorna.sta";
    bool statusFileEnabled = false;
    std::string imageFileNames[4] = {"s1.ram", "s2.ram", "s3.rom", "ems.ram"};
    bool haltFlag = false;
    bool offFlag = false;
    std::atomic<bool> quitRequested{false};
    bool saveStatusOnExit = false;
    bool extendedRom = false;
    uint8_t emsConfig = 0;
};

extern Machine machine;

// Allocates and fills the memory, restores or cold-starts the CPU, loads the
// images (machine/images.cpp).
bool initMachine();
// Writes the RAM images and the status file.
void saveMachine();

}  // namespace vorna
