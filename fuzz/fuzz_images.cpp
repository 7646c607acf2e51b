// The memory images and the status file as initMachine reads them from the
// program folder, and saveMachine writes them back.
//
// The input picks, per file (s1.ram, s2.ram, s3.rom, ems.ram, vorna.sta),
// whether it is absent, of the exact size, truncated, longer, of a random
// size, a folder or a FIFO; the EMS layout; the bytes of the status file; how many
// instructions run; whether the machine is off at the save; whether the
// built-in firmware stands in for a missing ROM (a folder or FIFO as s3.rom
// counts as missing); and what builtin/ of the folder is: absent, a folder
// with its own five files picked in the same way, or a file or FIFO.
//
// The built-in firmware's images and status file are those of builtin/: read
// from there, saved there (the folder is made at the save), and the folder's
// own s1.ram, s2.ram, ems.ram and vorna.sta stay byte-identical. A user's ROM
// never meets builtin/: it stays byte-identical then. builtin/s3.rom is never read.
//
// Afterwards: a loaded image is in memory, a rejected one is byte-identical on
// disk (a folder or FIFO is passed over as a missing file is, and kept), every
// written file has its exact size and content, no temporary file is left, and
// the save's result names exactly the files it failed to write (none here).
// loadFailures names exactly the files that exist and were read but could not be
// loaded: no regular file, a card or ems.ram of the wrong size, a status file
// shorter than one, an empty ROM. The folder's vorna.sta, s1.ram, s2.ram and
// s3.rom are read before the firmware is chosen, so theirs are named under
// the built-in firmware too; ems.ram and, for the built-in firmware, the files
// of builtin/ (named "builtin/NAME") are read after it. When builtin is no
// folder, its vorna.sta, s1.ram, s2.ram (and ems.ram under a layout) cannot be
// read, are named, and nothing is written there.
#include <sys/stat.h>

#include <cstring>
#include <span>

#include "cpu/cpu.h"
#include "fuzz_support.h"
#include "machine/images.h"
#include "machine/machine.h"
#include "machine/serial.h"
#include "session/session.h"

using namespace vorna;
using namespace vorna::fuzz;
namespace fs = std::filesystem;

