/*
 * Serves a small FAT disk, built in memory from host files, to the pocket computer one byte at a
 * time through the serial port. plinkStart fills the disk and makes the server the port's partner;
 * received bytes then drive a state machine that takes a command letter and a sector number and
 * sends or stores that sector. The table and directory lie in image, file data in store, and held
 * tells which data sectors have content. When the server stops, syncToHost writes the files the
 * pocket computer made back to the host, which must happen before the store is released. Losing
 * the partner link also serves as the sign that a sector could not be had.
 */
#include "plink/plink_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "host/files.h"
#include "machine/machine.h"

namespace vorna {

namespace {

// The fields of a 32-byte directory entry.
namespace DirEntry {
// Name and extension fill the first 11 bytes without a gap, which diskNameTaken relies on. The
// numbers are stored low byte first.
constexpr int name = 0;       // 8 bytes, blank-padded; 0x00 unused, 0xE5 deleted
constexpr int extension = 8;  // 3 bytes
constexpr int attributes = 11;
constexpr int time = 22;     // 16 bits
constexpr int date = 24;     // 16 bits
constexpr int cluster = 26;  // 16 bits, the first cluster
constexpr int size = 28;     // 32 bits
}  // namespace DirEntry

// syncToHost writes back entries whose attribute byte is exactly 0x20, so this different value
// keeps the loaded host files from being written over themselves.
constexpr uint8_t readOnlyArchive = 0x21;  // host files: read-only on the disk
constexpr uint8_t archive = 0x20;          // files the pocket computer wrote
constexpr uint8_t unusedEntry = 0x00;
constexpr uint8_t deletedEntry = 0xE5;

// Handles code points below 0x10000, at most three bytes. 0xFF61, the lowest that diskToHostName
// passes, becomes EF BD A1.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 character at s[i]; returns its length, or 0 if the bytes
// there do not form a valid character.
size_t decodeUtf8(const std::string& s, size_t i, uint32_t& cp) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t lead = byte(i);
    size_t length;
    uint32_t minimum;
    // C0 and C1 could only start overlong forms and bytes from F5 up would exceed 0x10FFFF, so
    // neither is accepted as a lead byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, cp = lead & 0x07;
    } else {
        return 0;
    }
    // A character cut off by the end of the string is invalid; the test comes before the loop
    // reads the following bytes.
    if (i + length > s.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const uint8_t next = byte(i + k);
        if ((next & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (next & 0x3F);
    }
    // The minimum catches overlong forms that pass the lead byte test: E0 80 80 decodes to 0,
    // below 0x800. Surrogates are no characters either.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

// The 8 or 3 bytes of a name field: padded with spaces, ASCII upper case.
void putNameField(uint8_t* field, const std::string& bytes, size_t width) {
    // Bytes beyond the width are dropped, so a longer extension is cut to 3 here. Bytes from 0x80
    // up pass unchanged.
    for (size_t k = 0; k < width; ++k) {
        char c = k < bytes.size() ? bytes[k] : ' ';
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        field[k] = static_cast<uint8_t>(c);
    }
}

// A name byte from the disk that must not reach a host path: the separator,
// NUL and the control bytes.
uint8_t safeNameByte(uint8_t b) { return (b == '/' || b < 0x20 || b == 0x7F) ? '_' : b; }

// True for an empty text as well, which is what a host name starting with a dot leaves before its
// first dot.
bool onlyBlanks(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (lowerAscii(a[k]) != lowerAscii(b[k])) return false;
    return true;
}

// Compares device and inode after following links, so a link and its target count as the same
// file. If either path does not exist the answer is false.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat x {
    }, y{};
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

}  // namespace

// Makes one disk byte of each character, so that lengths can be counted in disk bytes afterwards.
// Half-width katakana U+FF61 to U+FF9F map to 0xA1 to 0xDF (U+FF71 gives 0xB1); other characters
// outside ASCII become a single '_'.
std::string hostToDiskName(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const uint8_t b = static_cast<uint8_t>(utf8[i]);
        if (b < 0x80) {
            // Control bytes (a newline, say) never reach the directory.
            out += b < 0x20 ? '_' : static_cast<char>(b);
            ++i;
            continue;
        }
        uint32_t cp = 0;
        const size_t length = decodeUtf8(utf8, i, cp);
        if (length == 0) {
            // Skips one byte only, so decoding picks up again at the next valid character.
            out += '_';
            ++i;
            continue;
        }
        out += (cp >= 0xFF61 && cp <= 0xFF9F) ? static_cast<char>(0xA1 + (cp - 0xFF61)) : '_';
        i += length;
    }
    return out;
}

