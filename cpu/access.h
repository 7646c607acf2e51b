// How an instruction reaches the machine: its PC, its cycles, its operand
// bytes, internal RAM, memory, the stacks and the service request. Every
// instruction (cpu/instructions_*.h) is written once against Access and runs
// under two placements of PC, the cycle count and the service limit:
//   InCpu (TableAccess): the CPU's own fields, for the opcode table;
//   the run loop's locals (cpu/run_loop.cpp), kept in registers.
// The rules of operand fetch, internal-RAM operands, bus access, the stacks
// and the [r] and [(n)] addresses are written here once, for both: a byte in
// plain RAM or ROM (internal RAM below the I/O registers) is read and written
// in place, any other goes through the decoder (or marks the I/O access) and
// may request a service, which the placement then sees.
#pragma once

#include <bit>
#include <cstring>

#include "cpu/cpu_core.h"
#include "cpu/post_byte.h"

namespace vorna {

// The internal-RAM registers whose access sets a mark for the services
// (KOL, KOH, RXD, TXD), bit k for 0xF0 + k.
inline constexpr uint32_t markedImemRegisters = 1u << (InternalRam::KOL - 0xF0) | 1u << (InternalRam::KOH - 0xF0) |
                                                1u << (InternalRam::RXD - 0xF0) | 1u << (InternalRam::TXD - 0xF0);

// A width as an argument, so that calls on a dependent access need no
// `template` keyword: a.readBus(width<Width16>, address).
template <uint32_t Width>
struct WidthTag {};
template <uint32_t Width>
inline constexpr WidthTag<Width> width{};

// The little-endian value of a width at p, as the bus reads it: the first
// two bytes as one access where the host allows it.
template <uint32_t Width>
VORNA_INLINE uint32_t loadBytes(const uint8_t* p) {
    uint32_t v = p[0];
    if constexpr (Width != Width8) {
        if constexpr (std::endian::native == std::endian::little) {
            uint16_t low;
            std::memcpy(&low, p, 2);
            v = low;
        } else {
            v |= uint32_t{p[1]} << 8;
        }
    }
    if constexpr (bytesOfWidth(Width) == 3) v |= uint32_t{p[2]} << 16;
    return v & widthMask(Width);
}
// The bytes a store of the width leaves at p, the first two as one store
// where the host allows it: a load of the same width right after it then
// takes them from the store buffer.
template <uint32_t Width>
VORNA_INLINE void storeBytes(uint8_t* p, uint32_t v) {
    if constexpr (Width == Width8) {
        p[0] = static_cast<uint8_t>(v);
    } else if constexpr (std::endian::native == std::endian::little) {
        const auto low = static_cast<uint16_t>(v);
        std::memcpy(p, &low, 2);
    } else {
        p[0] = storedByte(Width, v, 0);
        p[1] = storedByte(Width, v, 1);
    }
    if constexpr (bytesOfWidth(Width) == 3) p[2] = storedByte(Width, v, 2);
}

// Place supplies: core, cpu, rare<Member>(arguments) (a call of the core on
// a rare path: the decoder, an I/O register's mark), memoryBytes(), pc(), setPc(), setPcOffset()
// (the page stays), advancePc() (the offset moves on, wrapping in the page),
// branchBy() (a relative jump: advancePc as a jump), noteWrite(address) (a
// bus write of up to three bytes from address is about to happen),
// addCycles(), requestService(), outOfLine(f) (f runs with the CPU's own PC
// and counters current) and codeInPlainMemory (PC always lies in the RAM cards
// or the ROM, 0x40000-0xFFFFF, while the placement is used).
template <class Place>
class Access : public Place {
public:
    using Place::Place;

    // ---- PC and operand bytes ----

    // The operand byte at PC through the bus, PC moved on within its page.
    // Where the placement keeps PC in plain RAM or ROM the bus would read the
    // byte in place: it is read so.
    VORNA_INLINE uint32_t fetchByte() {
        uint32_t b;
        if constexpr (Place::codeInPlainMemory) b = this->memoryBytes()[this->pc()];
        else b = readMem8(this->pc());
        this->advancePc(1);
        return b;
    }
    // An immediate of the given width read at PC with the bus's multi-byte
    // read (consecutive addresses, also where PC then wraps within its page),
    // then skipped.
    template <uint32_t Width>
    VORNA_INLINE uint32_t fetchImmediate(WidthTag<Width>) {
        if constexpr (Width == Width8) {
            return fetchByte();
        } else {
            // The bus reads past 0xFFFFF (as far as 0x100001) from the spare
            // bytes after the array, as loadBytes does.
            uint32_t v;
            if constexpr (Place::codeInPlainMemory) v = loadBytes<Width>(this->memoryBytes() + this->pc());
            else v = readBus(width<Width>, this->pc());
            this->advancePc(bytesOfWidth(Width));
            return v;
        }
    }
    // The three-byte address [lmn] at PC.
    VORNA_INLINE uint32_t fetchAddress20() { return fetchImmediate(width<Width20>); }

