// The serial port: SI/SO files, PLINK and the RFS hooks.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace vorna {

class SerialPort {
public:
    // "SIO initializing...": EIL |= 0x06, USR |= 0x18.
    void initSerial();
    // Places the next byte of the current partner in RXD (USR bit 5).
    void serialReceive();
    // Hands the byte in TXD to the current partner; clears txdAccessed.
    void serialTransmit();
    // which 0: input file (must exist), 1: output file (appended to).
    bool openSerialFile(int which, const std::string& path);
    // which 0: input, 1: output, 2: both.
    void closeSerialFile(int which);
    // RFS exit, PLINK stop, both files closed.
    void shutdownSerial();

    void rfsInit();
    void rfsExit();
    uint8_t rfsInput();
    void rfsOutput(uint8_t byte);

    // Set when an instruction touches RXD / TXD (emulation thread only).
    bool rxdAccessed = false;
    bool txdAccessed = false;
    // The PLINK server owns the port. Atomic: the server is started and
    // stopped from the user-interface thread.
    std::atomic<bool> plinkActive{false};
    // RFS mode: the port only logs. Switched from the user-interface thread.
    std::atomic<bool> rfsActive{false};
    // The input file has run out; cleared when an input file is opened.
    std::atomic<bool> inputEnded{true};

private:
    // Guards inputFile and outputFile: opened and closed on the
    // user-interface thread, used on the emulation thread.
    std::mutex fileLock;
    int inputFile = -1;
    int outputFile = -1;
    // Whether a file is open, readable without the lock, so that a receive
    // step with no input file (which recurs after every instruction once RXD
    // was touched) does not take the lock.
    std::atomic<bool> inputOpen{false};
    std::atomic<bool> outputOpen{false};

    void deliver(uint8_t byte);
    void receiveFromFile();
};

extern SerialPort serial;

}  // namespace vorna
