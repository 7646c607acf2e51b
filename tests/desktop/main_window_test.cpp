// The main window: menus and their commands, painting the LCD over the skin,
// taps, the log window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QRegion>
#include <cstring>
#include <thread>
#include <vector>

#include "cpu/cpu.h"
#include "desktop/key_map.h"
#include "desktop/main_window.h"
#include "desktop/skin.h"
#include "display/display.h"
#include "machine/machine.h"
#include "qt_fixture.h"
#include "session/session.h"
#include "support/temp_folder.h"

namespace vorna::qt {
namespace {

// A session that is not started: the window's commands reach the machine
// directly, with no emulation thread to park.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.memory.clear();
        machine.processor.powerOn();
        session.setProgramFolder(folder.folder());
        for (auto& line : keyboard.pressedLines) line.store(0);
        ASSERT_TRUE(display.createDisplay());
        cpu.offFlag = false;
    }
    void TearDown() override { display.releaseDisplay(); }

    // Lets the queued signals of the host arrive.
    static void deliverQueued() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    bool held(uint32_t code) const { return (keyboard.pressedLines[code / 8].load() & (1u << (code % 8))) != 0; }

    QtHost host;
    test::TempFolder folder;
    Session session{host};
    Machine& machine = session.machine();
    Cpu& cpu = machine.cpu;
    Keyboard& keyboard = machine.keyboard;
    LcdController& lcd = machine.lcd;
    Display& display = session.display();
};

struct MenuCase {
    QMenu* menu;
    QStringList texts;
    std::vector<QAction*> actions;  // null: a separator or a submenu
};

// The menus carry the items of the pocket computer's menus, each with its
// own action; the window's own items come after them.
TEST_F(MainWindowTest, MenusCarryTheItemsAndActions) {
    MainWindow window(session, host, Layout::Landscape);
    const WindowActions& a = window.actions();
    const MenuCase cases[] = {
        {window.popupMenu(0), {"&Run", "&Stop", "R&eset", "", "&Turbo"}, {a.run, a.stop, a.reset, nullptr, a.turbo}},
        {window.popupMenu(1),
         {"&Open", "&Close", "", "&Terminal (pty)", "&Link over TCP..."},
         {a.siOpen, a.siClose, nullptr, a.siTerminal, a.siTcp}},
        {window.popupMenu(2), {"&Open", "&Close"}, {a.soOpen, a.soClose}},
        {window.popupMenu(3), {"&Start", "S&top"}, {a.plinkStart, a.plinkStop}},
        {window.popupMenu(4),
         {"&Output", "&KeyTable", "&Debugger", "K&eyboard..."},
         {a.output, a.keyTable, a.debugger, window.windowKeys()->keyboardItem()}},
        // The save-state items (nullptr: actions of the state menus) come first.
        {window.fileMenu(),
         {"Save S&tate", "&Load State", "Save State &As...", "Load State &From...", "&Undo Load State", "", "&Setting",
          "", "&Open Folder...", "&Recent Folders", "Save Screens&hot", "", "&Exit", "Exit(&no save)"},
         {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, a.setting, nullptr, a.openFolder, nullptr,
          a.saveScreenshot, nullptr, a.exit, a.exitNoSave}},
        {window.helpMenu(), {"&Key Table", "&About VORNA"}, {a.helpKeyTable, a.about}},
        {window.editMenu(), {"&Copy LCD", "", "&Paste Text", "&Stop Typing"}, {a.copyLcd, nullptr, nullptr, nullptr}},
    };
    for (const MenuCase& c : cases) {
        const QList<QAction*> items = c.menu->actions();
        ASSERT_EQ(items.size(), c.texts.size()) << c.menu->title().toStdString();
        for (qsizetype i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i]->text(), c.texts[i]);
            EXPECT_EQ(items[i]->isSeparator(), c.texts[i].isEmpty());
            if (c.actions[i] != nullptr) {
                EXPECT_EQ(c.actions[i], items[i]);
            }
        }
    }
    const QStringList titles = {"&CPU", "S&I", "S&O", "&PLINK", "&WINDOW"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(window.popupMenu(i)->title(), titles[i]);
    EXPECT_EQ(window.fileMenu()->title(), "&File");
    EXPECT_EQ(window.menuBar()->actions().first()->menu(), window.fileMenu());
    // The title names the folder and the state.
    EXPECT_EQ(window.windowTitle(),
              QStringLiteral("%1 (not started) - VORNA").arg(QDir(folder.folder().c_str()).dirName()));
}

