/*
 * Builds the main window around a Session and carries the user's commands to it: start, run,
 * pause, reset, Turbo and the save at the end. Signals from the host come in through queued
 * connections and update the status bar, title, menus and tool windows. The flags started and
 * ended frame a session: startMachine opens it, and endSession stops and saves it once, whether a
 * close or a logout asks first. While the machine is off, a timer polls until it is on again. The
 * key table and the debugger are made at first use and then kept.
 */
#include "desktop/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>

#include "desktop/app_icon.h"
#include "desktop/battery.h"
#include "desktop/skin.h"
#include "machine/keyboard.h"

namespace vorna::qt {

namespace {

// How long CPU → Reset holds the RESET key.
constexpr int resetHoldMs = 100;
// A missing value counts as true; it is stored as false once the user exits with "Do not ask
// again" ticked.
const QString askExitKey = QStringLiteral("askBeforeExitWithoutSaving");

}  // namespace

// The callbacks given to the screen widget look up taps and menus when they are called, not when
// they are made. A zoom outside 0 to maxZoom is moved to the nearer end.
MainWindow::MainWindow(Session& session, QtHost& host, Layout layout, int zoom)
    : screenWidget(new ScreenWidget(
          session,
          {[this]() -> const TapLayout& { return taps; }, [this](int button) { return menus.buttons[button]; },
           [this](bool on) { setTurbo(on); }, [this] { openMenuBar(); },
           [this](const QString& text) {
               statusBar()->showMessage(text, 5000);
               // Written with this-> because the plain name would mean the constructor's
               // parameter, which the lambda does not capture.
               this->session.machine().logPrintf("%s\n", text.toStdString().c_str());
           },
           [this] {
               // ON wakes the machine: the title follows once it has.
               if (poweredOff) QTimer::singleShot(300, this, [this] { checkPower(); });
           }},
          this)),
      log(new LogWindow(this)),
      session(session),
      taps(tapLayoutFor(layout)),
      shape(layout),
      zoomChoice(std::clamp(zoom, 0, maxZoom)) {
    setWindowIcon(applicationIcon());
    buildMenus();
    setCentralWidget(screenWidget);
    screenWidget->keypad().setLayout(layout);
    // The keyboard picture, also when the start fails.
    const QSize size = defaultPictureSize(layout);
    showPicture(drawDefaultSkin(screenWidget->keypad().layout(), size.width(), size.height()));
    keyboardPictureShown = true;
    pictureCharacters = KeyMap::builtIn().characters();
    screenWidget->setFocus();

    buildStatusBar();
    stateMenus = new StateMenus(*this);
    keySetup = new WindowKeys(*this);

    // Queued, so that a signal sent from another thread runs its slot on the GUI thread, where
    // widgets may be touched, and the sender does not wait for it.
    connect(&host, &QtHost::lineLogged, log, &LogWindow::addLine, Qt::QueuedConnection);
    connect(&host, &QtHost::speedChanged, this, &MainWindow::showSpeed, Qt::QueuedConnection);
    connect(&host, &QtHost::frameRateChanged, this, &MainWindow::showFrameRate, Qt::QueuedConnection);
    connect(&host, &QtHost::plinkActivityChanged, this, &MainWindow::showPlinkActivity, Qt::QueuedConnection);
    // Only the LCD: the rest of the picture does not change with it.
    connect(&host, &QtHost::repaintNeeded, screenWidget, &ScreenWidget::updatePictureRect, Qt::QueuedConnection);
    connect(
        &host, &QtHost::machineOff, this,
        [this] {
            // The signal only reports switching off. The timer started here finds out when the
            // machine is on again, and checkPower then stops it.
            poweredOff = true;
            powerWatch.start();
            updateSpeedPart();
            updateTitle();
        },
        Qt::QueuedConnection);

    updatePlinkMenus(false);
    acts.siClose->setEnabled(false);
    acts.soClose->setEnabled(false);

    resetRelease.setSingleShot(true);
    resetRelease.setInterval(resetHoldMs);
    connect(&resetRelease, &QTimer::timeout, this, &MainWindow::releaseReset);
    // Runs only while the machine is off, so a wake-up shows in the title after about half a
    // second at the latest.
    powerWatch.setInterval(500);
    connect(&powerWatch, &QTimer::timeout, this, &MainWindow::checkPower);
    // The interval is given in startMachine, one minute; endSession stops the timer.
    connect(&batteryTimer, &QTimer::timeout, this, [this] { this->session.setBatteryState(readHostBatteryState()); });
    // The server also stops itself, when the pocket computer sends 'D'.
    connect(&host, &QtHost::plinkChanged, this, &MainWindow::updatePlinkMenus, Qt::QueuedConnection);
    // debuggerWindow() makes the window if there is none yet, so a stop also reaches a debugger
    // that was never opened.
    connect(
        &host, &QtHost::debugStop, this, [this](const QString& why) { debuggerWindow()->followStop(why); },
        Qt::QueuedConnection);
    // A logout saves as Exit does.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { endSession(); });
    updateSpeedPart();
    updateTitle();
    fitWindow();
}

MainWindow::~MainWindow() {
    // For a window destroyed without being closed. After closeEvent the flag ended is set, and the
    // session is not stopped twice.
    if (started && !ended) {
        ended = true;
        batteryTimer.stop();
        session.stop();
    }
    delete debugger;  // a window of its own, without an owner
}

// A caller that passes failure gets the reason and false, with no message box. With a null pointer
// the reason heads the list in the box instead, and the window goes on with the failed machine.
bool MainWindow::startMachine(std::string* failure) {
    std::string error;
    const bool ok = session.start(error);
    if (!ok) session.machine().logPrintf("%s\n", error.c_str());
    // Empty means a good start, so a failure without a text of its own gets a general one.
    failedStart = ok ? std::string() : error.empty() ? std::string("the machine could not be started") : error;
    loadSkinPicture();
    batteryTimer.start(60000);
    // Set after a failed start too, so endSession still stops the session. Clearing ended lets a
    // new start follow an ended session in the same window.
    started = true;
    ended = false;
    poweredOff = false;
    // Has to follow the flags above, since checkPower reads the machine only when started is set
    // and ended is not. A machine that comes up switched off is noticed here.
    checkPower();
    updateSpeedPart();
    updateTitle();
    if (debugger) {
        debugger->folder = programFolder();
        debugger->followMachine();
    }
    if (!ok && failure != nullptr) {
        *failure = failedStart;
        return false;
    }
    QStringList problems = startProblems();
    if (!ok) problems.prepend(QString::fromStdString(failedStart));
    if (!problems.isEmpty()) {
        // Not modal: the machine runs meanwhile.
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("VORNA"),
                                    QStringLiteral("The machine of %1 started with problems:\n\n%2")
                                        .arg(programFolder(), problems.join(QLatin1Char('\n'))),
                                    QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("startProblems"));
        // The box deletes itself when closed, so no pointer to it is kept.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
        note(problems.first());
    }
    return ok;
}

