/*
 * Breaks the current system time down into local calendar fields, using localtime_r so that the
 * result lands in the caller's own buffer.
 */
#include "host/host.h"

namespace vorna {

std::tm Host::localTime() {
    std::time_t now = std::time(nullptr);
    std::tm result{};
    localtime_r(&now, &result);
    return result;
}

}  // namespace vorna
