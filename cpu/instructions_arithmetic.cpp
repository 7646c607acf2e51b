// The ADCL/SBCL loop.
#include "cpu/cpu_core.h"

namespace vorna {

void CpuCore::multiByteArithmetic(uint32_t d, uint32_t s, bool withSource, bool subtract) {
    requestService();
    const uint32_t count = blockCount();
    uint32_t carry = 0;  // the incoming C plays no part in the first byte
    uint32_t any = 0;
    for (uint32_t k = 0; k < count; ++k) {
        uint8_t& target = imemByte(d + k);
        const uint32_t b = withSource ? imemByte(s + k) : k == 0 ? cpu.A() : 0;
        const uint32_t r = subtract ? target - carry - b : target + b + carry;
        setFlagsCZ(r, Width8);
        target = static_cast<uint8_t>(r);
        any |= r & 0xFF;
        carry = cpu.F & FlagC;
    }
    cpu.I = 0;
    setFlagZ(any, Width8);
}

}  // namespace vorna