QStringList MainWindow::startProblems() const {
    QStringList problems;
    Machine& machine = session.machine();
    for (const std::string& failure : machine.loadFailures) problems << QString::fromStdString(failure);
    // The system ROM is 256 KB, or 384 KB with the part at 20000H.
    const QFileInfo rom(QString::fromStdString(machine.moduleFilePath(machine.imageFileNames[RomImage])));
    // A missing file gives -1 and an empty one 0, and neither gets the size message. 262144 and
    // 393216 pass; 300000 is reported.
    const qint64 size = rom.isFile() ? rom.size() : -1;
    if (size > 0 && size != 256 * 1024 && size != 384 * 1024)
        problems << QStringLiteral("%1 is %2 bytes: the PC-E500 ROM is 262144 bytes (256 KB) or 393216 bytes (384 KB)")
                        .arg(rom.fileName())
                        .arg(size);
    return problems;
}

void MainWindow::checkPower() {
    bool off = false;
    // Without a live session off stays false, so the first tick after the end stops the timer.
    if (started && !ended && session.started()) session.whileParked([&] { off = session.machine().cpu.offFlag; });
    if (off) powerWatch.start();
    else powerWatch.stop();
    // Most polls find no change and stop here, without redoing the title and status bar.
    if (off == poweredOff) return;
    poweredOff = off;
    updateSpeedPart();
    updateTitle();
}

