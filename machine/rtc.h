// The memory-mapped clock chip.
#pragma once

#include <cstdint>

namespace vorna {

class RealTimeClock {
public:
    virtual ~RealTimeClock() = default;

    void updateClock();
    void serviceRegisterAccess();

    // Set by the bus when the program touches the clock's window.
    bool rtcAccessed = false;
    uint8_t rtcRegister = 0;
};

extern RealTimeClock rtc;

}  // namespace vorna
