// The window on a running machine: what a ROM scanning the key matrix sees
// of the PC keys, Turbo in the status bar, the screenshot against the LCD,
// and the CPU menu following the debugger.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QRegularExpression>
#include <algorithm>
#include <set>
#include <vector>

#include "cli/cli_runner.h"
#include "desktop/main_window.h"
#include "display/display.h"
#include "machine/machine.h"
#include "qt_fixture.h"
#include "session/session.h"

namespace vorna::qt {
namespace {

constexpr uint8_t kana = 15;
constexpr uint8_t keyA = 3;
constexpr uint8_t keyQ = 1;
constexpr uint8_t keyNine = 60;
constexpr uint8_t keyParenLeft = 75;

// Scans the twelve key lines one at a time, for ever. Each line whose KIL
// bits differ from the last scan is logged at 0B9000H as two bytes, the line
// number plus one and the bits, with a 0 after the last entry.
constexpr uint32_t keyLog = 0xB9000;
const char* const keyEchoRom = R"(
KOL     EQU 0F0H
KOH     EQU 0F1H
KIL     EQU 0F2H
LINE    EQU 20H                 ; line number + 1
NOW     EQU 21H                 ; its KIL bits
SEL     EQU 22H                 ; its bit in KOL or KOH
        ORG 0C0000H
start:  MV S,0BFF00H
        MV (0FBH),00H           ; no interrupts
        MV Y,0B9000H            ; the log
        MV A,00H
        MV [Y],A
        MV X,0B8000H            ; the lines as last scanned
        MV I,12
clear:  MV [X++],A
        DEC I
        JRNZ clear
scan:   MV X,0B8000H
        MV (LINE),01H
        MV (KOH),00H
        MV (SEL),01H
low:    MV A,(SEL)
        MV (KOL),A
        CALL check
        MV A,(SEL)
        ADD (SEL),A
        JRNZ low
        MV (KOL),00H
        MV (SEL),01H
high:   MV A,(SEL)
        MV (KOH),A
        CALL check
        MV A,(SEL)
        ADD (SEL),A
        CMP (SEL),10H
        JRNZ high
        JR scan
check:  MV A,(KIL)
        MV (NOW),A
        MV A,[X]
        CMP (NOW),A
        JRZ same
        MV A,(NOW)
        MV [X],A
        MV A,(LINE)
        MV [Y++],A
        MV A,(NOW)
        MV [Y++],A
        MV A,00H
        MV [Y],A
same:   INC X
        INC (LINE)
        RET
)";

struct KeyEvent {
    int code;
    bool down;
    bool operator==(const KeyEvent&) const = default;
};

std::ostream& operator<<(std::ostream& out, const KeyEvent& e) { return out << (e.down ? "down " : "up ") << e.code; }

using test::deliverUntil;

// The window on the key echo ROM, running.
class RunningWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::writeRom(folder, keyEchoRom));
        session.setProgramFolder(folder.folder());
        session.setSaveOnStop(false);
        window.startMachine();
        ASSERT_TRUE(session.started());
        window.runMachine();
        ASSERT_TRUE(session.running());
    }
    void TearDown() override { window.close(); }

    void key(QEvent::Type type, int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             const QString& text = QString()) {
        QKeyEvent event(type, qtKey, modifiers, text);
        QCoreApplication::sendEvent(window.screen(), &event);
    }

    // The key changes the ROM logged, in order.
    std::vector<KeyEvent> seen() {
        std::vector<KeyEvent> events;
        session.whileParked([&] {
            Machine& machine = session.machine();
            uint8_t lines[keyLineCount] = {};
            for (uint32_t at = keyLog;; at += 2) {
                uint32_t line = at, bits = at + 1;
                machine.translateAddress(line, false);
                machine.translateAddress(bits, false);
                const int n = machine.memory.bytes[line] - 1;
                if (n < 0 || n >= keyLineCount) break;
                const uint8_t now = machine.memory.bytes[bits];
                for (int bit = 0; bit < 8; ++bit)
                    if (((now ^ lines[n]) >> bit) & 1) events.push_back({n * 8 + bit, ((now >> bit) & 1) != 0});
                lines[n] = now;
            }
        });
        return events;
    }
    // The keys the ROM last saw held.
    std::set<int> heldByRom() {
        std::set<int> held;
        for (const KeyEvent& e : seen()) {
            if (e.down) held.insert(e.code);
            else held.erase(e.code);
        }
        return held;
    }
    bool romHolds(const std::set<int>& keys) {
        return deliverUntil([&] { return heldByRom() == keys; });
    }
    std::set<int> codesSeen() {
        std::set<int> codes;
        for (const KeyEvent& e : seen()) codes.insert(e.code);
        return codes;
    }

    QtHost host;
    test::TempFolder folder;
    Session session{host};
    MainWindow window{session, host, Layout::Portrait};
};

