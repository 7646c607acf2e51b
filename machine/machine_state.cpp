// The save-state file, little-endian throughout:
//
//   0   "VORNAVST"        magic, 8 bytes
//   8   u32 version        1
//   12  u32 length         of the whole file, CRC included
//   16  sections           each: 4-byte tag, u32 payload length, payload
//   end u32 CRC-32         (zlib's crc32) of every byte before it
//
// Version 1 has these sections, each once, in any order, each of exactly the
// size given (unknown tags are refused: they would be a newer format). Each
// part lists its fields once, for saving and loading, in its serialize
// function (cpu/cpu_state.h and the devices' headers); serializeMachine
// below puts the sections together:
//
//   "ROM "  8      ROM size in bytes, CRC-32 of the ROM bytes
//   "MACH"  2      extendedRom (0/1), emsConfig
//   "CPU "  284    BA, I (u16); PC, X, Y, U, S (u32); F; imemModes[2];
//                  internal RAM (256); flags: 1 HALT, 2 OFF, 4 key scan
//                  pending, 8 RXD touched, 16 TXD touched
//   "TIMR"  18     cycleCount, timerCycles, sliceCount (u32); mainTimerTicks;
//                  subTimerDeadline (u32); subTimerTicks
//   "MEM "  ...    the host array without the ROM: 0x00000-0xBFFFF and
//                  0x100000-0x18FFFF, less 0x20000-0x3FFFF with an
//                  extended ROM (so 0x170000 or 0x150000 bytes)
//   "LCD "  8208   per chip: displayOn (u32), startLine, page, column, 4096
//                  dots (0 off, 1 on, row by row); then lcdAccessed,
//                  lcdRegister
//   "KEYS"  12     the 12 pressed lines
//   "RTC "  6      chipModel (u32); rtcRegister; flags: 1 accessed,
//                  2 blanked, 4 24-hour
//   "SIO "  1      flags: 1 RFS mode, 2 input ended
//
// The clock chip's register bytes live in the host array. Open serial files,
// the PLINK link, speed and battery settings are not part of a state.
#include "machine/machine_state.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "cpu/cpu_state.h"
#include "host/input_file.h"
#include "host/output_file.h"
#include "machine/images.h"
#include "machine/machine.h"
#include "machine/state_archive.h"