TEST_F(MainWindowTest, MenuItemsAreEnabledAndGreyedByTheActions) {
    MainWindow window(session, host, Layout::Landscape);
    const WindowActions& a = window.actions();
    // At creation: the CPU items all enabled, PLINK stopped, no serial file open.
    EXPECT_TRUE(a.run->isEnabled() && a.stop->isEnabled() && a.reset->isEnabled());
    EXPECT_TRUE(a.plinkStart->isEnabled());
    EXPECT_FALSE(a.plinkStop->isEnabled());
    EXPECT_TRUE(a.siOpen->isEnabled() && a.soOpen->isEnabled());
    EXPECT_FALSE(a.siClose->isEnabled() || a.soClose->isEnabled());

    a.run->trigger();
    EXPECT_FALSE(a.run->isEnabled());
    EXPECT_TRUE(a.stop->isEnabled());
    a.stop->trigger();
    EXPECT_TRUE(a.run->isEnabled());
    EXPECT_FALSE(a.stop->isEnabled());
    EXPECT_TRUE(a.reset->isEnabled());

    window.updatePlinkMenus(true);
    EXPECT_FALSE(a.plinkStart->isEnabled() || a.siOpen->isEnabled() || a.soOpen->isEnabled());
    EXPECT_TRUE(a.plinkStop->isEnabled());
    window.updatePlinkMenus(false);
    EXPECT_TRUE(a.plinkStart->isEnabled() && a.siOpen->isEnabled() && a.soOpen->isEnabled());
    EXPECT_FALSE(a.plinkStop->isEnabled() || a.siClose->isEnabled() || a.soClose->isEnabled());
}

TEST_F(MainWindowTest, WindowMenuShowsAndHidesTheToolWindows) {
    MainWindow window(session, host, Layout::Landscape);
    EXPECT_FALSE(window.logWindow()->isVisible());
    window.actions().output->trigger();
    EXPECT_TRUE(window.logWindow()->isVisible());
    window.logWindow()->close();  // the close box only hides it
    EXPECT_FALSE(window.logWindow()->isVisible());
    window.actions().keyTable->trigger();
    EXPECT_TRUE(window.keyTableWindow()->isVisible());
    window.actions().keyTable->trigger();
    EXPECT_FALSE(window.keyTableWindow()->isVisible());
}

TEST_F(MainWindowTest, ResetPressesTheResetKeyOnly) {
    MainWindow window(session, host, Layout::Landscape);
    cpu.PC = 0x12345;
    cpu.offFlag = true;
    window.actions().reset->trigger();
    EXPECT_EQ(cpu.PC, 0u);
    EXPECT_FALSE(cpu.offFlag);
    EXPECT_TRUE(held(keyReset));
}

TEST_F(MainWindowTest, KeyTableListsWhatTheUserTypes) {
    MainWindow window(session, host, Layout::Landscape);
    QTreeWidget* table = window.keyTableWindow()->table();
    ASSERT_EQ(table->headerItem()->text(0), "PC key");
    ASSERT_EQ(table->headerItem()->text(1), "E500");
    const std::vector<KeyRow> rows = keyTableRows();
    ASSERT_EQ(table->topLevelItemCount(), static_cast<int>(rows.size()));
    for (int row = 0; row < table->topLevelItemCount(); ++row) {
        EXPECT_EQ(table->topLevelItem(row)->text(0), QString::fromStdString(rows[row].typed));
        EXPECT_EQ(table->topLevelItem(row)->text(1), pocketText(rows[row]));
    }
    // The character rule: "(" is typed as itself, "!" as SHIFT with Q.
    const QList<QTreeWidgetItem*> found = table->findItems("(", Qt::MatchExactly, 0);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0]->text(1), "(");
    const QList<QTreeWidgetItem*> bang = table->findItems("!", Qt::MatchExactly, 0);
    ASSERT_EQ(bang.size(), 1);
    EXPECT_EQ(bang[0]->text(1), "SHIFT+Q");
}

