// Memory images and the status file: start-up log, loading, saving, restore.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cpu/bus.h"
#include "cpu/cpu.h"
#include "machine/images.h"
#include "machine/machine.h"
#include "support/capture_host.h"
#include "support/file_size_limit.h"
#include "support/temp_folder.h"

namespace vorna {
namespace {

using test::FileSizeLimit;

using Bytes = std::vector<unsigned char>;
// Checks how a Machine loads its address space and registers from the files of a program folder
// and writes them back. A test puts images into a temporary folder, starts the machine or loads a
// single slot, and compares the captured log, the memory and the registers; after a save it reads
// the folder again. A valid status file at the start restores the registers and the off state,
// otherwise the start is cold. At the stop a status file is written only for a machine that is off
// and has the feature enabled. Files that were rejected at loading are marked, and the save leaves
// them alone.
constexpr size_t KB = 1024;

// Bytes that differ from their neighbours and from the 0xFF fill pattern
// at most places, so that a misplaced or missing block shows.
Bytes pattern(size_t size, unsigned seed) {
    Bytes b(size);
    // Neighbours differ by 7. Since 7 * 1024 is a multiple of 256, each KB would look alike
    // without the second term, which adds 13 per KB: with seed 1, byte 0 is 31 and byte 1024 is
    // 44. The seed moves the whole pattern by 31, so exchanged files show too.
    for (size_t k = 0; k < size; ++k) b[k] = static_cast<unsigned char>((k * 7 + (k >> 10) * 13 + seed * 31) & 0xFF);
    return b;
}

Bytes romImage(size_t size, unsigned char major, unsigned char minor) {
    Bytes rom = pattern(size, 3);
    // The version bytes lie at 0x3FFF0 and 0x3FFF1 of the file, which is 0xFFFF0 and 0xFFFF1 once
    // the ROM is loaded at 0xC0000. A shorter image has no room for them and stays plain pattern.
    if (size > 0x3FFF1) {
        rom[0x3FFF0] = major;
        rom[0x3FFF1] = minor;
    }
    return rom;
}

std::vector<std::string> folderEntries(const test::TempFolder& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        names.push_back(entry.path().filename().string());
    // The directory is walked in no particular order. Comparing the sorted full list also reveals
    // a temporary file left behind.
    std::sort(names.begin(), names.end());
    return names;
}

// The log lines from the moment it was taken on.
class LogMark {
public:
    // Remembers only how many lines exist now; the text is fetched when logLines is called, so
    // lines logged after the mark was made are included.
    explicit LogMark(test::CaptureHost& host) : host(host), from(host.logLines().size()) {}
    std::vector<std::string> logLines() const {
        // Kept in a local copy so that both iterators come from the same vector.
        const auto lines = host.logLines();
        return std::vector<std::string>(lines.begin() + static_cast<long>(from), lines.end());
    }

private:
    // A reference, so the host has to outlive the mark.
    test::CaptureHost& host;
    size_t from;
};

class ImagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder has to be set before the first start, because images and status file are
        // looked up there.
        machine.setProgramFolder(folder.folder());
        machine.statusFileEnabled = true;
        machine.processor.powerOn();
        machine.processor.resetTimers();
    }

    void initMachine() { machine.initMachine(); }
    SaveResult saveMachine() { return machine.saveMachine(); }
    bool loadSlotImage(int index) { return machine.loadSlotImage(index); }
    bool checkImageSize(const FileHandle& file, uint32_t count, int unit) {
        return machine.checkImageSize(file, count, unit);
    }
    void clearAddressSpace() { memory.clear(); }
    void powerOnCpu() { machine.processor.powerOn(); }
    LogMark logFromHere() { return LogMark(log); }

    Bytes memoryRange(uint32_t offset, size_t length) const {
        // The offset counts from the start of the array behind the address space and is not
        // checked; the caller keeps offset + length inside it.
        return Bytes(memory.bytes + offset, memory.bytes + offset + length);
    }
    bool rangeIsFill(uint32_t offset, size_t length) const {
        // 0xFF is what memory holds where nothing has been loaded.
        return std::all_of(memory.bytes + offset, memory.bytes + offset + length, [](uint8_t b) { return b == 0xFF; });
    }

    // A complete set for slots 1 to 3, each with its own seed, so that a file landing in the wrong
    // slot fails the comparison. There is no ems.ram in it.
    void writeStandardImages() {
        folder.write("s1.ram", pattern(256 * KB, 1));
        folder.write("s2.ram", pattern(256 * KB, 2));
        folder.write("s3.rom", romImage(256 * KB, 3, 5));
    }

