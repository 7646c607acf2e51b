// Saves that cannot complete: with the disk "full" (a file-size limit) every
// earlier file stays intact, nothing half-written is left, and the save's
// result names the files that were not saved (the log lines that say so are
// pinned in tests/machine/images_test.cpp).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cpu/cpu.h"
#include "machine/images.h"
#include "machine/machine.h"
#include "machine/serial.h"
#include "plink/plink_server.h"
#include "session/session.h"
#include "support/capture_host.h"
#include "support/file_size_limit.h"
#include "support/temp_folder.h"

namespace vorna {
namespace {

using test::FileSizeLimit;

using Bytes = std::vector<unsigned char>;
constexpr size_t KB = 1024;

Bytes pattern(size_t size, unsigned seed) {
    Bytes b(size);
    for (size_t k = 0; k < size; ++k) b[k] = static_cast<unsigned char>((k * 7 + (k >> 9) + seed * 31) & 0xFF);
    return b;
}

std::vector<std::string> folderEntries(const test::TempFolder& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A machine in a temporary program folder, its log kept.
class MachineInFolder : public ::testing::Test {
protected:
    void SetUp() override {
        machine.setProgramFolder(folder.folder());
        machine.statusFileEnabled = true;
    }
    test::CaptureHost capture;
    test::TempFolder folder;
    std::unique_ptr<Machine> owned = std::make_unique<Machine>(capture);
    Machine& machine = *owned;
    AddressSpace& memory = machine.memory;
};

// Each EMS layout under a limit one byte below its image: the old ems.ram
// stays whole, and so does each RAM card that does not fit either; the
// result names each file that was not saved.
class EmsSaveFailure : public MachineInFolder, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(EmsSaveFailure, FullDiskKeepsTheOldEmsImage) {
    const uint8_t layout = GetParam();
    machine.emsConfig = layout;
    const size_t emsSize = emsFileSizeKb[layout] * KB;
    const Bytes ems = pattern(emsSize, layout), s1 = pattern(256 * KB, 1), s2 = pattern(256 * KB, 2);
    folder.write("s1.ram", s1);
    folder.write("s2.ram", s2);
    folder.write("ems.ram", ems);
    machine.initMachine();
    std::fill(memory.bytes, memory.bytes + AddressSpace::size, 0x00);
    SaveResult result;
    {
        FileSizeLimit limit(emsSize - 1);
        ASSERT_TRUE(limit.ok());
        result = machine.saveMachine();
    }
    const bool cardsFit = 256 * KB <= emsSize - 1;
    EXPECT_EQ(result.failedFiles, cardsFit ? (std::vector<std::string>{"ems.ram"})
                                           : (std::vector<std::string>{"s1.ram", "s2.ram", "ems.ram"}));
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(folder.read("ems.ram"), ems);
    EXPECT_EQ(folder.read("s1.ram"), cardsFit ? Bytes(256 * KB, 0) : s1);
    EXPECT_EQ(folder.read("s2.ram"), cardsFit ? Bytes(256 * KB, 0) : s2);
    EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"ems.ram", "s1.ram", "s2.ram"}));
}

INSTANTIATE_TEST_SUITE_P(Layouts, EmsSaveFailure, ::testing::Values(1, 2, 3, 4, 5),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                             return "Layout" + std::to_string(info.param);
                         });

// A full disk: the images cannot be replaced, so no new status file is
// written beside them; the old status file stays with the old images it
// belongs to, and the result names it with the cards.
TEST_F(MachineInFolder, FullDiskWritesNoStatusBesideTheOldImages) {
    Bytes status(288, 0x21);
    std::memcpy(status.data(), "E500STA", 7);
    folder.write("vorna.sta", status);
    machine.initMachine();
    machine.cpu.offFlag = true;
    machine.cpu.PC = 0x12345;
    SaveResult result;
    {
        FileSizeLimit limit(100);
        ASSERT_TRUE(limit.ok());
        result = machine.saveMachine();
    }
    EXPECT_EQ(result.failedFiles, (std::vector<std::string>{"s1.ram", "s2.ram", "vorna.sta"}));
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"vorna.sta"}) << "a partial file was left";
    EXPECT_EQ(folder.read("vorna.sta"), status);
}

// A temporary file that cannot be made at all (the folder is gone): the
// result names each file, and no folder is made.
TEST_F(MachineInFolder, MissingFolderFailsEachFile) {
    machine.initMachine();
    machine.setProgramFolder(folder.folder() + "gone/");
    const SaveResult result = machine.saveMachine();
    EXPECT_FALSE(folder.exists("gone"));
    EXPECT_EQ(result.failedFiles, (std::vector<std::string>{"s1.ram", "s2.ram"}));
}

// A file next to the target whose name a temporary file might take is the
// user's: neither a save nor a write-back touches it.
TEST_F(MachineInFolder, SavesLeaveFilesNamedLikeTemporariesAlone) {
    machine.emsConfig = 1;
    const Bytes mine = pattern(77, 9);
    for (const char* name : {"s1.ram.tmp", "s2.ram.tmp", "ems.ram.tmp", "vorna.sta.tmp"}) folder.write(name, mine);
    machine.initMachine();
    machine.cpu.offFlag = true;
    EXPECT_TRUE(machine.saveMachine().ok());
    for (const char* name : {"s1.ram.tmp", "s2.ram.tmp", "ems.ram.tmp", "vorna.sta.tmp"})
        EXPECT_EQ(folder.read(name), mine) << name;
    EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"ems.ram", "ems.ram.tmp", "s1.ram", "s1.ram.tmp",
                                                               "s2.ram", "s2.ram.tmp", "vorna.sta", "vorna.sta.tmp"}));
}

