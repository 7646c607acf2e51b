// The Setting dialog: Speed and Frameskip read from and written to the
// running settings.
#include <gtest/gtest.h>

#include "cpu/cpu.h"
#include "display/display.h"
#include "host/qt/tool_windows.h"
#include "qt_fixture.h"
#include "session/session.h"
#include "support/capture_host.h"

namespace vorna::qt {
namespace {

// Checks that the Setting dialog translates between its two text fields and the atomics of a live
// session. Each test puts known values into the cycle budget and frame interval, builds a dialog
// on that session, and compares either the shown text or the values left after accept or reject.
// Speed is the budget divided by 192, and Frameskip is the interval less one.
class SettingDialogTest : public ::testing::Test {
protected:
    void SetUp() override { setBoth(fullSpeedBudget, 4); }
    void setBoth(uint32_t budget, uint8_t interval) {
        timers.cycleBudget.store(budget);
        display.frameInterval.store(interval);
    }

    // The session is built from host and the references below from the session, so this order of
    // declaration must stay.
    test::CaptureHost host;
    Session session{host};
    TimerUnit& timers = session.machine().timers;
    Display& display = session.display();
};

TEST_F(SettingDialogTest, ShowsSpeedAndFrameskip) {
    SettingDialog dialog(session, nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Setting...");
    EXPECT_EQ(dialog.speedField()->text(), "100");
    EXPECT_EQ(dialog.frameskipField()->text(), "3");
    // The new values are read through a second dialog; nothing here expects the open one to follow
    // them.
    setBoth(150 * 192, 1);
    SettingDialog again(session, nullptr);
    EXPECT_EQ(again.speedField()->text(), "150");
    EXPECT_EQ(again.frameskipField()->text(), "0");
}

struct FieldCase {
    const char* speed;
    const char* frameskip;
    // The budget and interval expected after accept, whether changed or kept.
    uint32_t budget;
    uint8_t interval;
};

TEST_F(SettingDialogTest, OkAppliesTheValuesInRange) {
    const FieldCase cases[] = {
        {"150", "0", 150 * 192, 1},
        {"1", "4", 192, 5},
        {"999", "2", 999 * 192, 3},
        {"0", "", fullSpeedBudget, 1},      // Speed 0 changes nothing; empty Frameskip is 0
        {"", "9", fullSpeedBudget, 4},      // empty Speed and Frameskip 9 change nothing
        {"1000", "5", fullSpeedBudget, 4},  // above the ranges
    };
    for (const FieldCase& c : cases) {
        // Earlier rows leave their values behind, so each starts afresh. With interval 4, a
        // refused Frameskip (4 stays) differs from an empty one (1).
        setBoth(fullSpeedBudget, 4);
        SettingDialog dialog(session, nullptr);
        dialog.speedField()->setText(QString::fromLatin1(c.speed));
        dialog.frameskipField()->setText(QString::fromLatin1(c.frameskip));
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(timers.cycleBudget.load(), c.budget) << c.speed;
        EXPECT_EQ(display.frameInterval.load(), c.interval) << c.frameskip;
    }
}

TEST_F(SettingDialogTest, FieldsTakeDigitsUpToTheirLength) {
    SettingDialog dialog(session, nullptr);
    EXPECT_EQ(dialog.speedField()->maxLength(), 3);
    EXPECT_EQ(dialog.frameskipField()->maxLength(), 1);
    int position = 0;
    QString text = QStringLiteral("1a");
    // Invalid, unlike Intermediate, means that further typing cannot make the text acceptable.
    EXPECT_EQ(dialog.speedField()->validator()->validate(text, position), QValidator::Invalid);
}

TEST_F(SettingDialogTest, CancelChangesNothing) {
    SettingDialog dialog(session, nullptr);
    // Both entries differ from the starting values and lie in the range that accept applies, so
    // only the cancel can keep them out.
    dialog.speedField()->setText("500");
    dialog.frameskipField()->setText("0");
    dialog.reject();
    EXPECT_EQ(timers.cycleBudget.load(), fullSpeedBudget);
    EXPECT_EQ(display.frameInterval.load(), 4);
}

}  // namespace
}  // namespace vorna::qt