    // Puts a machine state that differs from a cold start in every register.
    void setDistinctCpuState() {
        // The address registers get values below 0x100000, so the 20-bit mask applied at a restore
        // leaves them unchanged and they can be compared directly.
        cpu.BA = 0x1234;
        cpu.I = 0x5678;
        cpu.PC = 0x0F1234;
        cpu.X = 0x12345;
        cpu.Y = 0x6789A;
        cpu.U = 0xBCDEF;
        cpu.S = 0xBFF00;
        cpu.F = 0x03;
        // Counts down from 255 to 0, so that both the position and the direction of the stored
        // bytes can be checked.
        for (int k = 0; k < 256; ++k) cpu.imem.bytes[k] = static_cast<uint8_t>(255 - k);
    }

    test::TempFolder folder;
    test::CaptureHost log;
    // Declared after the folder and the host and therefore destroyed before them; the machine
    // holds on to the host for its log.
    std::unique_ptr<Machine> owned = std::make_unique<Machine>(log);
    Machine& machine = *owned;
    Cpu& cpu = machine.cpu;
    AddressSpace& memory = machine.memory;
};

TEST_F(ImagesTest, StartWithAllImagesLogsFourLinesAndColdStarts) {
    writeStandardImages();
    initMachine();
    EXPECT_EQ(log.logLines(), (std::vector<std::string>{
                                  "MEMORY initializing...done.",
                                  " SLOT1:Loading...[256KB]success.",
                                  " SLOT2:Loading...[256KB]success.",
                                  " SLOT3:Loading...[ROM Ver.3.5]success.",
                              }));
    // Slot 1 lies above slot 2: 0x80000 and 0x40000, with the ROM at 0xC0000.
    EXPECT_EQ(memoryRange(0x80000, 256 * KB), pattern(256 * KB, 1));
    EXPECT_EQ(memoryRange(0x40000, 256 * KB), pattern(256 * KB, 2));
    EXPECT_EQ(memoryRange(0xC0000, 256 * KB), romImage(256 * KB, 3, 5));
    EXPECT_TRUE(rangeIsFill(0x00000, 0x40000));
    // The range ends at 0x190000, where the highest EMS block used in these tests (0x180000, 64
    // KB) ends too.
    EXPECT_TRUE(rangeIsFill(0x100000, 0x90000));
    EXPECT_FALSE(machine.extendedRom);
    EXPECT_FALSE(cpu.offFlag);
    EXPECT_EQ(cpu.PC, 0u);
    EXPECT_EQ(cpu.U, 0xB0000u);
    EXPECT_EQ(cpu.S, 0xC0000u);
}

// The log lines of a save, one per file, and of the start that restores it.
TEST_F(ImagesTest, SaveAndRestoreLogOneLinePerFile) {
    writeStandardImages();
    folder.write("ems.ram", pattern(192 * KB, 4));
    machine.emsConfig = 1;
    initMachine();
    // Without the off state the save would write no status file, and the last line expected below
    // would be missing.
    cpu.offFlag = true;
    const LogMark saveLog = logFromHere();
    ASSERT_TRUE(saveMachine().ok());
    // No line for SLOT3, as the ROM is loaded but not saved.
    EXPECT_EQ(saveLog.logLines(), (std::vector<std::string>{
                                      " SLOT1:Saving...done.",
                                      " SLOT2:Saving...done.",
                                      " EMS  :Saving...done.",
                                      " Save status...done.",
                                  }));
    const LogMark startLog = logFromHere();
    // The same machine starts again. The status file is read before the images, so its line
    // precedes theirs.
    initMachine();
    EXPECT_EQ(startLog.logLines(), (std::vector<std::string>{
                                       "MEMORY initializing...done.",
                                       " Restore status...done.",
                                       " SLOT1:Loading...[256KB]success.",
                                       " SLOT2:Loading...[256KB]success.",
                                       " SLOT3:Loading...[ROM Ver.3.5]success.",
                                       " EMS  :Loading...[192KB]success.",
                                   }));
}

struct SlotCase {
    const char* label;
    long size;  // -1: no file
    const char* logLine;
};

