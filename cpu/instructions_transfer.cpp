// Loops of the block moves: between memory and internal RAM, within
// internal RAM, and the register-pointer MVL.
#include "cpu/cpu_core.h"

namespace vorna {

void CpuCore::blockMemoryToImem(uint32_t a, uint32_t d) {
    requestService();
    const uint32_t count = blockCount();
    for (uint32_t k = 0; k < count; ++k) imemByte(d + k) = static_cast<uint8_t>(readMem8(a + k));
    cpu.I = 0;
}

void CpuCore::blockImemToMemory(uint32_t a, uint32_t s) {
    requestService();
    const uint32_t count = blockCount();
    for (uint32_t k = 0; k < count; ++k) writeMem8(a + k, imemByte(s + k));
    cpu.I = 0;
}

void CpuCore::blockImemExchange(uint32_t d, uint32_t s) {
    requestService();
    const uint32_t count = blockCount();
    for (uint32_t k = 0; k < count; ++k) {
        uint8_t& x = imemByte(d + k);
        uint8_t& y = imemByte(s + k);
        const uint8_t t = x;
        x = y;
        y = t;
    }
    cpu.I = 0;
}

// Byte by byte, so an overlapping move reads bytes it has already written.
void CpuCore::blockImemMove(uint32_t d, uint32_t s, uint32_t step) {
    requestService();
    const uint32_t count = blockCount();
    for (uint32_t k = 0; k < count; ++k) {
        imemByte(d) = imemByte(s);
        d += step;
        s += step;
    }
    cpu.I = 0;
}

// The pointer is carried unmasked and written back once at the end; a
// descending move steps before each access, an ascending one after it.
void CpuCore::blockRegisterPointer(uint32_t p, uint32_t e, bool toImem) {
    requestService();
    const uint32_t code = p & 7;
    uint32_t pointer = getRegByCode(code);
    const uint32_t count = blockCount();
    const bool descending = (p & 0x10) != 0;
    for (uint32_t k = 0; k < count; ++k) {
        if (descending) --pointer;
        if (toImem) imemByte(e) = static_cast<uint8_t>(readMem8(pointer));
        else writeMem8(pointer, imemByte(e));
        if (descending) {
            --e;
        } else {
            ++pointer;
            ++e;
        }
    }
    cpu.I = 0;
    setRegByCode(code, pointer);
}

}  // namespace vorna
