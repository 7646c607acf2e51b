// The emulation thread composes while another thread copies frames: every
// copy must be one whole composed picture (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "display_fixture.h"

namespace vorna {
namespace {

using test::DisplayTest;

TEST_F(DisplayTest, PainterNeverSeesHalfComposedFrame) {
    lcd.chips[0].displayOn = lcd.chips[1].displayOn = 1;
    constexpr int frames = 200;
    std::atomic<bool> done{false};
    std::atomic<int> copies{0};
    std::atomic<int> torn{0};

    std::thread painter([&] {
        LcdFrame frame;
        uint32_t lastSerial = 0;
        while (!done.load()) {
            if (!display.copyFrame(frame) || frame.serial == lastSerial) {
                std::this_thread::yield();
                continue;
            }
            lastSerial = frame.serial;
            copies.fetch_add(1);
            // The composer fills every dot with one value per frame.
            const uint8_t first = frame.pixels[12][2];
            for (uint32_t y = 12; y < 44; ++y)
                for (uint32_t x = 2; x < 242; ++x)
                    if (frame.pixels[y][x] != first) {
                        torn.fetch_add(1);
                        y = 44;
                        break;
                    }
        }
    });

    for (int n = 0; n < frames; ++n) {
        const uint8_t value = n % 2 ? LcdChip::dotOn : LcdChip::dotOff;
        for (LcdChip& chip : lcd.chips) std::memset(chip.dotRam.get(), value, 4096);
        lcd.lcdChanged = true;
        display.refreshScreen();
    }
    // Let the painter see the last frame before it stops.
    LcdFrame last;
    ASSERT_TRUE(display.copyFrame(last));
    while (copies.load() == 0) std::this_thread::yield();
    done.store(true);
    painter.join();

    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(display.redrawCount, static_cast<uint32_t>(frames));
    EXPECT_TRUE(last.dotSet(0, 0));  // the last frame written was all set
}

}  // namespace
}  // namespace vorna