TEST_F(ImagesTest, RamImageThatIsMissingOrOfTheWrongSizeLeavesTheFill) {
    // Sizes in the log are whole KB, rounded down: 262145 bytes print as 256KB and 262143 as
    // 255KB. One byte too many therefore looks like a match in the log, and the exact count stands
    // in loadFailures.
    const SlotCase cases[] = {
        {"missing", -1, " SLOT1:Loading...file not found(s1.ram)."},
        {"half", 131072, " SLOT1:Loading...different size(img:128KB,cfg:256KB)skipped."},
        {"one byte long", 262145, " SLOT1:Loading...different size(img:256KB,cfg:256KB)skipped."},
        {"one byte short", 262143, " SLOT1:Loading...different size(img:255KB,cfg:256KB)skipped."},
        {"empty", 0, " SLOT1:Loading...different size(img:0KB,cfg:256KB)skipped."},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.label);
        const LogMark caseLog = logFromHere();
        // Wiped before each case, so that bytes of an earlier one cannot pass for loaded or
        // unloaded memory.
        clearAddressSpace();
        std::filesystem::remove(folder.file("s1.ram"));
        if (c.size >= 0) folder.write("s1.ram", pattern(static_cast<size_t>(c.size), 1));
        // A single slot is loaded here without a full start, so the list is emptied by hand to
        // hold just this case's entry.
        machine.loadFailures.clear();
        EXPECT_FALSE(loadSlotImage(0));
        ASSERT_FALSE(caseLog.logLines().empty());
        EXPECT_EQ(caseLog.logLines().front(), c.logLine);
        // A card of the wrong size is named as not loaded (the run's exit
        // status then says so); a missing one is no failure.
        std::vector<std::string> failures;
        if (c.size >= 0)
            failures.push_back("s1.ram: " + std::to_string(c.size) + " bytes instead of 262144; kept as it is");
        EXPECT_EQ(machine.loadFailures, failures);
        EXPECT_TRUE(rangeIsFill(0x80000, 256 * KB));
        // The mark that makes the save leave the file as it is. A missing file does not set it, so
        // the save may create one.
        EXPECT_EQ(machine.keepImageFile[0], c.size >= 0);
    }
}

TEST_F(ImagesTest, MissingRomLeavesTheFillAndShortRomLoadsWhatItHas) {
    EXPECT_FALSE(loadSlotImage(2));
    EXPECT_EQ(log.logLines(), std::vector<std::string>{" SLOT3:Loading...file not found(s3.rom)."});
    EXPECT_TRUE(rangeIsFill(0xC0000, 256 * KB));

    // No size check for the ROM: the version bytes of a short ROM are the fill.
    folder.write("s3.rom", pattern(100, 4));
    EXPECT_TRUE(loadSlotImage(2));
    // The version is taken from the loaded memory. The file ends long before 0xFFFF0, so both
    // bytes are still 0xFF and print as 255.
    EXPECT_EQ(log.logLines().back(), " SLOT3:Loading...[ROM Ver.255.255]success.");
    EXPECT_EQ(memoryRange(0xC0000, 100), pattern(100, 4));
    EXPECT_TRUE(rangeIsFill(0xC0000 + 100, 256 * KB - 100));
}

TEST_F(ImagesTest, RomWithMajorVersionAboveSevenContinuesAt20000) {
    const Bytes rom = romImage(384 * KB, 8, 1);
    folder.write("s3.rom", rom);
    EXPECT_TRUE(loadSlotImage(2));
    EXPECT_TRUE(machine.extendedRom);
    EXPECT_EQ(machine.emsConfig, 0);
    // The first 256 KB go to 0xC0000 as with a plain ROM; the remaining 128 KB fill 0x20000 to
    // 0x3FFFF.
    EXPECT_EQ(memoryRange(0xC0000, 256 * KB), Bytes(rom.begin(), rom.begin() + 256 * KB));
    EXPECT_EQ(memoryRange(0x20000, 128 * KB), Bytes(rom.begin() + 256 * KB, rom.end()));
    EXPECT_TRUE(rangeIsFill(0x10000, 0x10000));
}

TEST_F(ImagesTest, RomOfVersionSevenIgnoresTheRestOfALongFile) {
    // Major version 7 is the last one treated as a plain ROM, so the extra 128 KB in the file must
    // not reach memory.
    folder.write("s3.rom", romImage(384 * KB, 7, 9));
    EXPECT_TRUE(loadSlotImage(2));
    EXPECT_FALSE(machine.extendedRom);
    EXPECT_TRUE(rangeIsFill(0x20000, 128 * KB));
}

