// The battery of the host, for the machine's battery state.
#pragma once

#include <QString>
#include <cstdint>

namespace vorna::qt {

// The battery state of the timer unit from a host battery: 1 when the host
// reports it critical and not charging, 2 below 5 %, else 0. capacity -1:
// unknown.
uint8_t batteryStateFrom(int capacity, const QString& level, const QString& status);
// The first battery of /sys/class/power_supply; 0 without one.
uint8_t readHostBatteryState();

}  // namespace vorna::qt