namespace {

constexpr size_t KB = 1024;
enum FileIndex { S1, S2, Rom, Ems, Status, FileCount };
const char* const fileNames[FileCount] = {"s1.ram", "s2.ram", "s3.rom", "ems.ram", "vorna.sta"};

// Blocked: a file in builtin/ when builtin is no folder (it cannot be opened,
// and is not there).
enum class Kind { Absent, File, Folder, Fifo, Blocked };

bool notRegular(Kind kind) { return kind == Kind::Folder || kind == Kind::Fifo || kind == Kind::Blocked; }

struct Planned {
    Kind kind = Kind::Absent;
    Bytes content;
};

size_t exactSize(int index, uint8_t emsConfig, bool longRom) {
    switch (index) {
        case S1:
        case S2: return 256 * KB;
        case Rom: return longRom ? 384 * KB : 256 * KB;
        case Ems: return emsFileSizeKb[emsConfig & 7] * KB;
        default: return statusFileSize;
    }
}

// Chooses the size and content of one file from the input.
Planned planFile(Reader& in, int index, uint8_t emsConfig) {
    const uint8_t mode = in.byte();
    const uint32_t param = in.take(3);
    const size_t exact = exactSize(index, emsConfig, param & 1);
    Planned plan;
    plan.kind = Kind::File;
    size_t size = exact;
    switch (mode % 8) {
        case 0: plan.kind = Kind::Absent; return plan;
        case 1:
        case 2:
        case 7: break;
        case 3: size = exact == 0 ? 0 : exact - 1 - param % exact; break;  // truncated
        case 4: size = exact + 1 + param % 4096; break;                    // longer
        case 5: size = param % (1024 * KB + 16); break;                    // any size
        case 6: plan.kind = (param & 2) ? Kind::Fifo : Kind::Folder; return plan;
    }
    plan.content = generated(size, (static_cast<uint64_t>(param) << 8) ^ (index * 0x9E3779B97F4A7C15ull) ^ mode);
    if (index == Rom && size > 0x3FFF1) {
        plan.content[0x3FFF0] = in.byte();  // major version: above 7 continues at 0x20000
        plan.content[0x3FFF1] = in.byte();
    }
    if (index == Status) {
        // The magic, maybe with one byte changed, then registers and internal
        // RAM from the input.
        if (size > 0) std::memcpy(plan.content.data(), statusMagic, std::min<size_t>(size, sizeof statusMagic));
        if (mode % 8 == 7 && size > 0) plan.content[param % std::min<size_t>(size, 7)] ^= 1 + (param >> 8) % 255;
        const Bytes tail = in.bytes(statusFileSize - sizeof statusMagic);
        for (size_t k = 0; k < tail.size() && k + sizeof statusMagic < size; ++k) plan.content[k + 7] = tail[k];
    }
    return plan;
}

bool isFile(const Planned& p, size_t size) { return p.kind == Kind::File && p.content.size() == size; }

Bytes memoryRange(const AddressSpace& memory, uint32_t offset, size_t length) {
    return Bytes(memory.bytes + offset, memory.bytes + offset + length);
}

bool isFill(const AddressSpace& memory, uint32_t offset, size_t length) {
    return std::all_of(memory.bytes + offset, memory.bytes + offset + length, [](uint8_t b) { return b == 0xFF; });
}

Bytes emsContent(const AddressSpace& memory, int layout) {
    Bytes out;
    for (uint32_t k = 0; k < emsLayouts[layout].count; ++k) {
        const EmsBlock& b = emsLayouts[layout].blocks[k];
        const Bytes part = memoryRange(memory, b.offset, b.lengthKb * KB);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

uint32_t little(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int k = 0; k < bytes; ++k) v |= static_cast<uint32_t>(p[k]) << (8 * k);
    return v;
}

Bytes statusOfCpu(const Cpu& cpu) {
    Bytes s(statusFileSize);
    std::memcpy(s.data(), statusMagic, 7);
    uint8_t* p = s.data() + 7;
    auto put = [&p](uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) *p++ = static_cast<uint8_t>(v >> (8 * k));
    };
    put(cpu.BA, 2), put(cpu.I, 2), put(cpu.PC, 4), put(cpu.X, 4), put(cpu.Y, 4), put(cpu.U, 4), put(cpu.S, 4);
    put(cpu.F, 1);
    std::memcpy(s.data() + statusImemOffset, cpu.imem.bytes, 256);
    return s;
}

// The file as it is on disk now: kind and content.
Planned onDisk(const fs::path& path) {
    Planned p;
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (!fs::exists(status)) return p;
    if (fs::is_directory(status)) {
        p.kind = Kind::Folder;
        return p;
    }
    if (fs::is_fifo(status)) {
        p.kind = Kind::Fifo;
        return p;
    }
    p.kind = Kind::File;
    p.content = readFile(path);
    return p;
}

// The file on disk is the one planned, untouched.
bool same(const Planned& now, const Planned& plan) {
    const Kind planned = plan.kind == Kind::Blocked ? Kind::Absent : plan.kind;
    return now.kind == planned && now.content == plan.content;
}

void makeFiles(const fs::path& folder, const Planned (&plan)[FileCount]) {
    for (int k = 0; k < FileCount; ++k) {
        const fs::path path = folder / fileNames[k];
        if (plan[k].kind == Kind::File) writeFile(path, plan[k].content);
        if (plan[k].kind == Kind::Folder) fs::create_directory(path);
        if (plan[k].kind == Kind::Fifo && mkfifo(path.c_str(), 0600) != 0) fail("no FIFO");
    }
}

// "f name", "d name", "o name" as listFolder gives them.
std::string listed(Kind kind, const std::string& name) {
    return (kind == Kind::File ? "f " : kind == Kind::Folder ? "d " : "o ") + name;
}

// The folder's five files as they were planned (for a folder the run must
// not touch): each one untouched, and nothing else there but extra.
void checkUntouched(const fs::path& folder, const Planned (&plan)[FileCount], std::vector<std::string> extra,
                    const std::string& what) {
    for (int k = 0; k < FileCount; ++k) {
        check(same(onDisk(folder / fileNames[k]), plan[k]), what + ": " + fileNames[k] + " changed");
        if (plan[k].kind != Kind::Absent && plan[k].kind != Kind::Blocked)
            extra.push_back(listed(plan[k].kind, fileNames[k]));
    }
    std::sort(extra.begin(), extra.end());
    check(listFolder(folder) == extra, what + ": files came or went");
}

// Whether the file is read and cannot be loaded: no regular file, or a
// regular file of the wrong size.
bool failsToLoad(const Planned& p, size_t exact) {
    return notRegular(p.kind) || (p.kind == Kind::File && p.content.size() != exact);
}

// The names in loadFailures ("NAME: reason"), sorted.
std::vector<std::string> failureNames(const std::vector<std::string>& failures) {
    std::vector<std::string> names;
    for (const std::string& line : failures) names.push_back(line.substr(0, line.find(": ")));
    std::sort(names.begin(), names.end());
    return names;
}

// Steps of the emulation thread's own step code; a waiting machine stays as it is.
void runInstructions(Session& session, int count) {
    TimerUnit& timers = session.machine().timers;
    RunState run;
    run.offKnown = session.machine().cpu.offFlag;
    for (int k = 0; k < count; ++k) {
        if (timers.cycleCount >= timers.budget()) timers.cycleCount = 0;
        if (!session.runStep(run)) return;
    }
}

LogHost logHost;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path folder = scratchFolder("program");
    logHost.keepLines = false;
    logHost.start();
    emptyFolder(folder);
    Reader in{data, size};

