#include "machine/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/files.h"
#include "machine/machine.h"

namespace vorna {

namespace {

// USR bits 3 and 4 and EIL bits 1 and 2 are set once at initialisation and
// never cleared; USR bit 5 says a received byte stands in RXD.
constexpr uint8_t usrInitialBits = 0x18;
constexpr uint8_t eilInitialBits = 0x06;
constexpr uint8_t receivedBit = SerialPort::receivedByteBit;
constexpr uint8_t endOfInput = 0x1A;
// A stream with no byte waiting is read again after this many receive steps,
// so that waiting for a slow writer costs no system call per instruction.
constexpr uint32_t streamPollInterval = 256;
// How long a write waits for a pipe or FIFO whose reader is behind.
constexpr int outputWaitMs = 2000;

// A FIFO whose writer closed: poll reports the hang-up. A FIFO that has had
// no writer yet reads as empty without it.
bool writerGone(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLHUP) != 0 && (entry.revents & POLLIN) == 0;
}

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
        if (const std::optional<uint8_t> b = linked->partnerNextByte()) deliver(*b);
        return;
    }
    if (rfsActive.load(std::memory_order_relaxed)) {
        deliver(rfsInput());
        return;
    }
    if (SerialLink* linked = activeLink.load(std::memory_order_relaxed)) {
        receiveFromLink(*linked);
        return;
    }
    receiveFromFile();
}

// The link's next byte; none waiting is no end: USR bit 5 stays clear and
// the next step asks again, as for a stream file.
void SerialPort::receiveFromLink(SerialLink& linked) {
    const int byte = linked.receiveByte();
    if (byte >= 0) {
        deliver(static_cast<uint8_t>(byte));
    } else {
        machine.processor.modifyImem(InternalRam::USR, ImemOp::And, static_cast<uint8_t>(~receivedBit));
    }
}

void SerialPort::attachLink(std::shared_ptr<SerialLink> newLink) {
    if (newLink) closeSerialFile(SerialFile::Both);
    activeLink.store(newLink.get(), std::memory_order_relaxed);
    link = std::move(newLink);
}

bool SerialPort::canDeliverByte() const {
    if (plinkActive() || rfsActive.load(std::memory_order_relaxed)) return true;
    if (const SerialLink* linked = activeLink.load(std::memory_order_relaxed)) return linked->canDeliver();
    return inputOpen.load(std::memory_order_relaxed) && !inputEnded.load(std::memory_order_relaxed);
}

bool SerialPort::receiveIdle(uint8_t usr) const {
    if (canDeliverByte()) return false;
    // Without a file or a link the step does nothing at all.
    const bool clearsBit =
        activeLink.load(std::memory_order_relaxed) != nullptr || inputOpen.load(std::memory_order_relaxed);
    return !clearsBit || (usr & receivedBit) == 0;
}

void SerialPort::receiveFromFile() {
    if (!inputOpen.load(std::memory_order_relaxed)) return;
    if (inputEnded.load(std::memory_order_relaxed)) {
        machine.processor.modifyImem(InternalRam::USR, ImemOp::And, static_cast<uint8_t>(~receivedBit));
        return;
    }
    std::lock_guard<std::mutex> guard(fileLock);
    if (inputFile < 0) return;  // closed since the test above
    if (idlePolls > 0) {
        --idlePolls;
        return;
    }
    uint8_t byte;
    ssize_t n;
    do {
        n = ::read(inputFile, &byte, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1) {
        deliver(byte);
        return;
    }
    // A pipe, FIFO or terminal with no byte waiting has not ended: the
    // receiver stays empty until the writer sends more or closes.
    const bool waiting =
        (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) || (n == 0 && inputIsFifo && !writerGone(inputFile));
    if (inputIsStream && waiting) {
        machine.processor.modifyImem(InternalRam::USR, ImemOp::And, static_cast<uint8_t>(~receivedBit));
        idlePolls = streamPollInterval;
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
    } else if (SerialLink* linked = activeLink.load(std::memory_order_relaxed)) {
        linked->sendByte(byte);
    } else if (outputOpen.load(std::memory_order_relaxed)) {
        writeOutput(byte);
    }
    machine.cpu.txdAccessed = false;
}

void SerialPort::writeOutput(uint8_t byte) {
    std::lock_guard<std::mutex> guard(fileLock);
    if (outputFile < 0 || outputFailure.load(std::memory_order_relaxed)) return;
    int waited = 0;
    for (;;) {
        const ssize_t n = ::write(outputFile, &byte, 1);
        if (n == 1) return;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waited < outputWaitMs) {
            // A pipe or FIFO whose reader is behind: wait a little for room.
            pollfd entry{outputFile, POLLOUT, 0};
            (void)::poll(&entry, 1, 10);
            waited += 10;
            continue;
        }
        outputReason = n < 0 ? std::strerror(errno) : "nothing was written";
        break;
    }
    // The first failure is logged; the bytes after it are dropped and the
    // front end reports the file at the end.
    outputFailure.store(true, std::memory_order_relaxed);
    machine.logPrintf("SO write error: %s\n", outputReason.c_str());
}

std::string SerialPort::outputError() {
    std::lock_guard<std::mutex> guard(fileLock);
    return outputReason;
}

bool SerialPort::openSerialFile(SerialFile which, const std::string& path) {
    std::lock_guard<std::mutex> guard(fileLock);
    if (which == SerialFile::Input) {
        closeHandle(inputFile, inputOpen);
        // Non-blocking, so that a named pipe or a device opens at once and a
        // read never stops the emulation thread; a regular file reads as usual.
        inputFile = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (inputFile < 0) return false;
        struct stat info {};
        const bool known = ::fstat(inputFile, &info) == 0;
        inputIsStream = known && !S_ISREG(info.st_mode);
        inputIsFifo = known && S_ISFIFO(info.st_mode);
        idlePolls = 0;
        inputEnded.store(false, std::memory_order_relaxed);
        inputOpen.store(true, std::memory_order_relaxed);
        return true;
    }
    if (which == SerialFile::Output) {
        closeHandle(outputFile, outputOpen);
        outputFile = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
        if (outputFile < 0) return false;
        outputFailure.store(false, std::memory_order_relaxed);
        outputReason.clear();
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
    attachLink(nullptr);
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
