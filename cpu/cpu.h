// SC62015 register file, internal RAM and the cycle counters.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>

namespace vorna {

// Addressing modes of internal-RAM operands, chosen by the PRE prefixes.
enum ImemMode : uint8_t { Direct = 0, BpOffset = 1, IndexOffset = 2, BpIndex = 3 };

// The 256 bytes of internal RAM; 0xEC-0xFF are the CPU's I/O registers.
struct InternalRam {
    static constexpr uint8_t BP = 0xEC, PX = 0xED, PY = 0xEE, AMC = 0xEF;
    static constexpr uint8_t KOL = 0xF0, KOH = 0xF1, KIL = 0xF2, EOL = 0xF3;
    static constexpr uint8_t EOH = 0xF4, EIL = 0xF5, EIH = 0xF6, UCR = 0xF7;
    static constexpr uint8_t USR = 0xF8, RXD = 0xF9, TXD = 0xFA, IMR = 0xFB;
    static constexpr uint8_t ISR = 0xFC, SCR = 0xFD, LCC = 0xFE, SSR = 0xFF;

    uint8_t bytes[256];
};

enum RegisterId : uint32_t { RegA = 0, RegIL, RegBA, RegI, RegX, RegY, RegU, RegS, RegPC, RegF };

// Byte k (0: low) of a 16-bit register, read and written on its own.
inline uint8_t byteOf(const uint16_t& r, int k) {
    if constexpr (std::endian::native == std::endian::little) return reinterpret_cast<const uint8_t*>(&r)[k];
    else return static_cast<uint8_t>(r >> (8 * k));
}
inline void setByteOf(uint16_t& r, int k, uint32_t v) {
    if constexpr (std::endian::native == std::endian::little)
        reinterpret_cast<uint8_t*>(&r)[k] = static_cast<uint8_t>(v);
    else r = static_cast<uint16_t>((r & ~(0xFF << (8 * k))) | ((v & 0xFF) << (8 * k)));
}

struct Cpu {
    // Register file, in the order of the status file's register block.
    uint16_t BA;  // A = bits 0-7, B = bits 8-15
    uint16_t I;   // IL = bits 0-7, IH = bits 8-15
    uint32_t PC;  // page = bits 16-19, offset = bits 0-15
    uint32_t X, Y, U, S;
    uint8_t F;  // C = bit 0, Z = bit 1

    uint8_t imemModes[2];  // first and second internal-RAM operand
    InternalRam imem;

    // HALT waits for a request, OFF for ON; the machine ends both.
    bool haltFlag = false;
    bool offFlag = false;
    // Set when an instruction touches KOL/KOH, RXD or TXD; the machine's
    // keyboard and serial services run on them and clear them.
    bool keyScanPending = false;
    bool rxdAccessed = false;
    bool txdAccessed = false;

    // A and B by their own bytes where the host is little-endian: an
    // instruction that stores A and one that reads BA after it then meet in
    // the store buffer at the same width.
    uint8_t A() const { return byteOf(BA, 0); }
    uint8_t B() const { return byteOf(BA, 1); }
    uint8_t IL() const { return static_cast<uint8_t>(I); }
    uint8_t IH() const { return static_cast<uint8_t>(I >> 8); }
    void setA(uint32_t v) { setByteOf(BA, 0, v); }
    void setB(uint32_t v) { setByteOf(BA, 1, v); }
    bool carry() const { return F & 1; }
    bool zero() const { return F & 2; }
};

constexpr uint8_t FlagC = 0x01;
constexpr uint8_t FlagZ = 0x02;

// Cycle counters and timer state. The values written by the user-interface
// thread (cycleBudget, batteryState) are atomics read without ordering.
struct TimerUnit {
    uint32_t cycleCount = 0;
    std::atomic<uint32_t> cycleBudget{19200};
    uint32_t timerCycles = 0;
    uint32_t sliceCount = 0;
    uint8_t mainTimerTicks = 0;
    uint32_t subTimerDeadline = 20;
    uint8_t subTimerTicks = 0;
    std::atomic<uint8_t> batteryState{0};
    // The serial partner is the PLINK server: while bit 0 of (BP+4) is set
    // its receive gate holds back the receive request. Set by the serial
    // port from the user-interface thread.
    std::atomic<bool> plinkActive{false};

    uint32_t budget() const { return cycleBudget.load(std::memory_order_relaxed); }
};

constexpr uint32_t fullSpeedBudget = 19200;

// ISR bits: the interrupt requests.
namespace IsrBit {
constexpr uint8_t mainTimer = 0x01;
constexpr uint8_t subTimer = 0x02;
constexpr uint8_t key = 0x04;
constexpr uint8_t onKey = 0x08;
constexpr uint8_t transmit = 0x10;
constexpr uint8_t receive = 0x20;
constexpr uint8_t battery = 0x40;
}  // namespace IsrBit
// IMR bit 7 enables interrupt acceptance.
constexpr uint8_t imrMasterEnable = 0x80;

// The read-modify-write operations of modifyImem.
enum class ImemOp : uint32_t { And = 0, Or = 1, Xor = 2, Add = 3, Sub = 4 };

}  // namespace vorna
