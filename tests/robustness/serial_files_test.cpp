// Serial files that are not plain files: opening and using them never blocks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "cpu/cpu.h"
#include "machine/machine.h"
#include "machine/serial.h"
#include "support/capture_host.h"
#include "support/temp_folder.h"

namespace vorna {
namespace {

// A named pipe nobody writes to or reads from. Without non-blocking opens the
// SI open would wait for a writer and the SO open for a reader, for ever.
TEST(SerialFiles, NamedPipeWithoutPartnerNeverBlocks) {
    test::CaptureHost log;
    test::TempFolder folder;
    const std::string pipe = folder.file("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    Machine machine(log);
    machine.processor.powerOn();
    SerialPort& serial = machine.serial;
    Cpu& cpu = machine.cpu;
    ASSERT_FALSE(serial.plinkActive());
    ASSERT_FALSE(serial.rfsActive);

    ASSERT_TRUE(serial.openSerialFile(SerialFile::Input, pipe));
    cpu.rxdAccessed = true;
    serial.serialReceive();  // no writer yet: nothing arrives, and nothing has ended
    EXPECT_EQ(cpu.imem.bytes[InternalRam::USR] & 0x20, 0);
    EXPECT_FALSE(serial.inputEnded);

    // No reader: the output cannot be opened, and sending drops the byte.
    serial.closeSerialFile(SerialFile::Input);
    EXPECT_FALSE(serial.openSerialFile(SerialFile::Output, pipe));
    cpu.txdAccessed = true;
    serial.serialTransmit();
    EXPECT_FALSE(cpu.txdAccessed);
    serial.closeSerialFile(SerialFile::Both);
}

// Receive steps until the input ended or a byte limit; the bytes the port
// delivered, up to and including the end-of-file character.
std::string receiveAll(Machine& machine, size_t limit) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.size() < limit && std::chrono::steady_clock::now() < deadline) {
        Cpu& cpu = machine.cpu;
        cpu.rxdAccessed = true;
        machine.serial.serialReceive();
        if (!cpu.rxdAccessed || machine.serial.inputEnded) {
            got += static_cast<char>(cpu.imem.bytes[InternalRam::RXD]);
            if (machine.serial.inputEnded) break;
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
    return got;
}

// A writer that pauses between its bytes, on a FIFO and on a pipe: a pause
// is no end; the end comes when the writer closes, as the end-of-file
// character.
TEST(SerialFiles, StreamWhoseWriterPausesDeliversEveryByte) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "pipe");
        test::CaptureHost log;
        test::TempFolder folder;
        std::string path = folder.file("si");
        int ends[2] = {-1, -1};
        if (fifo) {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        } else {
            ASSERT_EQ(pipe(ends), 0);
            path = "/dev/fd/" + std::to_string(ends[0]);
        }
        Machine machine(log);
        machine.processor.powerOn();
        ASSERT_TRUE(machine.serial.openSerialFile(SerialFile::Input, path));
        if (!fifo) close(ends[0]);
        std::thread writer([&] {
            const int fd = fifo ? open(path.c_str(), O_WRONLY) : ends[1];
            for (const char* part : {"AB", "CD", "E"}) {
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                (void)!write(fd, part, std::char_traits<char>::length(part));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            close(fd);
        });
        const std::string got = receiveAll(machine, 16);
        writer.join();
        EXPECT_EQ(got, "ABCDE\x1A");
        EXPECT_TRUE(machine.serial.inputEnded);
    }
}

// A regular file ends at its end, also while it is still short.
TEST(SerialFiles, RegularFileEndsAtItsEnd) {
    test::CaptureHost log;
    test::TempFolder folder;
    folder.write("si", {'x', 'y'});
    Machine machine(log);
    machine.processor.powerOn();
    ASSERT_TRUE(machine.serial.openSerialFile(SerialFile::Input, folder.file("si")));
    EXPECT_EQ(receiveAll(machine, 16), "xy\x1A");
}

// Serial output into a device that takes nothing: the failure is kept with
// its reason and logged once.
TEST(SerialFiles, FailedOutputWriteIsKept) {
    test::CaptureHost log;
    Machine machine(log);
    machine.processor.powerOn();
    ASSERT_TRUE(machine.serial.openSerialFile(SerialFile::Output, "/dev/full"));
    EXPECT_FALSE(machine.serial.outputFailed());
    for (int k = 0; k < 3; ++k) {
        machine.cpu.txdAccessed = true;
        machine.serial.serialTransmit();
    }
    EXPECT_TRUE(machine.serial.outputFailed());
    EXPECT_EQ(machine.serial.outputError(), std::strerror(ENOSPC));
    ASSERT_TRUE(machine.serial.openSerialFile(SerialFile::Output, "/dev/null"));
    EXPECT_FALSE(machine.serial.outputFailed());
    machine.serial.closeSerialFile(SerialFile::Both);
}

}  // namespace
}  // namespace vorna
