// What a newcomer runs into first: the zoom, work kept or given back (Exit
// without saving, Undo Load State, the slots), RESET, the power state in
// the title, the start's problems, the menus and their letters, and the
// debugger window.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "cli/cli_runner.h"
#include "desktop/main_window.h"
#include "desktop/state_menus.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "qt_fixture.h"
#include "session/session.h"
#include "support/temp_folder.h"

namespace vorna::qt {
namespace {

// A ROM that counts in BA for ever.
const char countingRom[] = "        ORG 0C0000H\nstart:  INC BA\n        JR start\n";

class WindowTrialTest : public ::testing::Test {
protected:
    // The settings of each test in a folder of its own: tests run side by side.
    void SetUp() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(settingsFolder.folder()));
        session.setProgramFolder(folder.folder());
    }

    // A window on the started machine, its thread parked; nothing is saved at the end.
    std::unique_ptr<MainWindow> startedWindow(int zoom = 1) {
        auto window = std::make_unique<MainWindow>(session, host, Layout::Portrait, zoom);
        window->startMachine();
        session.setSaveOnStop(false);
        window->states()->warn = [this](const QString&, const QString& text) { warnings << text; };
        return window;
    }
    bool held(uint32_t code) { return (session.machine().keyboard.pressedLines[code / 8].load() >> (code % 8)) & 1; }
    QString note(const MainWindow& window) const { return window.statusBar()->currentMessage(); }

    test::TempFolder settingsFolder;
    QtHost host;
    test::TempFolder folder;
    Session session{host};
    QStringList warnings;
};

// A zoom the screen cannot hold falls back to the largest it can, says so,
// and the picture is drawn at that factor; one that fits is kept.
TEST_F(WindowTrialTest, AZoomThatDoesNotFitFallsBackToTheLargestThatDoesAndSaysSo) {
    MainWindow probe(session, host, Layout::Portrait, 1);
    const int largest = probe.largestZoom();
    ASSERT_GE(largest, 1);
    ASSERT_LT(largest, 3) << "the offscreen screen holds the picture three times";
    MainWindow window(session, host, Layout::Portrait, 3);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.zoom(), 3) << "the choice is kept for a larger screen";
    EXPECT_EQ(window.shownZoom(), largest);
    EXPECT_TRUE(note(window).contains(QStringLiteral("Zoom 3x does not fit this screen: shown at %1x").arg(largest)))
        << note(window).toStdString();
    EXPECT_EQ(window.screen()->scale(), largest);
    const QSize available = window.QWidget::screen()->availableSize();
    EXPECT_LE(window.frameGeometry().width(), available.width());
    EXPECT_LE(window.frameGeometry().height(), available.height());

    window.setZoom(1);
    EXPECT_EQ(window.shownZoom(), 1);
    window.setZoom(0);  // Fit
    EXPECT_EQ(window.shownZoom(), largest);
}