TEST_F(ImagesTest, ExtendedRomNarrowsTheEmsLayout) {
    folder.write("s3.rom", romImage(384 * KB, 9, 0));
    // The extended ROM takes 0x20000 to 0x3FFFF. Layouts 1 and 3 have a block there, and they
    // become 0; layout 4 stays clear of it and is kept, and 5 is cut down to 4.
    const std::pair<uint8_t, uint8_t> cases[] = {{0, 0}, {1, 0}, {3, 0}, {4, 4}, {5, 4}, {0x11, 4}};
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(static_cast<int>(before));
        // Loading changes the value, so it is set anew before each load.
        machine.emsConfig = before;
        EXPECT_TRUE(loadSlotImage(2));
        EXPECT_EQ(machine.emsConfig, after);
    }
}

TEST_F(ImagesTest, StatusFileRoundTripRestoresAnOffMachine) {
    writeStandardImages();
    initMachine();
    const Bytes rom = folder.read("s3.rom");
    setDistinctCpuState();
    memory.bytes[0x80000] = 0x5A;  // the user's program changed slot 1
    cpu.offFlag = true;

    EXPECT_TRUE(saveMachine().ok());
    const Bytes status = folder.read("vorna.sta");
    // 7 bytes of magic, 25 of registers and 256 of internal memory make 288.
    ASSERT_EQ(status.size(), 288u);
    EXPECT_EQ(std::string(status.begin(), status.begin() + 7), "E500STA");
    const Bytes registers(status.begin() + 7, status.begin() + 32);
    EXPECT_EQ(registers, (Bytes{0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x0F, 0x00, 0x45, 0x23, 0x01, 0x00, 0x9A,
                                0x78, 0x06, 0x00, 0xEF, 0xCD, 0x0B, 0x00, 0x00, 0xFF, 0x0B, 0x00, 0x03}));
    // Internal memory begins at offset 7 + 25 = 32 with imem 0, which holds 255, and ends at
    // offset 287 with imem 255, which holds 0.
    EXPECT_EQ(status[32], 255);
    EXPECT_EQ(status[287], 0);
    EXPECT_EQ(folder.read("s1.ram")[0], 0x5A);
    EXPECT_EQ(folder.read("s3.rom"), rom);  // the ROM is never written
    EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"s1.ram", "s2.ram", "s3.rom", "vorna.sta"}));

    // Next run.
    clearAddressSpace();
    // Memory, registers and the off state are wiped first, so what is found after the start can
    // only have come from the files.
    powerOnCpu();
    cpu.offFlag = false;
    initMachine();
    EXPECT_TRUE(cpu.offFlag);
    EXPECT_EQ(cpu.BA, 0x1234);
    EXPECT_EQ(cpu.I, 0x5678);
    EXPECT_EQ(cpu.PC, 0x0F1234u);
    EXPECT_EQ(cpu.X, 0x12345u);
    EXPECT_EQ(cpu.Y, 0x6789Au);
    EXPECT_EQ(cpu.U, 0xBCDEFu);
    EXPECT_EQ(cpu.S, 0xBFF00u);
    EXPECT_EQ(cpu.F, 0x03);
    // The modes have no field of their own in the file, whose 288 bytes are used up by magic,
    // registers and internal memory.
    EXPECT_EQ(cpu.imemModes[0], BpOffset);
    for (int k = 0; k < 256; ++k) ASSERT_EQ(cpu.imem.bytes[k], 255 - k) << k;
    EXPECT_EQ(memory.bytes[0x80000], 0x5A);
}

TEST_F(ImagesTest, RestoredAddressRegistersAreMaskedTo20Bits) {
    Bytes status(288, 0);
    std::memcpy(status.data(), "E500STA", 7);
    // The address registers start at 7 + 2 + 2 = 11, after magic, BA and I, and five of them at 4
    // bytes each end before offset 31, where F is.
    for (int k = 11; k < 31; ++k) status[k] = 0xFF;  // PC, X, Y, U, S all 0xFFFFFFFF
    folder.write("vorna.sta", status);
    initMachine();
    EXPECT_TRUE(cpu.offFlag);
    for (uint32_t reg : {cpu.PC, cpu.X, cpu.Y, cpu.U, cpu.S}) EXPECT_EQ(reg, 0xFFFFFu);
}

TEST_F(ImagesTest, RunningMachineAtTheStopKeepsNoStatusFile) {
    writeStandardImages();
    // An old file in the folder, so that the check at the end proves a removal and not just that
    // nothing was written.
    folder.write("vorna.sta", Bytes(288, 0));
    initMachine();
    cpu.offFlag = false;
    EXPECT_TRUE(saveMachine().ok());
    EXPECT_FALSE(folder.exists("vorna.sta"));
}

