#include "machine/rtc.h"

namespace vorna {

RealTimeClock rtc;

// Placeholders until the clock chip lands.
void RealTimeClock::updateClock() {}
void RealTimeClock::serviceRegisterAccess() { rtcAccessed = false; }

}  // namespace vorna
