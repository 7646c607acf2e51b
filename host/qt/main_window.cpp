/*
 * Puts the pocket computer on screen and steers its session. Mouse and key events on the screen
 * widget go to the keyboard and the session, while menu actions arrive in runCommand by their
 * command number. News from the host comes back through queued signals that repaint the picture,
 * fill the status bar and log, and adjust menus. The constructor builds the menus before it
 * enables or disables a command, startMachine follows it, and stopMachine stops the session once,
 * from the close event or the destructor, whichever comes first.
 */
#include "host/qt/main_window.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>

#include "host/qt/key_map.h"
#include "host/qt/skin.h"
#include "machine/keyboard.h"
#include "plink/plink_server.h"

namespace vorna::qt {

// Portrait puts the buttons in one row, 90 apart: lefts 20, 110, 200, 290 and 380, the last ending
// at 460. Landscape has three in the first row and two below. The index is also the menu number,
// so both branches must keep the same order.
TapLayout tapLayoutFor(bool portrait) {
    TapLayout layout;
    if (portrait) {
        layout.width = 80;
        layout.height = 25;
        for (int i = 0; i < 5; ++i) {
            layout.left[i] = 20 + i * (80 + 10);
            layout.top[i] = 450;
        }
    } else {
        layout.width = 40;
        layout.height = 15;
        const int left[5] = {10, 60, 110, 10, 60};
        const int top[5] = {106, 106, 106, 131, 131};
        for (int i = 0; i < 5; ++i) {
            layout.left[i] = left[i];
            layout.top[i] = top[i];
        }
    }
    return layout;
}

// Edges count as outside: in portrait, button 0 takes x from 21 to 99, and a point in the gap
// before button 1 gives -1.
int menuButtonAt(const TapLayout& layout, QPoint p) {
    for (int i = 0; i < 5; ++i) {
        if (p.x() > layout.left[i] && p.x() < layout.left[i] + layout.width && p.y() > layout.top[i] &&
            p.y() < layout.top[i] + layout.height)
            return i;
    }
    return -1;
}

// Charging lifts only the critical case: 3 % on the charger still gives 2. Critical is tested
// first and wins over a low capacity, and an unknown capacity of -1 fails the range test.
uint8_t batteryStateFrom(int capacity, const QString& level, const QString& status) {
    const bool charging = status == QLatin1String("Charging") || status == QLatin1String("Full");
    if (level == QLatin1String("Critical") && !charging) return 1;
    if (capacity >= 0 && capacity < 5) return 2;
    return 0;
}

namespace {

// A file that cannot be opened gives an empty text, which matches none of the words compared with
// it. The trim drops the newline that sysfs puts after a value; with it, "Battery" would not
// match.
QString readSysfsText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.read(64)).trimmed();
}

}  // namespace

uint8_t readHostBatteryState() {
    const QDir supplies(QStringLiteral("/sys/class/power_supply"));
    for (const QString& name : supplies.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString base = supplies.filePath(name) + QLatin1Char('/');
        if (readSysfsText(base + QStringLiteral("type")) != QLatin1String("Battery")) continue;
        bool ok = false;
        // toInt gives 0 on failure, which would pass for an empty battery; ok turns that into -1,
        // unknown.
        const int capacity = readSysfsText(base + QStringLiteral("capacity")).toInt(&ok);
        return batteryStateFrom(ok ? capacity : -1, readSysfsText(base + QStringLiteral("capacity_level")),
                                readSysfsText(base + QStringLiteral("status")));
    }
    return 0;
}

// ---- The client area ---------------------------------------------------------

ScreenWidget::ScreenWidget(MainWindow& owner) : QWidget(&owner), window(owner) {
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background before a paint, so paintEvent has to cover the whole
    // widget. The skin does, since setSkin fixes the widget to the picture's size.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ScreenWidget::setSkin(const QImage& picture) {
    skinPicture = picture;
    setFixedSize(picture.size());
    update();
}