TEST_F(RunningWindowTest, TheRomSeesAltAloneAsKanaThenTheLetter) {
    key(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    key(QEvent::KeyRelease, Qt::Key_Alt);
    ASSERT_TRUE(romHolds({kana})) << "Alt alone taps カナ";
    ASSERT_TRUE(romHolds({})) << "the tap ends by itself";
    key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "A");
    ASSERT_TRUE(romHolds({keyA}));
    key(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "A");
    ASSERT_TRUE(romHolds({}));
    const std::vector<KeyEvent> expected = {{kana, true}, {kana, false}, {keyA, true}, {keyA, false}};
    EXPECT_EQ(seen(), expected);
    EXPECT_EQ(window.menuBar()->activeAction(), nullptr);
}

TEST_F(RunningWindowTest, TheRomSeesTheKeyAfterAMenuClosedWithEsc) {
    window.show();
    key(QEvent::KeyPress, Qt::Key_F10);
    ASSERT_TRUE(deliverUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Some styles close the menu and leave the bar selected: Esc again.
    for (int i = 0; i < 2 && QApplication::activePopupWidget() != nullptr; ++i) {
        QCoreApplication::sendEvent(QApplication::activePopupWidget(), &escape);
        for (int n = 0; n < 5; ++n) QCoreApplication::processEvents();
    }
    ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
    ASSERT_EQ(window.focusWidget(), window.screen());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, QStringLiteral("Q"));
    QCoreApplication::sendEvent(window.focusWidget(), &press);
    ASSERT_TRUE(romHolds({keyQ}));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Q, Qt::NoModifier, QStringLiteral("Q"));
    QCoreApplication::sendEvent(window.focusWidget(), &release);
    ASSERT_TRUE(romHolds({}));
    const std::vector<KeyEvent> expected = {{keyQ, true}, {keyQ, false}};
    EXPECT_EQ(seen(), expected) << "F10 and Esc press no pocket key";
}

// '(' on a US keyboard is Shift+9: the ROM sees the pocket '(' key alone,
// and no SHIFT for the PC Shift held for it, before or after.
TEST_F(RunningWindowTest, TheRomSeesTheParenthesisKeyForShiftNine) {
    key(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    key(QEvent::KeyPress, Qt::Key_ParenLeft, Qt::ShiftModifier, "(");
    ASSERT_TRUE(romHolds({keyParenLeft})) << "no SHIFT, no 9";
    key(QEvent::KeyRelease, Qt::Key_ParenLeft, Qt::ShiftModifier, "(");
    ASSERT_TRUE(romHolds({}));
    key(QEvent::KeyRelease, Qt::Key_Shift);
    // A key after it: the Shift release tapped nothing.
    key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "A");
    ASSERT_TRUE(romHolds({keyA}));
    key(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "A");
    ASSERT_TRUE(romHolds({}));
    const std::vector<KeyEvent> expected = {{keyParenLeft, true}, {keyParenLeft, false}, {keyA, true}, {keyA, false}};
    EXPECT_EQ(seen(), expected);
}

