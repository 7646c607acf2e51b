#include "machine/serial.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/log.h"
#include "cpu/cpu.h"
#include "host/files.h"
#include "plink/plink_server.h"

namespace vorna {

SerialPort serial;

namespace {

constexpr uint8_t receivedBit = 0x20;
constexpr uint8_t endOfInput = 0x1A;

void closeHandle(int& fd, std::atomic<bool>& open) {
    open.store(false, std::memory_order_relaxed);
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

void SerialPort::initSerial() {
    logPrintf("SIO initializing...");
    modifyImem(InternalRam::EIL, 1, 0x06);
    modifyImem(InternalRam::USR, 1, 0x18);
    logPrintf("done.\n");
}

void SerialPort::deliver(uint8_t byte) {
    writeImem(InternalRam::RXD, byte);
    modifyImem(InternalRam::USR, 1, receivedBit);
    rxdAccessed = false;
}

void SerialPort::serialReceive() {
    if (plinkActive.load(std::memory_order_relaxed)) {
        const int b = plink.plinkNextByte();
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
        modifyImem(InternalRam::USR, 0, static_cast<uint8_t>(~receivedBit));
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
    writeImem(InternalRam::RXD, endOfInput);
    modifyImem(InternalRam::USR, 1, receivedBit);
    inputEnded.store(true, std::memory_order_relaxed);
}

void SerialPort::serialTransmit() {
    const uint8_t byte = readImem(InternalRam::TXD);
    if (plinkActive.load(std::memory_order_relaxed)) {
        plink.plinkReceiveByte(byte);
    } else if (rfsActive.load(std::memory_order_relaxed)) {
        rfsOutput(byte);
    } else if (outputOpen.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> guard(fileLock);
        // A failed write is dropped, as a byte sent with no partner is.
        if (outputFile >= 0) (void)writeAll(outputFile, &byte, 1);
    }
    txdAccessed = false;
}

bool SerialPort::openSerialFile(int which, const std::string& path) {
    std::lock_guard<std::mutex> guard(fileLock);
    if (which == 0) {
        closeHandle(inputFile, inputOpen);
        // Non-blocking, so that a named pipe or a device opens at once and a
        // read never stops the emulation thread; a regular file reads as usual.
        inputFile = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (inputFile < 0) return false;
        inputEnded.store(false, std::memory_order_relaxed);
        inputOpen.store(true, std::memory_order_relaxed);
        return true;
    }
    if (which == 1) {
        closeHandle(outputFile, outputOpen);
        outputFile = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0666);
        if (outputFile < 0) return false;
        outputOpen.store(true, std::memory_order_relaxed);
        return true;
    }
    return false;
}

void SerialPort::closeSerialFile(int which) {
    std::lock_guard<std::mutex> guard(fileLock);
    if (which == 0 || which == 2) closeHandle(inputFile, inputOpen);
    if (which == 1 || which == 2) closeHandle(outputFile, outputOpen);
}

void SerialPort::shutdownSerial() {
    rfsExit();
    plink.plinkStop();
    closeSerialFile(2);
}

void SerialPort::rfsInit() {
    logPrintf("RFS init\n");
    rfsActive.store(true, std::memory_order_relaxed);
}

void SerialPort::rfsExit() {
    logPrintf("RFS exit\n");
    rfsActive.store(false, std::memory_order_relaxed);
}

uint8_t SerialPort::rfsInput() {
    logPrintf("RFS SI\n");
    return 0;
}

void SerialPort::rfsOutput(uint8_t byte) { logPrintf("RFS SO [%02x]\n", byte); }

}  // namespace vorna