    const uint8_t emsConfig = in.byte();
    const uint8_t flags = in.byte();
    const int instructions = in.byte() * 2;
    Planned plan[FileCount];
    for (int k = 0; k < FileCount; ++k) plan[k] = planFile(in, k, emsConfig);
    makeFiles(folder, plan);
    // builtin/: 0 absent, 1-2 a folder with its own files, 3 a file (bit 2: a FIFO).
    const fs::path inner = folder / "builtin";
    const uint8_t innerMode = in.byte();
    const Kind innerKind = innerMode % 4 == 0   ? Kind::Absent
                           : innerMode % 4 != 3 ? Kind::Folder
                           : (innerMode & 4)    ? Kind::Fifo
                                                : Kind::File;
    Planned innerPlan[FileCount];
    if (innerKind == Kind::Folder) {
        for (int k = 0; k < FileCount; ++k) innerPlan[k] = planFile(in, k, emsConfig);
        fs::create_directory(inner);
        makeFiles(inner, innerPlan);
    } else if (innerKind != Kind::Absent) {
        for (Planned& p : innerPlan) p.kind = Kind::Blocked;
        if (innerKind == Kind::File) writeFile(inner, Bytes(3, 7));
        if (innerKind == Kind::Fifo && mkfifo(inner.c_str(), 0600) != 0) fail("no FIFO");
    }
    // Files named like the temporary files of a save.
    const bool staleTemps = flags & 4;
    if (staleTemps) {
        writeFile(folder / "s1.ram.tmp", Bytes(10, 1));
        writeFile(folder / "vorna.sta.tmp", Bytes(10, 2));
        if (innerKind == Kind::Folder) writeFile(inner / "s2.ram.tmp", Bytes(10, 3));
    }

    // A fresh process: a new session (its thread never started) whose
    // machine loads the folder. Without flag 8 the built-in firmware is left
    // out, so that a missing ROM leaves its range filled and the folder's own
    // images are used and saved.
    Session session(logHost);
    Machine& machine = session.machine();
    const AddressSpace& memory = machine.memory;
    const Cpu& cpu = machine.cpu;
    if (!machine.lcd.initLcd()) fail("no LCD memory");
    const std::span<const uint8_t> firmware = machine.builtInRom;
    if (!(flags & 8)) machine.builtInRom = {};
    const bool builtIn = !machine.builtInRom.empty() && (plan[Rom].kind == Kind::Absent || notRegular(plan[Rom].kind));
    session.setProgramFolder(folder.string() + "/");
    check(machine.statusFileEnabled, "a session's machine keeps no status file");
    machine.emsConfig = emsConfig;

    machine.initMachine();