TEST_F(WindowTrialTest, FullScreenDrawsTheLargestWholeFactorOfTheScreen) {
    MainWindow window(session, host, Layout::Landscape, 1);
    window.show();
    window.actions().fullScreen->trigger();
    EXPECT_TRUE(test::deliverUntil([&] { return window.isFullScreen(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(window.screen()->scale(), fittingScale(window.screen()->skin().size(), window.screen()->size()));
    EXPECT_EQ(window.actions().fullScreen->shortcut(), QKeySequence(Qt::Key_F11));
    window.actions().fullScreen->trigger();
    EXPECT_TRUE(test::deliverUntil([&] { return !window.isFullScreen(); }));
}

// Exit(no save) asks first; "do not ask again" is remembered.
TEST_F(WindowTrialTest, ExitWithoutSavingAsksAndRemembersDoNotAskAgain) {
    auto window = startedWindow();
    session.setSaveOnStop(true);
    window->show();
    int asked = 0;
    window->confirmExitWithoutSaving = [&](bool& dontAsk) {
        ++asked;
        dontAsk = false;
        return false;
    };
    window->actions().exitNoSave->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(window->isVisible()) << "cancelled: the window stays";
    EXPECT_TRUE(session.started());
    EXPECT_TRUE(session.saveOnStop());

    window->confirmExitWithoutSaving = [&](bool& dontAsk) {
        ++asked;
        dontAsk = true;
        return true;
    };
    window->actions().exitNoSave->trigger();
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(session.started());
    EXPECT_EQ(QSettings().value(QStringLiteral("askBeforeExitWithoutSaving")).toBool(), false);

    // The next window exits without the question.
    MainWindow next(session, host, Layout::Portrait);
    next.startMachine();
    next.confirmExitWithoutSaving = [&](bool&) {
        ++asked;
        return false;
    };
    next.show();
    next.actions().exitNoSave->trigger();
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(next.isVisible());
}

// Undo Load State puts back the machine as it was just before the load.
TEST_F(WindowTrialTest, UndoLoadStateRestoresTheMachineOfBeforeTheLoad) {
    auto window = startedWindow();
    StateMenus& states = *window->states();
    Cpu& cpu = session.machine().cpu;
    QAction* undo = states.undoLoadAction();
    EXPECT_FALSE(undo->isEnabled());
    cpu.X = 0x11111;
    states.saveSlots()->actions()[0]->trigger();
    EXPECT_TRUE(note(*window).startsWith(QStringLiteral("State saved to"))) << note(*window).toStdString();
    cpu.X = 0x22222;
    session.machine().memory.bytes[0xB8000] = 0x5A;
    window->actions().debugger->trigger();
    states.loadSlots()->actions()[0]->trigger();
    EXPECT_EQ(cpu.X, 0x11111u);
    EXPECT_EQ(window->debuggerWindow()->registerField(QStringLiteral("X"))->text(), QStringLiteral("11111"))
        << "the debugger shows the loaded machine";
    EXPECT_TRUE(note(*window).startsWith(QStringLiteral("State loaded from"))) << note(*window).toStdString();
    ASSERT_TRUE(undo->isEnabled());
    undo->trigger();
    EXPECT_EQ(cpu.X, 0x22222u);
    EXPECT_EQ(session.machine().memory.bytes[0xB8000], 0x5A);
    EXPECT_TRUE(note(*window).contains(QStringLiteral("undone"))) << note(*window).toStdString();
    EXPECT_FALSE(undo->isEnabled()) << "one step back";
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

// Save State As adds .vst to a name without a suffix, so that Load State
// From shows the file; both dialogs start in the program folder.
TEST_F(WindowTrialTest, SaveStateAsAddsVstAndTheFileIsOffered) {
    const struct {
        const char* chosen;
        const char* written;
    } cases[] = {{"mystate", "mystate.vst"}, {"mystate.vst", "mystate.vst"}, {"old.state", "old.state"}};
    for (const auto& c : cases)
        EXPECT_EQ(withStateSuffix(QString::fromLatin1(c.chosen)), QString::fromLatin1(c.written)) << c.chosen;

    auto window = startedWindow();
    StateMenus& states = *window->states();
    states.chooseStateFile = [&](bool save) {
        EXPECT_TRUE(save);
        return QString::fromStdString(folder.file("mystate"));
    };
    QAction* saveAs = nullptr;
    for (QAction* action : window->fileMenu()->actions())
        if (action->text() == QStringLiteral("Save State &As...")) saveAs = action;
    ASSERT_NE(saveAs, nullptr);
    saveAs->trigger();
    EXPECT_TRUE(folder.exists("mystate.vst"));
    EXPECT_FALSE(folder.exists("mystate"));
}

// A pipe where a slot's file is: refused at once, nothing waits for a writer.
TEST_F(WindowTrialTest, APipeAsAStateSlotIsRefusedWithoutWaiting) {
    auto window = startedWindow();
    StateMenus& states = *window->states();
    ASSERT_EQ(::mkfifo(states.slotPath(2).toLocal8Bit().constData(), 0600), 0);
    emit states.loadSlots()->aboutToShow();
    EXPECT_FALSE(states.loadSlots()->actions()[1]->isEnabled());
    EXPECT_FALSE(states.loadFrom(states.slotPath(2)));
    EXPECT_FALSE(states.saveSlot(2));
    ASSERT_EQ(warnings.size(), 2);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("is not a regular file")));
    EXPECT_TRUE(states.slotPicture(2).isNull());
}

// The slot menus show each slot's LCD.
TEST_F(WindowTrialTest, TheSlotMenuShowsASmallPictureOfTheSlotsLcd) {
    auto window = startedWindow();
    StateMenus& states = *window->states();
    LcdController& lcd = session.machine().lcd;
    session.whileParked([&] {
        lcd.chips[0].displayOn = lcd.chips[1].displayOn = 1;
        std::memset(lcd.chips[0].dotRam.get(), LcdChip::dotOn, LcdChip::ramSize);
        std::memset(lcd.chips[1].dotRam.get(), LcdChip::dotOn, LcdChip::ramSize);
    });
    EXPECT_TRUE(states.slotPicture(4).isNull()) << "an empty slot has no picture";
    ASSERT_TRUE(states.saveSlot(4));
    const QImage picture = states.slotPicture(4);
    ASSERT_FALSE(picture.isNull());
    EXPECT_LE(picture.width(), 130);
    const Display& display = session.display();
    const QColor on(display.onColour.red, display.onColour.green, display.onColour.blue);
    const QColor middle = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    EXPECT_LT(std::abs(middle.red() - on.red()) + std::abs(middle.blue() - on.blue()), 40)
        << "every dot set: the picture is dark";
    // The menu row carries it.
    emit states.loadSlots()->aboutToShow();
    states.loadSlots()->popup(QPoint(0, 0));
    QCoreApplication::processEvents();
    const QList<QLabel*> labels = states.loadSlots()->findChildren<QLabel*>(QStringLiteral("picture"));
    bool shown = false;
    for (QLabel* label : labels) shown = shown || !label->pixmap().isNull();
    EXPECT_TRUE(shown);
    states.loadSlots()->close();
}

// CPU → Reset presses RESET and lets it go again.
TEST_F(WindowTrialTest, ResetPressesAndReleasesTheResetKey) {
    ASSERT_TRUE(test::writeRom(folder, countingRom));
    auto window = startedWindow();
    window->runMachine();  // a release waits for the machine to have seen the press
    window->actions().reset->trigger();
    EXPECT_TRUE(held(keyReset));
    EXPECT_TRUE(test::deliverUntil([&] { return !held(keyReset); })) << "RESET stays held";
}

// The title and the speed part follow the power state: off after OFF or
// for a folder left off, and back when the machine is on again.
TEST_F(WindowTrialTest, TitleAndStatusSayOffPressOnWhileTheMachineIsOff) {
    ASSERT_TRUE(test::writeRom(folder, countingRom));
    {
        // The folder is left off: the status file is written.
        ASSERT_TRUE(session.start());
        session.whileParked([&] { session.machine().cpu.offFlag = true; });
        ASSERT_TRUE(session.stop().ok());
        ASSERT_TRUE(folder.exists("vorna.sta"));
    }
    auto window = startedWindow();
    EXPECT_TRUE(window->machineIsOff());
    window->runMachine();
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("(Off - press ON)")))
        << window->windowTitle().toStdString();
    EXPECT_EQ(window->statusPart(0)->text(), QStringLiteral("Off - press ON"));

    // ON: the machine wakes and the title follows.
    session.pocketKey(keyOn, true);
    EXPECT_TRUE(test::deliverUntil([&] { return !window->machineIsOff(); }));
    session.pocketKey(keyOn, false);
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("(Run)"))) << window->windowTitle().toStdString();

    // OFF again.
    session.whileParked([&] { session.machine().cpu.offFlag = true; });
    EXPECT_TRUE(test::deliverUntil([&] { return window->machineIsOff(); }));
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("(Off - press ON)")));
}

