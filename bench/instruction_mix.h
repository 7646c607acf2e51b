// The instruction mix shared by the benchmarks: a loop of typical
// MV/ADD/CMP/JR/CALL/PUSHU forms over internal RAM and memory.
#pragma once

#include <cstdint>
#include <cstring>

#include "cpu/cpu.h"
#include "machine/machine.h"

namespace vorna::bench {

// At 0xC0000.
inline const uint8_t mixProgram[] = {
    0x0C, 0x00, 0x00, 0x08,  // 00 outer: MV X,80000
    0xCC, 0x30, 0x10,        // 04 MV (30),10
    0x80, 0x10,              // 07 inner: MV A,(10)
    0x40, 0x01,              // 09 ADD A,1
    0xA0, 0x10,              // 0B MV (10),A
    0xB0, 0x24,              // 0D MV [X++],A
    0x60, 0x80,              // 0F CMP A,80
    0x04, 0x30, 0x00,        // 11 CALL 0030
    0x2A,                    // 14 PUSHU BA
    0x3A,                    // 15 POPU BA
    0x41, 0x21, 0x03,        // 16 ADD (21),3
    0x88, 0x00, 0x00, 0x08,  // 19 MV A,[80000]
    0x7D, 0x30,              // 1D DEC (30)
    0x1B, 0x1A,              // 1F JRNZ inner
    0x13, 0x23,              // 21 JR outer
};
inline const uint8_t mixSubroutine[] = {
    0x44, 0x23,  // 30 ADD BA,I
    0xA2, 0x20,  // 32 MV (20),BA
    0x06,        // 34 RET
};

constexpr uint32_t mixBase = 0xC0000;
// The bank-0 window of the 64 KB banks maps onto itself: a program there
// runs the same, but every operand byte goes through the decoder.
constexpr uint32_t bankedMixBase = 0x10000;

// Places the mix at base (0xC0000 or bankedMixBase) and points PC at it.
inline void placeMix(Machine& machine, uint32_t base = mixBase) {
    std::memcpy(machine.memory.bytes + base, mixProgram, sizeof mixProgram);
    std::memcpy(machine.memory.bytes + base + 0x30, mixSubroutine, sizeof mixSubroutine);
    machine.cpu.PC = base;
    if (base < 0x40000) {
        // Bank 0: KOH bit 7 and EOL bit 5 clear.
        machine.cpu.imem.bytes[InternalRam::KOH] &= 0x7F;
        machine.cpu.imem.bytes[InternalRam::EOL] &= static_cast<uint8_t>(~0x20);
    }
}

// The loop must still be running where it was placed, with each stack at
// most one entry deep (a slice can end inside the call or the push).
inline bool mixStillLooping(const Cpu& cpu, uint32_t base = mixBase) {
    return cpu.PC >= base && cpu.PC < base + 0x35 && (cpu.S == 0xC0000 || cpu.S == 0xBFFFE) &&
           (cpu.U == 0xB0000 || cpu.U == 0xAFFFE);
}

// A busier program at 0xC0000: indirect loads and stores through X and Y,
// internal-RAM arithmetic, compares, a conditional jump and a far call.
inline const uint8_t busyProgram[] = {
    0x0C, 0x00, 0x00, 0x08,  // 00 outer: MV X,80000
    0x0D, 0x00, 0x10, 0x08,  // 04 MV Y,81000
    0xCC, 0x30, 0x40,        // 08 MV (30),40
    0x90, 0x24,              // 0B inner: MV A,[X++]
    0x42, 0x31,              // 0D ADD A,(31)
    0xB0, 0x25,              // 0F MV [Y++],A
    0x51, 0x32, 0x01,        // 11 ADC (32),1
    0x61, 0x33, 0x07,        // 14 CMP (33),7
    0x18, 0x03,              // 17 JRZ 1C
    0x65, 0x34, 0x01,        // 19 TEST (34),1
    0x05, 0x40, 0x00, 0x0C,  // 1C CALLF C0040
    0x7D, 0x30,              // 20 DEC (30)
    0x1B, 0x19,              // 22 JRNZ inner
    0x13, 0x26,              // 24 JR outer
};
inline const uint8_t busySubroutine[] = {
    0x80, 0x35,  // 40 MV A,(35)
    0x40, 0x03,  // 42 ADD A,3
    0xA0, 0x35,  // 44 MV (35),A
    0x07,        // 46 RETF
};

inline void placeBusy(Machine& machine) {
    std::memcpy(machine.memory.bytes + 0xC0000, busyProgram, sizeof busyProgram);
    std::memcpy(machine.memory.bytes + 0xC0040, busySubroutine, sizeof busySubroutine);
    machine.cpu.PC = 0xC0000;
}

inline bool busyStillLooping(const Cpu& cpu) {
    return cpu.PC >= 0xC0000 && cpu.PC < 0xC0047 && (cpu.S == 0xC0000 || cpu.S == 0xBFFFD);
}

// The instruction mix's kind of loop with every internal-RAM operand under a
// PRE prefix (direct, (PX+n), (BP+PX), (PY+n), (BP+PY)), at 0xC0000. BP, PX
// and PY keep every operand below the I/O registers.
inline const uint8_t prefixedProgram[] = {
    0x30, 0xCC, 0x30, 0x10,  // 00 outer: MV (30H),10H
    0x34, 0x80, 0x10,        // 04 inner: MV A,(PX+10H)
    0x40, 0x01,              // 07 ADD A,1
    0x24, 0xA0, 0x00,        // 09 MV (BP+PX),A
    0x34, 0x41, 0x21, 0x03,  // 0C ADD (PX+21H),3
    0x33, 0xC8, 0x20, 0x22,  // 10 MV (20H),(PY+22H)
    0x35, 0xC8, 0x24, 0x00,  // 14 MV (PX+24H),(BP+PY)
    0x24, 0x63, 0x00,        // 18 CMP (BP+PX),A
    0x24, 0x42, 0x00,        // 1B ADD A,(BP+PX)
    0x30, 0x7D, 0x30,        // 1E DEC (30H)
    0x1B, 0x1F,              // 21 JRNZ inner
    0x13, 0x25,              // 23 JR outer
};

inline void placePrefixed(Machine& machine) {
    std::memcpy(machine.memory.bytes + 0xC0000, prefixedProgram, sizeof prefixedProgram);
    machine.cpu.imem.bytes[InternalRam::BP] = 0x00;
    machine.cpu.imem.bytes[InternalRam::PX] = 0x40;
    machine.cpu.imem.bytes[InternalRam::PY] = 0x60;
    machine.cpu.PC = 0xC0000;
}

inline bool prefixedStillLooping(const Cpu& cpu) { return cpu.PC >= 0xC0000 && cpu.PC < 0xC0025; }

}  // namespace vorna::bench