TEST_F(ImagesTest, DisabledStatusFileIsIgnoredAtStartAndDeletedAtStop) {
    writeStandardImages();
    setDistinctCpuState();
    cpu.offFlag = true;
    // Saved while the feature is still on, to have a valid file that the next start would restore
    // if it looked at it.
    saveMachine();
    ASSERT_TRUE(folder.exists("vorna.sta"));

    machine.statusFileEnabled = false;
    initMachine();
    EXPECT_FALSE(cpu.offFlag);
    EXPECT_EQ(cpu.PC, 0u);
    // Off again, so the deletion below is due to the disabled feature and not to a running
    // machine.
    cpu.offFlag = true;
    saveMachine();
    EXPECT_FALSE(folder.exists("vorna.sta"));
}

TEST_F(ImagesTest, StatusFileThatIsNotOneGivesAColdStart) {
    Bytes valid(288, 0x11);
    std::memcpy(valid.data(), "E500STA", 7);
    std::vector<std::pair<std::string, Bytes>> cases;
    for (int k = 0; k < 7; ++k) {
        Bytes bad = valid;
        // Flipping 0x20 turns a capital letter into its small one, so a comparison that ignores
        // case would fail here as well.
        bad[k] ^= 0x20;
        cases.emplace_back("magic byte " + std::to_string(k), bad);
    }
    cases.emplace_back("287 bytes", Bytes(valid.begin(), valid.end() - 1));
    cases.emplace_back("magic only", Bytes(valid.begin(), valid.begin() + 7));
    cases.emplace_back("empty", Bytes{});
    for (const auto& [label, content] : cases) {
        SCOPED_TRACE(label);
        folder.write("vorna.sta", content);
        // Filled registers before the start make sure that the zeros found afterwards were set by
        // the cold start.
        setDistinctCpuState();
        cpu.offFlag = false;
        initMachine();
        // A file shorter than a status file is named, and kept like an image
        // that could not be loaded; one without the magic is not this
        // program's status file and is removed at the stop as before.
        const bool shorter = content.size() < 288;
        // Only the files that are too short count as load failures; a full-sized one with a wrong
        // magic is passed over without an entry.
        EXPECT_EQ(machine.loadFailures.size(), shorter ? 1u : 0u);
        cpu.offFlag = false;
        const LogMark saveLog = logFromHere();
        EXPECT_TRUE(saveMachine().ok());
        EXPECT_EQ(folder.exists("vorna.sta"), shorter);
        if (shorter) {
            EXPECT_EQ(folder.read("vorna.sta"), content);
            ASSERT_FALSE(saveLog.logLines().empty());
            EXPECT_EQ(saveLog.logLines().back(), " kept vorna.sta (it was not loaded)");
        }
        // The save creates both cards, as none were in the folder. They are removed with the
        // status file so that the next case starts from an empty folder.
        for (const char* name : {"s1.ram", "s2.ram", "vorna.sta"}) std::filesystem::remove(folder.file(name));
        EXPECT_FALSE(cpu.offFlag);
        EXPECT_EQ(cpu.PC, 0u);
        EXPECT_EQ(cpu.BA, 0u);
        EXPECT_EQ(cpu.imem.bytes[0], 0);
        EXPECT_EQ(cpu.U, 0xB0000u);
    }
    // Longer than a status file: the first 288 bytes count.
    Bytes longer = valid;
    longer.push_back(0x99);
    folder.write("vorna.sta", longer);
    initMachine();
    EXPECT_TRUE(cpu.offFlag);
    // BA is made of the first two bytes after the magic, both 0x11. The added 0x99 lies beyond the
    // part that is read.
    EXPECT_EQ(cpu.BA, 0x1111);
}

