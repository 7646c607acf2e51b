// The window as a desktop program: no key swallowed, keys by character,
// zoom, latches drawn, the state shown, failed saves reported, one window
// per folder, and the program installed.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>
#include <cstring>
#include <filesystem>
#include <string>

#include "cli/cli_runner.h"
#include "desktop/main_window.h"
#include "desktop/single_instance.h"
#include "display/display.h"
#include "machine/machine.h"
#include "qt_fixture.h"
#include "session/session.h"
#include "support/file_size_limit.h"
#include "support/temp_folder.h"

extern char** environ;

namespace vorna::qt {
namespace {

constexpr uint8_t kana = 15;

// A window on a session that is not started: keys and taps reach the machine
// directly.
class DesktopWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.memory.clear();
        machine.processor.powerOn();
        session.setProgramFolder(folder.folder());
        ASSERT_TRUE(display.createDisplay());
    }
    void TearDown() override { display.releaseDisplay(); }

    bool held(uint32_t code) const {
        return (machine.keyboard.pressedLines[code / 8].load() & (1u << (code % 8))) != 0;
    }
    void key(QEvent::Type type, int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             const QString& text = QString()) {
        QKeyEvent event(type, qtKey, modifiers, text);
        QCoreApplication::sendEvent(window.screen(), &event);
    }
    void click(QPoint point, bool down) {
        const QPointF at(point);
        QMouseEvent event(down ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, at,
                          window.screen()->mapToGlobal(at), Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(window.screen(), &event);
    }
    QImage shot() const { return window.screen()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    QtHost host;
    test::TempFolder folder;
    Session session{host};
    Machine& machine = session.machine();
    Display& display = session.display();
    MainWindow window{session, host, Layout::Portrait};
};

TEST_F(DesktopWindowTest, AltAloneIsKanaAndTheNextKeyFollows) {
    key(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_FALSE(held(kana)) << "Alt waits: a letter may follow";
    key(QEvent::KeyRelease, Qt::Key_Alt);
    // Without the emulation thread the tap of カナ is over at once (the ROM
    // test in running_window_test.cpp sees it).
    EXPECT_FALSE(held(kana));
    EXPECT_EQ(window.menuBar()->activeAction(), nullptr) << "the menu bar stays closed";
    key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "A");
    EXPECT_TRUE(held(3));
    EXPECT_FALSE(held(keyShift));
    key(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "A");
    EXPECT_FALSE(held(3));
}

// Shift, Ctrl and F9 held for the window's own keys press nothing on the
// pocket computer, before, during or after, and F9 with them is no Turbo.
TEST_F(DesktopWindowTest, TheWindowsOwnKeysPressNothing) {
    const auto nothingHeld = [this] {
        for (uint32_t code = 0; code < noKey; ++code)
            if (held(code)) return false;
        return true;
    };
    for (const auto& [modifierKey, modifier] :
         {std::pair{Qt::Key_Shift, Qt::ShiftModifier}, std::pair{Qt::Key_Control, Qt::ControlModifier}}) {
        key(QEvent::KeyPress, modifierKey, modifier);
        EXPECT_TRUE(nothingHeld());
        key(QEvent::ShortcutOverride, Qt::Key_F9, modifier);
        key(QEvent::KeyPress, Qt::Key_F9, modifier);
        EXPECT_TRUE(nothingHeld());
        key(QEvent::KeyRelease, Qt::Key_F9, modifier);
        key(QEvent::KeyRelease, modifierKey);
        EXPECT_TRUE(nothingHeld());
        EXPECT_FALSE(session.turbo());
    }
    // Ctrl with a key the window has no use for is the pocket CTRL with it.
    key(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    key(QEvent::KeyPress, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_TRUE(held(keyCtrl));
    EXPECT_TRUE(held(30));
    key(QEvent::KeyRelease, Qt::Key_Up, Qt::ControlModifier);
    key(QEvent::KeyRelease, Qt::Key_Control);
    EXPECT_TRUE(nothingHeld());
}

TEST_F(DesktopWindowTest, AltWithALetterGivesTheScientificKey) {
    key(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    key(QEvent::KeyPress, Qt::Key_S, Qt::AltModifier, "s");
    EXPECT_TRUE(held(49));  // sin
    EXPECT_FALSE(held(10)) << "not S";
    key(QEvent::KeyRelease, Qt::Key_S, Qt::AltModifier, "s");
    EXPECT_FALSE(held(49));
    key(QEvent::KeyRelease, Qt::Key_Alt);
    EXPECT_FALSE(held(kana)) << "Alt was used with a key";
}

TEST_F(DesktopWindowTest, TheNextKeyAfterAMenuClosedWithEscReachesTheMachine) {
    window.show();
    key(QEvent::KeyPress, Qt::Key_F10);  // opens the menu bar's first menu
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(popup, &escape);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    if (QApplication::activePopupWidget() != nullptr) {
        // Some styles close the menu and leave the bar selected: a second Esc.
        QCoreApplication::sendEvent(QApplication::activePopupWidget(), &escape);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    ASSERT_EQ(window.focusWidget(), window.screen());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, QStringLiteral("Q"));
    QCoreApplication::sendEvent(window.focusWidget(), &press);
    EXPECT_TRUE(held(1));
}

// '(' typed on a US keyboard is Shift+9: the pocket '(' key alone; the PC
// Shift presses no pocket SHIFT of its own. '"' is SHIFT with W, as the
// keyboard map has it, whether the PC needs Shift for it or not.
TEST_F(DesktopWindowTest, CharactersPressTheirPocketKeysWhateverTheLayout) {
    key(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_FALSE(held(keyShift)) << "Shift alone waits";
    key(QEvent::KeyPress, Qt::Key_ParenLeft, Qt::ShiftModifier, "(");
    EXPECT_TRUE(held(75));
    EXPECT_FALSE(held(keyShift));
    EXPECT_FALSE(held(60)) << "not 9";
    key(QEvent::KeyRelease, Qt::Key_ParenLeft, Qt::ShiftModifier, "(");
    EXPECT_FALSE(held(75));
    key(QEvent::KeyPress, Qt::Key_QuoteDbl, Qt::ShiftModifier, "\"");
    EXPECT_TRUE(held(keyShift));
    EXPECT_TRUE(held(8));
    key(QEvent::KeyRelease, Qt::Key_QuoteDbl, Qt::ShiftModifier, "\"");
    EXPECT_FALSE(held(8));
    EXPECT_FALSE(held(keyShift));
    key(QEvent::KeyRelease, Qt::Key_Shift);
    EXPECT_FALSE(held(keyShift)) << "Shift was used";
    // A character the keyboard has no key for presses nothing and is named.
    key(QEvent::KeyPress, Qt::Key_BracketLeft, Qt::NoModifier, "[");
    EXPECT_FALSE(held(75)) << "not (";
    EXPECT_TRUE(window.statusBar()->currentMessage().startsWith("cannot type ["))
        << window.statusBar()->currentMessage().toStdString();
    key(QEvent::KeyRelease, Qt::Key_BracketLeft, Qt::NoModifier, "[");
    // '=' and '-' are their own keys.
    for (const auto& [qtKey, text, code] :
         {std::tuple{Qt::Key_Equal, "=", 79}, std::tuple{Qt::Key_Minus, "-", 70}, std::tuple{Qt::Key_Plus, "+", 71}}) {
        key(QEvent::KeyPress, qtKey, Qt::NoModifier, text);
        EXPECT_TRUE(held(code)) << text;
        key(QEvent::KeyRelease, qtKey, Qt::NoModifier, text);
        EXPECT_FALSE(held(code)) << text;
    }
}

// At zoom 2 a click at twice the picture coordinates presses the same key,
// and each LCD dot is a 4 x 4 block.
TEST_F(DesktopWindowTest, ZoomTwoScalesThePictureAndTheTaps) {
    LcdController& lcd = machine.lcd;
    lcd.chips[0].displayOn = lcd.chips[1].displayOn = 1;
    std::memset(lcd.chips[1].dotRam.get(), LcdChip::dotOff, LcdChip::ramSize);
    lcd.chips[1].dotRam[5 * 64 + 10] = LcdChip::dotOn;
    display.composeScreen();
    ScreenWidget* screen = window.screen();
    window.show();
    window.resize(window.size() + screen->skin().size());
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    screen->resize(screen->skin().size() * 2);
    ASSERT_EQ(screen->scale(), 2);
    ASSERT_EQ(screen->pictureOrigin(), QPoint(0, 0));

    const QRect q = screen->keypad().layout().outlineOf(1);
    click(q.center() * 2, true);
    EXPECT_TRUE(held(1));
    click(q.center() * 2, false);
    EXPECT_FALSE(held(1));
    EXPECT_EQ(screen->toPicture(q.center() * 2 + QPoint(1, 1)), q.center());

    const QImage picture = shot();
    const QRgb on = qRgb(display.onColour.red, display.onColour.green, display.onColour.blue);
    const QRgb off = qRgb(display.offColour.red, display.offColour.green, display.offColour.blue);
    // Dot (10, 5) of the screen covers picture pixels from (origin + 2 * (2 + 10), origin + 2 * (12 + 5)).
    const QPoint dot(2 * (display.lcdOriginX + 2 * (2 + 10)), 2 * (display.lcdOriginY + 2 * (12 + 5)));
    for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 4; ++dx) EXPECT_EQ(picture.pixel(dot + QPoint(dx, dy)), on) << dx << "," << dy;
    EXPECT_EQ(picture.pixel(dot + QPoint(4, 0)), off);
    EXPECT_EQ(picture.pixel(dot + QPoint(0, 4)), off);
    EXPECT_EQ(picture.pixel(dot - QPoint(1, 0)), off);
}

TEST_F(DesktopWindowTest, ALatchedShiftIsDrawnPressedUntilASecondTap) {
    ScreenWidget* screen = window.screen();
    screen->resize(screen->skin().size());
    const QRect shift = screen->keypad().layout().outlineOf(keyShift);
    const QPoint inside = shift.topLeft() + QPoint(2, 2);
    const QRgb face = shot().pixel(inside);
    click(shift.center(), true);
    click(shift.center(), false);
    EXPECT_TRUE(held(keyShift));
    EXPECT_EQ(shot().pixel(inside), face ^ 0x00FFFFFFu) << "latched: drawn pressed";
    click(shift.center(), true);
    click(shift.center(), false);
    EXPECT_FALSE(held(keyShift));
    EXPECT_EQ(shot().pixel(inside), face) << "a second tap releases it";
}

TEST_F(DesktopWindowTest, DefaultPictureHoldsEveryKeyAndLabelledMenuButtons) {
    const QImage picture = window.screen()->skin().convertToFormat(QImage::Format_RGB32);
    const TapLayout buttons = tapLayoutFor(Layout::Portrait);
    for (int i = 0; i < menuButtonCount; ++i) {
        // A button face, different from the background, with a dark label.
        const QRect area = menuButtonRect(buttons, i);
        EXPECT_NE(picture.pixel(area.center() + QPoint(0, area.height() / 3)), picture.pixel(0, picture.height() - 1))
            << i;
        int dark = 0;
        for (int y = area.top() + 3; y < area.bottom() - 2; ++y)
            for (int x = area.left() + 3; x < area.right() - 2; ++x) dark += qRed(picture.pixel(x, y)) < 0x70;
        EXPECT_GT(dark, 5) << i;
    }
    // The picture takes the LCD's last dot column.
    EXPECT_GE(picture.width(), display.lcdOriginX + static_cast<int>(lcdWindowWidth));
}

TEST(DesktopWindowState, StatusBarAndTitleSayStopWhileStopped) {
    QtHost host;
    test::TempFolder folder;
    ASSERT_TRUE(test::writeRom(folder, "        ORG 0C0000H\nstart:  NOP\n        JR start\n"));
    Session session(host);
    session.setProgramFolder(folder.folder());
    MainWindow window(session, host, Layout::Portrait);
    window.startMachine();
    EXPECT_EQ(window.statusPart(0)->text(), "Stop");
    window.runMachine();
    EXPECT_NE(window.statusPart(0)->text(), "Stop");
    EXPECT_TRUE(window.windowTitle().contains("(Run)")) << window.windowTitle().toStdString();
    window.stopMachine();
    // A speed text still under way from the thread does not replace it.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    host.speedText("100%");
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(window.statusPart(0)->text(), "Stop");
    EXPECT_TRUE(window.windowTitle().contains("(Stop)")) << window.windowTitle().toStdString();
    EXPECT_TRUE(window.windowTitle().contains(QDir(QString::fromStdString(folder.folder())).dirName()));
    window.close();
}

// A skin in the program folder becomes the picture of its own layout, at
// its own size (wider than the LCD here), and the other layout keeps the
// plain picture.
TEST(DesktopWindowState, TheSkinOfTheLayoutComesFromTheProgramFolder) {
    QtHost host;
    test::TempFolder folder;
    ASSERT_TRUE(test::writeRom(folder, "        ORG 0C0000H\nstart:  NOP\n        JR start\n"));
    QImage skin(700, 450, QImage::Format_RGB888);
    skin.fill(QColor(0x12, 0x34, 0x56));
    ASSERT_TRUE(skin.save(QString::fromStdString(folder.file("e500_l.bmp")), "BMP"));
    for (const Layout layout : {Layout::Landscape, Layout::Portrait}) {
        Session session(host);
        session.setProgramFolder(folder.folder());
        MainWindow window(session, host, layout);
        window.startMachine();
        const QImage& picture = window.screen()->skin();
        if (layout == Layout::Landscape) {
            EXPECT_EQ(picture.size(), QSize(700, 450));
            EXPECT_EQ(picture.pixelColor(650, 440), QColor(0x12, 0x34, 0x56));
        } else {
            EXPECT_NE(picture.pixelColor(picture.width() - 1, picture.height() - 1), QColor(0x12, 0x34, 0x56));
        }
        session.setSaveOnStop(false);
        window.close();
    }
}

// A save that fails at Exit shows the files that could not be written and
// offers to try again.
TEST(DesktopWindowState, AFailedSaveNamesTheFilesAndCanBeRetried) {
    QtHost host;
    test::TempFolder folder;
    ASSERT_TRUE(test::writeRom(folder, "        ORG 0C0000H\nstart:  NOP\n        JR start\n"));
    Session session(host);
    session.setProgramFolder(folder.folder());
    MainWindow window(session, host, Layout::Portrait);
    QStringList asked;
    int questions = 0;
    window.askRetrySave = [&](const QStringList& files) {
        asked = files;
        return ++questions == 1;  // retry once, then go on without saving
    };
    window.startMachine();
    window.runMachine();
    {
        test::FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.ok());
        window.close();
    }
    EXPECT_EQ(questions, 2);
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_TRUE(asked.contains("s1.ram")) << asked.join(",").toStdString();
    EXPECT_FALSE(session.started());
}

// ---- The program as a process ----

// Runs the desktop program with a shell command line until it ends, keeping
// this process's event loop going meanwhile; its exit status, or -1.
int runWhileServing(const std::string& command) {
    pid_t pid = -1;
    const char* const argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
    int status = 0;
    for (int i = 0; i < 6000; ++i) {
        QCoreApplication::processEvents();
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

std::string vornaCommand(const test::TempFolder& folder, const std::string& arguments) {
    return test::programCommand("vorna", folder, arguments);
}

TEST(DesktopProgram, ASecondStartOnTheSameFolderRaisesTheFirstAndEnds) {
    test::TempFolder first, other;
    bool raised = false;
    SingleInstance instance;
    ASSERT_TRUE(instance.listen(QString::fromStdString(first.folder()), [&raised] { raised = true; }));
    EXPECT_EQ(runWhileServing(vornaCommand(first, "--grab '" + first.file("shot.png") + "' --grab-after 100")), 0)
        << test::slurp(first.file("cli.err"));
    EXPECT_TRUE(raised);
    EXPECT_FALSE(first.exists("shot.png")) << "no second window";
    // Another folder opens its own window.
    raised = false;
    EXPECT_EQ(runWhileServing(vornaCommand(other, "--grab '" + other.file("shot.png") + "' --grab-after 100")), 0)
        << test::slurp(other.file("cli.err"));
    EXPECT_FALSE(raised);
    EXPECT_TRUE(other.exists("shot.png"));
}

TEST(DesktopProgram, HelpAndVersionNeedNoDisplay) {
    test::TempFolder folder;
    const std::string program =
        std::string("env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY '") + VORNA_BIN_DIR + "/vorna'";
    const auto run = [&](const std::string& arguments) {
        const int raw = std::system(
            (program + " " + arguments + " > '" + folder.file("out") + "' 2> '" + folder.file("err") + "'").c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    };
    EXPECT_EQ(run("--help"), 0);
    EXPECT_NE(test::slurp(folder.file("out")).find("usage: vorna"), std::string::npos);
    EXPECT_EQ(run("--version"), 0);
    EXPECT_EQ(test::slurp(folder.file("out")), std::string("vorna ") + VORNA_VERSION + "\n");
    EXPECT_EQ(run("--no-such-option"), 2);
    EXPECT_NE(test::slurp(folder.file("err")).find("usage: vorna"), std::string::npos);
    EXPECT_EQ(run("--zoom 7"), 2);
}

TEST(DesktopProgram, InstallsTheProgramsTheDesktopEntryAndTheIcon) {
    test::TempFolder prefix;
    const std::string log = prefix.file("install.log");
    const std::string install = std::string("'") + VORNA_CMAKE + "' --install '" + VORNA_BUILD_DIR + "' --prefix '" +
                                prefix.folder() + "/usr' > '" + log + "' 2>&1";
    ASSERT_EQ(std::system(install.c_str()), 0) << test::slurp(log);
    const std::filesystem::path root = prefix.folder() + "/usr";
    for (const char* program : {"vorna", "vorna-cli", "vorna-asm"}) {
        const std::filesystem::path path = root / "bin" / program;
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
        EXPECT_EQ(access(path.c_str(), X_OK), 0) << path;
    }
    const std::filesystem::path entry = root / "share/applications/vorna.desktop";
    ASSERT_TRUE(std::filesystem::exists(entry));
    EXPECT_TRUE(std::filesystem::exists(root / "share/icons/hicolor/scalable/apps/vorna.svg"));
    if (std::system("command -v desktop-file-validate > /dev/null") != 0)
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
    const std::string validate = "desktop-file-validate '" + entry.string() + "' > '" + log + "' 2>&1";
    EXPECT_EQ(std::system(validate.c_str()), 0) << test::slurp(log);
}

}  // namespace
}  // namespace vorna::qt