// Returns true on every path, also when the user gives up on files that could not be saved. A
// second call does nothing, so main can close the window again after the event loop.
bool MainWindow::endSession() {
    if (!started || ended) return true;
    batteryTimer.stop();
    SaveResult result = session.stop();
    linkMenu->closeLink();  // the stop let go of it
    // Set before any question is asked: the box runs its own event loop, in which another close
    // may arrive, and that one must return at once.
    ended = true;
    saved = result;
    while (!result.ok()) {
        QStringList files;
        for (const std::string& name : result.failedFiles) files << QString::fromStdString(name);
        // askRetrySave, when set, answers in place of the message box. Otherwise the lambda is
        // called on the spot and its result is the answer.
        const bool retry = askRetrySave ? askRetrySave(files) : [&] {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("VORNA"),
                            QStringLiteral("These files could not be saved in %1:\n\n%2")
                                .arg(programFolder(), files.join(QLatin1Char('\n'))),
                            QMessageBox::NoButton, this);
            QPushButton* again = box.addButton(QStringLiteral("&Retry"), QMessageBox::AcceptRole);
            box.addButton(QStringLiteral("&Quit without saving"), QMessageBox::DestructiveRole);
            box.setDefaultButton(again);
            box.exec();
            return box.clickedButton() == again;
        }();
        if (!retry) break;
        // The session is already stopped, so a retry saves through the machine directly. saved
        // keeps the result of the last attempt.
        result = session.machine().saveMachine();
        saved = result;
    }
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // First, while the tool windows are still there. The event is accepted whatever the save gave,
    // so closing cannot be called off here.
    endSession();
    log->close();
    if (keyTable) keyTable->close();
    // The debugger has no owner window, so it would stay open by itself and keep Qt from seeing
    // the last window closed.
    if (debugger) debugger->close();
    event->accept();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Typing goes to the pocket computer as soon as the window is active again. An open popup,
    // such as a menu, keeps its focus.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !QApplication::activePopupWidget())
        screenWidget->setFocus();
}

void MainWindow::toggle(QWidget* tool) { tool->setVisible(!tool->isVisible()); }

// ---- CPU ----

void MainWindow::runMachine() {
    acts.run->setEnabled(false);
    acts.stop->setEnabled(true);
    turboClock.invalidate();  // the time stopped is no Turbo time
    session.run();
    updateSpeedPart();
    updateTitle();
    if (debugger) debugger->followMachine();
}

// Only a pause: the session stays open, and endSession still has to stop and save it.
void MainWindow::stopMachine() {
    session.pause();
    acts.run->setEnabled(true);
    acts.stop->setEnabled(false);
    updateSpeedPart();
    updateTitle();
    if (debugger) debugger->followMachine();
}

// For a run or stop made in the debugger. It reads the state and does not call run or pause,
// because the session has already changed.
void MainWindow::followRunState() {
    const bool running = session.running();
    if (running) turboClock.invalidate();
    acts.run->setEnabled(!running);
    acts.stop->setEnabled(running);
    updateSpeedPart();
    updateTitle();
}

// RESET pressed and, a moment later, released, as a finger would.
void MainWindow::resetMachine() {
    // A second RESET within the 100 ms hold is ignored, so each press gets its one release.
    if (resetRelease.isActive()) return;
    session.reset();
    poweredOff = false;  // RESET starts the machine again
    // The state is set by hand here, so polling can end; the next machineOff signal starts it
    // again.
    powerWatch.stop();
    updateSpeedPart();
    updateTitle();
    resetRelease.start();
}

void MainWindow::releaseReset() { session.pocketKey(keyReset, false); }