TEST_F(ImagesTest, RejectedImageIsKeptAndMissingImageIsCreatedAtTheStop) {
    const Bytes halfImage = pattern(128 * KB, 1);
    folder.write("s1.ram", halfImage);
    folder.write("s3.rom", romImage(256 * KB, 3, 5));
    initMachine();
    // Both cards are changed in memory, but slot 1 was not loaded from its file, so this byte must
    // not reach s1.ram.
    memory.bytes[0x80000] = 0x00;
    memory.bytes[0x40000] = 0x22;
    const LogMark saveLog = logFromHere();
    EXPECT_TRUE(saveMachine().ok()) << "a card kept as it is was not to be saved";
    EXPECT_EQ(saveLog.logLines(),
              (std::vector<std::string>{" SLOT1:kept s1.ram (it was not loaded)", " SLOT2:Saving...done."}));
    EXPECT_EQ(folder.read("s1.ram"), halfImage);
    // With no s2.ram at the start, slot 2 was left as fill; the file created at the stop is that
    // fill with the one changed byte.
    Bytes expected(256 * KB, 0xFF);
    expected[0] = 0x22;
    EXPECT_EQ(folder.read("s2.ram"), expected);
}

// Blocks of ems.ram by layout, in file order: (host offset, length in KB).
struct EmsCase {
    // sizeKb is the sum of the block lengths. The blocks need not be in address order: with layout
    // 2 the first 128 KB of the file go to 0x100000 and the rest to 0x20000.
    uint8_t config;
    size_t sizeKb;
    std::vector<std::pair<uint32_t, size_t>> blocks;
};

TEST_F(ImagesTest, EmsImageFollowsItsLayoutBothWays) {
    const EmsCase cases[] = {
        {1, 192, {{0x10000, 192}}},
        {2, 256, {{0x100000, 128}, {0x20000, 128}}},
        {3, 512, {{0x140000, 128}, {0x120000, 128}, {0x100000, 128}, {0x20000, 128}}},
        {4, 256, {{0x180000, 64}, {0x170000, 64}, {0x160000, 64}, {0x10000, 64}}},
        {5,
         768,
         {{0x180000, 64},
          {0x140000, 128},
          {0x170000, 64},
          {0x120000, 128},
          {0x160000, 64},
          {0x100000, 128},
          {0x10000, 64},
          {0x20000, 128}}},
    };
    for (const EmsCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.config));
        const Bytes file = pattern(c.sizeKb * KB, c.config);
        folder.write("ems.ram", file);
        machine.emsConfig = c.config;
        clearAddressSpace();
        const LogMark caseLog = logFromHere();
        initMachine();
        // The EMS is loaded after the three slots, so its line is the last one.
        EXPECT_EQ(caseLog.logLines().back(), " EMS  :Loading...[" + std::to_string(c.sizeKb) + "KB]success.");
        // Position in the file, moved on by the length of each block; the memory offsets jump
        // about while this runs straight through.
        size_t at = 0;
        for (const auto& [offset, kb] : c.blocks) {
            EXPECT_EQ(memoryRange(offset, kb * KB), Bytes(file.begin() + at, file.begin() + at + kb * KB))
                << std::hex << offset;
            at += kb * KB;
        }
        // Removed before the save, so the file read back must have been put together from memory,
        // block by block in the same order.
        std::filesystem::remove(folder.file("ems.ram"));
        EXPECT_TRUE(saveMachine().ok());
        EXPECT_EQ(folder.read("ems.ram"), file);
    }
}

TEST_F(ImagesTest, EmsImageOfTheWrongSizeIsSkippedAndKept) {
    const Bytes small = pattern(100 * KB, 1);
    folder.write("ems.ram", small);
    machine.emsConfig = 1;
    initMachine();
    const auto lines = log.logLines();
    // Guards the index size() - 2 below, which would wrap around on a shorter log.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], " EMS  :Loading...different size(img:100KB,cfg:192KB)skipped.");
    // The second line of a file that was not loaded: what loadFailures holds.
    EXPECT_EQ(lines.back(), "ems.ram: 102400 bytes instead of 196608; kept as it is");
    EXPECT_EQ(machine.loadFailures, std::vector<std::string>{"ems.ram: 102400 bytes instead of 196608; kept as it is"});
    // Not even the 100 KB that the file does have are loaded.
    EXPECT_TRUE(rangeIsFill(0x10000, 192 * KB));
    const LogMark saveLog = logFromHere();
    EXPECT_TRUE(saveMachine().ok());
    EXPECT_EQ(saveLog.logLines().back(), " EMS  :kept ems.ram (it was not loaded)");
    EXPECT_EQ(folder.read("ems.ram"), small);
}

TEST_F(ImagesTest, WriteProtectedOrAbsentEmsIsNeverWritten) {
    for (uint8_t config : {uint8_t{0}, uint8_t{0x11}}) {
        SCOPED_TRACE(static_cast<int>(config));
        machine.emsConfig = config;
        saveMachine();
        // The folder holds no ems.ram beforehand, so finding none after the save shows that
        // neither value makes the machine write one.
        EXPECT_FALSE(folder.exists("ems.ram"));
    }
}

