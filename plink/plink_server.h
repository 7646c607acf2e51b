// The PLINK file server: a virtual FAT12 disk served over the serial port.
//
// The disk has 1024 sectors of 128 bytes and no boot sector: sectors 0-11
// hold the allocation table, 12-43 the root directory (128 entries), 44-1023
// the data (cluster n is sector n + 42). Files taken from the host are
// read-only on the disk; files the pocket computer creates are written back
// into the host folder when the server stops.
#pragma once

#include <atomic>
#include <bitset>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/serial.h"

namespace vorna {

struct FatDateTime {
    uint16_t date = 0;
    uint16_t time = 0;
    bool ok = false;
};

class Machine;

// Serves the disk to the serial port of one machine. Start and stop it only
// while that machine's emulation thread is parked (the session does this) or
// from that thread.
class PlinkServer final : public SerialPartner {
public:
    explicit PlinkServer(Machine& machine) : machine(machine) {}

    static constexpr int sectorSize = 128;
    static constexpr int sectorCount = 1024;
    static constexpr int imageSectors = 44;  // table and directory, held in image
    static constexpr int dataSectors = sectorCount - imageSectors;
    static constexpr int firstCluster = 2;
    static constexpr int lastCluster = 981;
    static constexpr int directoryStart = 0x600;  // sector 12
    static constexpr int directoryEnd = 0x1600;   // after sector 43
    static constexpr int entrySize = 32;
    static constexpr unsigned endOfChain = 0xFF0;

    enum State : int32_t { Idle = 0, Header = 1, Sending = 2, Receiving = 3 };

    // Serves paths (the host files, from any folders; empty when the
    // selection was cancelled). False when the server is already running or
    // the disk's store could not be had.
    bool plinkStart(const std::vector<std::string>& paths);
    // Writes the files of the pocket computer back and stops; false when the
    // server is not running.
    bool plinkStop();
    // A byte from the pocket computer.
    void plinkReceiveByte(uint8_t b);
    // The next byte for the pocket computer; none while the server has
    // nothing to send (as the serial port's partner gives it).
    std::optional<uint8_t> plinkNextByte();
    // True from a successful start to the stop, also after an allocation
    // failure has cut the server off the port (the stop still writes back).
    // Any thread: the disconnect byte stops the server on the emulation thread.
    bool isRunning() const { return running.load(std::memory_order_relaxed); }

    // The disk.
    void clearDisk();
    unsigned getFatEntry(int n) const;
    void setFatEntry(int n, unsigned value);
    // The 128 bytes of data sector 44 + index; null while it holds nothing.
    const uint8_t* dataSector(int index) const;
    // How many data sectors hold something.
    int heldSectors() const { return static_cast<int>(held.count()); }
    static FatDateTime toFatDateTime(const std::tm& localTime);

    // The sector in transfer, with the two bytes that follow it on the line.
    uint8_t transferBuffer[sectorSize + 2] = {};
    uint8_t image[imageSectors * sectorSize] = {};
    int32_t nextCluster = firstCluster;
    int32_t dirOffset = directoryStart;
    std::string folder;  // ends with '/'
    int32_t state = Idle;
    int32_t sector = 0;
    int32_t position = 0;
    // The byte offered outside an answer (the acknowledgement of a written
    // sector, while the port takes it); none otherwise.
    std::optional<uint8_t> pendingByte;

    // Data sectors that may still be given their place in the store; -1 =
    // no limit. Lets a test reach the out-of-memory path.
    int32_t blockLimit = -1;

    // The port's partner.
    void partnerReceiveByte(uint8_t byte) override { plinkReceiveByte(byte); }
    std::optional<uint8_t> partnerNextByte() override { return plinkNextByte(); }
    void partnerShutdown() override { plinkStop(); }

private:
    Machine& machine;
    std::atomic<bool> running{false};
    // The request header: kind and the two sector bytes.
    uint8_t isWrite = 0;
    uint8_t headerCount = 0;
    uint8_t header[2] = {};

    // The data sectors one after the other (data sector 44 + k at k * 128),
    // from the start to the stop; held marks those that hold something.
    std::unique_ptr<uint8_t[]> store;
    std::bitset<dataSectors> held;

    // Gives data sector index its place in the store, cleared; null, and the
    // server cut off the port, when there is none.
    uint8_t* claimSector(int index);
    // Drops what the data sectors hold and the store itself.
    void releaseStore();
    // Puts the open host file file (named path) on the disk.
    void addHostFile(const std::string& path, int file);
    // Sector s into and out of a transfer buffer.
    void loadSector(int s, uint8_t* out);
    void storeSector(int s, const uint8_t* in);
    void syncToHost();

    // Whether a directory entry before entry has entry's 11-byte name.
    bool diskNameTaken(const uint8_t* entry) const;
    // Whether writing hostName into folderPart would replace a file of the
    // program folder.
    bool programFolderFile(const std::string& folderPart, const std::string& hostName) const;
};

// Names between the host (UTF-8) and the disk (8-bit, the code page of a
// Japanese handheld): ASCII stays, half-width katakana U+FF61-U+FF9F are the
// bytes 0xA1-0xDF, anything else (control bytes too) becomes '_'.
std::string hostToDiskName(const std::string& utf8);
std::string diskToHostName(const std::string& bytes);

}  // namespace vorna