// The reverse mapping for 0xA1 to 0xDF. Other bytes from 0x80 up become '_', so the result is
// valid UTF-8.
std::string diskToHostName(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        const uint8_t b = static_cast<uint8_t>(c);
        if (b < 0x80) {
            out += c;
        } else if (b >= 0xA1 && b <= 0xDF) {
            appendUtf8(out, 0xFF61 + (b - 0xA1));
        } else {
            out += '_';
        }
    }
    return out;
}

// ---- The disk ---------------------------------------------------------------

void PlinkServer::clearDisk() {
    // Zeros make the table entries free and the directory entries unused. The store itself is not
    // wiped: with held cleared its old content is out of reach, and claimSector clears a sector
    // when it is taken.
    std::memset(image, 0, sizeof image);
    image[0] = 0xF0;
    held.reset();
    nextCluster = firstCluster;
    dirOffset = directoryStart;
}

// Entries are 12 bits wide, two in three bytes. Entry 2 takes byte 3 and the low half of byte 4;
// entry 3 takes the high half of byte 4 and byte 5.
unsigned PlinkServer::getFatEntry(int n) const {
    if (n < 0 || n >= sectorCount) return 0;
    const int offset = n * 3 / 2;
    const unsigned low = image[offset], high = image[offset + 1];
    return (n & 1) ? (low >> 4) | (high << 4) : low | ((high & 0x0F) << 8);
}

void PlinkServer::setFatEntry(int n, unsigned value) {
    if (n < 0 || n >= sectorCount) return;
    const int offset = n * 3 / 2;
    value &= 0xFFF;
    if (n & 1) {
        // The byte shared with the neighbouring entry keeps the other half. Writing 0x123 to entry
        // 3 puts 3 in the high half of byte 4 and 0x12 in byte 5.
        image[offset] = static_cast<uint8_t>((image[offset] & 0x0F) | ((value & 0x0F) << 4));
        image[offset + 1] = static_cast<uint8_t>(value >> 4);
    } else {
        image[offset] = static_cast<uint8_t>(value);
        image[offset + 1] = static_cast<uint8_t>((image[offset + 1] & 0xF0) | (value >> 8));
    }
}

// Takes a data sector into use and clears it, so it is meant for sectors not yet held. On failure
// it unlinks the server from the port, which callers and plinkStart see as the end of service.
uint8_t* PlinkServer::claimSector(int index) {
    if (!store || index < 0 || index >= dataSectors || blockLimit == 0) {
        machine.logPrintf("\nCan't get enough memory\n");
        machine.serial.setPartner(nullptr);
        return nullptr;
    }
    // A positive limit counts down to 0, where further claims fail; a negative one means no limit.
    if (blockLimit > 0) --blockLimit;
    uint8_t* const data = store.get() + static_cast<size_t>(index) * sectorSize;
    std::memset(data, 0, sectorSize);
    held.set(static_cast<size_t>(index));
    return data;
}

// Returns null for a sector without content, so the uninitialised memory of the store is not read.
const uint8_t* PlinkServer::dataSector(int index) const {
    if (index < 0 || index >= dataSectors || !held.test(static_cast<size_t>(index))) return nullptr;
    return store.get() + static_cast<size_t>(index) * sectorSize;
}

void PlinkServer::releaseStore() {
    // Cleared together with the store, since dataSector takes a set bit as proof that the memory
    // is there.
    held.reset();
    store.reset();
}

FatDateTime PlinkServer::toFatDateTime(const std::tm& t) {
    const int year = t.tm_year + 1900;
    // The year has 7 bits counted from 1980, which end at 1980 + 127 = 2107.
    if (year < 1980 || year > 2107) return {};
    FatDateTime result;
    // Day in bits 0 to 4, month from bit 5, year from bit 9: 5 March 2024 gives 5 + 3 * 32 + 44 *
    // 512 = 22629. The time counts seconds in steps of two.
    result.date = static_cast<uint16_t>(t.tm_mday + (t.tm_mon + 1) * 32 + (year - 1980) * 512);
    result.time = static_cast<uint16_t>(t.tm_sec / 2 + t.tm_min * 32 + t.tm_hour * 2048);
    result.ok = true;
    return result;
}