TEST_F(ImagesTest, ImageSizeCheckUsesTheUnit) {
    // 3145733 bytes, five more than 3 MB, so that the size is exact in one unit and wrong in the
    // other.
    folder.write("x", pattern(3 * 0x100000 + 5, 0));
    FileHandle file = openForReading(folder.file("x"));
    EXPECT_TRUE(checkImageSize(file, 3 * 0x100000 + 5, 0));
    // With unit 2 the count is in MB: 3 stands for 3145728 bytes. The comparison is made in bytes
    // and fails, although both sizes print as 3MB.
    EXPECT_FALSE(checkImageSize(file, 3, 2));
    // The checks log pieces without a line end; this completes the line so that the host has it to
    // compare.
    machine.logPrintf("\n");
    EXPECT_EQ(log.logLines(), std::vector<std::string>{"[3145733B]different size(img:3MB,cfg:3MB)"});
}

TEST_F(ImagesTest, FailedSaveKeepsTheOldImages) {
    writeStandardImages();
    initMachine();
    const Bytes s1 = folder.read("s1.ram");
    const Bytes s2 = folder.read("s2.ram");
    // Written after the start, so it cannot influence the start and is simply the old file that
    // has to survive.
    folder.write("vorna.sta", Bytes(288, 0));
    // Overwrites slot 2 and slot 1 together (0x40000 to 0xBFFFF), so an image that did get
    // replaced would differ from the copies taken above.
    std::fill(memory.bytes + 0x40000, memory.bytes + 0xC0000, 0x00);
    cpu.offFlag = true;
    const LogMark saveLog = logFromHere();
    SaveResult result;
    {
        // Lives in a scope of its own so that the limit covers the save and nothing after it.
        FileSizeLimit limit(100);  // below both an image and a status file
        ASSERT_TRUE(limit.ok());
        result = saveMachine();
    }
    // The temporary files could be created; writing them failed.
    // No new status file is written beside images that were not saved; the
    // old one stays with the old images it belongs to.
    EXPECT_EQ(saveLog.logLines(), (std::vector<std::string>{
                                      " SLOT1:Saving...write eror!",
                                      " SLOT2:Saving...write eror!",
                                      " Save status...skipped.",
                                  }));
    // The status file is listed as failed although its writing was not even tried: the caller
    // learns that the machine's state was not kept.
    EXPECT_EQ(result.failedFiles, (std::vector<std::string>{"s1.ram", "s2.ram", "vorna.sta"}));
    EXPECT_EQ(folder.read("s1.ram"), s1);
    EXPECT_EQ(folder.read("s2.ram"), s2);
    EXPECT_EQ(folder.read("vorna.sta"), Bytes(288, 0));
    EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"s1.ram", "s2.ram", "s3.rom", "vorna.sta"}));
}

// What the folder holds at the end of each log line of the save: the moment
// a kill would find it in.
class FolderWatchingHost : public test::CaptureHost {
public:
    explicit FolderWatchingHost(const test::TempFolder& folder) : folder(folder) {}
    // Called from inside the save, so the folder is seen exactly as it is between two steps.
    void logLine(const std::string& line) override {
        test::CaptureHost::logLine(line);
        const Bytes s1 = folder.read("s1.ram");
        // -1 marks a missing or empty card, a value that no byte can have.
        seen.push_back({line, folder.exists("vorna.sta"), s1.empty() ? -1 : s1[0]});
    }
    struct Moment {
        std::string line;
        bool status;
        int firstCardByte;
    };
    // A reference, so the folder has to outlive the host.
    const test::TempFolder& folder;
    std::vector<Moment> seen;
};

