// The window's own state keys and the key map in force: Ctrl+F9 looks at
// slot 1 when it is pressed (an empty slot is named and nothing else
// changes), a key-map file changes what the window types and what the Key
// Table shows, and the Keyboard dialog writes its assignments as lines.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStatusBar>
#include <cstdlib>

#include "desktop/key_map.h"
#include "desktop/keyboard_dialog.h"
#include "desktop/main_window.h"
#include "desktop/qt_host.h"
#include "desktop/window_keys.h"
#include "session/session.h"
#include "support/temp_folder.h"

namespace vorna::qt {
namespace {

class WindowKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings folder (and the key-map file) of this test only.
        ASSERT_EQ(setenv("XDG_CONFIG_HOME", config.folder().c_str(), 1), 0);
        session.setProgramFolder(folder.folder());
    }
    void TearDown() override {
        if (session.started()) session.stop();
        window.reset();
        unsetenv("XDG_CONFIG_HOME");
    }
    void open() {
        window = std::make_unique<MainWindow>(session, host, Layout::Portrait);
        std::string error;
        ASSERT_TRUE(session.start(error)) << error;
        session.setSaveOnStop(false);
    }
    bool nothingHeld() {
        for (const auto& line : session.machine().keyboard.pressedLines)
            if (line.load() != 0) return false;
        return true;
    }
    bool held(uint8_t code) { return (session.machine().keyboard.pressedLines[code / 8].load() >> (code % 8)) & 1; }

    QtHost host;
    test::TempFolder folder, config;
    Session session{host};
    std::unique_ptr<MainWindow> window;
};

TEST_F(WindowKeysTest, CtrlF9OnAnEmptySlotNamesItAndChangesNothingElse) {
    open();
    WindowKeys& keys = *window->windowKeys();
    EXPECT_EQ(keys.loadSlotOne()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F9));
    EXPECT_EQ(keys.saveSlotOne()->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F9));
    Cpu& cpu = session.machine().cpu;
    const uint32_t pc = cpu.PC;
    keys.loadSlotOne()->trigger();
    EXPECT_EQ(window->statusBar()->currentMessage(), "slot 1 is empty");
    EXPECT_FALSE(session.turbo());
    EXPECT_FALSE(window->actions().turbo->isChecked());
    EXPECT_EQ(cpu.PC, pc);
    EXPECT_TRUE(nothingHeld());
    EXPECT_FALSE(folder.exists("state-1.vst"));
}

TEST_F(WindowKeysTest, CtrlF9LoadsASlotFileMadeAfterTheStart) {
    open();
    // Made behind the window's back, as another program would.
    std::string error;
    ASSERT_TRUE(session.saveState(folder.file("state-1.vst"), error)) << error;
    Cpu& cpu = session.machine().cpu;
    const uint32_t pc = cpu.PC;
    cpu.PC = pc ^ 0x1234;
    window->windowKeys()->loadSlotOne()->trigger();
    EXPECT_EQ(cpu.PC, pc);
    EXPECT_EQ(window->statusBar()->currentMessage(), "state loaded from slot 1");
}

TEST_F(WindowKeysTest, AKeyMapFileChangesWhatTheWindowTypesAndTheKeyTableShows) {
    const QString path = QString::fromStdString(config.folder()) + "/vorna/keymap.txt";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# mine\n~ Q SHIFT\n! none\nkey F1 = MENU\nbad line here\n");
    file.close();
    EXPECT_EQ(keyMapFilePath(), path);
    window = std::make_unique<MainWindow>(session, host, Layout::Portrait);
    // What the window types.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_AsciiTilde, Qt::ShiftModifier, QStringLiteral("~"));
    QCoreApplication::sendEvent(window->screen(), &press);
    EXPECT_TRUE(held(keyShift));
    EXPECT_TRUE(held(keyCodeFromName("Q")));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_AsciiTilde, Qt::ShiftModifier, QStringLiteral("~"));
    QCoreApplication::sendEvent(window->screen(), &release);
    EXPECT_TRUE(nothingHeld());
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QCoreApplication::sendEvent(window->screen(), &f1);
    EXPECT_TRUE(held(keyCodeFromName("MENU")));
    EXPECT_FALSE(held(keyCodeFromName("PF1")));
    // What typing types.
    TypedKey key;
    EXPECT_TRUE(session.keyMap()->keyFor('~', key));
    EXPECT_FALSE(session.keyMap()->keyFor('!', key));
    // What the Key Table shows.
    QTreeWidget* table = window->keyTableWindow()->table();
    const QList<QTreeWidgetItem*> tilde = table->findItems("~", Qt::MatchExactly, 0);
    ASSERT_EQ(tilde.size(), 1);
    EXPECT_EQ(tilde[0]->text(1), "SHIFT+Q");
    EXPECT_TRUE(table->findItems("!", Qt::MatchExactly, 0).isEmpty());
    const QList<QTreeWidgetItem*> f1Row = table->findItems("F1", Qt::MatchExactly, 0);
    ASSERT_EQ(f1Row.size(), 1);
    EXPECT_EQ(f1Row[0]->text(1), "MENU");
}

