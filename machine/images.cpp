#include "machine/images.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <sys/stat.h>

#include "cpu/cpu_state.h"
#include "machine/machine.h"
#include "machine/state_archive.h"

namespace vorna {

namespace {

constexpr uint32_t kb = 1024;

constexpr bool layoutSizesMatch() {
    for (int layout = 0; layout < 8; ++layout) {
        uint32_t total = 0;
        for (uint32_t k = 0; k < emsLayouts[layout].count; ++k) total += emsLayouts[layout].blocks[k].lengthKb;
        if (total != emsFileSizeKb[layout]) return false;
    }
    return true;
}
static_assert(layoutSizesMatch(), "each EMS layout's blocks add up to its file size");

constexpr const char* unitNames[3] = {"B", "KB", "MB"};
constexpr int64_t unitBytes[3] = {1, 0x400, 0x100000};

char slotDigit(int index) { return static_cast<char>('1' + index); }

// A size as "%d" prints it; sizes beyond int are shown as the largest int.
int printable(int64_t value) { return value > INT_MAX ? INT_MAX : static_cast<int>(value); }

// Opens an image of the program folder; on failure logs "file not found" and
// remembers whether a file that exists is to be kept at the stop.
}  // namespace

FileHandle Machine::openImage(int index) {
    const std::string& name = imageFileNames[index];
    bool missing = false;
    std::string reason;
    FileHandle file = openRegularFile(imagePath(name), missing, reason);
    if (!file.isOpen()) {
        keepImageFile[index] = !missing;
        logPrintf("file not found(%s).\n", name.c_str());
        if (!missing) noteLoadFailure(name, reason);
        // The ROM is never written: one that is no regular file is passed
        // over as a missing one is.
        if (index == RomImage && reason == "not a regular file") keepImageFile[index] = false;
    }
    return file;
}

// An image of the wrong size is kept and not loaded: as much a failure to
// load as an unreadable one.
void Machine::noteWrongSize(int index, uint32_t expectedKb, const FileHandle& file) {
    noteLoadFailure(imageFileNames[index], std::to_string(fileSize(file)) + " bytes instead of " +
                                               std::to_string(expectedKb * kb) + "; kept as it is");
}

void Machine::noteLoadFailure(const std::string& name, const std::string& reason) {
    logPrintf("%s: %s\n", name.c_str(), reason.c_str());
    loadFailures.push_back((runningBuiltInRom ? builtInImageFolder : "") + name + ": " + reason);
}

// Reads the ROM: 256 KB at 0xC0000 and, for a major version above 7, the
// following 128 KB at 0x20000. Whatever the file lacks stays 0xFF.
void Machine::loadRom(const FileHandle& file) {
    readUpTo(file, memory.bytes + imageBase[2], imageSizeKb[2] * kb);
    const uint8_t major = memory.bytes[0xFFFF0];
    const uint8_t minor = memory.bytes[0xFFFF1];
    logPrintf("[ROM Ver.%d.%d]", major, minor);
    if (major > 7) {
        extendedRom = true;
        emsConfig = (emsConfig & 0x17) < 4 ? 0 : 4;
        readUpTo(file, memory.bytes + imageBase[4], imageSizeKb[4] * kb);
    }
}

// The status file after its magic: the CPU's register block, then internal
// RAM. On restore the 20-bit registers are masked, so that no restored value
// can address beyond the memory.
namespace {

template <class Archive, StateOf<Cpu> Self>
void serializeStatus(Archive& ar, Self& cpu) {
    serializeRegisters(ar, cpu);
    ar.bytes(cpu.imem.bytes, sizeof cpu.imem.bytes, "the internal RAM");
}

}  // namespace

// Restores the CPU from the status file; false (nothing changed) when the
// file is missing, shorter than a status file or without the magic.
bool Machine::restoreStatus() {
    bool missing = false;
    std::string reason;
    FileHandle file = openRegularFile(imagePath(statusFileName), missing, reason);
    if (!file.isOpen()) {
        if (!missing) {
            keepStatusFile = true;
            noteLoadFailure(statusFileName, reason);
        }
        return false;
    }
    // A file that could not be read whole is kept like an image that could
    // not be loaded: what it holds is not known, so it is not deleted.
    uint8_t status[statusFileSize];
    if (const size_t got = readUpTo(file, status, sizeof status); got != sizeof status) {
        keepStatusFile = true;
        const int64_t size = fileSize(file);
        noteLoadFailure(statusFileName, size >= 0 && size < statusFileSize
                                            ? "shorter than a status file (" + std::to_string(size) + " of " +
                                                  std::to_string(statusFileSize) + " bytes)"
                                            : std::string("the file could not be read"));
        return false;
    }
    if (std::memcmp(status, statusMagic, sizeof statusMagic) != 0) return false;
    logPrintf(" Restore status...");
    std::string problem;  // stays empty: masking refuses nothing, and the buffer holds every field
    FieldReader in(std::span<const uint8_t>(status).subspan(statusRegistersOffset), FieldReader::Mode::Mask,
                   statusFileName, problem);
    serializeStatus(in, cpu);
    cpu.offFlag = true;
    logPrintf("done.\n");
    return true;
}

// Writes the status file; false (old file untouched) on any failure.
bool Machine::writeStatus() {
    std::vector<uint8_t> status(statusMagic, statusMagic + sizeof statusMagic);
    FieldWriter out(status);
    serializeStatus(out, cpu);
    ReplacingFile file(imagePath(statusFileName));
    return file.isOpen() && file.write(status.data(), status.size()) && file.commit();
}

bool Machine::checkImageSize(const FileHandle& file, uint32_t expectedCount, int unit) {
    if (unit < 0 || unit > 2) return false;
    const int64_t size = fileSize(file);
    const int64_t per = unitBytes[unit];
    if (size == static_cast<int64_t>(expectedCount) * per) {
        logPrintf("[%d%s]", printable(size / per), unitNames[unit]);
        return true;
    }
    logPrintf("different size(img:%d%s,cfg:%d%s)", printable(size < 0 ? 0 : size / per), unitNames[unit],
              printable(expectedCount), unitNames[unit]);
    return false;
}

bool Machine::loadSlotImage(int index) {
    if (index < 0 || index > 2) return false;
    logPrintf(" SLOT%c:Loading...", slotDigit(index));
    keepImageFile[index] = false;
    FileHandle file = openImage(index);
    if (!file.isOpen()) return false;
    if (index == 2) {
        loadRom(file);
        if (fileSize(file) == 0) {
            logPrintf("success.\n");
            noteLoadFailure(imageFileNames[index], "the file is empty");
            return true;
        }
    } else {
        if (!checkImageSize(file, imageSizeKb[index], 1)) {
            keepImageFile[index] = true;
            logPrintf("skipped.\n");
            noteWrongSize(index, imageSizeKb[index], file);
            return false;
        }
        readUpTo(file, memory.bytes + imageBase[index], imageSizeKb[index] * kb);
    }
    logPrintf("success.\n");
    return true;
}

bool Machine::loadEmsImage() {
    logPrintf(" EMS  :Loading...");
    keepImageFile[3] = false;
    FileHandle file = openImage(3);
    if (!file.isOpen()) return false;
    const EmsLayout& layout = emsLayouts[emsLayout()];
    if (!checkImageSize(file, emsFileSizeKb[emsLayout()], 1)) {
        keepImageFile[3] = true;
        logPrintf("skipped.\n");
        noteWrongSize(EmsImage, emsFileSizeKb[emsLayout()], file);
        return false;
    }
    for (uint32_t k = 0; k < layout.count; ++k)
        readUpTo(file, memory.bytes + layout.blocks[k].offset, layout.blocks[k].lengthKb * kb);
    logPrintf("success.\n");
    return true;
}

namespace {

// The end of a save line: "file cannot open." when the new file could not be
// created, the write error line when writing or replacing failed.
bool finishSave(Machine& machine, ReplacingFile& file, bool written) {
    if (!file.isOpen()) {
        machine.logPrintf("file cannot open.\n");
        return false;
    }
    // The old status file goes before the first image is replaced.
    if (written) machine.dropStaleStatus();
    if (!written || !file.commit()) {
        machine.logPrintf("write eror!\n");
        return false;
    }
    machine.logPrintf("done.\n");
    return true;
}

}  // namespace

bool Machine::saveSlotImage(int index) {
    if (index < 0 || index > 1) return false;
    const std::string& name = imageFileNames[index];
    if (keepImageFile[index]) {
        logPrintf(" SLOT%c:kept %s (it was not loaded)\n", slotDigit(index), name.c_str());
        return true;
    }
    logPrintf(" SLOT%c:Saving...", slotDigit(index));
    ReplacingFile file(imagePath(name));
    const bool written = file.isOpen() && file.write(memory.bytes + imageBase[index], imageSizeKb[index] * kb);
    return finishSave(*this, file, written);
}

bool Machine::saveEmsImage() {
    const std::string& name = imageFileNames[EmsImage];
    if (keepImageFile[EmsImage]) {
        logPrintf(" EMS  :kept %s (it was not loaded)\n", name.c_str());
        return true;
    }
    logPrintf(" EMS  :Saving...");
    ReplacingFile file(imagePath(name));
    bool written = file.isOpen();
    const EmsLayout& layout = emsLayouts[emsLayout()];
    for (uint32_t k = 0; written && k < layout.count; ++k)
        written = file.write(memory.bytes + layout.blocks[k].offset, layout.blocks[k].lengthKb * kb);
    return finishSave(*this, file, written);
}

void Machine::initMachine() {
    logPrintf("MEMORY initializing...");
    runningBuiltInRom = false;
    startFromImages();
    if (!loadSlotImage(RomImage) && !keepImageFile[RomImage] && !builtInRom.empty()) {
        // No s3.rom at all: the built-in firmware runs instead. Its RAM images
        // and status file are kept apart, in builtin/ of the folder, so that
        // the user's own ROM never meets them, nor it the ROM's: the start is
        // made again from there.
        runningBuiltInRom = true;
        logPrintf("running the built-in firmware (its images are kept in %s)\n", builtInImageFolder);
        startFromImages();
        std::memcpy(memory.bytes + imageBase[RomImage], builtInRom.data(),
                    std::min<size_t>(builtInRom.size(), imageSizeKb[RomImage] * kb));
    }
    if (emsConfig != 0) loadEmsImage();
}

// The memory filled, the CPU cold-started or restored from the status file,
// the RAM cards loaded, from the images' folder.
void Machine::startFromImages() {
    // The address space is allocated with the machine, so nothing can fail
    // to be allocated here.
    memory.clear();
    if (!runningBuiltInRom) logPrintf("done.\n");
    cpu.haltFlag = false;
    cpu.offFlag = false;
    extendedRom = false;
    keepStatusFile = false;
    if (!runningBuiltInRom) loadFailures.clear();
    // Cold start; a valid status file then overwrites the registers and the
    // internal RAM (imemModes and the cycle counters keep their start values).
    processor.powerOn();
    if (statusFileEnabled) restoreStatus();
    loadSlotImage(Slot1Image);
    loadSlotImage(Slot2Image);
}

SaveResult Machine::saveMachine() {
    SaveResult result;
    // The built-in firmware's folder is made when it is first needed.
    if (runningBuiltInRom) ::mkdir(imagePath("").c_str(), 0777);
    // The status file belongs to the images it was saved with. The old one
    // goes before the first image is replaced (dropStaleStatus), and a new
    // one is written only once every image is saved, so that no failure and
    // no kill between the steps leaves a status file beside images it was not
    // saved with. When no image could be replaced the old set stays whole.
    const bool statusMayChange = !keepStatusFile;
    statusDropped = !statusMayChange;
    for (int index : {Slot1Image, Slot2Image})
        if (!saveSlotImage(index)) result.failedFiles.push_back(imageFileNames[index]);
    if (emsConfig >= 1 && emsConfig <= 7 && !saveEmsImage()) result.failedFiles.push_back(imageFileNames[EmsImage]);
    if (!statusMayChange) {
        logPrintf(" kept %s (it was not loaded)\n", statusFileName.c_str());
        return result;
    }
    if (statusFileEnabled && cpu.offFlag) {
        logPrintf(" Save status...");
        if (!result.failedFiles.empty()) {
            // The images on disk are not those of this state.
            logPrintf("skipped.\n");
            result.failedFiles.push_back(statusFileName);
            return result;
        }
        if (writeStatus()) {
            logPrintf("done.\n");
            return result;
        }
        logPrintf("write eror!\n");
        result.failedFiles.push_back(statusFileName);
    }
    dropStaleStatus();
    return result;
}

void Machine::dropStaleStatus() {
    if (statusDropped) return;
    statusDropped = true;
    if (!removeFile(imagePath(statusFileName))) return;
    // The removal reaches the disk before any rename that follows.
    FileHandle folderHandle(::open(imagePath("").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderHandle.isOpen()) (void)::fsync(folderHandle.fd());
}
}  // namespace vorna