// Chip 1 shows RAM row r, column c at screen row r, column c while its start
// line is 0; the enlarged dot (c, r) covers window pixels from
// (lcdOriginX + 2 * (2 + c), lcdOriginY + 2 * (12 + r)).
TEST_F(MainWindowTest, PaintsTheLcdFrameAtItsOrigin) {
    lcd.chips[0].displayOn = lcd.chips[1].displayOn = 1;
    LcdChip& chip = lcd.chips[1];
    std::memset(chip.dotRam.get(), LcdChip::dotOff, LcdChip::ramSize);
    chip.dotRam[0 * 64 + 0] = LcdChip::dotOn;
    chip.dotRam[5 * 64 + 10] = LcdChip::dotOn;
    display.composeScreen();

    MainWindow window(session, host, Layout::Landscape);
    window.loadSkinPicture();  // no skin in the folder: the keyboard picture
    window.screen()->resize(window.screen()->skin().size());
    ASSERT_EQ(window.screen()->scale(), 1);
    ASSERT_EQ(window.screen()->pictureOrigin(), QPoint(0, 0));
    const QImage shot = window.screen()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage& skin = window.screen()->skin();
    const auto windowPixel = [&](int column, int row, int dx, int dy) {
        return shot.pixel(display.lcdOriginX + 2 * (2 + column) + dx, display.lcdOriginY + 2 * (12 + row) + dy);
    };
    const QRgb on = qRgb(display.onColour.red, display.onColour.green, display.onColour.blue);
    const QRgb off = qRgb(display.offColour.red, display.offColour.green, display.offColour.blue);
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(windowPixel(0, 0, d % 2, d / 2), on);
        EXPECT_EQ(windowPixel(10, 5, d % 2, d / 2), on);
    }
    EXPECT_EQ(windowPixel(1, 0, 0, 0), off);
    EXPECT_EQ(windowPixel(10, 6, 1, 1), off);
    // The left frame column falls outside the window (origin x -2); right of
    // and below the LCD the skin shows.
    const QRgb background =
        qRgb(display.backgroundColour.red, display.backgroundColour.green, display.backgroundColour.blue);
    EXPECT_EQ(shot.pixel(0, 0), background);
    EXPECT_EQ(shot.pixel(0, 92), skin.pixel(0, 92));
    EXPECT_EQ(shot.pixel(486, 10), skin.pixel(486, 10));
    EXPECT_NE(shot.pixel(2 * 2 - 2, 2 * 12), skin.pixel(2, 24));
}