    // ---- Memory ----

    // RAM cards and ROM in place; banked windows and devices through the
    // decoder, which marks a device window.
    VORNA_INLINE uint32_t readMem8(uint32_t address) {
        if (address - DirectRange::begin < DirectRange::readEnd - DirectRange::begin)
            return this->memoryBytes()[address];
        return this->template rare<&CpuCore::readMem8Decoded>(address);
    }
    VORNA_INLINE void writeMem8(uint32_t address, uint32_t value) {
        this->noteWrite(address);
        if (address - DirectRange::begin < DirectRange::writeEnd - DirectRange::begin) {
            this->memoryBytes()[address] = static_cast<uint8_t>(value);
            return;
        }
        this->template rare<&CpuCore::writeMem8Decoded>(address, value);
    }
    template <uint32_t Width>
    VORNA_INLINE uint32_t readBus(WidthTag<Width>, uint32_t address) {
        constexpr uint32_t n = bytesOfWidth(Width);
        if constexpr (Width == Width8) {
            return readMem8(address);
        } else {
            if (address - DirectRange::begin <= DirectRange::readEnd - DirectRange::begin - n)
                return loadBytes<Width>(this->memoryBytes() + address);
            if constexpr (Width == Width16) return this->template rare<&CpuCore::readMem16>(address);
            else if constexpr (Width == Width20) return this->template rare<&CpuCore::readMem20>(address);
            else return this->template rare<&CpuCore::readMem24>(address);
        }
    }
    template <uint32_t Width>
    VORNA_INLINE void writeBus(WidthTag<Width>, uint32_t address, uint32_t value) {
        constexpr uint32_t n = bytesOfWidth(Width);
        if constexpr (Width == Width8) {
            writeMem8(address, value);
        } else {
            this->noteWrite(address);
            if (address - DirectRange::begin <= DirectRange::writeEnd - DirectRange::begin - n) {
                storeBytes<Width>(this->memoryBytes() + address, value);
                return;
            }
            if constexpr (Width == Width16) this->template rare<&CpuCore::writeMem16>(address, value);
            else if constexpr (Width == Width20) this->template rare<&CpuCore::writeMem20>(address, value);
            else this->template rare<&CpuCore::writeMem24>(address, value);
        }
    }

    // ---- Internal RAM operands ----

