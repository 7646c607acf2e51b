// The start sets up the touch layout and the display for one and the same
// screen width.
#include <gtest/gtest.h>

#include "app/emulation_fixture.h"

namespace vorna::test {
namespace {

struct ScreenCase {
    int width;
    bool landscape;
    int16_t lcdOriginY;
};

class ReviewStartTest : public EmulationFixture, public ::testing::WithParamInterface<ScreenCase> {
protected:
    void TearDown() override {
        EmulationFixture::TearDown();
        keyboard.screenWidth = 640;
    }
};

TEST_P(ReviewStartTest, TouchLayoutAndLcdPlaceFollowTheSameScreenWidth) {
    const ScreenCase c = GetParam();
    emulationHost.stopEmulation();
    keyboard.screenWidth = c.width;
    ASSERT_TRUE(start());
    EXPECT_EQ(keyboard.landscape, c.landscape);
    EXPECT_EQ(display.lcdOriginX, -2);
    EXPECT_EQ(display.lcdOriginY, c.lcdOriginY);
}

INSTANTIATE_TEST_SUITE_P(Widths, ReviewStartTest,
                         ::testing::Values(ScreenCase{240, false, 5}, ScreenCase{241, false, 0},
                                           ScreenCase{480, false, 0}, ScreenCase{640, true, 0}));

}  // namespace
}  // namespace vorna::test
