// Saves that cannot complete: with the disk "full" (a file-size limit) every
// earlier file stays intact, nothing half-written is left, and the log says
// what failed instead of "done".
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/log.h"
#include "cpu/bus.h"
#include "cpu/cpu.h"
#include "machine/images.h"
#include "machine/machine.h"
#include "machine/serial.h"
#include "plink/plink_server.h"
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


class EmsSaveFailure : public ::testing::Test {
protected:
    void SetUp() override {
        setProgramFolder(folder.folder());
        machine.statusFileEnabled = true;
        machine.haltFlag = machine.offFlag = machine.extendedRom = false;
        std::fill(std::begin(machine.keepImageFile), std::end(machine.keepImageFile), false);
    }
    void TearDown() override { machine.emsConfig = 0; }

    test::TempFolder folder;
};

// Each EMS layout under a limit one byte below its image: the old ems.ram
// stays whole, and so does each RAM card that does not fit either.
TEST_F(EmsSaveFailure, FullDiskKeepsTheOldEmsImageInEveryLayout) {
    for (const uint8_t layout : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(static_cast<int>(layout));
        machine.emsConfig = layout;
        const size_t emsSize = emsFileSizeKb[layout] * KB;
        const Bytes ems = pattern(emsSize, layout), s1 = pattern(256 * KB, 1), s2 = pattern(256 * KB, 2);
        folder.write("s1.ram", s1);
        folder.write("s2.ram", s2);
        folder.write("ems.ram", ems);
        ASSERT_TRUE(initMachine());
        std::fill(memory.bytes, memory.bytes + AddressSpace::size, 0x00);
        test::CaptureHost log;
        {
            FileSizeLimit limit(emsSize - 1);
            ASSERT_TRUE(limit.ok());
            saveMachine();
        }
        const bool cardsFit = 256 * KB <= emsSize - 1;
        const std::string card = cardsFit ? "done." : "file cannot open.";
        EXPECT_EQ(log.logLines(), (std::vector<std::string>{" SLOT1:Saving..." + card, " SLOT2:Saving..." + card,
                                                            " EMS  :Saving...file cannot open."}));
        EXPECT_EQ(folder.read("ems.ram"), ems);
        EXPECT_EQ(folder.read("s1.ram"), cardsFit ? Bytes(256 * KB, 0) : s1);
        EXPECT_EQ(folder.read("s2.ram"), cardsFit ? Bytes(256 * KB, 0) : s2);
        EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"ems.ram", "s1.ram", "s2.ram"}));
    }
}

// A file next to the target whose name a temporary file might take is the
// user's: neither a save nor a write-back touches it.
TEST_F(EmsSaveFailure, SavesLeaveFilesNamedLikeTemporariesAlone) {
    machine.emsConfig = 1;
    const Bytes mine = pattern(77, 9);
    for (const char* name : {"s1.ram.tmp", "s2.ram.tmp", "ems.ram.tmp", "vorna.sta.tmp"}) folder.write(name, mine);
    ASSERT_TRUE(initMachine());
    machine.offFlag = true;
    saveMachine();
    for (const char* name : {"s1.ram.tmp", "s2.ram.tmp", "ems.ram.tmp", "vorna.sta.tmp"}) EXPECT_EQ(folder.read(name), mine) << name;
    EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"ems.ram", "ems.ram.tmp", "s1.ram", "s1.ram.tmp", "s2.ram",
                                                               "s2.ram.tmp", "vorna.sta", "vorna.sta.tmp"}));
}

// PLINK write-back with the disk full. The pocket computer wrote two files:
// NOTES.TXT, which replaces a host file of that name, and NEW.DAT.
class PlinkWriteBackFailure : public ::testing::Test {
protected:
    void SetUp() override {
        plink.plinkStop();
        plink.blockLimit = -1;
        powerOnCpu();
        setProgramFolder(folder.folder());
        folder.write("NOTES.TXT", userFile);
        ASSERT_EQ(plink.plinkStart({folder.file("NOTES.TXT")}), 0);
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
};

TEST_F(PlinkWriteBackFailure, FullDiskKeepsTheHostFileAndLeavesNoPartialFile) {
    test::CaptureHost log;
    {
        FileSizeLimit limit(50);
        ASSERT_TRUE(limit.ok());
        ASSERT_EQ(plink.plinkStop(), 0);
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
    test::CaptureHost log;
    ASSERT_EQ(plink.plinkStop(), 0);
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
    ASSERT_EQ(plink.plinkStop(), 0);
    EXPECT_EQ(folder.read("NOTES.TXT"), pattern(300, 100));
    EXPECT_EQ(folder.read("NOTES.TXT.tmp"), mine);
}

}  // namespace
}  // namespace vorna
