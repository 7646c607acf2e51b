#include "machine/serial.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "host/files.h"
#include "machine/machine.h"

namespace vorna {

namespace {

// USR bits 3 and 4 and EIL bits 1 and 2 are set once at initialisation and
// never cleared; USR bit 5 says a received byte stands in RXD.
constexpr uint8_t usrInitialBits = 0x18;
constexpr uint8_t eilInitialBits = 0x06;
constexpr uint8_t receivedBit = 0x20;
constexpr uint8_t endOfInput = 0x1A;

void closeHandle(int& fd, std::atomic<bool>& open) {
    open.store(false, std::memory_order_relaxed);
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

SerialPort::SerialPort(Machine& machine) : machine(machine) {}

void SerialPort::setPartner(SerialPartner* newPartner) {
    partner.store(newPartner, std::memory_order_relaxed);
    machine.timers.plinkActive.store(newPartner != nullptr, std::memory_order_relaxed);
}

bool SerialPort::plinkActive() const { return machine.timers.plinkActive.load(std::memory_order_relaxed); }

void SerialPort::initSerial() {
    machine.logPrintf("SIO initializing...");
    machine.processor.modifyImem(InternalRam::EIL, ImemOp::Or, eilInitialBits);
    machine.processor.modifyImem(InternalRam::USR, ImemOp::Or, usrInitialBits);
    machine.logPrintf("done.\n");
}

void SerialPort::deliver(uint8_t byte) {
    machine.processor.writeImem(InternalRam::RXD, byte);
    machine.processor.modifyImem(InternalRam::USR, ImemOp::Or, receivedBit);
    machine.cpu.rxdAccessed = false;
}

void SerialPort::serialReceive() {
    if (SerialPartner* linked = partner.load(std::memory_order_relaxed)) {
        const int b = linked->partnerNextByte();
        if (b >= 0) deliver(static_cast<uint8_t>(b));
        return;
    }
    if (rfsActive.load(std::memory_order_relaxed)) {
        deliver(rfsInput());
        return;
    }
    receiveFromFile();
}

void SerialPort::receiveFromFile() {
    if (!inputOpen.load(std::memory_order_relaxed)) return;
    if (inputEnded.load(std::memory_order_relaxed)) {
        machine.processor.modifyImem(InternalRam::USR, ImemOp::And, static_cast<uint8_t>(~receivedBit));
        return;
    }
    std::lock_guard<std::mutex> guard(fileLock);
    if (inputFile < 0) return;  // closed since the test above
    uint8_t byte;
    ssize_t n;
    do {
        n = ::read(inputFile, &byte, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1) {
        deliver(byte);
        return;
    }
    // End of the file or a read error: an end-of-file character, and
    // rxdAccessed stays set so that the next step clears USR bit 5 again.
    machine.processor.writeImem(InternalRam::RXD, endOfInput);
    machine.processor.modifyImem(InternalRam::USR, ImemOp::Or, receivedBit);
    inputEnded.store(true, std::memory_order_relaxed);
}

void SerialPort::serialTransmit() {
    const uint8_t byte = machine.processor.readImem(InternalRam::TXD);
    if (SerialPartner* linked = partner.load(std::memory_order_relaxed)) {
        linked->partnerReceiveByte(byte);
    } else if (rfsActive.load(std::memory_order_relaxed)) {
        rfsOutput(byte);
    } else if (outputOpen.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> guard(fileLock);
        // A failed write is dropped, as a byte sent with no partner is.
        if (outputFile >= 0) (void)writeAll(outputFile, &byte, 1);
    }
    machine.cpu.txdAccessed = false;
}

bool SerialPort::openSerialFile(SerialFile which, const std::string& path) {
    std::lock_guard<std::mutex> guard(fileLock);
    if (which == SerialFile::Input) {
        closeHandle(inputFile, inputOpen);
        // Non-blocking, so that a named pipe or a device opens at once and a
        // read never stops the emulation thread; a regular file reads as usual.
        inputFile = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (inputFile < 0) return false;
        inputEnded.store(false, std::memory_order_relaxed);
        inputOpen.store(true, std::memory_order_relaxed);
        return true;
    }
    if (which == SerialFile::Output) {
        closeHandle(outputFile, outputOpen);
        outputFile = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0666);
        if (outputFile < 0) return false;
        outputOpen.store(true, std::memory_order_relaxed);
        return true;
    }
    return false;
}

void SerialPort::closeSerialFile(SerialFile which) {
    std::lock_guard<std::mutex> guard(fileLock);
    if (which != SerialFile::Output) closeHandle(inputFile, inputOpen);
    if (which != SerialFile::Input) closeHandle(outputFile, outputOpen);
}

void SerialPort::shutdownSerial() {
    rfsExit();
    if (SerialPartner* linked = partner.load(std::memory_order_relaxed)) linked->partnerShutdown();
    closeSerialFile(SerialFile::Both);
}

void SerialPort::rfsInit() {
    machine.logPrintf("RFS init\n");
    rfsActive.store(true, std::memory_order_relaxed);
}

void SerialPort::rfsExit() {
    machine.logPrintf("RFS exit\n");
    rfsActive.store(false, std::memory_order_relaxed);
}

uint8_t SerialPort::rfsInput() {
    machine.logPrintf("RFS SI\n");
    return 0;
}

void SerialPort::rfsOutput(uint8_t byte) { machine.logPrintf("RFS SO [%02x]\n", byte); }

}  // namespace vorna
