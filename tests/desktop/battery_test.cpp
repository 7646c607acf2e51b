/*
 * Pins batteryStateFrom's result for a number and two words: with 4 and "Critical", "Discharging"
 * gives 1 but "Charging" gives 2.
 */
#include "desktop/battery.h"

#include <gtest/gtest.h>

namespace vorna::qt {
namespace {

TEST(BatteryState, FollowsTheHostBattery) {
    EXPECT_EQ(batteryStateFrom(4, "Low", "Discharging"), 2);
    EXPECT_EQ(batteryStateFrom(4, "Critical", "Discharging"), 1);
    EXPECT_EQ(batteryStateFrom(4, "Critical", "Charging"), 2);
    EXPECT_EQ(batteryStateFrom(5, "Normal", "Discharging"), 0);
    EXPECT_EQ(batteryStateFrom(-1, "", ""), 0);
}

}  // namespace
}  // namespace vorna::qt
