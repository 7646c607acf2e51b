#include "host/host.h"

namespace vorna {

std::tm Host::localTime() {
    std::time_t now = std::time(nullptr);
    std::tm result{};
    localtime_r(&now, &result);
    return result;
}

namespace {
Host defaultHost;
Host* currentHost = &defaultHost;
}  // namespace

Host& host() { return *currentHost; }

void setHost(Host* newHost) { currentHost = newHost ? newHost : &defaultHost; }

}  // namespace vorna