// A click far shorter than the ROM's scan (press and release in one go)
// still reaches it once, and so does the lower part of the Enter key.
TEST_F(RunningWindowTest, AClickShorterThanTheScanReachesTheRomOnce) {
    window.show();
    const auto click = [&](QPoint picturePoint) {
        const QPointF at(window.screen()->pictureOrigin() + picturePoint * window.screen()->scale());
        for (const bool down : {true, false}) {
            QMouseEvent event(down ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, at,
                              window.screen()->mapToGlobal(at), Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(window.screen(), &event);
        }
    };
    const TouchLayout& keys = window.screen()->keypad().layout();
    click(keys.outlineOf(keyA).center());
    const QRect enter = keys.outlineOf(39);
    click(QPoint(enter.center().x(), enter.bottom() - 2));
    const std::vector<KeyEvent> expected = {{keyA, true}, {keyA, false}, {39, true}, {39, false}};
    ASSERT_TRUE(deliverUntil([&] { return seen().size() >= expected.size() && heldByRom().empty(); }));
    EXPECT_EQ(seen(), expected);
}

// The same text typed on the PC keyboard and pasted: the ROM sees the same
// key changes in the same order.
TEST_F(RunningWindowTest, TheSameTextTypedAndPastedPressesTheSameKeys) {
    const QString text = QStringLiteral("Hi \"A$\";B:IF X<>Y");
    // Each character a press and a release, SHIFT one more of each.
    size_t changes = 0;
    for (const QChar c : text) {
        TypedKey typedKey;
        ASSERT_TRUE(KeyMap::builtIn().keyFor(c.unicode(), typedKey));
        changes += typedKey.shift ? 4 : 2;
    }
    for (const QChar c : text) {
        const int qtKey = c.toUpper().unicode();
        key(QEvent::KeyPress, qtKey, Qt::NoModifier, QString(c));
        key(QEvent::KeyRelease, qtKey, Qt::NoModifier, QString(c));
    }
    ASSERT_TRUE(deliverUntil([&] { return heldByRom().empty() && seen().size() >= changes; }));
    const std::vector<KeyEvent> typed = seen();
    QApplication::clipboard()->setText(text);
    window.states()->pasteText();
    ASSERT_TRUE(deliverUntil([&] { return !session.typingProgress().active() && seen().size() >= 2 * changes; }));
    ASSERT_TRUE(romHolds({}));
    const std::vector<KeyEvent> all = seen();
    const std::vector<KeyEvent> pasted(all.begin() + static_cast<std::ptrdiff_t>(typed.size()), all.end());
    // The keys down from one moment with none down to the next, one set per
    // character (keys changed in one scan may be logged in either order).
    const auto chords = [](const std::vector<KeyEvent>& events) {
        std::vector<std::set<int>> out;
        std::set<int> down, chord;
        for (const KeyEvent& e : events) {
            if (e.down) {
                down.insert(e.code);
                chord.insert(e.code);
            } else {
                down.erase(e.code);
                if (down.empty()) {
                    out.push_back(chord);
                    chord.clear();
                }
            }
        }
        return out;
    };
    const std::vector<std::set<int>> typedChords = chords(typed);
    EXPECT_EQ(typedChords.size(), static_cast<size_t>(text.size()));
    EXPECT_EQ(chords(pasted), typedChords);
    // The quote is SHIFT with W.
    ASSERT_GE(typedChords.size(), 4u);
    EXPECT_EQ(typedChords[3], (std::set<int>{keyShift, 8}));
}

// The percentage in the speed part, or -1 while it shows none.
int shownSpeed(const MainWindow& window) {
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("(\\d+)%")).match(window.statusPart(0)->text());
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

TEST_F(RunningWindowTest, TurboRaisesTheSpeedShownAndOffBringsItBack) {
    ASSERT_TRUE(deliverUntil([&] { return shownSpeed(window) > 0; }));
    window.actions().turbo->trigger();
    ASSERT_TRUE(session.turbo());
    ASSERT_TRUE(deliverUntil([&] { return shownSpeed(window) > 300; })) << window.statusPart(0)->text().toStdString();
    EXPECT_TRUE(window.statusPart(0)->text().startsWith(QStringLiteral("Turbo")));
    EXPECT_TRUE(window.windowTitle().contains(QStringLiteral("(Turbo)"))) << window.windowTitle().toStdString();
    window.actions().turbo->trigger();
    ASSERT_FALSE(session.turbo());
    ASSERT_TRUE(deliverUntil([&] {
        const int speed = shownSpeed(window);
        return speed >= 80 && speed <= 120 && !window.statusPart(0)->text().contains(QStringLiteral("Turbo"));
    })) << window.statusPart(0)->text().toStdString();
    EXPECT_TRUE(window.windowTitle().contains(QStringLiteral("(Run)"))) << window.windowTitle().toStdString();
}

// The CPU menu, the speed part and the title follow what the debugger does.
TEST_F(RunningWindowTest, TheCpuMenuFollowsTheDebugger) {
    const WindowActions& acts = window.actions();
    DebuggerWindow* debugger = window.debuggerWindow();
    const auto showsStop = [&] {
        return acts.run->isEnabled() && !acts.stop->isEnabled() && window.statusPart(0)->text() == "Stop" &&
               window.windowTitle().contains(QStringLiteral("(Stop)"));
    };
    const auto showsRun = [&] {
        return !acts.run->isEnabled() && acts.stop->isEnabled() && window.statusPart(0)->text() != "Stop" &&
               window.windowTitle().contains(QStringLiteral("(Run)"));
    };
    ASSERT_TRUE(showsRun());
    debugger->stopRun();
    EXPECT_FALSE(session.running());
    EXPECT_TRUE(showsStop()) << window.windowTitle().toStdString();
    debugger->continueRun();
    EXPECT_TRUE(session.running());
    EXPECT_TRUE(showsRun()) << window.windowTitle().toStdString();

    // A hit: the scan loop comes back to where it was stopped.
    debugger->stopRun();
    const uint32_t pc = session.machine().cpu.PC;
    session.whileParked([&] { session.debugger().toggleBreakpoint(pc); });
    debugger->continueRun();
    ASSERT_TRUE(deliverUntil([&] { return debugger->stopLabel()->text().startsWith(QStringLiteral("breakpoint")); }))
        << debugger->stopLabel()->text().toStdString();
    EXPECT_FALSE(session.running());
    EXPECT_TRUE(showsStop()) << window.windowTitle().toStdString();
    session.whileParked([&] { session.debugger().toggleBreakpoint(pc); });
    debugger->continueRun();
    EXPECT_TRUE(showsRun()) << window.windowTitle().toStdString();
}

// Draws a pattern on both LCD chips and halts.
const char* const patternRom = R"(
        ORG 0C0000H
start:  MV A,3FH
        MV [02000H],A           ; both chips on
        MV A,0B8H
        MV [02000H],A           ; page 0
        MV A,40H
        MV [02000H],A           ; column 0
        MV I,64
        MV A,01H
fill:   MV [02006H],A           ; chip 1
        MV [0200AH],A           ; chip 0
        ADD A,25H
        DEC I
        JRNZ fill
        MV A,0B9H
        MV [02000H],A           ; page 1
        MV A,40H
        MV [02000H],A
        MV I,64
        MV A,0F0H
more:   MV [02006H],A
        MV [0200AH],A
        XOR A,0FFH
        DEC I
        JRNZ more
stop:   HALT
        JR stop
)";

