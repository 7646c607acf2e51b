// The desktop debugger on a running session: a click in the disassembly's
// margin sets a breakpoint, Continue runs to it, and the window shows the
// registers there.
#include "desktop/debugger_window.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>

#include "cli/cli_runner.h"
#include "desktop/qt_host.h"
#include "qt_fixture.h"
#include "session/session.h"

namespace vorna::qt {
namespace {

using test::deliverUntil;

// Each MV A takes two bytes, so the three fill C0000 to C0005 and MV X lands on C0006. The closing
// jump to itself keeps execution from running on past the program.
const char* const program = R"(
        ORG 0C0000H
start:  MV A,1
        MV A,2
        MV A,3
        MV X,12345H
loop:   JR loop
)";

class DebuggerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The ROM has to exist before start. A failed ASSERT here also keeps the test body from
        // running on a session that never started.
        ASSERT_TRUE(test::writeRom(folder, program));
        session.setProgramFolder(folder.folder());
        session.setSaveOnStop(false);
        session.options.turbo = true;
        std::string error;
        ASSERT_TRUE(session.start(error)) << error;
        // Queued, so followStop runs only when events are processed: a test has to wait with
        // deliverUntil before it reads what a stop changed in the window.
        QObject::connect(&host, &QtHost::debugStop, &window, &DebuggerWindow::followStop, Qt::QueuedConnection);
    }
    // Runs before the members are destroyed, so the session stops while the host and window still
    // exist.
    void TearDown() override { session.stop(); }

    // Takes a point in the target's own coordinates. sendEvent delivers synchronously, so the
    // handlers have finished when this returns.
    void click(QWidget* target, QPoint at) {
        QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
    }

    test::TempFolder folder;
    // Declared before the session, which takes it by reference; destruction runs in reverse,
    // window first.
    QtHost host;
    Session session{host};
    DebuggerWindow window{session, nullptr};
};

TEST_F(DebuggerWindowTest, AClickInTheMarginSetsABreakpointAndContinueStopsThere) {
    window.resize(1200, 900);
    window.show();
    window.showCode(0xC0000);
    QTableWidget* code = window.disassembly();
    // C0000 MV A,1; C0002 MV A,2; C0004 MV A,3; C0006 MV X,12345H
    const int row = 3;
    ASSERT_EQ(window.rowAddress(row), 0xC0006u);
    EXPECT_FALSE(session.debugger().breakpointAt(0xC0006));
    // visualItemRect answers in viewport coordinates, so the row must be scrolled into view and
    // the click sent to the viewport, not the table.
    code->scrollToItem(code->item(row, 0));
    click(code->viewport(), code->visualItemRect(code->item(row, 0)).center());
    EXPECT_TRUE(session.debugger().breakpointAt(0xC0006));
    EXPECT_TRUE(code->item(row, 0)->text().contains(QStringLiteral("●")));

    window.continueButton()->click();
    ASSERT_TRUE(deliverUntil([&] { return window.stopLabel()->text().startsWith(QStringLiteral("breakpoint")); }))
        << window.stopLabel()->text().toStdString();
    EXPECT_EQ(window.stopLabel()->text(), QStringLiteral("breakpoint 1 at C0006"));
    EXPECT_FALSE(session.running());
    EXPECT_EQ(window.registerField(QStringLiteral("PC"))->text(), QStringLiteral("C0006"));
    // All three loads have run, leaving 3, but MV X has not: the stop comes before the instruction
    // at C0006.
    EXPECT_EQ(window.registerField(QStringLiteral("BA"))->text(), QStringLiteral("0003"));
    EXPECT_FALSE(window.registerField(QStringLiteral("PC"))->isReadOnly());
    // The current instruction is marked.
    int marked = -1;
    // Searches for the row instead of reusing row 3, since following the stop may rebuild the
    // listing; -1 means no row is marked.
    for (int r = 0; r < code->rowCount(); ++r)
        if (code->item(r, 0)->text().contains(QStringLiteral("▶"))) marked = r;
    ASSERT_GE(marked, 0);
    EXPECT_EQ(window.rowAddress(marked), 0xC0006u);

    // A second click clears it; Step runs the one instruction.
    click(code->viewport(), code->visualItemRect(code->item(marked, 0)).center());
    EXPECT_FALSE(session.debugger().breakpointAt(0xC0006));
    window.step();
    ASSERT_TRUE(deliverUntil([&] { return window.stopLabel()->text().startsWith(QStringLiteral("stepped")); }));
    EXPECT_EQ(window.registerField(QStringLiteral("X"))->text(), QStringLiteral("12345"));
}

TEST_F(DebuggerWindowTest, EditedRegistersAndMemoryReachTheStoppedMachine) {
    window.refresh();
    QLineEdit* x = window.registerField(QStringLiteral("X"));
    x->setText(QStringLiteral("ABCDE"));
    // setText alone does not emit editingFinished, so the test raises it as leaving the field
    // would.
    emit x->editingFinished();
    EXPECT_EQ(session.machine().cpu.X, 0xABCDEu);

    window.memoryView()->item(0, 0)->setText(QStringLiteral("5A"));  // at 00000, the first row
    uint32_t offset = 0;
    // Address 0 goes through translateAddress before it can index memory.bytes.
    session.machine().translateAddress(offset, false);
    EXPECT_EQ(session.machine().memory.bytes[offset], 0x5A);

    // The row number is the internal memory address: row 0xFB is read back with readImem(0xFB).
    window.imemView()->item(0xFB, 2)->setText(QStringLiteral("81"));
    EXPECT_EQ(session.machine().processor.readImem(0xFB), 0x81);
    EXPECT_EQ(window.imemView()->item(0xFB, 1)->text(), QStringLiteral("IMR"));
}

}  // namespace
}  // namespace vorna::qt