    // Records that an instruction touched count bytes from address: KOL/KOH,
    // RXD and TXD set their marks for the machine's services. Any access to
    // 0xF0-0xFF (a write of IMR or ISR, say) asks for the services.
    VORNA_INLINE void noteImemAccess(uint32_t address, uint32_t count) {
        // Only 0xF0 and up matter; a run that wraps past 0xFF starts there too.
        if ((address & 0xFF) + count > InternalRam::KOL) {
            this->requestService();
            this->template rare<&CpuCore::noteIoAccess>(address, count);
        }
    }
    // The same for a read of count bytes (at most 16): only KOL/KOH, RXD and
    // TXD give the services work; the other registers (ISR, IMR, KIL, USR
    // ...) are read as they stand, and the run goes on.
    VORNA_INLINE void noteImemRead(uint32_t address, uint32_t count) {
        const uint32_t a = address & 0xFF;
        if (a + count > InternalRam::KOL) {
            // Bit 16 + k for 0xF0 + k: the bytes read from 0xF0 on (those
            // past 0xFF wrap to plain internal RAM).
            const uint64_t read = ((uint64_t{1} << count) - 1) << (a + 16 - InternalRam::KOL);
            if (read & (uint64_t{markedImemRegisters} << 16)) noteImemAccess(address, count);
        }
    }
    // Operand byte n under imemModes[operandIndex]: the address is formed
    // once, the bytes after it wrap from 0xFF to 0x00.
    template <uint32_t Width>
    VORNA_INLINE uint32_t readImem(WidthTag<Width>, uint32_t n, uint32_t operandIndex) {
        return loadImem(width<Width>, imemReadOperand(width<Width>, n, operandIndex));
    }
    template <uint32_t Width>
    VORNA_INLINE void writeImem(WidthTag<Width>, uint32_t n, uint32_t value, uint32_t operandIndex) {
        storeImem(width<Width>, imemOperand(width<Width>, n, operandIndex), value);
    }
    // The address of the operand, its access noted: for an instruction that
    // reads and then writes the same operand (nothing between changes the
    // address or the marks).
    template <uint32_t Width>
    VORNA_INLINE uint32_t imemOperand(WidthTag<Width>, uint32_t n, uint32_t operandIndex) {
        const uint32_t a = this->core.imemAddress(n, operandIndex);
        noteImemAccess(a, bytesOfWidth(Width));
        return a;
    }
    // The address of an operand that is only read, its read noted.
    template <uint32_t Width>
    VORNA_INLINE uint32_t imemReadOperand(WidthTag<Width>, uint32_t n, uint32_t operandIndex) {
        const uint32_t a = this->core.imemAddress(n, operandIndex);
        noteImemRead(a, bytesOfWidth(Width));
        return a;
    }
    // The operand's bytes at a, a + 1, ... wrapping from 0xFF to 0x00 (a is
    // below 0x100); those that do not wrap as one access.
    template <uint32_t Width>
    VORNA_INLINE uint32_t loadImem(WidthTag<Width>, uint32_t a) const {
        const uint8_t* io = this->cpu.imem.bytes;
        if (Width == Width8 || a <= 0x100 - bytesOfWidth(Width)) return loadBytes<Width>(io + a);
        uint32_t v = 0;
        for (uint32_t k = 0; k < bytesOfWidth(Width); ++k) v |= io[(a + k) & 0xFF] << (8 * k);
        return v & widthMask(Width);
    }
    template <uint32_t Width>
    VORNA_INLINE void storeImem(WidthTag<Width>, uint32_t a, uint32_t value) {
        uint8_t* io = this->cpu.imem.bytes;
        if (Width == Width8 || a <= 0x100 - bytesOfWidth(Width)) return storeBytes<Width>(io + a, value);
        for (uint32_t k = 0; k < bytesOfWidth(Width); ++k) io[(a + k) & 0xFF] = storedByte(Width, value, k);
    }

    // ---- Stacks ----

    template <uint32_t Width>
    VORNA_INLINE void pushS(WidthTag<Width>, uint32_t value) {
        this->cpu.S = wrap20(this->cpu.S - bytesOfWidth(Width));
        writeBus(width<Width>, this->cpu.S, value);
    }
    template <uint32_t Width>
    VORNA_INLINE uint32_t popS(WidthTag<Width>) {
        const uint32_t v = readBus(width<Width>, this->cpu.S);
        this->cpu.S = wrap20(this->cpu.S + bytesOfWidth(Width));
        return v;
    }
    template <uint32_t Width>
    VORNA_INLINE void pushU(WidthTag<Width>, uint32_t value) {
        this->cpu.U = wrap20(this->cpu.U - bytesOfWidth(Width));
        writeBus(width<Width>, this->cpu.U, value);
    }
    template <uint32_t Width>
    VORNA_INLINE uint32_t popU(WidthTag<Width>) {
        const uint32_t v = readBus(width<Width>, this->cpu.U);
        this->cpu.U = wrap20(this->cpu.U + bytesOfWidth(Width));
        return v;
    }

    // ---- Effective addresses ----

