// Serial files that are not plain files: opening and using them never blocks.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
    serial.serialReceive();  // no writer: the input has ended
    EXPECT_EQ(cpu.imem.bytes[InternalRam::RXD], 0x1A);
    EXPECT_TRUE(serial.inputEnded);

    // No reader: the output cannot be opened, and sending drops the byte.
    serial.closeSerialFile(SerialFile::Input);
    EXPECT_FALSE(serial.openSerialFile(SerialFile::Output, pipe));
    cpu.txdAccessed = true;
    serial.serialTransmit();
    EXPECT_FALSE(cpu.txdAccessed);
    serial.closeSerialFile(SerialFile::Both);
}

}  // namespace
}  // namespace vorna
