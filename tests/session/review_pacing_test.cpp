// The pacing after a slice whose run overran its 25 ms: one 1 ms wait, and
// the next slice is timed from the tick read before that wait.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/emulation_host.h"
#include "app/emulation_thread.h"
#include "host/clock.h"

namespace vorna::test {
namespace {

TEST(ReviewPacing, OverrunSliceWaitsOnceAndTimesTheNextSliceFromTheTickBeforeTheWait) {
    emulationHost.options.turbo = false;
    for (int round = 0; round < 5; ++round) {
        const uint32_t before = tickCount();
        const uint32_t sliceStart = paceSlice(before - 3 * tickLength);
        const uint32_t after = tickCount();
        // The tick read before the wait, not after it.
        EXPECT_GE(static_cast<int32_t>(sliceStart - before), 0) << round;
        EXPECT_GE(static_cast<int32_t>(after - sliceStart), 1) << round;
    }
}

}  // namespace
}  // namespace vorna::test
