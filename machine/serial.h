// The serial port: SI/SO files, a link (terminal or TCP), PLINK and the RFS hooks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cpu/cpu_state.h"
#include "host/serial_link.h"

namespace vorna {

// Which serial file: the input (SI), the output (SO), or both.
enum class SerialFile : int { Input = 0, Output = 1, Both = 2 };

// A device on the other end of the port that answers the pocket computer
// itself (the PLINK server): while the port is linked to it, the files and
// RFS take no bytes.
class SerialPartner {
public:
    // A byte the pocket computer sent.
    virtual void partnerReceiveByte(uint8_t byte) = 0;
    // The next byte for the pocket computer; none while it has nothing to send.
    virtual std::optional<uint8_t> partnerNextByte() = 0;
    // The port shuts down: end the link.
    virtual void partnerShutdown() = 0;

protected:
    ~SerialPartner() = default;
};

class Machine;

class SerialPort {
public:
    explicit SerialPort(Machine& machine);

    // "SIO initializing...": EIL |= 0x06, USR |= 0x18.
    void initSerial();
    // Places the next byte of the current partner in RXD (USR bit 5).
    void serialReceive();
    // Hands the byte in TXD to the current partner; clears txdAccessed.
    void serialTransmit();
    // The input file must exist; the output file is appended to.
    bool openSerialFile(SerialFile which, const std::string& path);
    void closeSerialFile(SerialFile which);
    // RFS exit, the partner's link ended, both files closed, the link let go.
    void shutdownSerial();

    // Connects the port to a link (a terminal, a TCP peer) in place of the
    // SI and SO files, which are closed; nullptr lets go of the link. Only
    // while the emulation thread is parked or not running (Session does it
    // so), so that the steps use the link without a lock.
    void attachLink(std::shared_ptr<SerialLink> link);
    bool linkAttached() const { return activeLink.load(std::memory_order_relaxed) != nullptr; }
    // Whether the current source can still put a byte into RXD: PLINK, RFS
    // mode, an open link, or an input file that has not ended.
    bool canDeliverByte() const;

    // Links the port to its partner (or unlinks it with nullptr); the
    // partner calls it while the emulation thread is parked or from it.
    void setPartner(SerialPartner* newPartner);
    bool plinkActive() const;

    // Whether a receive step now would change nothing, usr being the USR
    // byte: no source can deliver a byte, and USR bit 5, which an ended
    // input file or a link that can deliver no more clears, is clear. Such
    // steps may be skipped until the program touches internal RAM 0xF0-0xFF
    // (which asks for the services) or a source is linked or opened with the
    // emulation thread parked.
    bool receiveIdle(uint8_t usr) const;
    // USR bit 5: a received byte stands in RXD.
    static constexpr uint8_t receivedByteBit = 0x20;

    void rfsInit();
    void rfsExit();
    uint8_t rfsInput();
    void rfsOutput(uint8_t byte);

    // RFS mode: the port only logs. Switched from the user-interface thread.
    std::atomic<bool> rfsActive{false};
    // The input file has run out; cleared when an input file is opened.
    std::atomic<bool> inputEnded{true};

    // Whether a byte for the output file could not be written since it was
    // opened, and why (strerror text); the bytes after a failure are dropped.
    bool outputFailed() const { return outputFailure.load(std::memory_order_relaxed); }
    std::string outputError();

private:
    Machine& machine;
    std::atomic<SerialPartner*> partner{nullptr};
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
    // The input is a pipe, FIFO or terminal: no byte waiting is not its end.
    bool inputIsStream = false;
    bool inputIsFifo = false;
    // Receive steps left before a stream with no byte waiting is read again.
    uint32_t idlePolls = 0;
    std::atomic<bool> outputFailure{false};
    std::string outputReason;
    // The link and the pointer the steps use; both change only while the
    // emulation thread is parked.
    std::shared_ptr<SerialLink> link;
    std::atomic<SerialLink*> activeLink{nullptr};

    void writeOutput(uint8_t byte);

    void deliver(uint8_t byte);
    void receiveFromFile();
    void receiveFromLink(SerialLink& linked);
};

// The port's modes. The byte in transit lives in internal RAM (RXD, TXD,
// USR); open files, the link and the partner are settings of the front end.
template <class Archive, StateOf<SerialPort> Self>
void serialize(Archive& ar, Self& serial) {
    ar.flags("the flags", serial.rfsActive, serial.inputEnded);
}

}  // namespace vorna