void ScreenWidget::showTap(const QRect& rect, bool pressed) {
    // Only the last tapped key is shown inverted; its release repaints it.
    if (!tapRect.isNull()) update(tapRect);
    tapRect = pressed ? rect : QRect();
    update(rect);
}

// Draws in layers: the skin, the LCD if the session has a frame, then the inverted tap. The
// enlarged LCD is kept between paints and rebuilt only when the frame's serial changes, so
// repainting for a tap costs no new enlargement.
void ScreenWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, skinPicture);
    Session& session = window.machineSession();
    if (session.copyFrame(frame)) {
        if (lcdPicture.isNull() || frame.serial != lcdSerial) {
            const RgbImage enlarged = enlargedLcd(frame);
            // This QImage only borrows the pixels of enlarged, which end with the block, so copy()
            // is needed to own them. The line length is passed because the rows are packed, while
            // Qt would otherwise assume rows padded to 4 bytes.
            lcdPicture = QImage(enlarged.pixels.data(), static_cast<int>(enlarged.width),
                                static_cast<int>(enlarged.height), static_cast<qsizetype>(enlarged.width) * 3,
                                QImage::Format_RGB888)
                             .copy();
            lcdSerial = frame.serial;
        }
        painter.drawImage(session.display().lcdOriginX, session.display().lcdOriginY, lcdPicture);
    }
    if (!tapRect.isNull()) {
        // XOR with white flips every colour bit: a grey of 0xE0 shows as 0x1F.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.fillRect(tapRect, Qt::white);
    }
}

void ScreenWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    penDownPoint = event->position().toPoint();
    Session& session = window.machineSession();
    const EmulationPause pause(session);
    session.machine().keyboard.tapKey(penDownPoint.x(), penDownPoint.y(), true);
}

void ScreenWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The tap is judged by where it began.
    const int button = menuButtonAt(window.tapLayout(), penDownPoint);
    // The release goes to the pen-down point, so the keyboard gets press and release for the same
    // spot even if the mouse moved. The pause ends with this block; the menu below blocks in exec
    // until it closes, with no pause held here.
    if (button < 0) {
        Session& session = window.machineSession();
        const EmulationPause pause(session);
        session.machine().keyboard.tapKey(penDownPoint.x(), penDownPoint.y(), false);
        return;
    }
    window.popupMenu(button)->exec(mapToGlobal(penDownPoint));
    update();
}

void ScreenWidget::keyPressEvent(QKeyEvent* event) {
    // A held key counts as one press: repeats are dropped here and in the release handler.
    if (event->isAutoRepeat()) return;
    const uint32_t virtualKey = virtualKeyFromQt(event->key(), event->modifiers() & Qt::KeypadModifier);
    if (virtualKey == 0) return;
    if (event->nativeScanCode() != 0) heldKeys.insert(event->nativeScanCode(), virtualKey);
    // A key of the user's own ends any typing.
    window.machineSession().stopTyping();
    window.machineSession().pocketKey(vkToCode[virtualKey & 0xFF], true);
}

void ScreenWidget::keyReleaseEvent(QKeyEvent* event) {
    if (event->isAutoRepeat()) return;
    uint32_t virtualKey = virtualKeyFromQt(event->key(), event->modifiers() & Qt::KeypadModifier);
    // On a US layout Shift+2 arrives as '@', 0xC0; if Shift goes up first, the release arrives as
    // '2', 0x32. The stored 0xC0 is let go instead, and take() drops the entry.
    if (event->nativeScanCode() != 0 && heldKeys.contains(event->nativeScanCode()))
        virtualKey = heldKeys.take(event->nativeScanCode());
    if (virtualKey != 0) window.machineSession().pocketKey(vkToCode[virtualKey & 0xFF], false);
}