// Copies an open file into the next free clusters and directory slot. The caller keeps the
// descriptor and closes it. dirOffset moves on at the very end, so a skipped file uses no slot.
void PlinkServer::addHostFile(const std::string& path, int file) {
    machine.logPrintf("Reading \"%s\" ... ", path.c_str());
    if (dirOffset >= directoryEnd) {
        machine.logPrintf("Exceeded 128 directory. Skip this file\n");
        return;
    }
    struct stat info {};
    if (fstat(file, &info) != 0) {
        machine.logPrintf("can't read. Skip this file\n");
        return;
    }
    const uint64_t size = static_cast<uint64_t>(std::max<off_t>(info.st_size, 0));
    // One cluster more than the full ones: a file of 256 bytes takes 256 / 128 + 1 = 3, the last
    // of them empty, matching the loop below, which ends on a short read.
    const uint64_t needed = size / sectorSize + 1;
    if (needed > static_cast<uint64_t>(lastCluster + 1 - nextCluster)) {
        machine.logPrintf("not enough disk. Skip this file\n");
        return;
    }

    // 8.3 name from the last path element.
    std::string base = path;
    if (const size_t colon = base.rfind(':'); colon != std::string::npos) base.erase(0, colon + 1);
    if (const size_t slash = base.rfind('/'); slash != std::string::npos) base.erase(0, slash + 1);
    // Converted before it is cut, so that the limit of 8 counts disk bytes and cannot split a
    // UTF-8 character.
    const std::string diskBase = hostToDiskName(base);
    const size_t lastDot = diskBase.rfind('.');
    // The name ends at the first dot and the extension starts after the last one: "a.tar.gz"
    // becomes A.GZ.
    std::string name = diskBase.substr(0, std::min<size_t>(diskBase.find('.'), 8));
    const std::string extension = lastDot == std::string::npos ? std::string() : diskBase.substr(lastDot + 1);
    // A name of blanks only would be no name on the disk.
    if (onlyBlanks(name)) name = "_";

    uint8_t* entry = image + dirOffset;
    std::memset(entry, 0, entrySize);
    putNameField(entry, name, 8);
    putNameField(entry + DirEntry::extension, extension, 3);
    // Host names that become the same disk name (every unknown character is
    // '_') are told apart by a numeric tail, NAME~1.EXT style.
    for (int tail = 1; diskNameTaken(entry) && tail < 1000000; ++tail) {
        // The mark takes the place of the last characters: a second REPORT_1 becomes REPORT~1.
        // Even the longest mark, ~999999, leaves one character of the name.
        const std::string mark = "~" + std::to_string(tail);
        std::string shortened = name.substr(0, 8 - mark.size());
        while (!shortened.empty() && shortened.back() == ' ') shortened.pop_back();
        putNameField(entry, shortened + mark, 8);
    }
    entry[DirEntry::attributes] = readOnlyArchive;
    entry[DirEntry::cluster] = static_cast<uint8_t>(nextCluster);
    entry[DirEntry::cluster + 1] = static_cast<uint8_t>(nextCluster >> 8);
    std::tm local{};
    const time_t modified = info.st_mtime;
    // If the time cannot be converted or lies outside the FAT range, date and time stay 0.
    if (localtime_r(&modified, &local) != nullptr) {
        const FatDateTime stamp = toFatDateTime(local);
        if (stamp.ok) {
            entry[DirEntry::time] = static_cast<uint8_t>(stamp.time),
            entry[DirEntry::time + 1] = static_cast<uint8_t>(stamp.time >> 8);
            entry[DirEntry::date] = static_cast<uint8_t>(stamp.date),
            entry[DirEntry::date + 1] = static_cast<uint8_t>(stamp.date >> 8);
        }
    }

    // Consecutive clusters; the last holds the part below 128 bytes (maybe
    // nothing) and ends the chain. Never more than the size allows, even if
    // the file grows meanwhile.
    const int first = nextCluster;
    uint64_t left = size;
    uint32_t stored = 0;
    uint8_t chunk[sectorSize];
    for (;;) {
        const size_t want = left >= sectorSize ? sectorSize : static_cast<size_t>(left);
        // A file that shrank since fstat gives less than wanted, which ends the chain early like a
        // normal last part.
        const size_t got = readUpTo(file, chunk, want);
        uint8_t* const data = claimSector(nextCluster - firstCluster);
        if (data == nullptr) {
            std::memset(entry, 0, entrySize);  // the file is not on the disk
            return;
        }
        std::memcpy(data, chunk, got);
        // The previous cluster is linked once this one has its data. The first has no predecessor
        // in this file; without the test it would be chained to the file before it.
        if (nextCluster != first) setFatEntry(nextCluster - 1, static_cast<unsigned>(nextCluster));
        stored += static_cast<uint32_t>(got);
        // A full sector means that left was at least 128, so the subtraction below cannot wrap.
        if (got < sectorSize) {
            setFatEntry(nextCluster, endOfChain);
            ++nextCluster;
            break;
        }
        ++nextCluster;
        left -= sectorSize;
    }
    // The count of bytes really read, not the size from fstat. The fourth size byte stays 0 from
    // the memset, as the disk is far smaller than 16 MB.
    entry[DirEntry::size] = static_cast<uint8_t>(stored);
    entry[DirEntry::size + 1] = static_cast<uint8_t>(stored >> 8);
    entry[DirEntry::size + 2] = static_cast<uint8_t>(stored >> 16);
    dirOffset += entrySize;
    machine.logPrintf("done\n");
}

