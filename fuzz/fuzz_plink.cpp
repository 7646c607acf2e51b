// The byte stream from the pocket computer to the PLINK server, in any state.
//
// The input picks the selection of host files as full paths (a few small
// files with odd names, made once, in the folder and in a second folder,
// plus one name taken from the input), a block limit, and
// then a series of steps: raw bytes to plinkReceiveByte, reads with
// plinkNextByte, and whole read and write requests (sectors, directory
// entries, table entries) that reach the deeper states quickly. plinkStop
// writes back into the folder. After the start no disk name is there twice,
// blank or with a control byte. Afterwards every file lies directly in that
// folder, nothing else changed, files not written back are byte-identical,
// no file of the program folder (the work folder) was written over, and the
// log gives each written file an outcome.
#include <cstring>
#include <set>

#include <memory>
#include <optional>

#include "fuzz_support.h"
#include "machine/machine.h"
#include "machine/serial.h"
#include "plink/plink_server.h"

using namespace vorna;
using namespace vorna::fuzz;
namespace fs = std::filesystem;

namespace {

struct HostFile {
    std::string name;
    size_t size;
};

// Odd names on purpose: dots in every place, a colon, a backslash, blanks,
// control characters, half-width katakana, bytes that are not UTF-8, a name
// a write-back may also produce.
const HostFile hostFiles[] = {
    {"readme.txt", 300},
    {"a.b.c", 0},
    {".profile", 128},
    {"longfilename.text", 256},
    {"NOEXT", 50},
    {"sp ace.txt", 10},
    {"\xEF\xBD\xB6\xEF\xBE\x85.txt", 20},
    {"\xFF\xFE.bin", 5},
    {"x:y.z", 3},
    {"back\\slash.txt", 7},
    {"...", 1},
    {"DATA.", 4},
    {"tab\tnl\n", 2},
    {"big.bin", 4000},
};
constexpr size_t hostFileCount = sizeof hostFiles / sizeof hostFiles[0];

// Selection names beyond the host files: missing, with a separator, empty.
const char* const otherNames[] = {"missing.txt", "sub/x.txt", "../readme.txt", "", "."};
constexpr size_t otherNameCount = sizeof otherNames / sizeof otherNames[0];

struct Folders {
    fs::path root, pristine, work;
};

const Folders& folders() {
    static const Folders f = [] {
        Folders made;
        made.root = scratchFolder("plink");
        made.pristine = made.root / "pristine";
        made.work = made.root / "work";
        fs::create_directories(made.pristine);
        fs::create_directories(made.work);
        for (size_t k = 0; k < hostFileCount; ++k)
            writeFile(made.pristine / hostFiles[k].name, generated(hostFiles[k].size, k + 1));
        return made;
    }();
    return f;
}

// The work folder holds the host files and nothing else.
void restoreWorkFolder() {
    const Folders& f = folders();
    emptyFolder(f.work);
    for (size_t k = 0; k < hostFileCount; ++k) {
        // libFuzzer's timer signal may interrupt the copy: try again then.
        std::error_code failed;
        for (int attempt = 0; attempt < 100; ++attempt) {
            fs::remove(f.work / hostFiles[k].name, failed);
            if (fs::copy_file(f.pristine / hostFiles[k].name, f.work / hostFiles[k].name, failed)) break;
            if (failed != std::errc::interrupted) break;
        }
        if (failed) throw fs::filesystem_error("cannot restore the work folder", failed);
    }
}

bool usableName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The machine and the server of the current input.
Machine* machine = nullptr;
PlinkServer* server = nullptr;

bool linked() { return machine->serial.plinkActive(); }

void send(uint8_t b) { server->plinkReceiveByte(b); }

void sendSector(bool write, int sector, const uint8_t* data) {
    send(write ? 'W' : 'R');
    send(static_cast<uint8_t>(sector));
    send(static_cast<uint8_t>(sector >> 8));
    if (!write) return;
    for (int k = 0; k < 128; ++k) send(data[k]);
    send(0xEE);
    send(0xDD);
}

void checkRead(int requested) {
    const bool wasIdle = server->state == PlinkServer::Idle && linked();
    sendSector(false, requested, nullptr);
    if (!wasIdle || !linked()) return;
    check(server->state == PlinkServer::Sending && server->position == 1, "read request did not start the answer");
    for (int k = 1; k < 129; ++k) {
        const std::optional<uint8_t> b = server->plinkNextByte();
        if (!linked()) return;
        check(b.has_value(), "read answer byte missing");
    }
    check(server->state == PlinkServer::Idle, "read answer longer than 129 bytes");
    check(!server->plinkNextByte(), "byte offered after the read answer");
}

void runSteps(Reader& in) {
    for (int steps = 0; steps < 4000 && !in.empty(); ++steps) {
        const uint8_t op = in.byte();
        uint8_t sectorData[128] = {};
        if (op < 0x40) {  // raw bytes
            for (int k = 0; k <= (op & 0x3F); ++k) send(in.byte());
        } else if (op < 0x80) {  // reads by the port
            for (int k = 0; k <= (op & 0x3F); ++k) {
                const bool sending = server->state == PlinkServer::Sending && linked();
                const std::optional<uint8_t> b = server->plinkNextByte();
                check(!sending || b.has_value(), "no byte while sending");
            }
        } else if (op < 0xA0) {  // a write request, sector from the input
            int sector = static_cast<int>(in.take(2));
            if (!(op & 0x10)) sector &= 0x3FF;
            const Bytes data = in.bytes(128);
            std::copy(data.begin(), data.end(), sectorData);
            sendSector(true, sector, sectorData);
        } else if (op < 0xC0) {  // a directory entry, the rest of its sector kept
            const int sector = 12 + in.byte() % 32;
            std::memcpy(sectorData, server->image + sector * 128, 128);
            uint8_t* e = sectorData + (op & 3) * 32;
            const Bytes name = in.bytes(11);
            std::memset(e, ' ', 11);
            std::copy(name.begin(), name.end(), e);
            e[11] = (op & 4) ? in.byte() : 0x20;
            const uint32_t cluster = (op & 8) ? in.take(2) : 2 + in.byte() % 980;
            const uint32_t size = (op & 16) ? in.take(3) : in.take(2) % 2048;
            e[26] = static_cast<uint8_t>(cluster), e[27] = static_cast<uint8_t>(cluster >> 8);
            e[28] = static_cast<uint8_t>(size), e[29] = static_cast<uint8_t>(size >> 8);
            e[30] = static_cast<uint8_t>(size >> 16), e[31] = 0;
            sendSector(true, sector, sectorData);
        } else if (op < 0xE0) {  // a table entry: the one or two sectors it touches
            const int n = static_cast<int>(in.take(2) % 1024);
            const unsigned value = (op & 1) ? PlinkServer::endOfChain : in.take(2) & 0xFFF;
            uint8_t table[12 * 128];
            std::memcpy(table, server->image, sizeof table);
            const int offset = n * 3 / 2;
            if (n & 1) {
                table[offset] = static_cast<uint8_t>((table[offset] & 0x0F) | ((value & 0x0F) << 4));
                table[offset + 1] = static_cast<uint8_t>(value >> 4);
            } else {
                table[offset] = static_cast<uint8_t>(value);
                table[offset + 1] = static_cast<uint8_t>((table[offset + 1] & 0xF0) | (value >> 8));
            }
            sendSector(true, offset / 128, table + offset / 128 * 128);
            if ((offset + 1) / 128 != offset / 128)
                sendSector(true, (offset + 1) / 128, table + (offset + 1) / 128 * 128);
        } else if (op < 0xF0) {  // a read request answered in full
            int sector = static_cast<int>(in.take(2));
            if (!(op & 1)) sector &= 0x3FF;
            checkRead(sector);
        } else {  // a data sector
            const int sector = 44 + static_cast<int>(in.take(2) % 980);
            const Bytes data = in.bytes(128);
            std::copy(data.begin(), data.end(), sectorData);
            sendSector(true, sector, sectorData);
        }
    }
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

LogHost logHost;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Folders& f = folders();
    static const std::vector<std::string> rootListing = {"d pristine", "d work"};
    static const std::vector<std::string> pristineListing = listFolder(f.pristine);
    restoreWorkFolder();
    logHost.start();
    // A fresh machine and server per input.
    const auto ownedMachine = std::make_unique<Machine>(logHost);
    const auto ownedServer = std::make_unique<PlinkServer>(*ownedMachine);
    machine = ownedMachine.get();
    server = ownedServer.get();
    PlinkServer& plink = *server;
    Reader in{data, size};
    const std::string work = f.work.string();
    const std::string pristine = f.pristine.string();
    machine->setProgramFolder(work + "/");

    // One name from the input, made as a host file when it can be one.
    const uint8_t nameLength = in.byte() % 13;
    const Bytes nameBytes = in.bytes(nameLength);
    const std::string inputName(nameBytes.begin(), nameBytes.end());
    if (usableName(inputName)) writeFile(f.work / inputName, generated(in.byte() * 3, 99));

    // The selection: full paths. Files go back beside the first one, so it
    // lies directly in the work folder (a name without a separator; an empty
    // name or "." give the folder itself, which is not a file); the others
    // may lie anywhere: in the work folder, in the folder of the pristine
    // copies, or nowhere.
    const auto pickName = [&](uint8_t k) -> std::string {
        k %= hostFileCount + otherNameCount + 1;
        if (k < hostFileCount) return hostFiles[k].name;
        if (k < hostFileCount + otherNameCount) return otherNames[k - hostFileCount];
        return inputName;
    };
    const uint8_t mode = in.byte();
    std::vector<std::string> selection;
    if (mode % 4 == 1) {
        // One file path in the work folder.
        const uint8_t pick = in.byte() % (hostFileCount + 1);
        const bool own = pick == hostFileCount && usableName(inputName);
        selection.push_back(work + "/" + (own ? inputName : hostFiles[pick % hostFileCount].name));
    } else if (mode % 4 >= 2) {
        const int count = 1 + in.byte() % 8;
        for (int k = 0; k < count; ++k) {
            const uint8_t where = in.byte();
            std::string name = pickName(where);
            if (k == 0) {
                if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
                    name = hostFiles[0].name;
                selection.push_back(work + "/" + name);
            } else {
                // Mode 3: the later paths alternate between the two folders.
                const bool other = mode % 4 == 3 && (where & 0x80);
                selection.push_back((other ? pristine : work) + "/" + name);
            }
        }
    }
    const uint8_t limit = in.byte();
    plink.blockLimit = (limit & 0x80) ? (limit & 0x7F) : -1;

    // Files before the transfer.
    std::vector<std::pair<std::string, Bytes>> before;
    for (const auto& entry : fs::directory_iterator(f.work))
        before.emplace_back(entry.path().filename().string(), readFile(entry.path()));

    const bool started = plink.plinkStart(selection);
    check(started == plink.isRunning(), "running does not follow the start");
    if (started) {
        std::set<std::string> names;
        for (int k = 0; k < 128; ++k) {
            const uint8_t* entry = plink.image + PlinkServer::directoryStart + k * PlinkServer::entrySize;
            if (entry[0] == 0) continue;
            const std::string name(reinterpret_cast<const char*>(entry), 11);
            check(names.insert(name).second, "a disk name is there twice");
            check(name.substr(0, 8) != std::string(8, ' '), "a blank disk name");
            for (const char c : name) check(static_cast<uint8_t>(c) >= 0x20, "a control byte in a disk name");
        }
        runSteps(in);
    }
    plink.plinkStop();
    plink.blockLimit = -1;
    check(!plink.isRunning() && !linked(), "server still running after the stop");
    check(plink.heldSectors() == 0, "data sectors kept after the stop");

    // Written files, from the log; each write-back line has its outcome.
    std::set<std::string> written;
    const std::string writing = "Writing \"";
    for (const std::string& line : logHost.lines) {
        if (line.rfind(writing, 0) != 0) continue;
        const size_t close = line.rfind("\" ... ");
        check(close != std::string::npos, "write-back line without its path");
        written.insert(line.substr(writing.size(), close - writing.size()));
        std::string lower = fs::path(line.substr(writing.size(), close - writing.size())).filename().string();
        for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        for (const char* own : {"s3.rom", "s1.ram", "s2.ram", "ems.ram", "vorna.sta", "e500_l.bmp", "e500_p.bmp"})
            check(lower != own, "a file of the program folder was written back over");
        const std::string outcome = line.substr(close + 6);
        check(outcome == "done" || outcome == "write error" || outcome == "bad cluster" ||
                  outcome == "chain without end" || outcome == "cluster without data",
              "write-back line without an outcome: " + line);
    }
    for (const std::string& path : written) {
        check(path.rfind(work + "/", 0) == 0 && path.find('/', work.size() + 1) == std::string::npos,
              "write-back outside the folder: " + path);
    }

    // Nothing outside the folder, nothing but plain files in it, no
    // temporary files, and every file not written back as it was.
    check(listFolder(f.root) == rootListing, "the folder's parent changed");
    check(listFolder(scratchRoot()) == std::vector<std::string>{"d plink"}, "the scratch folder changed");
    check(listFolder(f.pristine) == pristineListing, "the host files' copy changed");
    std::set<std::string> beforeNames;
    for (const auto& [name, content] : before) beforeNames.insert(name);
    for (const std::string& entry : listFolder(f.work)) {
        check(entry[0] == 'f', "not a plain file in the folder: " + entry);
        const std::string name = entry.substr(2);
        if (endsWith(name, ".tmp"))
            check(beforeNames.count(name) || written.count(work + "/" + name), "temporary file left: " + name);
    }
    for (const auto& [name, content] : before) {
        if (written.count(work + "/" + name)) continue;
        check(fs::is_regular_file(fs::symlink_status(f.work / name)) && readFile(f.work / name) == content,
              "file changed without a write-back: " + name);
    }
    machine = nullptr;
    server = nullptr;
    return 0;
}