// Keys released while another window has the focus never reach this one:
// let go of every key held, as their releases would.
void ScreenWidget::focusOutEvent(QFocusEvent* event) {
    for (const uint32_t virtualKey : std::as_const(heldKeys))
        window.machineSession().pocketKey(vkToCode[virtualKey & 0xFF], false);
    heldKeys.clear();
    QWidget::focusOutEvent(event);
}

// ---- The main window ---------------------------------------------------------

namespace {

struct MenuItem {
    const char* text;
    int id;  // 0: separator
};

constexpr MenuItem cpuItems[] = {{"&Run", CmdRun}, {"&Stop", CmdStop}, {"R&eset", CmdReset}};
constexpr MenuItem siItems[] = {{"&Open", CmdSiOpen}, {"&Close", CmdSiClose}};
constexpr MenuItem soItems[] = {{"&Open", CmdSoOpen}, {"&Close", CmdSoClose}};
constexpr MenuItem plinkItems[] = {{"&Start", CmdPlinkStart}, {"S&top", CmdPlinkStop}};
constexpr MenuItem windowItems[] = {{"&Output", CmdOutput}, {"&KeyTable", CmdKeyTable}, {"&Debugger", CmdDebugger}};
constexpr MenuItem fileItems[] = {
    {"&Setting", CmdSetting}, {"&About", CmdAbout}, {nullptr, 0}, {"&Exit", CmdExit}, {"Exit(no save)", CmdExitNoSave}};

// The default picture's size when there is no skin: the keys of the layout
// with the menu buttons.
QSize defaultSkinSize(bool portrait) { return portrait ? QSize(480, 492) : QSize(640, 400); }

}  // namespace

// Here session is the parameter, which hides the member; the member is bound only after the child
// windows are made. ScreenWidget's constructor may therefore store the window reference but not
// ask it for the session.
MainWindow::MainWindow(Session& session, QtHost& host, int width)
    : screenWidget(new ScreenWidget(*this)),
      log(new LogWindow(this)),
      keyTable(new KeyTableWindow(this)),
      debugger(new DebuggerWindow(session, this)),
      session(session),
      taps(tapLayoutFor(width < landscapeMinWidth)),
      portraitLayout(width < landscapeMinWidth),
      screenWidth(width) {
    setWindowTitle(QStringLiteral("VORNA"));
    buildMenus();
    setCentralWidget(screenWidget);
    // The keyboard picture needs the touch layout, also when the start fails
    // before the session builds it.
    session.machine().keyboard.screenWidth = screenWidth;
    session.machine().keyboard.setupTouchLayout();
    screenWidget->setSkin(drawDefaultSkin(session.machine().keyboard, defaultSkinSize(portraitLayout).width(),
                                          defaultSkinSize(portraitLayout).height()));
    screenWidget->setFocus();

    const int partWidths[3] = {40, 20, 0};
    for (int part = 0; part < 3; ++part) {
        statusParts[part] = new QLabel(this);
        if (partWidths[part] != 0) statusParts[part]->setMinimumWidth(partWidths[part]);
        statusBar()->addWidget(statusParts[part], part == 2 ? 1 : 0);
    }
    stateMenus = new StateMenus(*this);

    // Queued, so the slots run from the event loop of the window's own thread, whichever thread
    // the host emits from; widgets may be touched only there.
    connect(&host, &QtHost::lineLogged, log, &LogWindow::addLine, Qt::QueuedConnection);
    connect(&host, &QtHost::statusChanged, this,
            [this](int part, const QString& text) {
                if (part >= 0 && part < 3) statusParts[part]->setText(text);
            },
            Qt::QueuedConnection);
    connect(&host, &QtHost::repaintNeeded, screenWidget, qOverload<const QRect&>(&QWidget::update),
            Qt::QueuedConnection);
    connect(&host, &QtHost::tapShown, screenWidget, &ScreenWidget::showTap, Qt::QueuedConnection);

    updatePlinkMenus(false);
    enableCommand(CmdSiClose, false);
    enableCommand(CmdSoClose, false);

    // The plain name session would be the constructor's parameter, which the lambda does not
    // capture, hence this->. The timer starts in startMachine, so the first reading comes a minute
    // after that.
    connect(&batteryTimer, &QTimer::timeout, this,
            [this] { this->session.setBatteryState(readHostBatteryState()); });
    // The server also stops itself, when the pocket computer sends 'D'.
    connect(&host, &QtHost::plinkChanged, this, &MainWindow::updatePlinkMenus, Qt::QueuedConnection);
    connect(&host, &QtHost::debugStop, debugger, &DebuggerWindow::followStop, Qt::QueuedConnection);
}