// The session's stop returns what the save could not write; the old files
// stay whole.
TEST(SessionStopFailure, StopNamesTheFilesThatCouldNotBeSaved) {
    test::TempFolder folder;
    test::CaptureHost capture;
    const Bytes s1 = pattern(256 * KB, 1), s2 = pattern(256 * KB, 2);
    folder.write("s1.ram", s1);
    folder.write("s2.ram", s2);
    folder.write("s3.rom", Bytes(256 * KB, 0xFF));
    Session session(capture);
    session.setProgramFolder(folder.folder());
    ASSERT_TRUE(session.start());
    session.machine().cpu.offFlag = true;
    SaveResult result;
    {
        FileSizeLimit limit(100);
        ASSERT_TRUE(limit.ok());
        result = session.stop();
    }
    EXPECT_FALSE(session.started());
    EXPECT_EQ(result.failedFiles, (std::vector<std::string>{"s1.ram", "s2.ram", "vorna.sta"}));
    EXPECT_EQ(folder.read("s1.ram"), s1);
    EXPECT_EQ(folder.read("s2.ram"), s2);
    EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"s1.ram", "s2.ram", "s3.rom"}));
}

// PLINK write-back with the disk full. The pocket computer wrote two files:
// NOTES.TXT, which replaces a host file of that name, and NEW.DAT.
class PlinkWriteBackFailure : public ::testing::Test {
protected:
    void SetUp() override {
        machine.processor.powerOn();
        machine.setProgramFolder(folder.folder());
        folder.write("NOTES.TXT", userFile);
        ASSERT_TRUE(plink.plinkStart({folder.file("NOTES.TXT")}));
        writeNewFile(0, "NOTES   TXT", 100, 300);
        writeNewFile(1, "NEW     DAT", 110, 200);
    }
    void TearDown() override { plink.plinkStop(); }

    void send(int b) { plink.plinkReceiveByte(static_cast<uint8_t>(b)); }
    void writeSector(int s, const uint8_t* data) {
        send('W'), send(s & 0xFF), send(s >> 8);
        for (int k = 0; k < 128; ++k) send(data[k]);
        send(0), send(0);
    }
    // A file of size bytes in consecutive clusters from first, and its entry
    // in directory slot 1 + slot (slot 0 holds the served host file).
    void writeNewFile(int slot, const std::string& name11, int first, int size) {
        const Bytes content = pattern(static_cast<size_t>(size), static_cast<unsigned>(first));
        int cluster = first;
        for (int done = 0; done < size; done += 128, ++cluster) {
            uint8_t block[128] = {};
            std::copy_n(content.begin() + done, std::min(128, size - done), block);
            writeSector(cluster + 42, block);
            // The chain goes straight into the table; the protocol path of
            // table sectors is the same as of the directory sector below.
            plink.setFatEntry(cluster, done + 128 < size ? static_cast<unsigned>(cluster + 1) : 0xFF0);
        }
        uint8_t directory[128];
        std::copy_n(plink.image + 0x600, 128, directory);
        uint8_t* e = directory + 32 * (slot + 1);
        std::fill(e, e + 32, 0);
        std::copy(name11.begin(), name11.end(), e);
        e[11] = 0x20;
        e[26] = static_cast<uint8_t>(first), e[27] = static_cast<uint8_t>(first >> 8);
        e[28] = static_cast<uint8_t>(size), e[29] = static_cast<uint8_t>(size >> 8);
        writeSector(12, directory);
    }

    const Bytes userFile = pattern(1000, 7);
    test::TempFolder folder;
    test::CaptureHost log;
    std::unique_ptr<Machine> owned = std::make_unique<Machine>(log);
    Machine& machine = *owned;
    PlinkServer plink{machine};
};

TEST_F(PlinkWriteBackFailure, FullDiskKeepsTheHostFileAndLeavesNoPartialFile) {
    {
        FileSizeLimit limit(50);
        ASSERT_TRUE(limit.ok());
        ASSERT_TRUE(plink.plinkStop());
    }
    const std::vector<std::string> lines = log.logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Writing \"" + folder.file("NOTES.TXT") + "\" ... write error"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Writing \"" + folder.file("NEW.DAT") + "\" ... write error"),
              lines.end());
    EXPECT_EQ(folder.read("NOTES.TXT"), userFile);
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"NOTES.TXT"});
}

TEST_F(PlinkWriteBackFailure, WithRoomBothFilesAreWrittenWhole) {
    ASSERT_TRUE(plink.plinkStop());
    const std::vector<std::string> lines = log.logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Writing \"" + folder.file("NOTES.TXT") + "\" ... done"),
              lines.end());
    EXPECT_EQ(folder.read("NOTES.TXT"), pattern(300, 100));
    EXPECT_EQ(folder.read("NEW.DAT"), pattern(200, 110));
    EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"NEW.DAT", "NOTES.TXT"}));
}

TEST_F(PlinkWriteBackFailure, WriteBackLeavesAFileNamedLikeItsTemporaryAlone) {
    const Bytes mine = pattern(33, 4);
    folder.write("NOTES.TXT.tmp", mine);
    ASSERT_TRUE(plink.plinkStop());
    EXPECT_EQ(folder.read("NOTES.TXT"), pattern(300, 100));
    EXPECT_EQ(folder.read("NOTES.TXT.tmp"), mine);
}

}  // namespace
}  // namespace vorna
