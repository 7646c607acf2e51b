// The serial port: SI/SO files, RFS hooks and the routing to PLINK.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cpu/cpu.h"
#include "machine/machine.h"
#include "machine/serial.h"
#include "support/capture_host.h"
#include "support/temp_folder.h"

namespace vorna {
namespace {

using Bytes = std::vector<unsigned char>;

// A partner on the port that has nothing to send and records what it gets.
class RecordingPartner : public SerialPartner {
public:
    void partnerReceiveByte(uint8_t byte) override { bytes.push_back(byte); }
    std::optional<uint8_t> partnerNextByte() override {
        ++asked;
        return std::nullopt;
    }
    void partnerShutdown() override { ++shutdowns; }
    std::vector<uint8_t> bytes;
    int asked = 0;
    int shutdowns = 0;
};

class SerialTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.processor.powerOn();
        cpu.imem.bytes[InternalRam::KOH] = 0x20;
    }
    void TearDown() override {
        serial.setPartner(nullptr);
        serial.closeSerialFile(SerialFile::Both);
    }

    uint8_t io(uint8_t address) const { return cpu.imem.bytes[address]; }
    // An instruction touched RXD, then the emulation thread's receive step.
    void touchRxd() {
        cpu.rxdAccessed = true;
        receiveStep();
    }
    void receiveStep() {
        if (cpu.rxdAccessed && (io(InternalRam::KOH) & 0x20)) serial.serialReceive();
    }
    // An instruction touched TXD holding byte, then the transmit step.
    void send(uint8_t byte) {
        cpu.imem.bytes[InternalRam::TXD] = byte;
        cpu.txdAccessed = true;
        serial.serialTransmit();
    }
    bool received() const { return io(InternalRam::USR) & 0x20; }

    test::TempFolder folder;
    test::CaptureHost log;
    std::unique_ptr<Machine> owned = std::make_unique<Machine>(log);
    Machine& machine = *owned;
    Cpu& cpu = machine.cpu;
    SerialPort& serial = machine.serial;
};

TEST_F(SerialTest, InitSerialSetsItsStatusBitsAndKeepsTheOthers) {
    cpu.imem.bytes[InternalRam::EIL] = 0x41;
    cpu.imem.bytes[InternalRam::USR] = 0x81;
    serial.initSerial();
    EXPECT_EQ(io(InternalRam::EIL), 0x47);
    EXPECT_EQ(io(InternalRam::USR), 0x99);
    EXPECT_EQ(log.logLines(), std::vector<std::string>{"SIO initializing...done."});
}

TEST_F(SerialTest, InputIsReadToItsEndAndThenReportsNoByte) {
    folder.write("in.bin", {0x41, 0x42});
    ASSERT_TRUE(serial.openSerialFile(SerialFile::Input, folder.file("in.bin")));
    EXPECT_FALSE(serial.inputEnded);

    for (uint8_t expected : {0x41, 0x42}) {
        touchRxd();
        EXPECT_EQ(io(InternalRam::RXD), expected);
        EXPECT_TRUE(received());
        EXPECT_FALSE(cpu.rxdAccessed);
    }
    touchRxd();
    EXPECT_EQ(io(InternalRam::RXD), 0x1A);
    EXPECT_TRUE(received());
    EXPECT_TRUE(serial.inputEnded);
    EXPECT_TRUE(cpu.rxdAccessed);  // so the next step runs again

    receiveStep();
    EXPECT_FALSE(received());
    touchRxd();
    EXPECT_FALSE(received());
    EXPECT_EQ(io(InternalRam::RXD), 0x1A);

    // A new input file starts again at its first byte.
    folder.write("next.bin", {0x43});
    ASSERT_TRUE(serial.openSerialFile(SerialFile::Input, folder.file("next.bin")));
    EXPECT_FALSE(serial.inputEnded);
    receiveStep();
    EXPECT_EQ(io(InternalRam::RXD), 0x43);
    EXPECT_TRUE(received());
}

