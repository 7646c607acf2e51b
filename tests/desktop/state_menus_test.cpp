// The window's save-state slots, Paste Text and the typing note.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>

#include "desktop/main_window.h"
#include "desktop/qt_host.h"
#include "desktop/state_menus.h"
#include "session/session.h"
#include "support/temp_folder.h"

namespace vorna::qt {
namespace {

// A started session (the demo firmware, its thread parked) under a window.
class StateMenusTest : public ::testing::Test {
protected:
    // The program folder is set before the window is built and the session started, so both find
    // the temporary folder in place.
    void SetUp() override {
        session.setProgramFolder(folder.folder());
        window = std::make_unique<MainWindow>(session, host, Layout::Landscape);
        std::string error;
        ASSERT_TRUE(session.start(error)) << error;
        session.setSaveOnStop(false);
    }
    // The session stops while the window still exists, and the window goes before the session it
    // refers to.
    void TearDown() override {
        session.stop();
        window.reset();
    }

    QtHost host;
    test::TempFolder folder;
    Session session{host};
    std::unique_ptr<MainWindow> window;
};

TEST_F(StateMenusTest, SlotsSaveAndLoadAndShowTheirTime) {
    StateMenus& states = *window->states();
    ASSERT_EQ(states.saveSlots()->actions().size(), 9);
    // Action indexes count from 0, so index 2 is slot 3, the one saved as state-3.vst.
    EXPECT_TRUE(states.loadSlots()->actions()[2]->text().contains("empty"));
    EXPECT_FALSE(states.loadSlots()->actions()[2]->isEnabled());
    EXPECT_EQ(states.saveSlots()->actions()[0]->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F9));

    Cpu& cpu = session.machine().cpu;
    const uint32_t savedPc = cpu.PC;
    states.saveSlots()->actions()[2]->trigger();
    EXPECT_TRUE(folder.exists("state-3.vst"));
    // The menu is never opened here, so its signal is emitted by hand before the entry's text and
    // enabled state are checked again.
    emit states.loadSlots()->aboutToShow();
    EXPECT_FALSE(states.loadSlots()->actions()[2]->text().contains("empty"));
    EXPECT_TRUE(states.loadSlots()->actions()[2]->isEnabled());

    // XOR with a nonzero value always changes PC, so finding savedPc again proves that the load
    // restored it.
    cpu.PC = savedPc ^ 0x1234;
    states.loadSlots()->actions()[2]->trigger();
    EXPECT_EQ(cpu.PC, savedPc);
}

TEST_F(StateMenusTest, PasteTextTypesTheClipboardAndAKeyOfTheUserEndsIt) {
    StateMenus& states = *window->states();
    ASSERT_NE(states.editMenu(), nullptr);
    EXPECT_EQ(window->menuBar()->actions()[1]->menu(), states.editMenu());
    // Eight characters, of which seven are counted for typing: the total leaves out the "~".
    QApplication::clipboard()->setText(QStringLiteral("PRINT 1~"));
    states.pasteText();
    EXPECT_EQ(session.typingProgress().total, 7u);
    EXPECT_TRUE(session.typingProgress().active());
    // Still 0 of 7, as the parked machine thread has taken no key yet.
    EXPECT_EQ(states.progressNote()->text(), QStringLiteral("typing 0/7"));

    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // sendEvent delivers before it returns, so the end of typing can be checked on the next line
    // without running the event loop.
    QApplication::sendEvent(window->screen(), &press);
    EXPECT_FALSE(session.typingProgress().active());
    // Pairs with the press above, so that the key is not left down when the test ends.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(window->screen(), &release);
}

TEST_F(StateMenusTest, ADroppedTextFileIsTyped) {
    // Seven bytes with the closing newline, which counts as a typed character in the total below.
    folder.write("prog.bas", {'1', '0', ' ', 'E', 'N', 'D', '\n'});
    QMimeData data;
    // The drop carries only the file's URL and no text, so the seven characters must come from
    // reading the file.
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder.file("prog.bas")))});
    EXPECT_TRUE(window->states()->typeDropped(&data));
    EXPECT_EQ(session.typingProgress().total, 7u);
    session.stopTyping();
    EXPECT_FALSE(session.typingProgress().active());
}

}  // namespace
}  // namespace vorna::qt