// Covers a window destroyed without being closed. The session is held by reference and has to
// outlive the window.
MainWindow::~MainWindow() { stopMachine(); }

void MainWindow::buildMenus() {
    // Files each action under its command number, by which enableCommand finds it. A number used
    // in two rows would leave only the later action reachable.
    const auto build = [this](QMenu* menu, const MenuItem* items, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            if (items[i].text == nullptr) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(QString::fromUtf8(items[i].text));
            const int id = items[i].id;
            actions.insert(id, action);
            connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
        }
    };
    // The order is fixed: 0 to 4 match the skin buttons that menuButtonAt reports.
    const char* titles[6] = {"CPU", "SI", "SO", "PLINK", "WINDOW", "&File"};
    for (int i = 0; i < 6; ++i) menus[i] = new QMenu(QString::fromUtf8(titles[i]), this);
    build(menus[0], cpuItems, std::size(cpuItems));
    build(menus[1], siItems, std::size(siItems));
    build(menus[2], soItems, std::size(soItems));
    build(menus[3], plinkItems, std::size(plinkItems));
    build(menus[4], windowItems, std::size(windowItems));
    build(menus[5], fileItems, std::size(fileItems));
    // The File menu first; the five skin buttons' menus are reachable from
    // the bar as well, for skins that do not show the buttons.
    menuBar()->addMenu(menus[5]);
    for (int i = 0; i < 5; ++i) menuBar()->addMenu(menus[i]);
}

void MainWindow::startMachine() {
    session.machine().keyboard.screenWidth = screenWidth;
    std::string error;
    // After a failed start the skin, the timer and the started flag follow all the same, so
    // stopMachine will still stop the session.
    if (!session.start(error)) session.machine().logPrintf("%s\n", error.c_str());
    loadSkinPicture();
    batteryTimer.start(60000);
    started = true;
}

// loadSkin shrinks a picture larger than the screen size and returns a null one when the file
// cannot be loaded; the drawn keyboard then takes its place. The window is resized last, since
// setSkin changes the size it adapts to.
void MainWindow::loadSkinPicture() {
    const QString path = QString::fromStdString(session.display().skinPath(screenWidth));
    const QSize screenSize = portraitLayout ? QSize(480, 640) : QSize(640, 480);
    QImage picture = loadSkin(path, screenSize.width(), screenSize.height());
    if (picture.isNull()) {
        const QSize size = defaultSkinSize(portraitLayout);
        picture = drawDefaultSkin(session.machine().keyboard, size.width(), size.height());
    }
    screenWidget->setSkin(picture);
    adjustSize();
}

void MainWindow::stopMachine() {
    // Both closeEvent and the destructor come here, and a second stop would overwrite the saved
    // result. Before startMachine there is nothing to stop.
    if (!started || stopped) return;
    stopped = true;
    batteryTimer.stop();
    saved = session.stop();
}

// Stopping first means saveResult is filled by the time the window has closed. The event is
// accepted even when files could not be written.
void MainWindow::closeEvent(QCloseEvent* event) {
    stopMachine();
    log->close();
    keyTable->close();
    debugger->close();
    event->accept();
}