    // The ROM: never size-checked; what the file has is in memory.
    const Bytes& rom = plan[Rom].content;
    if (plan[Rom].kind == Kind::File) {
        const size_t first = std::min<size_t>(rom.size(), 256 * KB);
        check(std::equal(rom.begin(), rom.begin() + first, memory.bytes + 0xC0000), "ROM not in memory");
        check(isFill(memory, 0xC0000 + first, 256 * KB - first), "ROM tail not filled");
        check(machine.extendedRom == (memory.bytes[0xFFFF0] > 7), "extendedRom does not follow the version");
        if (machine.extendedRom) {
            check(machine.emsConfig == 0 || machine.emsConfig == 4, "extended ROM left an EMS layout");
            const size_t second = rom.size() > first ? std::min<size_t>(rom.size() - first, 128 * KB) : 0;
            check(std::equal(rom.begin() + first, rom.begin() + first + second, memory.bytes + 0x20000),
                  "ROM part 2 not in memory");
        }
    } else if (builtIn) {
        const size_t length = std::min<size_t>(firmware.size(), 256 * KB);
        check(std::equal(firmware.begin(), firmware.begin() + length, memory.bytes + 0xC0000) &&
                  isFill(memory, 0xC0000 + length, 256 * KB - length) && !machine.extendedRom,
              "the built-in firmware is not in the ROM range");
    } else {
        check(isFill(memory, 0xC0000, 256 * KB) && !machine.extendedRom, "missing ROM changed memory");
    }
    check(machine.runningBuiltInRom == builtIn, "runningBuiltInRom does not follow the missing ROM");
    check(machine.imagePath("s1.ram") == (builtIn ? inner / "s1.ram" : folder / "s1.ram").string(),
          "the images' folder does not follow the firmware");
    // The files the machine runs with: builtin/'s for the built-in firmware.
    const Planned(&used)[FileCount] = builtIn ? innerPlan : plan;
    const std::string usedPrefix = builtIn ? "builtin/" : "";
    // The files that exist, were read and could not be loaded. A status file
    // shorter than one is named and kept; so are cards and ems.ram of the
    // wrong size. Read before the firmware is chosen: the folder's status
    // file, cards and ROM (an empty one is named, and runs).
    std::vector<std::string> unloadable;
    const auto noteFolder = [&](const Planned(&files)[FileCount], const std::string& prefix) {
        if (notRegular(files[Status].kind) ||
            (files[Status].kind == Kind::File && files[Status].content.size() < statusFileSize))
            unloadable.push_back(prefix + "vorna.sta");
        for (int k : {S1, S2})
            if (failsToLoad(files[k], 256 * KB)) unloadable.push_back(prefix + fileNames[k]);
    };
    noteFolder(plan, "");
    if (notRegular(plan[Rom].kind) || (plan[Rom].kind == Kind::File && rom.empty())) unloadable.push_back("s3.rom");
    if (builtIn) noteFolder(innerPlan, usedPrefix);
    // Read after it, from the images' folder.
    if (machine.emsConfig != 0 && failsToLoad(used[Ems], emsFileSizeKb[machine.emsConfig & 7] * KB))
        unloadable.push_back(usedPrefix + "ems.ram");
    std::sort(unloadable.begin(), unloadable.end());
    if (failureNames(machine.loadFailures) != unloadable) {
        std::string why = "loadFailures does not name the files that could not be loaded; named:";
        for (const std::string& line : machine.loadFailures) why += " [" + line + "]";
        why += "; expected:";
        for (const std::string& name : unloadable) why += " " + name;
        fail(why);
    }
    if (!machine.extendedRom) check(machine.emsConfig == emsConfig, "emsConfig changed without extended ROM");

    // The RAM cards of the images' folder: loaded exactly when of the right
    // size; saved when loaded or missing.
    bool written[FileCount] = {};
    for (int k : {S1, S2}) {
        const bool loads = isFile(used[k], 256 * KB);
        if (loads) check(memoryRange(memory, imageBase[k], 256 * KB) == used[k].content, "RAM image not in memory");
        else check(isFill(memory, imageBase[k], 256 * KB), "rejected RAM image changed memory");
        written[k] = loads || used[k].kind == Kind::Absent;
    }
    // EMS: read only under a layout; its blocks in file order.
    const uint8_t config = machine.emsConfig;
    const int layout = config & 7;
    const bool emsLoads = config != 0 && isFile(used[Ems], emsFileSizeKb[layout] * KB);
    if (emsLoads) check(emsContent(memory, layout) == used[Ems].content, "EMS image not in its blocks");
    written[Ems] = config >= 1 && config <= 7 && (emsLoads || used[Ems].kind == Kind::Absent);

    // The status file restores the machine only with the magic and its full size.
    const Bytes& sta = used[Status].content;
    const bool restores =
        used[Status].kind == Kind::File && sta.size() >= statusFileSize && std::memcmp(sta.data(), statusMagic, 7) == 0;
    // A status file shorter than one, or none that can be read, is kept.
    const bool keptStatus = notRegular(used[Status].kind) ||
                            (used[Status].kind == Kind::File && used[Status].content.size() < statusFileSize);
    check(machine.cpu.offFlag == restores, "offFlag does not follow the status file");
    if (restores) {
        check(cpu.BA == little(&sta[7], 2) && cpu.I == little(&sta[9], 2) &&
                  cpu.PC == (little(&sta[11], 4) & 0xFFFFF) && cpu.X == (little(&sta[15], 4) & 0xFFFFF) &&
                  cpu.Y == (little(&sta[19], 4) & 0xFFFFF) && cpu.U == (little(&sta[23], 4) & 0xFFFFF) &&
                  cpu.S == (little(&sta[27], 4) & 0xFFFFF) && cpu.F == sta[31],
              "registers not restored");
        check(std::memcmp(cpu.imem.bytes, &sta[32], 256) == 0, "internal RAM not restored");
    } else {
        // A cold start: nothing of a status file read earlier (the folder's
        // own, under the built-in firmware) is left.
        check(cpu.PC == 0 && cpu.U == 0xB0000 && cpu.S == 0xC0000 && cpu.BA == 0 && cpu.I == 0 && cpu.X == 0 &&
                  cpu.Y == 0 && cpu.F == 0 &&
                  std::all_of(cpu.imem.bytes, cpu.imem.bytes + 256, [](uint8_t b) { return b == 0; }),
              "no cold start");
    }