// Looks at the entries before this one, so entry must point into the directory of image. Unused
// and deleted entries do not block a name.
bool PlinkServer::diskNameTaken(const uint8_t* entry) const {
    for (const uint8_t* other = image + directoryStart; other < entry; other += entrySize)
        if (other[0] != 0x00 && other[0] != 0xE5 && std::memcmp(other, entry, 11) == 0) return true;
    return false;
}

bool PlinkServer::programFolderFile(const std::string& folderPart, const std::string& hostName) const {
    const std::string own = machine.moduleFilePath("");
    const std::string path = folderPart + hostName;
    std::vector<std::string> names(std::begin(machine.imageFileNames), std::end(machine.imageFileNames));
    names.push_back(machine.statusFileName);
    names.push_back("e500_l.bmp");
    names.push_back("e500_P.bmp");
    // The replacement would go to one of them through a link.
    for (const std::string& name : names)
        if (sameFile(path, own + name)) return true;
    // An empty folder part means the current directory, which stat knows as ".".
    if (!sameFile(folderPart.empty() ? "." : folderPart, own.empty() ? "." : own)) return false;
    // In the program folder itself, also by a name that differs in case only
    // (the disk has upper-case names) and the saved states.
    for (const std::string& name : names)
        if (sameNameIgnoringCase(hostName, name)) return true;
    std::string lower;
    for (const char c : hostName) lower += lowerAscii(c);
    // More than 10 characters means at least one between "state-" and ".vst": state-1.vst has 11
    // and matches.
    return lower.rfind("state-", 0) == 0 && lower.size() > 10 && lower.compare(lower.size() - 4, 4, ".vst") == 0;
}

// out gets the sector's 128 bytes; for the table and directory also the
// first byte of the sector after it.
void PlinkServer::loadSector(int s, uint8_t* out) {
    if (s < 0 || s >= sectorCount) {
        std::memset(out, 0, sectorSize + 1);
        return;
    }
    if (s < imageSectors) {
        std::memcpy(out, image + s * sectorSize, sectorSize);
        // The last sector of image has no successor there, so its extra byte is 0.
        out[sectorSize] = s + 1 < imageSectors ? image[(s + 1) * sectorSize] : 0;
        return;
    }
    const int index = s - imageSectors;
    const uint8_t* data = dataSector(index);
    // Reading a sector that was not written yet takes it into use, and the pocket computer gets
    // zeros.
    if (data == nullptr) data = claimSector(index);
    if (data == nullptr) {
        std::memset(out, 0, sectorSize);
        return;
    }
    std::memcpy(out, data, sectorSize);
}

// Uses the first 128 bytes of in. A sector number outside the disk is ignored without a message.
void PlinkServer::storeSector(int s, const uint8_t* in) {
    if (s < 0 || s >= sectorCount) return;
    if (s < imageSectors) {
        std::memcpy(image + s * sectorSize, in, sectorSize);
        return;
    }
    const int index = s - imageSectors;
    uint8_t* data = held.test(static_cast<size_t>(index)) ? store.get() + static_cast<size_t>(index) * sectorSize
                                                          : claimSector(index);
    if (data != nullptr) std::memcpy(data, in, sectorSize);
}