TEST_F(SerialTest, ReceiveWithoutAnInputFileChangesNothing) {
    cpu.imem.bytes[InternalRam::RXD] = 0x55;
    cpu.imem.bytes[InternalRam::USR] = 0x38;
    EXPECT_FALSE(serial.openSerialFile(SerialFile::Input, folder.file("missing.bin")));
    touchRxd();
    EXPECT_EQ(io(InternalRam::RXD), 0x55);
    EXPECT_EQ(io(InternalRam::USR), 0x38);
    EXPECT_TRUE(cpu.rxdAccessed);
    EXPECT_TRUE(serial.inputEnded);

    // Closing an input file stops the delivery too.
    folder.write("in.bin", {0x41});
    ASSERT_TRUE(serial.openSerialFile(SerialFile::Input, folder.file("in.bin")));
    serial.closeSerialFile(SerialFile::Input);
    receiveStep();
    EXPECT_EQ(io(InternalRam::RXD), 0x55);
    EXPECT_FALSE(serial.inputEnded);  // closing leaves it as it was
}

TEST_F(SerialTest, OutputIsAppendedByteByByte) {
    folder.write("out.txt", {'a', 'b'});
    ASSERT_TRUE(serial.openSerialFile(SerialFile::Output, folder.file("out.txt")));
    send('C');
    EXPECT_FALSE(cpu.txdAccessed);
    EXPECT_EQ(folder.read("out.txt"), (Bytes{'a', 'b', 'C'}));  // written at once, not buffered
    send('D');
    serial.closeSerialFile(SerialFile::Output);
    send('E');
    EXPECT_EQ(folder.read("out.txt"), (Bytes{'a', 'b', 'C', 'D'}));

    // Reopening appends after what is there; a missing file is created.
    ASSERT_TRUE(serial.openSerialFile(SerialFile::Output, folder.file("out.txt")));
    send('F');
    ASSERT_TRUE(serial.openSerialFile(SerialFile::Output, folder.file("new.txt")));
    send('G');
    serial.closeSerialFile(SerialFile::Both);
    EXPECT_EQ(folder.read("out.txt"), (Bytes{'a', 'b', 'C', 'D', 'F'}));
    EXPECT_EQ(folder.read("new.txt"), (Bytes{'G'}));
}

TEST_F(SerialTest, TransmitWithoutPartnerOnlyClearsItsFlag) {
    EXPECT_FALSE(serial.openSerialFile(SerialFile::Output, folder.file("no/such/folder/out.txt")));
    send(0x33);
    EXPECT_FALSE(cpu.txdAccessed);
    EXPECT_TRUE(log.logLines().empty());
}

TEST_F(SerialTest, RfsModeLogsWhatPassesAndDeliversZero) {
    folder.write("in.bin", {0x41});
    ASSERT_TRUE(serial.openSerialFile(SerialFile::Input, folder.file("in.bin")));
    ASSERT_TRUE(serial.openSerialFile(SerialFile::Output, folder.file("out.txt")));
    serial.rfsInit();
    cpu.imem.bytes[InternalRam::RXD] = 0x77;
    touchRxd();
    EXPECT_EQ(io(InternalRam::RXD), 0x00);
    EXPECT_TRUE(received());
    EXPECT_FALSE(cpu.rxdAccessed);
    send(0x0D);
    EXPECT_FALSE(cpu.txdAccessed);
    serial.rfsExit();
    EXPECT_EQ(log.logLines(), (std::vector<std::string>{"RFS init", "RFS SI", "RFS SO [0d]", "RFS exit"}));

    // The files were not used meanwhile.
    EXPECT_TRUE(folder.read("out.txt").empty());
    touchRxd();
    EXPECT_EQ(io(InternalRam::RXD), 0x41);
}