// A kill at any point of the save finds the status file only beside the
// images it was saved with: the old one is gone before the first image is
// replaced, the new one comes after the last.
TEST(ImagesSaveOrder, NoMomentPairsAStatusFileWithOtherImages) {
    test::TempFolder folder;
    folder.write("s1.ram", Bytes(256 * KB, 0x11));
    folder.write("s2.ram", Bytes(256 * KB, 0x22));
    folder.write("s3.rom", romImage(256 * KB, 3, 5));
    Bytes status(288, 0x44);
    std::memcpy(status.data(), "E500STA", 7);
    folder.write("vorna.sta", status);
    FolderWatchingHost host(folder);
    auto machine = std::make_unique<Machine>(host);
    machine->setProgramFolder(folder.folder());
    machine->statusFileEnabled = true;
    machine->initMachine();
    // The valid status file must have put the machine in the off state; otherwise the save would
    // write no new one and the order could not be seen.
    ASSERT_TRUE(machine->cpu.offFlag);
    machine->memory.bytes[0x80000] = 0x5A;
    // Drops the moments of the start, leaving those of the save.
    host.seen.clear();
    ASSERT_TRUE(machine->saveMachine().ok());
    // One moment per log line: two cards, then the status file. The ROM has none.
    ASSERT_EQ(host.seen.size(), 3u);
    for (const auto& moment : host.seen) {
        SCOPED_TRACE(moment.line);
        // The old status file (0x44) belongs to the card byte 0x11 only.
        if (moment.firstCardByte == 0x5A && moment.status) {
            EXPECT_EQ(moment.line, " Save status...done.");
            // Compares the file as it is after the whole save: the one that ended up beside the
            // new card must have other content than the old.
            EXPECT_NE(folder.read("vorna.sta"), status);
        }
    }
    EXPECT_EQ(host.seen[0].line, " SLOT1:Saving...done.");
    EXPECT_FALSE(host.seen[0].status) << "the old status file beside the new card";
    EXPECT_FALSE(host.seen[1].status);
    EXPECT_TRUE(host.seen[2].status);
}

TEST_F(ImagesTest, SaveWhereNoFileCanBeCreatedCannotOpen) {
    writeStandardImages();
    initMachine();
    cpu.offFlag = true;
    // Set after the start, so the save has an EMS image to write as well, and a third image fails.
    machine.emsConfig = 1;
    // The program folder is gone: not even the temporary files can be made.
    machine.setProgramFolder(folder.file("gone"));
    const LogMark saveLog = logFromHere();
    const SaveResult result = saveMachine();
    EXPECT_EQ(saveLog.logLines(), (std::vector<std::string>{
                                      " SLOT1:Saving...file cannot open.",
                                      " SLOT2:Saving...file cannot open.",
                                      " EMS  :Saving...file cannot open.",
                                      " Save status...skipped.",
                                  }));
    // Names are listed in the order in which the files are dealt with, the skipped status file
    // last.
    EXPECT_EQ(result.failedFiles, (std::vector<std::string>{"s1.ram", "s2.ram", "ems.ram", "vorna.sta"}));
    EXPECT_FALSE(result.ok());
    // The save does not create a missing program folder.
    EXPECT_FALSE(folder.exists("gone"));
}

TEST_F(ImagesTest, FailedStatusWriteAloneStillSavesTheImages) {
    writeStandardImages();
    initMachine();
    cpu.offFlag = true;
    memory.bytes[0x80000] = 0x77;
    // No rename replaces a folder, so the status file cannot be written.
    std::filesystem::create_directory(folder.file("vorna.sta"));
    const LogMark saveLog = logFromHere();
    const SaveResult result = saveMachine();
    EXPECT_EQ(saveLog.logLines(), (std::vector<std::string>{
                                      " SLOT1:Saving...done.",
                                      " SLOT2:Saving...done.",
                                      " Save status...write eror!",
                                  }));
    // The images are finished before the status file is tried, so its failure is the only one
    // reported.
    EXPECT_EQ(result.failedFiles, std::vector<std::string>{"vorna.sta"});
    EXPECT_EQ(folder.read("s1.ram")[0], 0x77);
    // vorna.sta is the folder made above, still in place, and the temporary file of the failed
    // write is gone.
    EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"s1.ram", "s2.ram", "s3.rom", "vorna.sta"}));
}

TEST_F(ImagesTest, SavingWritesThroughALinkedImage) {
    std::filesystem::create_directory(folder.file("cards"));
    folder.write("cards/one.ram", pattern(256 * KB, 1));
    std::filesystem::create_symlink(folder.file("cards/one.ram"), folder.file("s1.ram"));
    initMachine();
    memory.bytes[0x80000] = 0x66;
    saveMachine();
    // A rename onto s1.ram itself would put a plain file in place of the link and leave the card
    // it points to unchanged.
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("s1.ram")));
    EXPECT_EQ(folder.read("cards/one.ram")[0], 0x66);
    // Nothing temporary may stay beside the link's target either.
    EXPECT_FALSE(folder.exists("cards/one.ram.tmp"));
}

}  // namespace
}  // namespace vorna