void PlinkServer::syncToHost() {
    // Compared by address further down, so a failed write must set outcome to this very constant
    // and not to an equal literal.
    static constexpr const char* writeError = "write error\n";
    size_t cut = folder.find_last_of(":/");
    const std::string folderPart = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
    for (int k = 0; k < 128; ++k) {
        const uint8_t* entry = image + directoryStart + k * entrySize;
        if (entry[DirEntry::name] == unusedEntry || entry[DirEntry::name] == deletedEntry ||
            entry[DirEntry::attributes] != archive)
            continue;

        std::string nameBytes;
        for (int i = DirEntry::name; i < DirEntry::extension && entry[i] != ' '; ++i)
            nameBytes += static_cast<char>(safeNameByte(entry[i]));
        if (nameBytes.empty()) nameBytes = "_";  // a name of blanks only
        // The dot is added even without an extension, so README becomes "README." and a name of
        // one dot becomes "..", which the test below refuses.
        nameBytes += '.';
        for (int i = DirEntry::extension; i < DirEntry::attributes && entry[i] != ' '; ++i)
            nameBytes += static_cast<char>(safeNameByte(entry[i]));
        const std::string hostName = diskToHostName(nameBytes);
        const std::string path = folderPart + hostName;

        // Never over the program folder's own files (the ROM, the RAM cards,
        // the status file, the skins, saved states).
        if (hostName == "." || hostName == ".." || programFolderFile(folderPart, hostName)) {
            machine.logPrintf("Can't open \"%s\". Skip this file\n", path.c_str());
            continue;
        }
        // The new content replaces a host file of that name only once it is
        // complete, so a write that fails (disk full) keeps the old file.
        ReplacingFile out(path);
        if (!out.isOpen()) {
            machine.logPrintf("Can't open \"%s\". Skip this file\n", path.c_str());
            continue;
        }
        machine.logPrintf("Writing \"%s\" ... ", path.c_str());

        int remaining = entry[DirEntry::size] | (entry[DirEntry::size + 1] << 8) | (entry[DirEntry::size + 2] << 16);
        unsigned cluster = entry[DirEntry::cluster] | (entry[DirEntry::cluster + 1] << 8);
        const char* outcome = "done\n";
        // An empty file may carry cluster 0, as FAT does for empty files.
        const bool emptyWithoutCluster = remaining == 0 && cluster == 0;
        // Follows the cluster chain. A file of 300 bytes is written as 128, 128 and 44.
        for (int steps = 0; !emptyWithoutCluster; ++steps) {
            // A chain cannot visit more clusters than the disk has, so reaching this count means
            // it runs in a circle.
            if (steps == dataSectors) {
                outcome = "chain without end\n";
                break;
            }
            if (cluster < firstCluster || cluster > lastCluster) {
                outcome = "bad cluster\n";
                break;
            }
            // Once the size is used up, the rest of the chain is followed without writing.
            if (remaining > 0) {
                const uint8_t* block = dataSector(static_cast<int>(cluster) - firstCluster);
                if (block == nullptr) {
                    outcome = "cluster without data\n";
                    break;
                }
                if (!out.write(block, static_cast<size_t>(std::min(remaining, sectorSize)))) {
                    outcome = writeError;
                    break;
                }
            }
            remaining -= sectorSize;
            cluster = getFatEntry(static_cast<int>(cluster));
            if (cluster == endOfChain) break;
        }
        // A broken chain still gives what the disk holds of the file; a failed
        // write gives nothing, and the temporary file goes.
        if (outcome != writeError && !out.commit()) outcome = writeError;
        machine.logPrintf("%s", outcome);
    }
}

// ---- The server ---------------------------------------------------------------