// File → Save Screenshot at zoom 2: one pixel in the middle of each dot's
// block shows the dot as the machine's LCD has it.
TEST(ScreenshotTest, ThePngHoldsTheLcdDotsAtTheCurrentZoom) {
    QtHost host;
    test::TempFolder folder;
    ASSERT_TRUE(test::writeRom(folder, patternRom));
    Session session(host);
    session.setProgramFolder(folder.folder());
    session.setSaveOnStop(false);
    MainWindow window(session, host, Layout::Portrait);
    window.startMachine();
    window.runMachine();
    // The drawn dots in the latest frame, the one the window shows.
    const auto framesDots = [&] {
        LcdFrame frame;
        if (!session.copyFrame(frame)) return 0;
        int on = 0;
        for (uint32_t row = 0; row < lcdDotRows; ++row)
            for (uint32_t column = 0; column < lcdDotColumns; ++column) on += frame.dotSet(column, row);
        return on;
    };
    ASSERT_TRUE(deliverUntil([&] { return framesDots() > 400; })) << framesDots();
    window.stopMachine();
    window.show();
    ScreenWidget* screen = window.screen();
    window.resize(window.size() + screen->skin().size());
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    screen->resize(screen->skin().size() * 2);
    ASSERT_EQ(screen->scale(), 2);

    const QString shots = QString::fromStdString(folder.file("shots"));
    ASSERT_TRUE(QDir().mkpath(shots));
    window.setScreenshotFolder(shots);
    window.saveScreenshot();
    const QStringList written = QDir(shots).entryList({QStringLiteral("*.png")}, QDir::Files);
    ASSERT_EQ(written.size(), 1);
    QImage png;
    ASSERT_TRUE(png.load(QDir(shots).filePath(written.first()), "PNG"));
    png = png.convertToFormat(QImage::Format_RGB32);
    const int block = 2 * screen->scale();  // the window doubles the LCD, then zooms
    ASSERT_EQ(png.size(), QSize(lcdWindowWidth * screen->scale(), lcdWindowHeight * screen->scale()));

    LcdFrame machineLcd;
    ASSERT_TRUE(session.currentFrame(machineLcd));
    const Rgb on = machineLcd.palette[machineLcd.onIndex];
    const Rgb off = machineLcd.palette[machineLcd.offIndex];
    int set = 0, clear = 0, wrong = 0;
    for (uint32_t row = 0; row < lcdDotRows; ++row)
        for (uint32_t column = 0; column < lcdDotColumns; ++column) {
            const bool dot = machineLcd.dotSet(column, row);
            (dot ? set : clear) += 1;
            const Rgb want = dot ? on : off;
            const QPoint at(static_cast<int>(lcdDotOriginX + column) * block + block / 2,
                            static_cast<int>(lcdDotOriginY + row) * block + block / 2);
            if (png.pixel(at) != qRgb(want.red, want.green, want.blue) && ++wrong <= 5)
                ADD_FAILURE() << "dot " << column << "," << row << (dot ? " set" : " clear");
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(set, 400);
    EXPECT_GT(clear, 400);
    window.close();
}

}  // namespace
}  // namespace vorna::qt