// A ROM of a size no PC-E500 ROM has is named in a message.
TEST_F(WindowTrialTest, ARomOfAWrongSizeIsNamedInAMessage) {
    folder.write("s3.rom", std::vector<unsigned char>(1000, 0xFF));
    auto window = startedWindow();
    auto* box = window->findChild<QMessageBox*>(QStringLiteral("startProblems"));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isModal());
    EXPECT_TRUE(box->text().contains(QStringLiteral("s3.rom is 1000 bytes"))) << box->text().toStdString();
    EXPECT_TRUE(note(*window).contains(QStringLiteral("s3.rom is 1000 bytes")));
    box->close();
}

TEST_F(WindowTrialTest, CopyLcdSaysWhatItCopied) {
    auto window = startedWindow();
    session.whileParked([&] { session.display().composeScreen(); });
    window->actions().copyLcd->trigger();
    EXPECT_TRUE(note(*window).startsWith(QStringLiteral("LCD copied"))) << note(*window).toStdString();
}

// Every item of every menu has a letter of its own within its menu, the
// menu bar's titles too; Help holds the key table and About; Ctrl+Q exits.
TEST_F(WindowTrialTest, EveryMenuHasUniqueMnemonicsAndHelpAndCtrlQ) {
    MainWindow window(session, host, Layout::Portrait);
    const auto letterOf = [](const QString& text) {
        const qsizetype at = text.indexOf(QLatin1Char('&'));
        return at >= 0 && at + 1 < text.size() ? text[at + 1].toLower() : QChar();
    };
    std::vector<QMenu*> menus;
    std::set<QChar> barLetters;
    for (QAction* action : window.menuBar()->actions()) {
        const QChar letter = letterOf(action->text());
        EXPECT_FALSE(letter.isNull()) << action->text().toStdString();
        EXPECT_TRUE(barLetters.insert(letter).second) << action->text().toStdString();
        if (action->menu()) menus.push_back(action->menu());
    }
    for (size_t k = 0; k < menus.size(); ++k) {
        std::set<QChar> letters;
        for (QAction* action : menus[k]->actions()) {
            if (action->isSeparator()) continue;
            const QChar letter = letterOf(action->text());
            EXPECT_FALSE(letter.isNull()) << menus[k]->title().toStdString() << ": " << action->text().toStdString();
            EXPECT_TRUE(letters.insert(letter).second)
                << menus[k]->title().toStdString() << ": " << action->text().toStdString();
            if (action->menu()) menus.push_back(action->menu());
        }
    }
    ASSERT_NE(window.helpMenu(), nullptr);
    EXPECT_EQ(window.menuBar()->actions().last()->menu(), window.helpMenu());
    EXPECT_TRUE(window.helpMenu()->actions().contains(window.actions().about));
    EXPECT_TRUE(window.helpMenu()->actions().contains(window.actions().helpKeyTable));
    window.actions().helpKeyTable->trigger();
    EXPECT_TRUE(window.keyTableWindow()->isVisible());
    window.actions().helpKeyTable->trigger();
    EXPECT_TRUE(window.keyTableWindow()->isVisible()) << "Help shows it, it does not hide it";
    EXPECT_EQ(window.actions().exit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    for (int part = 0; part < 4; ++part) EXPECT_FALSE(window.statusPart(part)->toolTip().isEmpty()) << part;
}

// Recent Folders names a folder once, however it was written.
TEST_F(WindowTrialTest, RecentFoldersAreKeptByCanonicalPath) {
    MainWindow window(session, host, Layout::Portrait);
    const QString dir = QString::fromStdString(folder.folder());  // ends in '/'
    std::filesystem::create_directory(folder.file("sub"));
    std::filesystem::create_directory_symlink(folder.file("sub"), folder.file("link"));
    window.setRecentFolders({dir, dir.chopped(1), dir + QStringLiteral("./"),
                             QString::fromStdString(folder.file("sub")), QString::fromStdString(folder.file("link"))});
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    EXPECT_EQ(window.recentFolders(), QStringList({canonical, canonical + QStringLiteral("/sub")}));
}

// The debugger: a window of its own that fits 800 x 600, breakpoints and
// watchpoints by address or label, the values a step changed marked, and
// the run state of whoever ran or stopped the machine.
TEST_F(WindowTrialTest, TheDebuggerIsANormalWindowThatFollowsTheMachine) {
    ASSERT_TRUE(test::writeRom(folder, countingRom));
    auto window = startedWindow();
    DebuggerWindow& debugger = *window->debuggerWindow();
    EXPECT_EQ(debugger.parentWidget(), nullptr) << "an owned window stays above the main window";
    EXPECT_FALSE(debugger.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_NE(debugger.windowType(), Qt::Tool);
    EXPECT_LE(debugger.width(), 800);
    EXPECT_LE(debugger.height(), 600);
    EXPECT_LE(debugger.minimumSizeHint().width(), 800);
    EXPECT_LE(debugger.minimumSizeHint().height(), 600);
    for (QPushButton* button : debugger.findChildren<QPushButton*>())
        EXPECT_FALSE(button->toolTip().isEmpty()) << button->text().toStdString();

    window->actions().debugger->trigger();
    ASSERT_TRUE(debugger.isVisible());
    // Symbols from a vorna-asm -s file, a breakpoint by label, a watchpoint by address.
    folder.write("prog.sym", {'S', 'T', 'A', 'R', 'T', ' ', 'C', '0', '0', '0', '0', '\n'});
    ASSERT_TRUE(debugger.loadSymbols(QString::fromStdString(folder.file("prog.sym"))));
    EXPECT_FALSE(debugger.addBreakpoint(QStringLiteral("NOSUCH")));
    EXPECT_TRUE(debugger.addBreakpoint(QStringLiteral("start")));
    EXPECT_TRUE(debugger.addWatchpoint(QStringLiteral("B8000:10")));
    EXPECT_FALSE(debugger.addWatchpoint(QStringLiteral("B8000:0")));
    ASSERT_EQ(debugger.pointList()->count(), 2);
    EXPECT_TRUE(debugger.pointList()->item(0)->text().contains(QStringLiteral("C0000 <START>")));
    EXPECT_TRUE(debugger.pointList()->item(1)->text().contains(QStringLiteral("B8000:10")));
    std::vector<DebugEntry> entries;
    session.whileParked([&] { entries = session.debugger().entries(); });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].address, 0xC0000u);
    EXPECT_EQ(entries[1].kind, DebugEntry::Kind::Watchpoint);
    debugger.pointList()->setCurrentRow(0);
    for (QPushButton* button : debugger.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("&Remove")) button->click();
    ASSERT_EQ(debugger.pointList()->count(), 1);
    EXPECT_TRUE(debugger.pointList()->item(0)->text().contains(QStringLiteral("watch")));

    // Run in the main window: the debugger says so; Stop: the state is read.
    session.whileParked([&] { session.machine().cpu.PC = 0xC0002; });
    window->actions().run->trigger();
    EXPECT_EQ(debugger.stopLabel()->text(), QStringLiteral("running"));
    EXPECT_TRUE(debugger.registerField(QStringLiteral("PC"))->isReadOnly());
    window->actions().stop->trigger();
    EXPECT_EQ(debugger.stopLabel()->text(), QStringLiteral("stopped"));
    EXPECT_FALSE(debugger.registerField(QStringLiteral("PC"))->isReadOnly());

    // A step of INC BA: BA and PC marked, X not.
    session.whileParked([&] { session.machine().cpu.PC = 0xC0000; });
    debugger.refresh();
    debugger.step();
    EXPECT_TRUE(test::deliverUntil([&] { return !session.running(); }));
    debugger.refresh();
    EXPECT_TRUE(debugger.registerChanged(QStringLiteral("BA")));
    EXPECT_TRUE(debugger.registerChanged(QStringLiteral("PC")));
    EXPECT_FALSE(debugger.registerChanged(QStringLiteral("X")));
    EXPECT_FALSE(debugger.registerField(QStringLiteral("BA"))->styleSheet().isEmpty());
    EXPECT_TRUE(debugger.registerField(QStringLiteral("X"))->styleSheet().isEmpty());
}