void MainWindow::setTurbo(bool on) {
    // Only a real change drops the Turbo measurement; setting the same state again keeps the clock
    // and its text.
    if (on != session.turbo()) {
        turboClock.invalidate();
        turboSpeedText.clear();
    }
    session.setTurbo(on);
    // Brings the menu's tick in line when the change came from elsewhere, such as the screen
    // widget's callback.
    if (acts.turbo->isChecked() != on) acts.turbo->setChecked(on);
    updateSpeedPart();
    updateTitle();
}

// ---- WINDOW ----

void MainWindow::toggleLog() { toggle(log); }

void MainWindow::toggleKeyTable() { toggle(keyTableWindow()); }

void MainWindow::showKeyTable() {
    // Unlike toggleKeyTable this never hides the table: one that is open but covered comes to the
    // front.
    KeyTableWindow* table = keyTableWindow();
    table->show();
    table->raise();
    table->activateWindow();
}

void MainWindow::toggleDebugger() {
    DebuggerWindow* window = debuggerWindow();
    // Filled just before it appears, as what it showed when hidden may be out of date.
    if (!window->isVisible()) window->refresh();
    toggle(window);
}

KeyTableWindow* MainWindow::keyTableWindow() {
    if (!keyTable) {
        keyTable = new KeyTableWindow(this);
        // A table made late still starts with the key map now in force.
        if (keySetup) keyTable->showRows(keyTableRows(keySetup->keyMap()));
    }
    return keyTable;
}

DebuggerWindow* MainWindow::debuggerWindow() {
    if (!debugger) {
        debugger = new DebuggerWindow(session, this);
        connect(debugger, &DebuggerWindow::runStateChanged, this, &MainWindow::followRunState);
        // A new debugger has missed the earlier startMachine and runMachine calls, so it is given
        // the folder and run state here.
        debugger->folder = programFolder();
        debugger->followMachine();
    }
    return debugger;
}

// ---- File ----

void MainWindow::showSetting() {
    SettingDialog dialog(session, this);
    dialog.exec();
}

void MainWindow::showAbout() {
    AboutDialog dialog(programFolder(), this);
    dialog.exec();
}

void MainWindow::exitSaving() { close(); }

void MainWindow::exitWithoutSaving() {
    QSettings settings;
    if (settings.value(askExitKey, true).toBool()) {
        bool dontAsk = false;
        // confirmExitWithoutSaving, when set, replaces the box and can set dontAsk itself.
        const bool go = confirmExitWithoutSaving ? confirmExitWithoutSaving(dontAsk) : [&] {
            QMessageBox box(QMessageBox::Question, QStringLiteral("Exit(no save)"),
                            QStringLiteral("Exit without saving?\n\nEverything the machine did since the start is "
                                           "lost; the folder %1 keeps its old memory.")
                                .arg(programFolder()),
                            QMessageBox::NoButton, this);
            QPushButton* exit = box.addButton(QStringLiteral("E&xit without saving"), QMessageBox::DestructiveRole);
            box.addButton(QStringLiteral("&Cancel"), QMessageBox::RejectRole);
            box.setDefaultButton(qobject_cast<QPushButton*>(box.buttons().last()));
            auto* tick = new QCheckBox(QStringLiteral("&Do not ask again"), &box);
            box.setCheckBox(tick);
            box.exec();
            dontAsk = tick->isChecked();
            return box.clickedButton() == exit;
        }();
        // Cancel leaves before the tick is stored, so a cancelled exit is asked about again next
        // time.
        if (!go) return;
        if (dontAsk) settings.setValue(askExitKey, false);
    }
    // Must come before close(), which leads through closeEvent to endSession and session.stop(),
    // where the save would take place.
    session.setSaveOnStop(false);
    close();
}

void MainWindow::openMenuBar() {
    // An empty menu bar has no first action to take, hence the test.
    if (!menuBar()->actions().isEmpty()) menuBar()->setActiveAction(menuBar()->actions().first());
}

void MainWindow::bringToFront() {
    // A minimized window has to be restored first; raising it alone would leave it minimized.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

}  // namespace vorna::qt
