// The pocket computer: one object that owns the CPU, the address space with
// its decoder, the memory images and the status file, the clock, the key
// matrix, the LCD controller and the serial port. Any number of machines may
// live in one process; each is driven by one emulation thread at a time.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cpu/sc62015.h"
#include "host/files.h"
#include "host/host.h"
#include "machine/keyboard.h"
#include "machine/lcd_controller.h"
#include "machine/log.h"
#include "machine/rtc.h"
#include "machine/serial.h"

namespace vorna {

// One host array behind the CPU's address space. Offsets 0x100000-0x18FFFF
// hold the extended-memory banks. A few spare bytes past the end (always
// 0xFF) let a 20- or 24-bit read at the last offsets stay inside the array.
struct AddressSpace {
    static constexpr uint32_t size = 0x190000;
    static constexpr uint32_t spare = HostMemory::spare;

    AddressSpace() : storage(new uint8_t[size + spare]), bytes(storage.get()) {}
    // Fills the whole array (spare bytes included) with 0xFF.
    void clear();
    HostMemory hostMemory() const { return {bytes, size}; }

    std::unique_ptr<uint8_t[]> storage;
    uint8_t* bytes;
};

constexpr uint32_t bankBases128k[4] = {0x20000, 0x100000, 0x120000, 0x140000};
constexpr uint32_t bankBases64k[4] = {0x10000, 0x160000, 0x170000, 0x180000};

// Image indices: 0 "s1.ram", 1 "s2.ram", 2 "s3.rom", 3 "ems.ram".
enum ImageIndex : int { Slot1Image = 0, Slot2Image = 1, RomImage = 2, EmsImage = 3 };

// What the stop did with each file it should have written.
struct SaveResult {
    // Names (in the program folder) of the files that could not be written.
    std::vector<std::string> failedFiles;
    bool ok() const { return failedFiles.empty(); }
};

class Machine final : public CpuBus {
public:
    explicit Machine(Host& host);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Host& host;
    Log log;
    AddressSpace memory;
    Sc62015 processor;
    // The processor's registers and counters, as every device sees them.
    Cpu& cpu;
    TimerUnit& timers;

    RealTimeClock rtc;
    Keyboard keyboard;
    LcdController lcd;
    SerialPort serial;

    // ---- Program folder, images and status file (machine/images.cpp) ----

    // The folder that holds the images, with its trailing '/'.
    void setProgramFolder(const std::string& folder);
    const std::string& programFolder() const { return folder; }
    // The path of name in the program folder; an empty name gives the folder.
    std::string moduleFilePath(const std::string& name) const { return folder + name; }
    // The path of an image or the status file: in the program folder, or in
    // its builtin/ while the built-in firmware runs.
    std::string imagePath(const std::string& name) const {
        return runningBuiltInRom ? folder + builtInImageFolder + name : folder + name;
    }
    static constexpr const char* builtInImageFolder = "builtin/";

    std::string statusFileName = "vorna.sta";
    // The status file is read at start and written at stop only while set;
    // while clear the start ignores it and the stop deletes it.
    bool statusFileEnabled = false;
    std::string imageFileNames[4] = {"s1.ram", "s2.ram", "s3.rom", "ems.ram"};
    // The ROM continues into 0x20000-0x3FFFF (ROM major version above 7).
    bool extendedRom = false;
    // Bits 0-2: EMS layout 0 to 5; bit 4: the banked windows are read-only.
    uint8_t emsConfig = 0;
    // By image index: the file existed at start but was not loaded (wrong
    // size, unreadable), so the stop leaves it as it is instead of writing
    // the empty range over it.
    bool keepImageFile[4] = {};
    // The status file existed at start but could not be read (not a regular
    // file, unreadable): the stop neither writes nor deletes it.
    bool keepStatusFile = false;
    // "name: reason" (builtin/name for the built-in firmware's) for each file
    // of the folder that exists but could not be loaded at the last start (a folder, FIFO or device, an unreadable or
    // empty file); the log has a second line for each.
    std::vector<std::string> loadFailures;
    // The ROM to run when the folder has no s3.rom (the built-in firmware);
    // empty: none. While it runs, its images and status file are loaded from
    // and saved to builtin/ of the folder (imagePath).
    std::span<const uint8_t> builtInRom;
    bool runningBuiltInRom = false;