// Records the region of each paint event of a widget.
struct PaintRegions : QObject {
    std::vector<QRegion> regions;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

// A change of the LCD repaints the LCD's place on the screen, at the scale
// it is shown at, and nothing of the picture around it.
TEST_F(MainWindowTest, AnLcdChangeRepaintsOnlyTheLcd) {
    MainWindow window(session, host, Layout::Landscape);
    window.loadSkinPicture();
    ScreenWidget* screen = window.screen();
    PaintRegions paints;
    screen->installEventFilter(&paints);
    window.show();
    window.resize(window.size() + screen->skin().size());
    // Painted at twice the picture's size once the window has taken its own.
    ASSERT_TRUE(test::deliverUntil([&] {
        screen->resize(screen->skin().size() * 2);
        return screen->scale() == 2 && !paints.regions.empty();
    }));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    paints.regions.clear();
    host.invalidateRect(display.lcdWindowRect());
    ASSERT_TRUE(test::deliverUntil([&] { return !paints.regions.empty(); }));
    const HostRect lcdRect = display.lcdWindowRect();
    const QRect expected = QRect(screen->pictureOrigin() + QPoint(lcdRect.left, lcdRect.top) * 2,
                                 QSize(lcdRect.right - lcdRect.left, lcdRect.bottom - lcdRect.top) * 2)
                               .intersected(screen->rect());
    EXPECT_EQ(paints.regions.front().boundingRect(), expected);
    EXPECT_FALSE(paints.regions.front().contains(QPoint(screen->width() / 2, screen->height() - 4)))
        << "the keys below the LCD were painted again";
}

TEST_F(MainWindowTest, TapPressesAndReleasesTheKeyAndInvertsIt) {
    MainWindow window(session, host, Layout::Landscape);
    window.loadSkinPicture();
    window.screen()->resize(window.screen()->skin().size());
    // "Q" in the landscape layout.
    const QRect key = window.screen()->keypad().layout().outlineOf(1);
    ASSERT_FALSE(key.isEmpty());
    const QPointF point = QPointF(key.center());
    const auto pressed = [this] { return held(1); };
    const QImage before = window.screen()->grab().toImage().convertToFormat(QImage::Format_RGB32);

    QMouseEvent down(QEvent::MouseButtonPress, point, window.screen()->mapToGlobal(point), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.screen(), &down);
    EXPECT_TRUE(pressed());
    deliverQueued();
    const QImage heldShot = window.screen()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint inside(key.left() + 1, key.top() + 1);
    EXPECT_EQ(heldShot.pixel(inside), before.pixel(inside) ^ 0x00FFFFFFu);

    QMouseEvent up(QEvent::MouseButtonRelease, point, window.screen()->mapToGlobal(point), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QCoreApplication::sendEvent(window.screen(), &up);
    EXPECT_FALSE(pressed());
    deliverQueued();
    const QImage after = window.screen()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(after.pixel(inside), before.pixel(inside));
}

TEST_F(MainWindowTest, KeysReachTheKeyboardWithoutAutoRepeat) {
    MainWindow window(session, host, Layout::Landscape);
    const auto aHeld = [this] { return held(3); };
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(window.screen(), &press);
    EXPECT_TRUE(aHeld());
    QKeyEvent repeatUp(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), true);
    QCoreApplication::sendEvent(window.screen(), &repeatUp);
    EXPECT_TRUE(aHeld());
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(window.screen(), &release);
    EXPECT_FALSE(aHeld());
}

// A key is released as the key it pressed, even when Shift changed the
// character in between, and a lost focus lets go of what is held.
TEST_F(MainWindowTest, HeldKeysAreReleasedByScanCode) {
    MainWindow window(session, host, Layout::Landscape);
    const uint8_t eight = pocketCodeOf(PcKey::Digit8), nine = pocketCodeOf(PcKey::Digit9);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_8, Qt::NoModifier, 17, 0, 0, QStringLiteral("8"));
    QCoreApplication::sendEvent(window.screen(), &press);
    ASSERT_TRUE(held(eight));
    // A US keyboard gives "*" for Shift+8, another key of the table.
    QKeyEvent shiftedRelease(QEvent::KeyRelease, Qt::Key_Asterisk, Qt::ShiftModifier, 17, 0, 0, QStringLiteral("*"));
    QCoreApplication::sendEvent(window.screen(), &shiftedRelease);
    EXPECT_FALSE(held(eight));

    QKeyEvent pressNine(QEvent::KeyPress, Qt::Key_9, Qt::NoModifier, 18, 0, 0, QStringLiteral("9"));
    QCoreApplication::sendEvent(window.screen(), &pressNine);
    ASSERT_TRUE(held(nine));
    QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(window.screen(), &focusOut);
    EXPECT_FALSE(held(nine));
}

TEST_F(MainWindowTest, LogWindowReceivesLinesFromAnyThread) {
    MainWindow window(session, host, Layout::Landscape);
    machine.logPrintf("MEMORY initializing...done.\n");
    std::thread other([this] { machine.logPrintf("from the emulation thread\n"); });
    other.join();
    deliverQueued();
    QListWidget* list = window.logWindow()->list();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "MEMORY initializing...done.");
    EXPECT_EQ(list->item(1)->text(), "from the emulation thread");
}

TEST_F(MainWindowTest, StatusReportsGoToTheirParts) {
    MainWindow window(session, host, Layout::Landscape);
    machine.host.speedText("100%");
    machine.host.plinkActivity(PlinkActivity::Reading);
    machine.host.frameRateText("25(25)fps");
    deliverQueued();
    EXPECT_EQ(window.statusPart(0)->text(), "100%");
    EXPECT_EQ(window.statusPart(1)->text(), "PLINK reading");
    EXPECT_EQ(window.statusPart(2)->text(), "25(25)fps");
    // The PLINK part names what the server does; with no server running, an
    // idle or disconnecting one leaves the part empty.
    const std::pair<PlinkActivity, const char*> activities[] = {{PlinkActivity::Writing, "PLINK writing"},
                                                                {PlinkActivity::Idle, ""},
                                                                {PlinkActivity::Reading, "PLINK reading"},
                                                                {PlinkActivity::Disconnecting, ""}};
    for (const auto& [activity, text] : activities) {
        machine.host.plinkActivity(activity);
        deliverQueued();
        EXPECT_EQ(window.statusPart(1)->text(), text) << static_cast<int>(activity);
    }
}

}  // namespace
}  // namespace vorna::qt