bool PlinkServer::plinkStart(const std::vector<std::string>& paths) {
    // Both are tested because the partner link is set while loading, before running is.
    if (machine.serial.plinkActive() || running) return false;
    // Linked before loading, because claimSector reports failure by undoing the link, and the
    // loading loop watches for that.
    machine.serial.setPartner(this);
    machine.serial.closeSerialFile(SerialFile::Both);
    state = Idle;
    sector = 0;
    position = 0;
    pendingByte.reset();
    machine.logPrintf("<<< PLINK file server Ver.1.0 >>>\n\t\t[[[ adapted for VORNA ]]]\n\n");
    clearDisk();
    // The memory is not initialised; sectors are cleared as they are claimed.
    if (!store) store.reset(new (std::nothrow) uint8_t[static_cast<size_t>(dataSectors) * sectorSize]);
    if (!store) {
        machine.logPrintf("\nCan't get enough memory\n");
        machine.serial.setPartner(nullptr);
        return false;
    }

    const auto addFile = [this](const std::string& path) {
        // Non-blocking, so that a FIFO without a writer cannot hold up the start; the check after
        // it then turns away what is not a regular file.
        int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat info {};
        if (file >= 0 && (fstat(file, &info) != 0 || !S_ISREG(info.st_mode))) {
            close(file);
            file = -1;
        }
        if (file < 0) {
            machine.logPrintf("Can't open \"%s\". Skip this file\n", path.c_str());
            return;
        }
        addHostFile(path, file);
        close(file);
    };
    // Files the pocket computer writes land beside the first selected file,
    // or in the program folder when nothing was selected.
    if (paths.empty()) {
        folder = machine.moduleFilePath("");
    } else {
        const size_t slash = paths[0].rfind('/');
        folder = slash == std::string::npos ? std::string() : paths[0].substr(0, slash + 1);
    }
    for (size_t k = 0; k < paths.size() && machine.serial.plinkActive(); ++k) addFile(paths[k]);
    if (!machine.serial.plinkActive()) {  // out of memory while loading
        releaseStore();
        return false;
    }
    // Set after loading has succeeded, so plinkStop has nothing to write back from a failed start.
    running = true;
    machine.logPrintf("\nPlink server started.\n");
    machine.host.plinkStateChanged(true);
    return true;
}

// Called from outside or by the 'D' command; a second call returns false. Writing back comes first
// because it reads the store and held, which releaseStore empties.
bool PlinkServer::plinkStop() {
    if (!running) return false;
    machine.logPrintf("\nPlink server halted. Syncing...\n");
    syncToHost();
    releaseStore();
    machine.serial.setPartner(nullptr);
    running = false;
    state = Idle;
    pendingByte.reset();
    machine.logPrintf("done.\n");
    machine.host.plinkStateChanged(false);
    return true;
}

// Takes one byte from the pocket computer. A read is a letter and two sector bytes answered by 129
// bytes; a write sends 130 bytes after the header and gets a single 0 back.
void PlinkServer::plinkReceiveByte(uint8_t b) {
    if (!machine.serial.plinkActive()) return;
    switch (state) {
        case Idle:
            if (b == 'R' || b == 'W') {
                headerCount = 0;
                isWrite = b == 'W';
                state = Header;
                machine.host.plinkActivity(isWrite ? PlinkActivity::Writing : PlinkActivity::Reading);
            } else if (b == 'D') {
                machine.host.plinkActivity(PlinkActivity::Disconnecting);
                // The files are written to the host inside this call, so the thread that delivered
                // the byte waits until that is done.
                plinkStop();
                machine.host.plinkActivity(PlinkActivity::Idle);
            }
            break;
        case Header:
            header[headerCount++] = b;
            if (headerCount < 2) break;
            position = 0;
            // Depends on the numeric order of the states: a read goes to Header + 1, a write to
            // Header + 2.
            state = Header + 1 + isWrite;
            // Low byte first: 5 and 1 give sector 261. loadSector and storeSector check the range.
            sector = header[0] + 256 * header[1];
            if (state == Sending) {
                loadSector(sector, transferBuffer);
                // Offers the first byte at once. The state and the buffer have to be ready before
                // this, since the port asks its partner for the byte.
                machine.serial.serialReceive();
            }
            break;
        case Receiving:
            // Two bytes follow the 128 of the sector; they are taken from the line but not stored
            // on the disk.
            if (position < sectorSize + 2) transferBuffer[position++] = b;
            if (position == sectorSize + 2) {
                // The answer byte exists just for this one receive step. Left in place, it would
                // be handed out again at later steps.
                pendingByte = 0;
                machine.serial.serialReceive();
                pendingByte.reset();
                state = Idle;
                storeSector(sector, transferBuffer);
                machine.host.plinkActivity(PlinkActivity::Idle);
            }
            break;
        default:  // Sending: the pocket computer waits for the answer
            break;
    }
}

std::optional<uint8_t> PlinkServer::plinkNextByte() {
    if (!machine.serial.plinkActive()) return std::nullopt;
    // Outside a transfer pendingByte is empty, so the port has nothing to deliver.
    if (state != Sending) return pendingByte;
    const uint8_t b = position <= sectorSize ? transferBuffer[position] : 0;
    ++position;
    // Positions 0 to 128 are sent, 129 bytes with the extra one from loadSector; then the server
    // waits for the next command.
    if (position > sectorSize) {
        machine.host.plinkActivity(PlinkActivity::Idle);
        state = Idle;
        pendingByte.reset();
    }
    return b;
}

}  // namespace vorna