    // Fills the memory, restores or cold-starts the CPU, loads the images.
    void initMachine();
    void startFromImages();
    // Writes the RAM images and the status file (or deletes it); says which
    // files could not be written.
    SaveResult saveMachine();

    // index 0 to 2; false when the image was not loaded.
    bool loadSlotImage(int index);
    bool loadEmsImage();
    // Logs the size check ("[%d%s]" or the difference) without ending the
    // line. unit: 0 bytes, 1 KB, 2 MB.
    bool checkImageSize(const FileHandle& file, uint32_t expectedCount, int unit);
    // index 0 or 1; false when the file could not be written.
    bool saveSlotImage(int index);
    bool saveEmsImage();

    // ---- The address decoder (machine/address_decoder.cpp) ----

    bool translateAddress(uint32_t& address, bool markDevices = true) override;
    void cpuLog(const char* text) override;

    // ---- Log ----

    int logPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // ---- The services after a step, in their fixed order ----

    void serviceDevices() {
        Cpu& state = processor.cpu;  // not through the cpu alias: one load less per step
        if (lcd.lcdAccessed) lcd.serviceLcd();
        processor.timerStep();
        if (state.rxdAccessed && (state.imem.bytes[InternalRam::KOH] & serialReceiveGate) &&
            !serial.receiveIdle(state.imem.bytes[InternalRam::USR]))
            serial.serialReceive();
        if (state.txdAccessed) serial.serialTransmit();
        if (state.keyScanPending) keyboard.scanKeys();
        if (rtc.rtcAccessed) rtc.serviceRegisterAccess();
    }
    // KOH bit 5 opens the serial receiver.
    static constexpr uint8_t serialReceiveGate = 0x20;

    // Right after serviceDevices: the cycle count below which the services
    // after further steps would do nothing (the next main-timer tick or the
    // budget's end, whichever is first), or 0 when the next one may act: a
    // device mark or serial request still open (a receive only while a
    // source may deliver a byte), a pending interrupt, HALT or OFF, the
    // PLINK partner, a battery warning, a timer tick still due.
    // Until then the run loop skips the services with the same result.
    // waitCounts false: as if HALT and OFF were clear (the services right
    // after them would do nothing but for the wait itself).
    uint32_t quietUntil(bool waitCounts = true) const {
        const Cpu& state = processor.cpu;
        const TimerUnit& t = processor.timers;
        const uint8_t* io = state.imem.bytes;
        if (lcd.lcdAccessed || rtc.rtcAccessed || state.keyScanPending || state.txdAccessed ||
            (waitCounts && (state.haltFlag || state.offFlag)) || processor.timerStepMayAct()) {
            return 0;
        }
        // RXD touched: the receiver runs while its gate is open and a source
        // may deliver.
        if (state.rxdAccessed && (io[InternalRam::KOH] & serialReceiveGate) != 0 &&
            !serial.receiveIdle(io[InternalRam::USR])) {
            return 0;
        }
        const uint32_t tick = t.cycleCount + (mainTimerPeriod - t.timerCycles);
        const uint32_t budget = t.budget();
        return tick < budget ? tick : budget;
    }

private:
    std::string folder;

    void loadRom(const FileHandle& file);
    bool restoreStatus();
    bool writeStatus();
    bool statusDropped = false;  // during saveMachine: the old status file is gone or kept
public:
    // During saveMachine: deletes the old status file once (unless it is
    // kept) and makes the deletion durable before an image is replaced.
    void dropStaleStatus();

private:
    FileHandle openImage(int index);
    void noteLoadFailure(const std::string& name, const std::string& reason);
    void noteWrongSize(int index, uint32_t expectedKb, const FileHandle& file);
    int emsLayout() const { return emsConfig & 7; }
};

}  // namespace vorna
