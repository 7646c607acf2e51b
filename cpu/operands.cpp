/*
 * Turns a post-byte into the 20-bit address of a memory operand, advancing the instruction stream
 * and adding the extra cycles of the form as it goes. Callers must fetch in encoding order:
 * post-byte, internal-RAM bytes, then the displacement.
 */
#include "cpu/cpu_core.h"

namespace vorna {

// Displacement of the [r+n], [r-n], [(n)+m] and [(n)-m] forms, if any.
uint32_t CpuCore::displaced(uint32_t p, uint32_t v) {
    switch (p >> 4) {
    case 0x8:
        v += fetchByte();
        addCycles(2);
        break;
    case 0xC:
        v -= fetchByte();
        addCycles(2);
        break;
    default: break;
    }
    // Wraps to 20 bits: base 0x00002 minus 5 gives 0xFFFFD.
    return v & 0xFFFFF;
}

// The register-indirect address for post-byte p, after the post-byte (and
// any internal-RAM byte) has been fetched.
uint32_t CpuCore::regIndirectFrom(uint32_t p, uint32_t step) {
    const uint32_t code = p & 7;
    uint32_t v = getRegByCode(code);
    switch (p >> 4) {
    case 0x2:
        // Post-increment: the register moves on, but the access uses the old value.
        setRegByCode(code, v + step);
        return v & 0xFFFFF;
    case 0x3:
        v -= step;
        setRegByCode(code, v);
        addCycles(1);
        return v & 0xFFFFF;
    default: return displaced(p, v);
    }
}

uint32_t CpuCore::regIndirectAddress(uint32_t step) {
    const uint32_t p = fetchByte();
    return regIndirectFrom(p, step);
}

uint32_t CpuCore::regIndirectAddressImem(uint32_t step, uint32_t& n) {
    const uint32_t p = fetchByte();
    // Must be read before regIndirectFrom, which may fetch a displacement that follows it.
    n = fetchByte();
    return regIndirectFrom(p, step);
}

uint32_t CpuCore::imemIndirectAddress() {
    const uint32_t p = fetchByte();
    const uint32_t n = fetchByte();
    return displaced(p, readImemOperand20(n, 0));
}

uint32_t CpuCore::imemIndirectAddressPair(uint32_t selector, uint32_t& other) {
    const uint32_t p = fetchByte();
    const uint32_t b1 = fetchByte();
    const uint32_t b2 = fetchByte();
    uint32_t v;
    // Selector 1 makes the first byte the pointer; otherwise the second is, read as operand 1.
    if (selector == 1) {
        v = readImemOperand20(b1, 0);
        other = b2;
    } else {
        v = readImemOperand20(b2, 1);
        other = b1;
    }
    return displaced(p, v);
}

}  // namespace vorna