// A step that writes internal RAM marks that byte, and only it.
TEST_F(WindowTrialTest, TheDebuggerMarksTheInternalRamAStepWrote) {
    ASSERT_TRUE(test::writeRom(folder, "        ORG 0C0000H\nstart:  INC BA\n        MV (10H),A\n        JR start\n"));
    auto window = startedWindow();
    DebuggerWindow& debugger = *window->debuggerWindow();
    window->actions().debugger->trigger();
    session.whileParked([&] {
        Cpu& cpu = session.machine().cpu;
        cpu.PC = 0xC0000;
        cpu.BA = 0x0041;
        session.machine().processor.writeImem(0x10, 0x00);
    });
    debugger.refresh();
    for (int k = 0; k < 2; ++k) {  // INC BA, then MV (10H),A
        debugger.step();
        ASSERT_TRUE(test::deliverUntil([&] { return !session.running(); }));
        debugger.refresh();
    }
    EXPECT_TRUE(debugger.imemChanged(0x10));
    EXPECT_FALSE(debugger.imemChanged(0x11));
    EXPECT_FALSE(debugger.registerChanged(QStringLiteral("BA"))) << "the second step left BA alone";
    EXPECT_EQ(debugger.imemView()->item(0x10, 2)->text(), QStringLiteral("42"));
    EXPECT_TRUE(debugger.imemView()->item(0x10, 2)->font().bold());
    EXPECT_FALSE(debugger.imemView()->item(0x11, 2)->font().bold());
}

