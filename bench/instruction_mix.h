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

// Places the mix at 0xC0000 and points PC at it.
inline void placeMix(Machine& machine) {
    std::memcpy(machine.memory.bytes + 0xC0000, mixProgram, sizeof mixProgram);
    std::memcpy(machine.memory.bytes + 0xC0030, mixSubroutine, sizeof mixSubroutine);
    machine.cpu.PC = 0xC0000;
}

// The loop must still be running where it was placed, with each stack at
// most one entry deep (a slice can end inside the call or the push).
inline bool mixStillLooping(const Cpu& cpu) {
    return cpu.PC >= 0xC0000 && cpu.PC < 0xC0035 && (cpu.S == 0xC0000 || cpu.S == 0xBFFFE) &&
           (cpu.U == 0xB0000 || cpu.U == 0xAFFFE);
}

}  // namespace vorna::bench