TEST_F(SerialTest, PartnerOwnsThePortBeforeRfsAndTheFiles) {
    folder.write("in.bin", {0x41});
    ASSERT_TRUE(serial.openSerialFile(SerialFile::Input, folder.file("in.bin")));
    ASSERT_TRUE(serial.openSerialFile(SerialFile::Output, folder.file("out.txt")));
    serial.rfsInit();
    RecordingPartner partner;
    serial.setPartner(&partner);
    EXPECT_TRUE(serial.plinkActive());
    EXPECT_TRUE(machine.timers.plinkActive);
    cpu.imem.bytes[InternalRam::RXD] = 0x77;
    cpu.imem.bytes[InternalRam::USR] = 0x18;
    // The server has no byte to offer: nothing changes and the step asks again.
    touchRxd();
    EXPECT_EQ(io(InternalRam::RXD), 0x77);
    EXPECT_EQ(io(InternalRam::USR), 0x18);
    EXPECT_TRUE(cpu.rxdAccessed);
    send(0x52);
    EXPECT_FALSE(cpu.txdAccessed);
    EXPECT_EQ(log.logLines(), std::vector<std::string>{"RFS init"});  // no RFS SI / SO
    EXPECT_EQ(partner.asked, 1);
    EXPECT_EQ(partner.bytes, std::vector<uint8_t>{0x52});

    serial.setPartner(nullptr);
    EXPECT_FALSE(serial.plinkActive());
    EXPECT_FALSE(machine.timers.plinkActive);
    serial.rfsExit();
    serial.closeSerialFile(SerialFile::Output);
    EXPECT_TRUE(folder.read("out.txt").empty());
    receiveStep();
    EXPECT_EQ(io(InternalRam::RXD), 0x41);  // the input file was not read
}

TEST_F(SerialTest, ShutdownLeavesRfsModeAndClosesBothFiles) {
    folder.write("in.bin", {0x41});
    ASSERT_TRUE(serial.openSerialFile(SerialFile::Input, folder.file("in.bin")));
    ASSERT_TRUE(serial.openSerialFile(SerialFile::Output, folder.file("out.txt")));
    serial.rfsInit();
    RecordingPartner partner;
    serial.setPartner(&partner);
    serial.shutdownSerial();
    EXPECT_EQ(partner.shutdowns, 1) << "the partner is told to end the link";
    serial.setPartner(nullptr);  // as the partner does when it ends the link
    EXPECT_FALSE(serial.rfsActive);
    EXPECT_EQ(log.logLines().back(), "RFS exit");
    send('x');
    cpu.imem.bytes[InternalRam::RXD] = 0x00;
    touchRxd();
    EXPECT_EQ(io(InternalRam::RXD), 0x00);
    EXPECT_TRUE(folder.read("out.txt").empty());
}

// A link with queued bytes for the machine that records what the machine sends.
class QueueLink : public SerialLink {
public:
    int receiveByte() override {
        if (waiting.empty()) return -1;
        const int b = waiting.front();
        waiting.erase(waiting.begin());
        return b;
    }
    void sendByte(uint8_t byte) override { sent.push_back(byte); }
    bool canDeliver() const override { return open; }
    std::vector<uint8_t> waiting, sent;
    bool open = true;
};

// The link takes the files' place: they are closed, its bytes arrive one per
// touch of RXD, none waiting is no end (USR bit 5 clear, asked again), and
// PLINK and RFS still come first.
TEST_F(SerialTest, LinkTakesThePlaceOfTheFilesBelowPlinkAndRfs) {
    folder.write("in.bin", {0x41});
    ASSERT_TRUE(serial.openSerialFile(SerialFile::Input, folder.file("in.bin")));
    ASSERT_TRUE(serial.openSerialFile(SerialFile::Output, folder.file("out.txt")));
    auto link = std::make_shared<QueueLink>();
    link->waiting = {0x31, 0x32};
    serial.attachLink(link);
    EXPECT_TRUE(serial.linkAttached());
    touchRxd();
    EXPECT_EQ(io(InternalRam::RXD), 0x31);
    EXPECT_TRUE(received());
    EXPECT_FALSE(cpu.rxdAccessed);
    touchRxd();
    EXPECT_EQ(io(InternalRam::RXD), 0x32);
    touchRxd();
    EXPECT_FALSE(received());
    EXPECT_TRUE(cpu.rxdAccessed);
    EXPECT_FALSE(serial.inputEnded && io(InternalRam::RXD) == 0x1A);
    link->waiting = {0x33};
    receiveStep();
    EXPECT_EQ(io(InternalRam::RXD), 0x33);
    send('k');
    EXPECT_EQ(link->sent, std::vector<uint8_t>{'k'});
    EXPECT_TRUE(folder.read("out.txt").empty()) << "the output file was closed";

    serial.rfsInit();
    link->waiting = {0x34};
    touchRxd();
    EXPECT_EQ(io(InternalRam::RXD), 0x00);
    send('r');
    serial.rfsExit();
    RecordingPartner partner;
    serial.setPartner(&partner);
    send('p');
    touchRxd();
    serial.setPartner(nullptr);
    EXPECT_EQ(link->sent, std::vector<uint8_t>{'k'});
    EXPECT_EQ(partner.bytes, std::vector<uint8_t>{'p'});
    receiveStep();
    EXPECT_EQ(io(InternalRam::RXD), 0x34) << "the link's byte waited";

    serial.shutdownSerial();
    EXPECT_FALSE(serial.linkAttached());
    EXPECT_EQ(link.use_count(), 1) << "the port let go of the link";
}