// Open Folder: the debugger shows the new folder's machine.
TEST_F(WindowTrialTest, TheDebuggerFollowsOpenFolder) {
    auto window = startedWindow();
    DebuggerWindow& debugger = *window->debuggerWindow();
    window->actions().debugger->trigger();
    test::TempFolder other;
    ASSERT_TRUE(test::writeRom(other, countingRom));
    window->switchToFolder(QString::fromStdString(other.folder()));
    session.setSaveOnStop(false);
    EXPECT_EQ(debugger.stopLabel()->text(), QStringLiteral("running"));
    window->stopMachine();
    uint32_t pc = 0;
    session.whileParked([&] { pc = session.machine().cpu.PC; });
    EXPECT_EQ(debugger.registerField(QStringLiteral("PC"))->text(),
              QStringLiteral("%1").arg(pc, 5, 16, QLatin1Char('0')).toUpper());
    EXPECT_EQ(canonicalFolder(debugger.folder), QFileInfo(QString::fromStdString(other.folder())).canonicalFilePath());
}

}  // namespace
}  // namespace vorna::qt

namespace vorna::qt {
namespace {

// The desktop program's start-up failures: one line and exit code 1.
struct StartFailure {
    const char* name;
    const char* environment;  // before the program
    const char* folder;       // empty: the test's folder
    const char* said;
};

class DesktopStartTest : public ::testing::TestWithParam<StartFailure> {};

TEST_P(DesktopStartTest, FailsWithOneClearLineAndExitCodeOne) {
    const StartFailure c = GetParam();
    test::TempFolder folder;
    const std::string where = *c.folder ? std::string(c.folder) : folder.folder();
    const std::string command = std::string("env ") + c.environment + " XDG_CONFIG_HOME='" + folder.file("config") +
                                "' '" + VORNA_BIN_DIR + "/vorna' --folder '" + where + "' > '" + folder.file("out") +
                                "' 2> '" + folder.file("err") + "'";
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << "ended by a signal: " << raw;
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    const std::string said = test::slurp(folder.file("err"));
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_EQ(said.rfind("vorna: ", 0), 0u) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopStartTest,
    ::testing::Values(StartFailure{"NoDisplay", "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM", "", "no display"},
                      StartFailure{"DisplayNotThere", "-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:65000", "",
                                   "no display"},
                      StartFailure{"MissingFolder", "QT_QPA_PLATFORM=offscreen", "/nonexistent/vorna-folder",
                                   "/nonexistent/vorna-folder"}),
    [](const ::testing::TestParamInfo<StartFailure>& info) { return std::string(info.param.name); });

// Speed and Frameskip are read at the start and written at the end.
TEST(DesktopSettings, SpeedAndFrameskipAreRemembered) {
    test::TempFolder folder;
    std::filesystem::create_directories(folder.file("config/vorna"));
    const std::string conf = folder.file("config/vorna/vorna.conf");
    {
        std::ofstream out(conf);
        out << "[General]\nspeed=150\nframeskip=2\n";
    }
    const std::string command =
        std::string("env QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME='") + folder.file("config") + "' " +
        test::programCommand("vorna", folder, "--grab '" + folder.file("shot.png") + "' --grab-after 200");
    ASSERT_EQ(std::system(command.c_str()), 0) << test::slurp(folder.file("cli.err"));
    const std::string kept = test::slurp(conf);
    EXPECT_NE(kept.find("speed=150"), std::string::npos) << kept;
    EXPECT_NE(kept.find("frameskip=2"), std::string::npos) << kept;
    EXPECT_NE(kept.find("zoom="), std::string::npos) << "the settings were written at the end: " << kept;
}

// Without HOME the settings go to the user's own home, never to /.config.
TEST(DesktopSettings, WithoutHomeTheSettingsGoToTheUsersHome) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can write /.config, where the fault put the settings";
    const passwd* user = ::getpwuid(::geteuid());
    ASSERT_NE(user, nullptr);
    const std::filesystem::path wrong("/.config/vorna/vorna.conf");
    const std::filesystem::path right = std::filesystem::path(user->pw_dir) / ".config/vorna/vorna.conf";
    std::error_code none;
    const auto wrongBefore = std::filesystem::last_write_time(wrong, none);
    const bool wrongExisted = !none;
    test::TempFolder folder;
    const std::string command =
        std::string("env -u HOME -u XDG_CONFIG_HOME QT_QPA_PLATFORM=offscreen ") +
        test::programCommand("vorna", folder, "--grab '" + folder.file("shot.png") + "' --grab-after 100");
    const auto started = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(2);
    ASSERT_EQ(std::system(command.c_str()), 0) << test::slurp(folder.file("cli.err"));
    if (wrongExisted) EXPECT_EQ(std::filesystem::last_write_time(wrong), wrongBefore) << "written to /.config";
    else EXPECT_FALSE(std::filesystem::exists(wrong)) << "written to /.config";
    ASSERT_TRUE(std::filesystem::exists(right));
    EXPECT_GE(std::filesystem::last_write_time(right), started);
}

}  // namespace
}  // namespace vorna::qt