// The keyboard picture draws the legends of the map in force: a legend given
// to A by the user's file appears in the top of the A key (orange, as the
// built-in legends are), where the built-in map has none.
TEST_F(WindowKeysTest, TheKeyboardPictureDrawsTheLegendsInForce) {
    const auto orangeInTopOfA = [](const MainWindow& window) {
        const TouchLayout layout(Layout::Portrait);
        const QRect a = layout.outlineOf(keyCodeFromName("A"));
        const QImage picture = window.screen()->skin().convertToFormat(QImage::Format_RGB32);
        for (int y = a.top(); y < a.top() + a.height() / 2; ++y)
            for (int x = a.left(); x <= a.right(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                if (c.red() > c.green() + 40 && c.red() > c.blue() + 40) return true;
            }
        return false;
    };
    open();
    window->loadSkinPicture();
    EXPECT_FALSE(orangeInTopOfA(*window));
    session.stop();
    window.reset();

    const QString path = QString::fromStdString(config.folder()) + "/vorna/keymap.txt";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("~ A SHIFT\n");
    file.close();
    open();
    window->loadSkinPicture();
    EXPECT_TRUE(orangeInTopOfA(*window));
}

TEST_F(WindowKeysTest, TheKeyboardDialogAssignsAPcKeyToTheSelectedPocketKey) {
    // The map in force: the built-in one with the file's lines over it.
    const std::string fileLines = "~ Q SHIFT\nkey F2 = none\n";
    KeyMap inForce = KeyMap::builtIn();
    std::vector<std::string> errors;
    ASSERT_TRUE(inForce.apply(fileLines, errors));
    KeyboardDialog dialog(inForce, QString::fromStdString(fileLines), nullptr);
    QTreeWidget* keys = dialog.keys();
    // Each pocket key with its legend.
    const QList<QTreeWidgetItem*> q = keys->findItems("Q", Qt::MatchExactly, 0);
    ASSERT_EQ(q.size(), 1);
    EXPECT_EQ(q[0]->text(1), "!");
    EXPECT_EQ(q[0]->text(2), "Q q; SHIFT: ! ~");
    const QList<QTreeWidgetItem*> rcl = keys->findItems("RCL", Qt::MatchExactly, 0);
    ASSERT_EQ(rcl.size(), 1);
    EXPECT_EQ(rcl[0]->text(3), "Page Down");
    keys->setCurrentItem(rcl[0]);
    dialog.assignButton()->click();
    QKeyEvent f6(QEvent::KeyPress, Qt::Key_F6, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &f6);
    EXPECT_EQ(pocketCodeOf(PcKey::F6, dialog.keyMap()), keyCodeFromName("RCL"));
    EXPECT_EQ(dialog.fileText(), "~ Q SHIFT\nkey F2 = none\nkey F6 = RCL\n");
    // Its PC keys taken away.
    keys->setCurrentItem(keys->findItems("RCL", Qt::MatchExactly, 0)[0]);
    dialog.clearButton()->click();
    EXPECT_EQ(pocketCodeOf(PcKey::PageDown, dialog.keyMap()), noKey);
    EXPECT_EQ(dialog.fileText(), "~ Q SHIFT\nkey F2 = none\nkey F6 = none\nkey Page Down = none\n");
}

}  // namespace
}  // namespace vorna::qt