// Whether the port's source can still put a byte into RXD.
TEST_F(SerialTest, CanDeliverByteFollowsTheSource) {
    EXPECT_FALSE(serial.canDeliverByte()) << "no source";
    folder.write("in.bin", {0x41});
    ASSERT_TRUE(serial.openSerialFile(SerialFile::Input, folder.file("in.bin")));
    EXPECT_TRUE(serial.canDeliverByte());
    touchRxd();
    touchRxd();  // the end of the file
    EXPECT_TRUE(serial.inputEnded);
    EXPECT_FALSE(serial.canDeliverByte());
    auto link = std::make_shared<QueueLink>();
    serial.attachLink(link);
    EXPECT_TRUE(serial.canDeliverByte());
    link->open = false;
    EXPECT_FALSE(serial.canDeliverByte());
    serial.rfsInit();
    EXPECT_TRUE(serial.canDeliverByte());
    serial.rfsExit();
    RecordingPartner partner;
    serial.setPartner(&partner);
    EXPECT_TRUE(serial.canDeliverByte());
    serial.setPartner(nullptr);
    serial.attachLink(nullptr);
    EXPECT_FALSE(serial.canDeliverByte());
}

TEST_F(SerialTest, InvalidFileSelectorsDoNothing) {
    EXPECT_FALSE(serial.openSerialFile(SerialFile::Both, folder.file("x")));
    EXPECT_FALSE(serial.openSerialFile(static_cast<SerialFile>(-1), folder.file("x")));
    EXPECT_FALSE(folder.exists("x"));
}

// The user-interface thread opens and closes the files while the emulation
// thread receives and sends. Under ThreadSanitizer this shows any unguarded
// handle; in any build every delivered byte must come from the input file and
// every byte written must be the one sent.
TEST_F(SerialTest, FilesChangeSafelyWhileThePortRuns) {
    folder.write("in.bin", Bytes(64, 0x41));
    std::atomic<bool> done{false};
    std::thread ui([&] {
        for (int k = 0; k < 300; ++k) {
            serial.openSerialFile(SerialFile::Input, folder.file("in.bin"));
            serial.openSerialFile(SerialFile::Output, folder.file("out.bin"));
            std::this_thread::yield();
            serial.closeSerialFile(static_cast<SerialFile>(k % 3));
        }
        done = true;
    });
    int delivered = 0;
    int foreign = 0;
    while (!done) {
        cpu.imem.bytes[InternalRam::RXD] = 0;
        touchRxd();
        const uint8_t b = io(InternalRam::RXD);
        foreign += b != 0 && b != 0x41 && b != 0x1A;
        delivered += b == 0x41;
        send(0x5A);
    }
    ui.join();
    EXPECT_EQ(foreign, 0);
    serial.closeSerialFile(SerialFile::Both);
    for (unsigned char b : folder.read("out.bin")) ASSERT_EQ(b, 0x5A);
    RecordProperty("delivered", delivered);
}

}  // namespace
}  // namespace vorna
