// The Setting dialog: Speed and Frameskip read from and written to the
// running settings.
#include <gtest/gtest.h>

#include "cpu/cpu.h"
#include "desktop/tool_windows.h"
#include "display/display.h"
#include "qt_fixture.h"
#include "session/session.h"
#include "support/capture_host.h"

namespace vorna::qt {
namespace {

// Checks the dialog against the two atomics that hold the running settings, the timers' cycle
// budget and the display's frame interval. The fixture stores known values in both, a dialog built
// afterwards shows them, and the tests then read the atomics back after accept, reject or a direct
// applySettings. Speed is a percentage worth 192 budget units per percent, and Frameskip is the
// frame interval less one.
class SettingDialogTest : public ::testing::Test {
protected:
    void SetUp() override { setBoth(fullSpeedBudget, 4); }
    void setBoth(uint32_t budget, uint8_t interval) {
        timers.cycleBudget.store(budget);
        display.frameInterval.store(interval);
    }

    test::CaptureHost host;
    Session session{host};
    // These references point into session, so session must stay declared above them: members are
    // initialised in declaration order.
    TimerUnit& timers = session.machine().timers;
    Display& display = session.display();
};

TEST_F(SettingDialogTest, ShowsSpeedAndFrameskip) {
    SettingDialog dialog(session, nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Setting...");
    EXPECT_EQ(dialog.speedField()->value(), 100);
    EXPECT_EQ(dialog.frameskipField()->value(), 3);
    // A budget of 150 * 192 = 28800 shows as speed 150, and interval 1 as frameskip 0.
    setBoth(150 * 192, 1);
    SettingDialog again(session, nullptr);
    EXPECT_EQ(again.speedField()->value(), 150);
    EXPECT_EQ(again.frameskipField()->value(), 0);
}

// The spin boxes hold their ranges: nothing out of range can be entered, so
// nothing is silently ignored at OK.
TEST_F(SettingDialogTest, SpinBoxesKeepToTheirRanges) {
    SettingDialog dialog(session, nullptr);
    EXPECT_EQ(dialog.speedField()->minimum(), 1);
    EXPECT_EQ(dialog.speedField()->maximum(), 999);
    EXPECT_EQ(dialog.frameskipField()->minimum(), 0);
    EXPECT_EQ(dialog.frameskipField()->maximum(), 4);
    // QSpinBox clamps in setValue, so 1000 becomes 999 and -1 becomes 0.
    dialog.speedField()->setValue(1000);
    dialog.frameskipField()->setValue(-1);
    EXPECT_EQ(dialog.speedField()->value(), 999);
    EXPECT_EQ(dialog.frameskipField()->value(), 0);
    // Speed, Frameskip, then the buttons.
    QWidget* next = dialog.speedField();
    bool frameskipNext = false;
    // A child of the frameskip field, such as its line edit, may hold the place in the focus
    // chain, so it counts too; the walk gives up after four steps.
    for (int i = 0; i < 4 && !frameskipNext; ++i) {
        next = next->nextInFocusChain();
        frameskipNext = next == dialog.frameskipField() || next->parentWidget() == dialog.frameskipField();
    }
    EXPECT_TRUE(frameskipNext);
}

struct ValueCase {
    int speed;
    int frameskip;
    uint32_t budget;
    uint8_t interval;
};

TEST_F(SettingDialogTest, OkAppliesTheValues) {
    // Entered values first, then what must be stored: speed 999 gives 999 * 192 = 191808, and
    // frameskip 2 gives interval 3.
    const ValueCase cases[] = {
        {150, 0, 150 * 192, 1},
        {1, 4, 192, 5},
        {999, 2, 999 * 192, 3},
    };
    for (const ValueCase& c : cases) {
        // Starting afresh for each row keeps a value left by the previous row from passing as this
        // row's result.
        setBoth(fullSpeedBudget, 4);
        SettingDialog dialog(session, nullptr);
        dialog.speedField()->setValue(c.speed);
        dialog.frameskipField()->setValue(c.frameskip);
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(timers.cycleBudget.load(), c.budget) << c.speed;
        EXPECT_EQ(display.frameInterval.load(), c.interval) << c.frameskip;
    }
}

// Values out of range from elsewhere leave their setting unchanged.
TEST_F(SettingDialogTest, ApplyIgnoresValuesOutOfRange) {
    // Both inputs of each row are out of range, so the expected columns repeat the starting
    // values. 0 and 1000 lie just outside 1 to 999, and 5 just above the frameskip limit of 4.
    const ValueCase cases[] = {
        {0, 9, fullSpeedBudget, 4},
        {1000, 5, fullSpeedBudget, 4},
        {-1, -1, fullSpeedBudget, 4},
    };
    for (const ValueCase& c : cases) {
        setBoth(fullSpeedBudget, 4);
        // Called directly because the spin boxes would clamp these values before they got here.
        applySettings(session, c.speed, c.frameskip);
        EXPECT_EQ(timers.cycleBudget.load(), c.budget) << c.speed;
        EXPECT_EQ(display.frameInterval.load(), c.interval) << c.frameskip;
    }
}

TEST_F(SettingDialogTest, CancelChangesNothing) {
    SettingDialog dialog(session, nullptr);
    // 500 and 0 both differ from the starting 100 and 3, so a write on reject would show.
    dialog.speedField()->setValue(500);
    dialog.frameskipField()->setValue(0);
    dialog.reject();
    EXPECT_EQ(timers.cycleBudget.load(), fullSpeedBudget);
    EXPECT_EQ(display.frameInterval.load(), 4);
}

}  // namespace
}  // namespace vorna::qt
