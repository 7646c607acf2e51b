// The save-state file, little-endian throughout:
//
//   0   "VORNAVST"        magic, 8 bytes
//   8   u32 version        1
//   12  u32 length         of the whole file, CRC included
//   16  sections           each: 4-byte tag, u32 payload length, payload
//   end u32 CRC-32         (zlib's crc32) of every byte before it
//
// Version 1 has these sections, each once, in any order, each of exactly the
// size given (unknown tags are refused: they would be a newer format):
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

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>

#include "host/input_file.h"
#include "host/output_file.h"
#include "machine/images.h"
#include "cpu/cpu_core.h"
#include "machine/machine.h"

namespace vorna {

namespace {

constexpr char stateMagic[8] = {'V', 'O', 'R', 'N', 'A', 'V', 'S', 'T'};
constexpr uint32_t headerSize = 16;
constexpr uint32_t crcSize = 4;

constexpr uint32_t romBase = imageBase[RomImage];
constexpr uint32_t romLength = 0x100000 - romBase;
constexpr uint32_t extendedBase = imageBase[4];
constexpr uint32_t extendedLength = imageSizeKb[4] * 1024;
constexpr uint32_t cpuSectionSize = 2 + 2 + 5 * 4 + 1 + 2 + 256 + 1;
constexpr uint32_t timerSectionSize = 4 + 4 + 4 + 1 + 4 + 1;
constexpr uint32_t chipSectionSize = 4 + 3 + LcdChip::ramSize;
constexpr uint32_t lcdSectionSize = 2 * chipSectionSize + 2;
constexpr uint32_t keySectionSize = keyLineCount;

// The ranges of the host array a state holds.
struct Range {
    uint32_t begin, end;
};
std::vector<Range> memoryRanges(bool extendedRom) {
    if (extendedRom) return {{0, extendedBase}, {extendedBase + extendedLength, romBase}, {0x100000, AddressSpace::size}};
    return {{0, romBase}, {0x100000, AddressSpace::size}};
}
uint32_t memorySectionSize(bool extendedRom) {
    uint32_t total = 0;
    for (const Range& r : memoryRanges(extendedRom)) total += r.end - r.begin;
    return total;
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

class Writer {
public:
    std::vector<uint8_t> bytes;
    void u8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
    void u16(uint32_t v) {
        u8(v);
        u8(v >> 8);
    }
    void u32(uint32_t v) {
        u16(v);
        u16(v >> 16);
    }
    void raw(const uint8_t* data, size_t count) { bytes.insert(bytes.end(), data, data + count); }
    void raw(const char* data, size_t count) { raw(reinterpret_cast<const uint8_t*>(data), count); }
    // Starts a section; its length is filled in by endSection.
    void beginSection(const char (&tag)[5]) {
        raw(tag, 4);
        lengthAt = bytes.size();
        u32(0);
    }
    void endSection() {
        const uint32_t length = static_cast<uint32_t>(bytes.size() - lengthAt - 4);
        for (int k = 0; k < 4; ++k) bytes[lengthAt + k] = static_cast<uint8_t>(length >> (8 * k));
    }

private:
    size_t lengthAt = 0;
};

class Reader {
public:
    explicit Reader(std::span<const uint8_t> data) : data(data) {}
    uint32_t u8() { return data[at++]; }
    uint32_t u16() {
        const uint32_t low = u8();
        return low | (u8() << 8);
    }
    uint32_t u32() {
        const uint32_t low = u16();
        return low | (u16() << 16);
    }
    void raw(uint8_t* out, size_t count) {
        std::memcpy(out, data.data() + at, count);
        at += count;
    }

private:
    std::span<const uint8_t> data;
    size_t at = 0;
};

uint32_t u32At(std::span<const uint8_t> bytes, size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// Everything a state holds, decoded and checked before any of it is used.
struct DecodedState {
    RomIdentity rom;
    bool extendedRom = false;
    uint8_t emsConfig = 0;
    Cpu cpu{};
    // The fields as stored, before they are narrowed into the machine's
    // types: checked against what the machine can hold.
    uint32_t machExtended = 0, machEms = 0;
    uint32_t registers[5] = {};  // PC, X, Y, U, S
    uint32_t imemModes[2] = {};
    uint32_t cpuFlags = 0;
    uint32_t lcdFields[2][4] = {};  // per chip: displayOn, startLine, page, column
    uint32_t lcdTail[2] = {};       // lcdAccessed, lcdRegister
    uint32_t rtcFlags = 0, rtcRegisterRaw = 0, sioFlags = 0;
    uint32_t cycleCount = 0, timerCycles = 0, sliceCount = 0, subTimerDeadline = 0;
    uint8_t mainTimerTicks = 0, subTimerTicks = 0;
    std::span<const uint8_t> memory;
    struct Chip {
        uint32_t displayOn = 0;
        uint8_t startLine = 0, page = 0, column = 0;
        std::span<const uint8_t> dots;
    } chips[2];
    bool lcdAccessed = false;
    uint8_t lcdRegister = 0;
    uint8_t pressedLines[keyLineCount] = {};
    uint32_t chipModel = 1;
    uint8_t rtcRegister = 0;
    bool rtcAccessed = false, clockBlanked = false, twentyFourHour = true;
    bool rfsActive = false, inputEnded = true;
};

struct SectionKind {
    char tag[5];
    uint32_t size;  // 0: checked against MACH (the memory section)
};
constexpr SectionKind sectionKinds[] = {
    {"ROM ", 8}, {"MACH", 2}, {"CPU ", cpuSectionSize}, {"TIMR", timerSectionSize}, {"MEM ", 0},
    {"LCD ", lcdSectionSize}, {"KEYS", keySectionSize}, {"RTC ", 6}, {"SIO ", 1},
};
constexpr size_t sectionKindCount = std::size(sectionKinds);

std::string tagText(const uint8_t* tag) {
    std::string text;
    for (int k = 0; k < 4; ++k) {
        const uint8_t c = tag[k];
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

void decodeCpu(Reader& in, DecodedState& state) {
    Cpu& cpu = state.cpu;
    cpu.BA = static_cast<uint16_t>(in.u16());
    cpu.I = static_cast<uint16_t>(in.u16());
    for (uint32_t& r : state.registers) r = in.u32();
    cpu.PC = state.registers[0] & 0xFFFFF;
    cpu.X = state.registers[1] & 0xFFFFF;
    cpu.Y = state.registers[2] & 0xFFFFF;
    cpu.U = state.registers[3] & 0xFFFFF;
    cpu.S = state.registers[4] & 0xFFFFF;
    cpu.F = static_cast<uint8_t>(in.u8());
    for (int k = 0; k < 2; ++k) {
        state.imemModes[k] = in.u8();
        cpu.imemModes[k] = static_cast<uint8_t>(state.imemModes[k] & 3);
    }
    in.raw(cpu.imem.bytes, sizeof cpu.imem.bytes);
    const uint32_t flags = in.u8();
    state.cpuFlags = flags;
    cpu.haltFlag = flags & 1;
    cpu.offFlag = flags & 2;
    cpu.keyScanPending = flags & 4;
    cpu.rxdAccessed = flags & 8;
    cpu.txdAccessed = flags & 16;
}

// Decodes one section of known tag and size.
void decodeSection(const SectionKind& kind, std::span<const uint8_t> payload, DecodedState& state) {
    Reader in(payload);
    const std::string_view tag(kind.tag, 4);
    if (tag == "ROM ") {
        state.rom.size = in.u32();
        state.rom.crc = in.u32();
    } else if (tag == "MACH") {
        state.machExtended = in.u8();
        state.machEms = in.u8();
        state.extendedRom = state.machExtended & 1;
        state.emsConfig = static_cast<uint8_t>(state.machEms & 0x17);
    } else if (tag == "CPU ") {
        decodeCpu(in, state);
    } else if (tag == "TIMR") {
        state.cycleCount = in.u32();
        state.timerCycles = in.u32();
        state.sliceCount = in.u32();
        state.mainTimerTicks = static_cast<uint8_t>(in.u8());
        state.subTimerDeadline = in.u32();
        state.subTimerTicks = static_cast<uint8_t>(in.u8());
    } else if (tag == "MEM ") {
        state.memory = payload;
    } else if (tag == "LCD ") {
        for (size_t k = 0; k < 2; ++k) {
            DecodedState::Chip& chip = state.chips[k];
            Reader fields(payload.subspan(k * chipSectionSize, 7));
            uint32_t* raw = state.lcdFields[k];
            raw[0] = fields.u32();
            raw[1] = fields.u8();
            raw[2] = fields.u8();
            raw[3] = fields.u8();
            chip.displayOn = raw[0] & 1;
            chip.startLine = static_cast<uint8_t>(raw[1] & 0x3F);
            chip.page = static_cast<uint8_t>(raw[2] & 0x07);
            chip.column = static_cast<uint8_t>(raw[3] & 0x3F);
            chip.dots = payload.subspan(k * chipSectionSize + 7, LcdChip::ramSize);
        }
        Reader tail(payload.subspan(2 * chipSectionSize));
        state.lcdTail[0] = tail.u8();
        state.lcdTail[1] = tail.u8();
        state.lcdAccessed = state.lcdTail[0] & 1;
        state.lcdRegister = static_cast<uint8_t>(state.lcdTail[1] & 0x0F);
    } else if (tag == "KEYS") {
        in.raw(state.pressedLines, keyLineCount);
    } else if (tag == "RTC ") {
        state.chipModel = in.u32();
        state.rtcRegisterRaw = in.u8();
        state.rtcRegister = static_cast<uint8_t>(state.rtcRegisterRaw & 0x1F);
        const uint32_t flags = in.u8();
        state.rtcFlags = flags;
        state.rtcAccessed = flags & 1;
        state.clockBlanked = flags & 2;
        state.twentyFourHour = flags & 4;
    } else if (tag == "SIO ") {
        const uint32_t flags = in.u8();
        state.sioFlags = flags;
        state.rfsActive = flags & 1;
        state.inputEnded = flags & 2;
    }
}

// Splits the checked file into its sections; the memory section's size is
// checked once MACH is known.
StateResult parseSections(std::span<const uint8_t> body, DecodedState& state) {
    std::array<std::optional<std::span<const uint8_t>>, sectionKindCount> found;
    size_t at = 0;
    while (at < body.size()) {
        if (body.size() - at < 8) return refuse(StateError::BadSection, "a section header is cut off");
        const uint8_t* tag = body.data() + at;
        const uint32_t length = u32At(body, at + 4);
        at += 8;
        size_t kind = 0;
        while (kind < sectionKindCount && std::memcmp(sectionKinds[kind].tag, tag, 4) != 0) ++kind;
        if (kind == sectionKindCount) return refuse(StateError::BadSection, "unknown section '" + tagText(tag) + "'");
        if (length > body.size() - at)
            return refuse(StateError::BadSection, "section '" + tagText(tag) + "' runs past the end of the file");
        if (found[kind]) return refuse(StateError::BadSection, "section '" + tagText(tag) + "' appears twice");
        const uint32_t expected = sectionKinds[kind].size;
        if (expected != 0 && length != expected)
            return refuse(StateError::BadSection, "section '" + tagText(tag) + "' has " + std::to_string(length) +
                                                      " bytes instead of " + std::to_string(expected));
        found[kind] = body.subspan(at, length);
        at += length;
    }
    for (size_t kind = 0; kind < sectionKindCount; ++kind) {
        if (!found[kind])
            return refuse(StateError::BadSection,
                          "section '" + tagText(reinterpret_cast<const uint8_t*>(sectionKinds[kind].tag)) + "' is missing");
    }
    // MACH first: it sets the size of the memory section.
    decodeSection(sectionKinds[1], *found[1], state);
    const uint32_t memorySize = memorySectionSize(state.extendedRom);
    if (found[4]->size() != memorySize)
        return refuse(StateError::BadSection, "section 'MEM' has " + std::to_string(found[4]->size()) +
                                                  " bytes instead of " + std::to_string(memorySize));
    for (size_t kind = 0; kind < sectionKindCount; ++kind) decodeSection(sectionKinds[kind], *found[kind], state);
    return {};
}

// The largest cycle counts a state may carry: a slice ends once its budget
// (at most 999 % of full speed) is spent, the last instruction adding a few
// cycles more, and carries the rest into the next. A larger count would keep
// the machine from running until it had worked off, tens of minutes for a
// count near the wrap.
constexpr uint32_t cycleCountLimit = 1u << 18;
static_assert(cycleCountLimit > 999 * fullSpeedBudget / 100 + 0x1000);
// The slice counter at which the next sub-timer deadline or a per-second
// deadline would wrap around.
constexpr uint32_t sliceCountLimit = 0xFFFF0000u;

// Each field against the values the machine can hold; the first that does
// not fit, or an empty string.
std::string fieldProblem(const DecodedState& state) {
    std::string problem;
    const auto check = [&problem](bool fits, const char* section, const char* field, uint64_t value,
                                  uint64_t largest) {
        if (fits || !problem.empty()) return;
        problem = "section '" + std::string(section) + "': " + field + " is " + std::to_string(value) +
                  " (at most " + std::to_string(largest) + ")";
    };
    const auto atMost = [&check](const char* section, const char* field, uint64_t value, uint64_t largest) {
        check(value <= largest, section, field, value, largest);
    };
    const uint32_t romSize = state.extendedRom ? romLength + extendedLength : romLength;
    if (state.rom.size != romSize)
        return "section 'ROM': the ROM size " + std::to_string(state.rom.size) + " does not fit " +
               (state.extendedRom ? "an extended ROM" : "a ROM") + " (" + std::to_string(romSize) + " bytes)";
    atMost("MACH", "the extended-ROM flag", state.machExtended, 1);
    if ((state.machEms & ~0x17u) != 0 || (state.machEms & 7) > 5)
        return "section 'MACH': EMS configuration " + std::to_string(state.machEms) +
               " names no EMS layout (layouts 0 to 5, write protection 16)";
    static const char* const registerNames[5] = {"PC", "X", "Y", "U", "S"};
    for (int k = 0; k < 5; ++k) atMost("CPU", registerNames[k], state.registers[k], 0xFFFFF);
    for (uint32_t mode : state.imemModes) atMost("CPU", "an internal-RAM mode", mode, 3);
    atMost("CPU", "the flags", state.cpuFlags, 31);
    atMost("TIMR", "the cycle count", state.cycleCount, cycleCountLimit);
    atMost("TIMR", "the main-timer cycles", state.timerCycles, cycleCountLimit);
    atMost("TIMR", "the slice count", state.sliceCount, sliceCountLimit);
    atMost("TIMR", "the main-timer ticks", state.mainTimerTicks, 7);
    atMost("TIMR", "the sub-timer ticks", state.subTimerTicks, 3);
    atMost("TIMR", "the sub-timer deadline", state.subTimerDeadline,
           uint64_t{state.sliceCount} + subTimerPeriod);
    for (const auto& chip : state.lcdFields) {
        atMost("LCD", "the display-on flag", chip[0], 1);
        atMost("LCD", "the start line", chip[1], 0x3F);
        atMost("LCD", "the page", chip[2], 7);
        atMost("LCD", "the column", chip[3], 0x3F);
    }
    for (const auto& chip : state.chips)
        for (const uint8_t dot : chip.dots) atMost("LCD", "a dot", dot, 1);
    atMost("LCD", "the access flag", state.lcdTail[0], 1);
    atMost("LCD", "the register", state.lcdTail[1], 0x0F);
    atMost("RTC", "the chip model", state.chipModel, 1);
    atMost("RTC", "the register", state.rtcRegisterRaw, 0x1F);
    atMost("RTC", "the flags", state.rtcFlags, 7);
    atMost("SIO", "the flags", state.sioFlags, 3);
    return problem;
}

void applyState(Machine& machine, const DecodedState& state) {
    Cpu& cpu = machine.cpu;
    cpu.BA = state.cpu.BA;
    cpu.I = state.cpu.I;
    cpu.PC = state.cpu.PC;
    cpu.X = state.cpu.X;
    cpu.Y = state.cpu.Y;
    cpu.U = state.cpu.U;
    cpu.S = state.cpu.S;
    cpu.F = state.cpu.F;
    std::memcpy(cpu.imemModes, state.cpu.imemModes, sizeof cpu.imemModes);
    cpu.imem = state.cpu.imem;
    cpu.haltFlag = state.cpu.haltFlag;
    cpu.offFlag = state.cpu.offFlag;
    cpu.keyScanPending = state.cpu.keyScanPending;
    cpu.rxdAccessed = state.cpu.rxdAccessed;
    cpu.txdAccessed = state.cpu.txdAccessed;

    TimerUnit& timers = machine.timers;
    timers.cycleCount = state.cycleCount;
    timers.timerCycles = state.timerCycles;
    timers.sliceCount = state.sliceCount;
    timers.mainTimerTicks = state.mainTimerTicks;
    timers.subTimerDeadline = state.subTimerDeadline;
    timers.subTimerTicks = state.subTimerTicks;

    // emsConfig is the machine's own (decodeState refuses another): it says
    // which files the stop writes.
    // The machine keeps its own ROM, also the second part of an extended one
    // when a state of another ROM is forced onto it.
    uint8_t* const extension = machine.memory.bytes + extendedBase;
    std::vector<uint8_t> keptExtension;
    if (machine.extendedRom && !state.extendedRom) keptExtension.assign(extension, extension + extendedLength);
    size_t at = 0;
    for (const Range& r : memoryRanges(state.extendedRom)) {
        std::memcpy(machine.memory.bytes + r.begin, state.memory.data() + at, r.end - r.begin);
        at += r.end - r.begin;
    }
    if (!keptExtension.empty()) std::memcpy(extension, keptExtension.data(), extendedLength);

    LcdController& lcd = machine.lcd;
    for (size_t k = 0; k < 2; ++k) {
        LcdChip& chip = lcd.chips[k];
        const DecodedState::Chip& saved = state.chips[k];
        chip.displayOn = saved.displayOn;
        chip.startLine = saved.startLine;
        chip.page = saved.page;
        chip.column = saved.column;
        if (chip.dotRam) {
            for (uint32_t d = 0; d < LcdChip::ramSize; ++d)
                chip.dotRam[d] = saved.dots[d] ? LcdChip::dotOn : LcdChip::dotOff;
        }
    }
    lcd.lcdAccessed = state.lcdAccessed;
    lcd.lcdRegister = state.lcdRegister;
    lcd.lcdChanged = true;  // the screen is drawn anew

    Keyboard& keyboard = machine.keyboard;
    for (int n = 0; n < keyLineCount; ++n) keyboard.pressedLines[n].store(state.pressedLines[n], std::memory_order_relaxed);

    RealTimeClock& rtc = machine.rtc;
    rtc.chipModel = state.chipModel;
    rtc.rtcRegister = state.rtcRegister;
    rtc.rtcAccessed = state.rtcAccessed;
    rtc.clockBlanked = state.clockBlanked;
    rtc.twentyFourHour = state.twentyFourHour;

    machine.serial.rfsActive.store(state.rfsActive, std::memory_order_relaxed);
    machine.serial.inputEnded.store(state.inputEnded, std::memory_order_relaxed);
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
    Writer out;
    out.raw(stateMagic, sizeof stateMagic);
    out.u32(stateFormatVersion);
    out.u32(0);  // the length, filled in at the end

    const RomIdentity rom = romIdentity(machine);
    out.beginSection("ROM ");
    out.u32(rom.size);
    out.u32(rom.crc);
    out.endSection();

    out.beginSection("MACH");
    out.u8(machine.extendedRom ? 1 : 0);
    out.u8(machine.emsConfig);
    out.endSection();

    const Cpu& cpu = machine.cpu;
    out.beginSection("CPU ");
    out.u16(cpu.BA);
    out.u16(cpu.I);
    for (uint32_t r : {cpu.PC, cpu.X, cpu.Y, cpu.U, cpu.S}) out.u32(r);
    out.u8(cpu.F);
    out.u8(cpu.imemModes[0]);
    out.u8(cpu.imemModes[1]);
    out.raw(cpu.imem.bytes, sizeof cpu.imem.bytes);
    out.u8((cpu.haltFlag ? 1 : 0) | (cpu.offFlag ? 2 : 0) | (cpu.keyScanPending ? 4 : 0) | (cpu.rxdAccessed ? 8 : 0) |
           (cpu.txdAccessed ? 16 : 0));
    out.endSection();

    const TimerUnit& timers = machine.timers;
    out.beginSection("TIMR");
    out.u32(timers.cycleCount);
    out.u32(timers.timerCycles);
    out.u32(timers.sliceCount);
    out.u8(timers.mainTimerTicks);
    out.u32(timers.subTimerDeadline);
    out.u8(timers.subTimerTicks);
    out.endSection();

    out.beginSection("MEM ");
    for (const Range& r : memoryRanges(machine.extendedRom)) out.raw(machine.memory.bytes + r.begin, r.end - r.begin);
    out.endSection();

    const LcdController& lcd = machine.lcd;
    out.beginSection("LCD ");
    for (const LcdChip& chip : lcd.chips) {
        out.u32(chip.displayOn);
        out.u8(chip.startLine);
        out.u8(chip.page);
        out.u8(chip.column);
        for (uint32_t d = 0; d < LcdChip::ramSize; ++d) out.u8(chip.dotRam && chip.dotRam[d] != LcdChip::dotOff ? 1 : 0);
    }
    out.u8(lcd.lcdAccessed ? 1 : 0);
    out.u8(lcd.lcdRegister);
    out.endSection();

    const Keyboard& keyboard = machine.keyboard;
    out.beginSection("KEYS");
    for (const auto& line : keyboard.pressedLines) out.u8(line.load(std::memory_order_relaxed));
    out.endSection();

    const RealTimeClock& rtc = machine.rtc;
    out.beginSection("RTC ");
    out.u32(rtc.chipModel);
    out.u8(rtc.rtcRegister);
    out.u8((rtc.rtcAccessed ? 1 : 0) | (rtc.clockBlanked ? 2 : 0) | (rtc.twentyFourHour ? 4 : 0));
    out.endSection();

    out.beginSection("SIO ");
    out.u8((machine.serial.rfsActive.load(std::memory_order_relaxed) ? 1 : 0) |
           (machine.serial.inputEnded.load(std::memory_order_relaxed) ? 2 : 0));
    out.endSection();

    std::vector<uint8_t>& bytes = out.bytes;
    const uint32_t length = static_cast<uint32_t>(bytes.size() + crcSize);
    for (int k = 0; k < 4; ++k) bytes[12 + k] = static_cast<uint8_t>(length >> (8 * k));
    out.u32(crcOf(bytes.data(), bytes.size()));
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
        return refuse(StateError::BadSection, "the state file has " + std::to_string(bytes.size() - length) +
                                                  " bytes past its end");
    if (crcOf(bytes.data(), length - crcSize) != u32At(bytes, length - crcSize))
        return refuse(StateError::BadCrc, "the state file is damaged (CRC mismatch)");

    DecodedState state;
    StateResult parsed = parseSections(bytes.subspan(headerSize, length - headerSize - crcSize), state);
    if (!parsed.ok()) return parsed;
    if (const std::string problem = fieldProblem(state); !problem.empty())
        return refuse(StateError::BadField, problem);
    const RomIdentity running = romIdentity(machine);
    if (!(state.rom == running) && !allowOtherRom)
        return refuse(StateError::OtherRom, "the state was made with another ROM (" + romText(state.rom) +
                                                "; this one: " + romText(running) + ")");
    // The EMS layout decides what ems.ram holds and whether the stop writes
    // it: a state of another layout would rewrite the file in its own.
    if (state.emsConfig != machine.emsConfig)
        return refuse(StateError::OtherMachine, "the state was made with EMS configuration " +
                                                    std::to_string(state.emsConfig) + "; this machine has " +
                                                    std::to_string(machine.emsConfig));
    applyState(machine, state);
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