    // [r], [r++], [--r], [r+n], [r-n] for post-byte p, after the post-byte
    // (and any internal-RAM byte) has been fetched; step is the data size.
    // The pointer is updated here, before the transfer.
    // One branch on the register, then the form with that register known,
    // so that its reads and writes go to a fixed place.
    VORNA_INLINE uint32_t regIndirectFrom(uint32_t p, uint32_t step) {
        switch (pointerRegister(p)) {
            case 0: return regIndirectThrough<0>(p, step);
            case 1: return regIndirectThrough<1>(p, step);
            case 2: return regIndirectThrough<2>(p, step);
            case 3: return regIndirectThrough<3>(p, step);
            case 4: return regIndirectThrough<4>(p, step);
            case 5: return regIndirectThrough<5>(p, step);
            case 6: return regIndirectThrough<6>(p, step);
            default: return regIndirectThrough<7>(p, step);
        }
    }
    template <uint32_t Code>
    VORNA_INLINE uint32_t regIndirectThrough(uint32_t p, uint32_t step) {
        const PointerForm form = registerPointerForm(p);
        uint32_t v = this->core.getRegByCode(Code);
        if (form == PointerForm::PostIncrement) {
            this->core.setRegByCode(Code, v + step);
        } else if (form == PointerForm::PreDecrement) {
            v -= step;
            this->core.setRegByCode(Code, v);
        }
        return displaced(form, v);
    }
    VORNA_INLINE uint32_t regIndirectAddress(uint32_t step) { return regIndirectFrom(fetchByte(), step); }
    // The same, with an internal-RAM operand byte n right after the post-byte.
    VORNA_INLINE uint32_t regIndirectAddressImem(uint32_t step, uint32_t& n) {
        const uint32_t p = fetchByte();
        n = fetchByte();
        return regIndirectFrom(p, step);
    }
    // [(n)], [(n)+m], [(n)-m].
    VORNA_INLINE uint32_t imemIndirectAddress() {
        const uint32_t p = fetchByte();
        const uint32_t n = fetchByte();
        return displaced(imemPointerForm(p), readImem(width<Width20>, n, 0));
    }
    // The same for two internal-RAM operands; selector 1: the pointer is the
    // first byte (first-operand mode), 0: the second (second-operand mode).
    VORNA_INLINE uint32_t imemIndirectAddressPair(uint32_t selector, uint32_t& other) {
        const uint32_t p = fetchByte();
        const uint32_t b1 = fetchByte();
        const uint32_t b2 = fetchByte();
        uint32_t v;
        if (selector == 1) {
            v = readImem(width<Width20>, b1, 0);
            other = b2;
        } else {
            v = readImem(width<Width20>, b2, 1);
            other = b1;
        }
        return displaced(imemPointerForm(p), v);
    }

    // ---- Block, multi-byte and decimal instructions ----

    // A loop of the CPU's own (cpu/instructions_*.cpp), its arguments formed
    // first, run with the CPU's PC and counters current.
    template <class... Parameters, class... Arguments>
    VORNA_INLINE void runOutOfLine(void (CpuCore::*loop)(Parameters...), Arguments... arguments) {
        this->outOfLine([&] { (this->core.*loop)(arguments...); });
    }

    // Mul x I + Base cycles, from I at the start.
    VORNA_INLINE void addBlockCycles(uint32_t mul, uint32_t base) { this->addCycles(mul * this->cpu.I + base); }

private:
    // The form's cycles, and its displacement byte if it has one.
    VORNA_INLINE uint32_t displaced(PointerForm form, uint32_t v) {
        this->addCycles(pointerCycles(form));
        if (form == PointerForm::PlusOffset) v += fetchByte();
        else if (form == PointerForm::MinusOffset) v -= fetchByte();
        return v & 0xFFFFF;
    }
};

// The general path's placement: the CPU's own PC and counters.
class InCpu {
public:
    explicit InCpu(CpuCore& c) : core(c), cpu(c.cpu) {}
    CpuCore& core;
    Cpu& cpu;

    // PC may be anywhere: code bytes go through the bus.
    static constexpr bool codeInPlainMemory = false;
    VORNA_INLINE uint8_t* memoryBytes() const { return core.memory.bytes; }
    VORNA_INLINE uint32_t pc() const { return cpu.PC; }
    VORNA_INLINE void setPc(uint32_t v) { cpu.PC = v; }
    VORNA_INLINE void setPcOffset(uint32_t offset) { cpu.PC = withOffset(cpu.PC, offset); }
    VORNA_INLINE void advancePc(uint32_t n) { core.advancePc(n); }
    VORNA_INLINE void branchBy(uint32_t n) { core.advancePc(n); }
    VORNA_INLINE void noteWrite(uint32_t) {}
    VORNA_INLINE void addCycles(uint32_t n) { core.addCycles(n); }
    VORNA_INLINE void requestService() { core.requestService(); }
    template <auto Member, class... Arguments>
    VORNA_INLINE auto rare(Arguments... arguments) {
        return (core.*Member)(arguments...);
    }
    template <class F>
    VORNA_INLINE void outOfLine(F f) {
        f();
    }
};
using TableAccess = Access<InCpu>;

}  // namespace vorna
