#include "machine/rtc.h"

namespace vorna {

RealTimeClock rtc;

}  // namespace vorna