namespace vorna {

namespace {

constexpr char stateMagic[8] = {'V', 'O', 'R', 'N', 'A', 'V', 'S', 'T'};
constexpr uint32_t headerSize = 16;
constexpr uint32_t crcSize = 4;

constexpr uint32_t romBase = imageBase[RomImage];
constexpr uint32_t romLength = 0x100000 - romBase;
constexpr uint32_t extendedBase = imageBase[4];
constexpr uint32_t extendedLength = imageSizeKb[4] * 1024;

// The ranges of the host array a state holds.
struct Range {
    uint32_t begin, end;
};
std::vector<Range> memoryRanges(bool extendedRom) {
    if (extendedRom)
        return {{0, extendedBase}, {extendedBase + extendedLength, romBase}, {0x100000, AddressSpace::size}};
    return {{0, romBase}, {0x100000, AddressSpace::size}};
}

uint32_t crcOf(const uint8_t* data, size_t count, uint32_t crc = 0) {
    // zlib takes at most a uInt per call.
    while (count > 0) {
        const uInt part = count > 0x40000000 ? 0x40000000 : static_cast<uInt>(count);
        crc = static_cast<uint32_t>(crc32(crc, data, part));
        data += part;
        count -= part;
    }
    return crc;
}

uint32_t u32At(std::span<const uint8_t> bytes, size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

std::string tagText(const char* tag) {
    std::string text;
    for (int k = 0; k < 4; ++k) {
        const auto c = static_cast<uint8_t>(tag[k]);
        if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

StateResult refuse(StateError error, std::string message) { return {error, std::move(message)}; }

// What a state says of the machine it was made on: compared with the
// running machine's, never loaded into it.
struct StateIdentity {
    RomIdentity rom;
    bool extendedRom = false;
    uint8_t emsConfig = 0;
};

StateIdentity identityOf(const Machine& machine) {
    return {romIdentity(machine), machine.extendedRom, machine.emsConfig};
}

// The memory section's length follows the MACH section (the ROM layout);
// every other section has one length.
enum class SectionLength : uint8_t { Fixed, ByLayout };

// The ROM and MACH sections.
template <class Archive>
void serializeIdentity(Archive& ar, StateIdentity& id) {
    ar.section("ROM ", [&](auto& f) {
        f.field(id.rom.size, "the ROM size");
        f.field(id.rom.crc, "the ROM's CRC");
        const uint32_t romSize = id.extendedRom ? romLength + extendedLength : romLength;
        f.require(id.rom.size == romSize, [&] {
            return "section 'ROM': the ROM size " + std::to_string(id.rom.size) + " does not fit " +
                   (id.extendedRom ? "an extended ROM" : "a ROM") + " (" + std::to_string(romSize) + " bytes)";
        });
    });
    ar.section("MACH", [&](auto& f) {
        f.field(id.extendedRom, "the extended-ROM flag");
        const uint8_t ems = f.field(id.emsConfig, "the EMS configuration");
        f.require((ems & ~0x17u) == 0 && (ems & 7) <= 5, [&] {
            return "section 'MACH': EMS configuration " + std::to_string(ems) +
                   " names no EMS layout (layouts 0 to 5, write protection 16)";
        });
    });
}

// The parts' sections; the memory in the ranges of the state's ROM layout.
template <class Archive, StateOf<Machine> M>
void serializeParts(Archive& ar, M& machine, const StateIdentity& id) {
    ar.section("CPU ", [&](auto& f) { serialize(f, machine.cpu); });
    ar.section("TIMR", [&](auto& f) { serialize(f, machine.timers); });
    ar.section(
        "MEM ",
        [&](auto& f) {
            for (const Range& r : memoryRanges(id.extendedRom))
                f.bytes(machine.memory.bytes + r.begin, r.end - r.begin, "the memory");
        },
        SectionLength::ByLayout);
    ar.section("LCD ", [&](auto& f) { serialize(f, machine.lcd); });
    ar.section("KEYS", [&](auto& f) { serialize(f, machine.keyboard); });
    ar.section("RTC ", [&](auto& f) { serialize(f, machine.rtc); });
    ar.section("SIO ", [&](auto& f) { serialize(f, machine.serial); });
}

// Every section, in file order.
template <class Archive, StateOf<Machine> M>
void serializeMachine(Archive& ar, M& machine, StateIdentity& id) {
    serializeIdentity(ar, id);
    serializeParts(ar, machine, id);
}

// Writes each section: tag, length, fields.
class StateWriter {
public:
    std::vector<uint8_t> bytes;

    template <class Fields>
    void section(const char (&tag)[5], Fields&& fields, SectionLength = SectionLength::Fixed) {
        bytes.insert(bytes.end(), tag, tag + 4);
        const size_t lengthAt = bytes.size();
        FieldWriter out(bytes);
        out.put(0, 4);
        fields(out);
        const auto length = static_cast<uint32_t>(bytes.size() - lengthAt - 4);
        for (int k = 0; k < 4; ++k) bytes[lengthAt + k] = static_cast<uint8_t>(length >> (8 * k));
    }
};

struct SectionKind {
    const char* tag;
    uint32_t size;
    SectionLength length;
};

// The sections with the lengths their fields take.
class SectionLister {
public:
    std::vector<SectionKind> kinds;

    template <class Fields>
    void section(const char (&tag)[5], Fields&& fields, SectionLength length = SectionLength::Fixed) {
        FieldCounter count;
        fields(count);
        kinds.push_back({tag, static_cast<uint32_t>(count.size), length});
    }
};

template <class M>
std::vector<SectionKind> sectionKinds(M& machine, StateIdentity id) {
    SectionLister lister;
    serializeMachine(lister, machine, id);
    return lister.kinds;
}

// The payload of each section found, by the order of sectionKinds.
using FoundSections = std::vector<std::optional<std::span<const uint8_t>>>;

// Reads the sections that the splitting found, in the given mode; the first
// problem of any field is kept.
class StateReader {
public:
    StateReader(const std::vector<SectionKind>& kinds, const FoundSections& found, FieldReader::Mode mode)
        : kinds(kinds), found(found), mode(mode) {}
    std::string problem;

    template <class Fields>
    void section(const char (&tag)[5], Fields&& fields, SectionLength = SectionLength::Fixed) {
        size_t kind = 0;
        while (kind < kinds.size() && std::memcmp(kinds[kind].tag, tag, 4) != 0) ++kind;
        const std::string name = tagText(tag);
        if (kind == kinds.size() || !found[kind]) {
            if (problem.empty()) problem = "section '" + name + "' is missing";
            return;
        }
        FieldReader in(*found[kind], mode, name, problem);
        fields(in);
        if (!in.consumedAll() && problem.empty()) problem = "section '" + name + "' has bytes past its fields";
    }

private:
    const std::vector<SectionKind>& kinds;
    const FoundSections& found;
    FieldReader::Mode mode;
};

// Splits the checked file into its sections, each of its kind's length but
// the memory section's, which is checked once MACH is known.
StateResult splitSections(std::span<const uint8_t> body, const std::vector<SectionKind>& kinds, FoundSections& found) {
    found.assign(kinds.size(), std::nullopt);
    size_t at = 0;
    while (at < body.size()) {
        if (body.size() - at < 8) return refuse(StateError::BadSection, "a section header is cut off");
        const auto* tag = reinterpret_cast<const char*>(body.data() + at);
        const uint32_t length = u32At(body, at + 4);
        at += 8;
        size_t kind = 0;
        while (kind < kinds.size() && std::memcmp(kinds[kind].tag, tag, 4) != 0) ++kind;
        if (kind == kinds.size()) return refuse(StateError::BadSection, "unknown section '" + tagText(tag) + "'");
        if (length > body.size() - at)
            return refuse(StateError::BadSection, "section '" + tagText(tag) + "' runs past the end of the file");
        if (found[kind]) return refuse(StateError::BadSection, "section '" + tagText(tag) + "' appears twice");
        const uint32_t expected = kinds[kind].size;
        if (kinds[kind].length == SectionLength::Fixed && length != expected)
            return refuse(StateError::BadSection, "section '" + tagText(tag) + "' has " + std::to_string(length) +
                                                      " bytes instead of " + std::to_string(expected));
        found[kind] = body.subspan(at, length);
        at += length;
    }
    for (size_t kind = 0; kind < kinds.size(); ++kind) {
        if (!found[kind])
            return refuse(StateError::BadSection, "section '" + tagText(kinds[kind].tag) + "' is missing");
    }
    return {};
}

std::string romText(const RomIdentity& rom) {
    char text[48];
    std::snprintf(text, sizeof text, "%u KB, CRC %08X", rom.size / 1024, rom.crc);
    return text;
}

}  // namespace

RomIdentity romIdentity(const Machine& machine) {
    const uint8_t* bytes = machine.memory.bytes;
    RomIdentity rom;
    rom.size = romLength;
    rom.crc = crcOf(bytes + romBase, romLength);
    if (machine.extendedRom) {
        rom.size += extendedLength;
        rom.crc = crcOf(bytes + extendedBase, extendedLength, rom.crc);
    }
    return rom;
}

std::vector<uint8_t> encodeState(const Machine& machine) {
    StateIdentity id = identityOf(machine);
    size_t total = headerSize + crcSize;
    for (const SectionKind& kind : sectionKinds(machine, id)) total += 8 + kind.size;
    StateWriter out;
    std::vector<uint8_t>& bytes = out.bytes;
    bytes.reserve(total);
    bytes.assign(stateMagic, stateMagic + sizeof stateMagic);
    FieldWriter header(bytes);
    header.put(stateFormatVersion, 4);
    header.put(0, 4);  // the length, filled in at the end

    serializeMachine(out, machine, id);

    const auto length = static_cast<uint32_t>(bytes.size() + crcSize);
    for (int k = 0; k < 4; ++k) bytes[12 + k] = static_cast<uint8_t>(length >> (8 * k));
    header.put(crcOf(bytes.data(), bytes.size()), 4);
    return bytes;
}

StateResult decodeState(Machine& machine, std::span<const uint8_t> bytes, bool allowOtherRom) {
    if (bytes.size() < sizeof stateMagic || std::memcmp(bytes.data(), stateMagic, sizeof stateMagic) != 0)
        return refuse(StateError::BadMagic, "not a VORNA state file");
    if (bytes.size() < headerSize) return refuse(StateError::Truncated, "the state file is cut off");
    const uint32_t version = u32At(bytes, 8);
    if (version != stateFormatVersion)
        return refuse(StateError::BadVersion, "state format version " + std::to_string(version) +
                                                  " is not known (this program reads version " +
                                                  std::to_string(stateFormatVersion) + ")");
    const uint32_t length = u32At(bytes, 12);
    if (length < headerSize + crcSize) return refuse(StateError::BadSection, "the state file's length field is wrong");
    if (bytes.size() < length)
        return refuse(StateError::Truncated, "the state file is cut off (" + std::to_string(bytes.size()) + " of " +
                                                 std::to_string(length) + " bytes)");
    if (bytes.size() > length)
        return refuse(StateError::BadSection,
                      "the state file has " + std::to_string(bytes.size() - length) + " bytes past its end");
    if (crcOf(bytes.data(), length - crcSize) != u32At(bytes, length - crcSize))
        return refuse(StateError::BadCrc, "the state file is damaged (CRC mismatch)");

    // The sections split, then ROM and MACH read, which decide the memory
    // section's length and what the other fields are checked against.
    const std::vector<SectionKind> kinds = sectionKinds(machine, StateIdentity{});
    FoundSections found;
    if (StateResult split = splitSections(bytes.subspan(headerSize, length - headerSize - crcSize), kinds, found);
        !split.ok())
        return split;
    StateIdentity id;
    StateReader identity(kinds, found, FieldReader::Mode::Load);
    serializeIdentity(identity, id);
    const std::vector<SectionKind> ownKinds = sectionKinds(machine, id);
    for (size_t kind = 0; kind < kinds.size(); ++kind) {
        const size_t size = found[kind]->size();
        if (ownKinds[kind].length == SectionLength::ByLayout && size != ownKinds[kind].size)
            return refuse(StateError::BadSection, "section '" + tagText(kinds[kind].tag) + "' has " +
                                                      std::to_string(size) + " bytes instead of " +
                                                      std::to_string(ownKinds[kind].size));
    }

    // Every field checked before any is loaded, so that a refused state
    // changes nothing.
    StateReader check(kinds, found, FieldReader::Mode::Check);
    serializeMachine(check, machine, id);
    if (!check.problem.empty()) return refuse(StateError::BadField, check.problem);
    const RomIdentity running = romIdentity(machine);
    if (!(id.rom == running) && !allowOtherRom)
        return refuse(StateError::OtherRom, "the state was made with another ROM (" + romText(id.rom) +
                                                "; this one: " + romText(running) + ")");
    // The EMS layout decides what ems.ram holds and whether the stop writes
    // it: a state of another layout would rewrite the file in its own.
    if (id.emsConfig != machine.emsConfig)
        return refuse(StateError::OtherMachine, "the state was made with EMS configuration " +
                                                    std::to_string(id.emsConfig) + "; this machine has " +
                                                    std::to_string(machine.emsConfig));

    // The machine keeps its ROM layout and EMS configuration (it says which
    // files the stop writes), and its own ROM, also the second part of an
    // extended one when a state of another ROM is forced onto it.
    uint8_t* const extension = machine.memory.bytes + extendedBase;
    std::vector<uint8_t> keptExtension;
    if (machine.extendedRom && !id.extendedRom) keptExtension.assign(extension, extension + extendedLength);
    StateReader load(kinds, found, FieldReader::Mode::Load);
    serializeParts(load, machine, id);
    if (!keptExtension.empty()) std::memcpy(extension, keptExtension.data(), extendedLength);
    machine.lcd.lcdChanged = true;  // the screen is drawn anew
    return {};
}

bool writeStateFile(const Machine& machine, const std::string& path, std::string& error) {
    const std::vector<uint8_t> bytes = encodeState(machine);
    return writeOutput(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}

StateResult readStateFile(Machine& machine, const std::string& path, bool allowOtherRom) {
    InputFile file;
    const std::string failed = readInputFile(path, stateFileLimit, file);
    if (!failed.empty()) return refuse(StateError::Unreadable, "cannot read " + path + ": " + failed);
    const auto* data = reinterpret_cast<const uint8_t*>(file.content.data());
    return decodeState(machine, std::span<const uint8_t>(data, file.content.size()), allowOtherRom);
}

}  // namespace vorna