void MainWindow::enableCommand(int id, bool enabled) {
    if (QAction* action = actions.value(id)) action->setEnabled(enabled);
}

void MainWindow::toggle(QWidget* tool) {
    tool->setVisible(!tool->isVisible());
}

// Runs after the commands here and on the host's signal, so a repeated call with the same value
// must change nothing. While the server runs, Start and both Open commands are off.
void MainWindow::updatePlinkMenus(bool running) {
    enableCommand(CmdPlinkStart, !running);
    enableCommand(CmdPlinkStop, running);
    enableCommand(CmdSiOpen, !running);
    enableCommand(CmdSoOpen, !running);
    enableCommand(CmdSiClose, false);
    enableCommand(CmdSoClose, false);
}

void MainWindow::startPlink() {
    // A cancelled request still starts the server, with an empty selection.
    const QStringList files = QFileDialog::getOpenFileNames(this, QString(), QString(), QStringLiteral("All files (*)"));
    std::vector<std::string> paths;
    for (const QString& file : files) paths.push_back(QFileInfo(file).absoluteFilePath().toStdString());
    session.startPlink(paths);
    // Asks the server instead of assuming success, so Start stays available if it did not come up.
    updatePlinkMenus(session.plink().isRunning());
}

void MainWindow::openSerialInput() {
    const QString path = QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("All files (*)"));
    // Cancelling gives an empty path and leaves file and menus as they were.
    if (path.isEmpty()) return;
    session.openSerialFile(SerialFile::Input, path.toStdString());  // a failure is in the log
    enableCommand(CmdSiOpen, false);
    enableCommand(CmdSiClose, true);
}

void MainWindow::openSerialOutput() {
    const QString path = QFileDialog::getSaveFileName(this, QString(), QString(), QStringLiteral("All files (*)"));
    if (path.isEmpty()) return;
    session.openSerialFile(SerialFile::Output, path.toStdString());  // appends; a failure is in the log
    enableCommand(CmdSoOpen, false);
    enableCommand(CmdSoClose, true);
}

void MainWindow::runCommand(int id) {
    switch (id) {
    case CmdRun:
        enableCommand(CmdRun, false);
        enableCommand(CmdStop, true);
        session.run();
        break;
    case CmdStop:
        session.pause();
        enableCommand(CmdRun, true);
        enableCommand(CmdStop, false);
        break;
    case CmdExitNoSave:
        // Must come before close(), which runs closeEvent and with it the session's stop.
        session.setSaveOnStop(false);
        close();
        break;
    case CmdExit: close(); break;
    case CmdOutput: toggle(log); break;
    case CmdKeyTable: toggle(keyTable); break;
    case CmdDebugger:
        // The views are read only on the way to being shown; hiding needs no fresh state.
        if (!debugger->isVisible()) debugger->refresh();
        toggle(debugger);
        break;
    case CmdPlinkStart: startPlink(); break;
    case CmdPlinkStop:
        session.stopPlink();
        updatePlinkMenus(session.plink().isRunning());
        break;
    case CmdSiOpen: openSerialInput(); break;
    case CmdSoOpen: openSerialOutput(); break;
    case CmdSiClose:
        session.closeSerialFile(SerialFile::Input);
        enableCommand(CmdSiOpen, true);
        enableCommand(CmdSiClose, false);
        break;
    case CmdSoClose:
        session.closeSerialFile(SerialFile::Output);
        enableCommand(CmdSoOpen, true);
        enableCommand(CmdSoClose, false);
        break;
    case CmdReset: session.reset(); break;  // the press only
    case CmdSetting: {
        SettingDialog dialog(session, this);
        dialog.exec();
        break;
    }
    case CmdAbout: {
        AboutDialog dialog(this);
        dialog.exec();
        break;
    }
    case CmdRfsInit: session.rfsInit(); break;
    case CmdRfsExit: session.rfsExit(); break;
    default: break;
    }
}

}  // namespace vorna::qt