    runInstructions(session, instructions);
    if (flags & 2) machine.cpu.offFlag = flags & 1;
    const bool saveStatus = machine.cpu.offFlag;
    const SaveResult saved = machine.saveMachine();

    // Every file of the images' folder: written with its exact size and
    // content, or as it was.
    const fs::path& imageFolder = builtIn ? inner : folder;
    for (int k = 0; k < FileCount; ++k) {
        const Planned now = onDisk(imageFolder / fileNames[k]);
        const std::string name = usedPrefix + fileNames[k];
        if (k == S1 || k == S2) {
            if (written[k])
                check(now.kind == Kind::File && now.content == memoryRange(memory, imageBase[k], 256 * KB),
                      name + " not saved whole");
            else check(same(now, used[k]), name + " changed although it was not loaded");
        } else if (k == Rom) {
            check(same(now, used[k]), name + " changed");
        } else if (k == Ems) {
            if (written[k])
                check(now.kind == Kind::File && now.content == emsContent(memory, layout), name + " not saved whole");
            else check(same(now, used[k]), name + " changed although it was not loaded or saved");
        } else if (keptStatus) {
            check(same(now, used[k]), "a status file that could not be loaded was written or removed");
        } else if (saveStatus) {
            check(now.kind == Kind::File && now.content == statusOfCpu(cpu), name + " not saved whole");
        } else {
            // Not off: no status file is left.
            check(now.kind == Kind::Absent, "old status file left");
        }
    }
    // Nothing else in the images' folder: no temporary file of a save, and
    // files named like one are the user's and stay.
    std::vector<std::string> expected;
    for (int k = 0; k < FileCount; ++k) {
        const Planned now = onDisk(imageFolder / fileNames[k]);
        if (now.kind != Kind::Absent) expected.push_back(listed(now.kind, fileNames[k]));
    }
    std::vector<std::string> folderExtra;
    if (staleTemps) {
        folderExtra.push_back("f s1.ram.tmp");
        folderExtra.push_back("f vorna.sta.tmp");
        check(readFile(folder / "s1.ram.tmp") == Bytes(10, 1) && readFile(folder / "vorna.sta.tmp") == Bytes(10, 2),
              "a file named like a temporary file changed");
        if (innerKind == Kind::Folder)
            check(readFile(inner / "s2.ram.tmp") == Bytes(10, 3),
                  "a file named like a temporary file changed in builtin/");
    }
    // builtin/ is made by the built-in firmware's save when it is missing.
    if (innerKind != Kind::Absent || builtIn)
        folderExtra.push_back(listed(innerKind == Kind::Absent ? Kind::Folder : innerKind, "builtin"));
    if (innerKind == Kind::File) check(readFile(inner) == Bytes(3, 7), "the file builtin changed");
    if (builtIn) {
        if (staleTemps && innerKind == Kind::Folder) expected.push_back("f s2.ram.tmp");
        std::sort(expected.begin(), expected.end());
        if (innerKind == Kind::Folder || innerKind == Kind::Absent)
            check(listFolder(inner) == expected, "unexpected files in builtin/");
        checkUntouched(folder, plan, folderExtra, "the folder's own files under the built-in firmware");
    } else {
        expected.insert(expected.end(), folderExtra.begin(), folderExtra.end());
        std::sort(expected.begin(), expected.end());
        check(listFolder(folder) == expected, "unexpected files in the program folder");
        if (innerKind == Kind::Folder) {
            std::vector<std::string> innerExtra;
            if (staleTemps) innerExtra.push_back("f s2.ram.tmp");
            checkUntouched(inner, innerPlan, innerExtra, "builtin/ under a ROM of the folder");
        }
    }
    // Every file is saved or kept on purpose (one that is no regular file is
    // kept): nothing fails to be written.
    check(saved.failedFiles.empty(), "the save's result names files although every save could be made");
    return 0;
}
