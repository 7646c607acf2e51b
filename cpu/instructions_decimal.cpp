// Loops of the packed-decimal instructions.
#include "cpu/cpu_core.h"

namespace vorna {

namespace {

// The decimal reading of a byte, nibbles above 9 taken at face value.
inline uint32_t decimalValue(uint32_t b) { return (b >> 4) * 10 + (b & 0x0F); }

// Packs r (0-99) into two decimal digits.
inline uint32_t packDecimal(uint32_t r) { return (r / 10) * 16 + r % 10; }

}  // namespace

// From the least significant byte at d towards lower addresses.
void CpuCore::decimalAdd(uint32_t d, uint32_t s, bool withSource) {
    requestService();
    const uint32_t count = blockCount();
    uint32_t carry = 0;  // the incoming C plays no part in the first byte
    uint32_t any = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t b = imemByte(d);
        uint32_t l;
        if (withSource) {
            const uint32_t c = imemByte(s);
            l = ((b >> 4) + (c >> 4)) * 10 + (b & 0x0F) + (c & 0x0F) + carry;
        } else if (k == 0) {
            const uint32_t a = cpu.A();
            l = ((b >> 4) + (a >> 4)) * 10 + (b & 0x0F) + (a & 0x0F);
        } else {
            l = decimalValue(b) + carry;
        }
        l &= 0xFF;
        const uint32_t result = packDecimal(l % 100);
        imemByte(d) = static_cast<uint8_t>(result);
        setFlagsCZ((l / 100) * 256 + result, Width8);
        carry = cpu.F & FlagC;
        any |= result;
        --d;
        --s;
    }
    cpu.I = 0;
    setFlagZ(any, Width8);
}

void CpuCore::decimalSubtract(uint32_t d, uint32_t s, bool withSource) {
    requestService();
    const uint32_t count = blockCount();
    uint32_t borrow = 0;
    uint32_t any = 0;
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t subtrahend;
        if (withSource) subtrahend = decimalValue(imemByte(s)) + borrow;
        else if (k == 0) subtrahend = decimalValue(cpu.A());
        else subtrahend = borrow;
        const uint32_t l = (100 + decimalValue(imemByte(d)) - subtrahend) & 0xFF;
        const uint32_t result = packDecimal(l % 100);
        imemByte(d) = static_cast<uint8_t>(result);
        borrow = ((l / 100) & 1) ? 0 : 1;
        cpu.F = static_cast<uint8_t>((cpu.F & ~FlagC) | borrow);
        any |= result;
        --d;
        --s;
    }
    cpu.I = 0;
    setFlagZ(any, Width8);
}

// One digit up: each byte takes the high digit of the byte below it.
void CpuCore::decimalShiftLeft(uint32_t d) {
    requestService();
    const uint32_t count = blockCount();
    uint32_t digit = 0;
    uint32_t any = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t v = imemByte(d);
        const uint32_t result = ((v << 4) | digit) & 0xFF;
        imemByte(d) = static_cast<uint8_t>(result);
        any |= result;
        digit = v >> 4;
        --d;
    }
    cpu.I = 0;
    setFlagZ(any, Width8);
}

// One digit down, from the most significant byte at d upwards.
void CpuCore::decimalShiftRight(uint32_t d) {
    requestService();
    const uint32_t count = blockCount();
    uint32_t digit = 0;
    uint32_t any = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t v = imemByte(d);
        const uint32_t result = (digit << 4) | (v >> 4);
        imemByte(d) = static_cast<uint8_t>(result);
        any |= result;
        digit = v & 0x0F;
        ++d;
    }
    cpu.I = 0;
    setFlagZ(any, Width8);
}

}  // namespace vorna
