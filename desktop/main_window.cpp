#include "desktop/main_window.h"

#include <QActionGroup>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QToolTip>
#include <utility>

#include "desktop/app_icon.h"
#include "desktop/skin.h"
#include "machine/keyboard.h"
#include "plink/plink_server.h"

namespace vorna::qt {

std::string windowOutputRefusal(const Machine& machine, const std::string& what, const std::string& path,
                                const std::vector<NamedFile>& inUse, const std::string& own) {
    if (writesStraightInto(path)) return std::string();
    std::vector<NamedFile> others = inUse;
    for (const std::string& file : programFolderFiles(machine))
        if (file != own) others.push_back(namedFile("the program folder's file", file));
    return outputClash({namedFile(what, path)}, others);
}

bool writePng(const QImage& picture, const std::string& path, std::string& error) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (picture.isNull() || !picture.save(&buffer, "PNG")) {
        error = "the picture could not be made";
        return false;
    }
    return writeOutput(path, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), error);
}

uint8_t batteryStateFrom(int capacity, const QString& level, const QString& status) {
    const bool charging = status == QLatin1String("Charging") || status == QLatin1String("Full");
    if (level == QLatin1String("Critical") && !charging) return 1;
    if (capacity >= 0 && capacity < 5) return 2;
    return 0;
}

namespace {

QString readSysfsText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.read(64)).trimmed();
}

constexpr int maxZoom = 3;
// How long CPU → Reset holds the RESET key.
constexpr int resetHoldMs = 100;
constexpr int noteMs = 5000;
const QString offText = QStringLiteral("Off - press ON");
const QString askExitKey = QStringLiteral("askBeforeExitWithoutSaving");
const char* const menuButtonTips[menuButtonCount] = {
    "CPU menu: Run, Stop, Reset, Turbo", "SI menu: the serial input file", "SO menu: the serial output file",
    "PLINK menu: the PLINK disk server", "WINDOW menu: Output, KeyTable, Debugger"};

}  // namespace

uint8_t readHostBatteryState() {
    const QDir supplies(QStringLiteral("/sys/class/power_supply"));
    for (const QString& name : supplies.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString base = supplies.filePath(name) + QLatin1Char('/');
        if (readSysfsText(base + QStringLiteral("type")) != QLatin1String("Battery")) continue;
        bool ok = false;
        const int capacity = readSysfsText(base + QStringLiteral("capacity")).toInt(&ok);
        return batteryStateFrom(ok ? capacity : -1, readSysfsText(base + QStringLiteral("capacity_level")),
                                readSysfsText(base + QStringLiteral("status")));
    }
    return 0;
}

QString canonicalFolder(const QString& folder) {
    if (folder.isEmpty()) return folder;
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

int fittingScale(QSize picture, QSize area) {
    if (picture.isEmpty()) return 1;
    return std::max(1, std::min(area.width() / picture.width(), area.height() / picture.height()));
}

// ---- The client area ---------------------------------------------------------

ScreenWidget::ScreenWidget(MainWindow& owner)
    : QWidget(&owner),
      window(owner),
      touch([&owner](uint8_t code, bool down) { owner.machineSession().pocketKey(code, down); }),
      pcKeyboard({[this](uint8_t code, bool down) { press(code, down); },
            [&owner] { owner.machineSession().stopTyping(); },
            [&owner] { return owner.machineSession().turbo(); },
            [&owner](bool on) { owner.setTurbo(on); },
            [&owner] { owner.openMenuBar(); },
            [&owner](const QString& text) {
                owner.statusBar()->showMessage(text, 5000);
                owner.machineSession().machine().logPrintf("%s\n", text.toStdString().c_str());
            }},
           this) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ScreenWidget::setPicture(const QImage& picture) {
    skinPicture = picture;
    setMinimumSize(picture.size());
    updateGeometry();
    update();
}

int ScreenWidget::scale() const { return fittingScale(skinPicture.size(), size()); }

QPoint ScreenWidget::pictureOrigin() const {
    const QSize shown = skinPicture.size() * scale();
    return QPoint(std::max(0, (width() - shown.width()) / 2), std::max(0, (height() - shown.height()) / 2));
}

QPoint ScreenWidget::toPicture(QPoint point) const {
    const QPoint p = point - pictureOrigin();
    const int s = scale();
    // Floor division, so that points left of or above the picture stay outside.
    const auto down = [s](int v) { return v >= 0 ? v / s : -((-v + s - 1) / s); };
    return QPoint(down(p.x()), down(p.y()));
}

void ScreenWidget::updatePictureRect(const QRect& rect) {
    const int s = scale();
    update(QRect(pictureOrigin() + rect.topLeft() * s, rect.size() * s));
}

void ScreenWidget::showTap(const QRect& rect, bool pressed) {
    tapRect = pressed ? rect : QRect();
    update();
}

QImage ScreenWidget::lcdImage(int factor) const {
    Session& session = window.machineSession();
    if (!session.copyFrame(frame)) return QImage();
    if (lcdPicture.isNull() || frame.serial != lcdSerial) {
        const RgbImage enlarged = enlargedLcd(frame);
        lcdPicture = QImage(enlarged.pixels.data(), static_cast<int>(enlarged.width),
                            static_cast<int>(enlarged.height), static_cast<qsizetype>(enlarged.width) * 3,
                            QImage::Format_RGB888)
                         .copy();
        lcdSerial = frame.serial;
    }
    if (factor <= 1) return lcdPicture;
    return lcdPicture.scaled(lcdPicture.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

void ScreenWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x30, 0x30, 0x30));
    const int s = scale();
    painter.translate(pictureOrigin());
    painter.scale(s, s);
    // Nearest neighbour: every picture pixel an s x s block.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(0, 0, skinPicture);
    painter.setClipRect(QRect(QPoint(0, 0), skinPicture.size()));
    const QImage lcd = lcdImage(1);
    if (!lcd.isNull()) {
        const Display& display = window.machineSession().display();
        painter.drawImage(display.lcdOriginX, display.lcdOriginY, lcd);
    }
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    QList<QRect> inverted;
    if (!tapRect.isNull()) inverted.append(tapRect);
    // A latched SHIFT or CTRL stays drawn pressed.
    const TouchLayout& keys = touch.layout();
    if (touch.shiftLatched()) inverted.append(keys.outlineOf(keyShift));
    if (touch.ctrlLatched()) inverted.append(keys.outlineOf(keyCtrl));
    for (qsizetype i = 0; i < inverted.size(); ++i)
        if (inverted.indexOf(inverted[i]) == i) painter.fillRect(inverted[i], Qt::white);
}

void ScreenWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    penDownWidgetPoint = event->position().toPoint();
    penDownPoint = toPicture(penDownWidgetPoint);
    if (const std::optional<TouchKey> key = touch.tap(penDownPoint, true)) showTap(key->outline, true);
}

void ScreenWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The tap is judged by where it began.
    const int button = menuButtonAt(window.tapLayout(), penDownPoint);
    if (button < 0) {
        if (touch.tap(penDownPoint, false)) showTap(QRect(), false);
        return;
    }
    window.popupMenu(button)->exec(mapToGlobal(penDownWidgetPoint));
    update();
}

void ScreenWidget::press(uint8_t code, bool down) {
    if (code >= noKey) return;
    window.machineSession().pocketKey(code, down);
    // ON wakes the machine: the title follows once it has.
    if (down && window.poweredOff) QTimer::singleShot(300, &window, [this] { window.checkPower(); });
}

bool ScreenWidget::event(QEvent* event) {
    // Comes before every key press, also before one that runs a shortcut.
    if (event->type() == QEvent::ShortcutOverride) pcKeyboard.shortcutOverride(*static_cast<QKeyEvent*>(event));
    // The menu buttons of the picture say what they open.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int button = menuButtonAt(window.tapLayout(), toPicture(help->pos()));
        if (button >= 0)
            QToolTip::showText(help->globalPos(), QString::fromLatin1(menuButtonTips[button]), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void ScreenWidget::keyPressEvent(QKeyEvent* event) { pcKeyboard.keyPress(*event); }

void ScreenWidget::keyReleaseEvent(QKeyEvent* event) { pcKeyboard.keyRelease(*event); }

// Keys released while another window has the focus never reach this one:
// let go of every key held, as their releases would.
void ScreenWidget::focusOutEvent(QFocusEvent* event) {
    pcKeyboard.releaseAll();
    QWidget::focusOutEvent(event);
}

// ---- The main window ---------------------------------------------------------

namespace {

// The menu bar never takes the focus on Alt alone: Alt is the カナ key.
// Menus open with the mouse, F10 and Alt with a menu's letter.
class NoAltNavigationStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == QStyle::SH_MenuBar_AltKeyNavigation) return 0;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

constexpr int zoomFit = 0;

// The picture at least as wide as the LCD at its place, so that no dot
// column is lost; the margin takes the colour of the picture's right edge.
QImage withLcdMargin(const QImage& picture, int lcdRight) {
    if (picture.width() >= lcdRight || picture.isNull()) return picture;
    QImage wider(lcdRight, picture.height(), QImage::Format_RGB888);
    wider.fill(picture.pixel(picture.width() - 1, picture.height() - 1));
    QPainter painter(&wider);
    painter.drawImage(0, 0, picture);
    return wider;
}

}  // namespace

MainWindow::MainWindow(Session& session, QtHost& host, Layout layout, int zoom)
    : screenWidget(new ScreenWidget(*this)),
      log(new LogWindow(this)),
      session(session),
      taps(tapLayoutFor(layout)),
      shape(layout),
      zoomChoice(std::clamp(zoom, 0, maxZoom)) {
    setWindowIcon(applicationIcon());
    auto* style = new NoAltNavigationStyle;
    style->setParent(this);
    menuBar()->setStyle(style);
    buildMenus();
    setCentralWidget(screenWidget);
    screenWidget->keypad().setLayout(layout);
    // The keyboard picture, also when the start fails.
    const QSize size = defaultPictureSize(layout);
    screenWidget->setPicture(withLcdMargin(drawDefaultSkin(screenWidget->keypad().layout(), size.width(), size.height()),
                                           -2 + static_cast<int>(lcdWindowWidth)));
    keyboardPictureShown = true;
    pictureCharacters = KeyMap::builtIn().characters();
    screenWidget->setFocus();

    const int partWidths[statusPartCount] = {110, 90, 70, 0};
    const char* const partTips[statusPartCount] = {
        "Speed of the machine against the real PC-E500 (Stop while stopped, Off while off)",
        "The PLINK disk server: idle, reading or writing", "Screen refreshes per second",
        "The serial files open on SI and SO"};
    for (int part = 0; part < statusPartCount; ++part) {
        statusParts[part] = new QLabel(this);
        statusParts[part]->setToolTip(QString::fromLatin1(partTips[part]));
        if (partWidths[part] != 0) statusParts[part]->setMinimumWidth(partWidths[part]);
        statusBar()->addWidget(statusParts[part], part == statusPartCount - 1 ? 1 : 0);
    }
    stateMenus = new StateMenus(*this);
    keySetup = new WindowKeys(*this);

    connect(&host, &QtHost::lineLogged, log, &LogWindow::addLine, Qt::QueuedConnection);
    connect(&host, &QtHost::speedChanged, this, &MainWindow::showSpeed, Qt::QueuedConnection);
    connect(&host, &QtHost::frameRateChanged, this, &MainWindow::showFrameRate, Qt::QueuedConnection);
    connect(&host, &QtHost::plinkActivityChanged, this, &MainWindow::showPlinkActivity, Qt::QueuedConnection);
    // Only the LCD: the rest of the picture does not change with it.
    connect(&host, &QtHost::repaintNeeded, screenWidget, &ScreenWidget::updatePictureRect, Qt::QueuedConnection);
    connect(&host, &QtHost::machineOff, this,
            [this] {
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
    powerWatch.setInterval(500);
    connect(&powerWatch, &QTimer::timeout, this, &MainWindow::checkPower);
    connect(&batteryTimer, &QTimer::timeout, this,
            [this] { this->session.setBatteryState(readHostBatteryState()); });
    // The server also stops itself, when the pocket computer sends 'D'.
    connect(&host, &QtHost::plinkChanged, this, &MainWindow::updatePlinkMenus, Qt::QueuedConnection);
    connect(&host, &QtHost::debugStop, this, [this](const QString& why) { debuggerWindow()->followStop(why); },
            Qt::QueuedConnection);
    // A logout saves as Exit does.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { endSession(); });
    updateSpeedPart();
    updateTitle();
    fitWindow();
}

MainWindow::~MainWindow() {
    if (started && !ended) {
        ended = true;
        batteryTimer.stop();
        session.stop();
    }
    delete debugger;  // a window of its own, without an owner
}

QAction* MainWindow::addItem(QMenu* menu, const char* text, void (MainWindow::*slot)()) {
    QAction* action = menu->addAction(QString::fromUtf8(text));
    connect(action, &QAction::triggered, this, slot);
    return action;
}

void MainWindow::buildMenus() {
    for (int i = 0; i < menuButtonCount; ++i)
        menus.buttons[i] = new QMenu(QString::fromLatin1(menuButtonLabels[i]), this);
    // In the menu bar each carries a letter of its own.
    const char* const barTitles[menuButtonCount] = {"&CPU", "S&I", "S&O", "&PLINK", "&WINDOW"};
    QMenu* cpu = menus.buttons[0];
    acts.run = addItem(cpu, "&Run", &MainWindow::runMachine);
    acts.stop = addItem(cpu, "&Stop", &MainWindow::stopMachine);
    acts.reset = addItem(cpu, "R&eset", &MainWindow::resetMachine);
    cpu->addSeparator();
    acts.turbo = cpu->addAction(QStringLiteral("&Turbo"));
    acts.turbo->setCheckable(true);
    // F9 presses no pocket key; the screen handles it (tap or hold).
    acts.turbo->setShortcut(QKeySequence(Qt::Key_F9));
    acts.turbo->setShortcutContext(Qt::WidgetShortcut);
    connect(acts.turbo, &QAction::toggled, this, &MainWindow::setTurbo);
    acts.siOpen = addItem(menus.buttons[1], "&Open", &MainWindow::openSerialInput);
    acts.siClose = addItem(menus.buttons[1], "&Close", &MainWindow::closeSerialInput);
    linkMenu = new SerialLinkMenu(session, menus.buttons[1], this);
    acts.siTerminal = linkMenu->terminalAction();
    acts.siTcp = linkMenu->tcpAction();
    connect(linkMenu, &SerialLinkMenu::changed, this, &MainWindow::followSerialLink);
    acts.soOpen = addItem(menus.buttons[2], "&Open", &MainWindow::openSerialOutput);
    acts.soClose = addItem(menus.buttons[2], "&Close", &MainWindow::closeSerialOutput);
    acts.plinkStart = addItem(menus.buttons[3], "&Start", &MainWindow::startPlink);
    acts.plinkStop = addItem(menus.buttons[3], "S&top", &MainWindow::stopPlink);
    acts.output = addItem(menus.buttons[4], "&Output", &MainWindow::toggleLog);
    acts.keyTable = addItem(menus.buttons[4], "&KeyTable", &MainWindow::toggleKeyTable);
    acts.debugger = addItem(menus.buttons[4], "&Debugger", &MainWindow::toggleDebugger);

    menus.file = new QMenu(QStringLiteral("&File"), this);
    acts.setting = addItem(menus.file, "&Setting", &MainWindow::showSetting);
    menus.file->addSeparator();
    acts.openFolder = addItem(menus.file, "&Open Folder...", &MainWindow::openFolder);
    menus.recent = menus.file->addMenu(QStringLiteral("&Recent Folders"));
    acts.saveScreenshot = addItem(menus.file, "Save Screens&hot", &MainWindow::saveScreenshot);
    menus.file->addSeparator();
    acts.exit = addItem(menus.file, "&Exit", &MainWindow::exitSaving);
    acts.exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    acts.exitNoSave = addItem(menus.file, "Exit(&no save)", &MainWindow::exitWithoutSaving);

    menus.edit = new QMenu(QStringLiteral("&Edit"), this);
    acts.copyLcd = addItem(menus.edit, "&Copy LCD", &MainWindow::copyLcd);

    menus.view = new QMenu(QStringLiteral("&View"), this);
    QMenu* layoutMenu = menus.view->addMenu(QStringLiteral("&Layout"));
    auto* layouts = new QActionGroup(this);
    acts.portrait = layoutMenu->addAction(QStringLiteral("&Portrait (every key)"));
    acts.landscape = layoutMenu->addAction(QStringLiteral("&Landscape"));
    for (QAction* action : {acts.portrait, acts.landscape}) {
        action->setCheckable(true);
        layouts->addAction(action);
    }
    acts.portrait->setChecked(shape == Layout::Portrait);
    acts.landscape->setChecked(shape == Layout::Landscape);
    connect(acts.portrait, &QAction::triggered, this, [this] { setLayout(Layout::Portrait); });
    connect(acts.landscape, &QAction::triggered, this, [this] { setLayout(Layout::Landscape); });
    QMenu* zoomMenu = menus.view->addMenu(QStringLiteral("&Zoom"));
    auto* zooms = new QActionGroup(this);
    const char* zoomTexts[4] = {"&1x", "&2x", "&3x", "&Fit"};
    for (int i = 0; i < 4; ++i) {
        QAction* action = zoomMenu->addAction(QString::fromLatin1(zoomTexts[i]));
        action->setCheckable(true);
        zooms->addAction(action);
        const int factor = i < 3 ? i + 1 : zoomFit;
        action->setChecked(factor == zoomChoice);
        connect(action, &QAction::triggered, this, [this, factor] { setZoom(factor); });
        acts.zoom[i] = action;
    }
    acts.fullScreen = menus.view->addAction(QStringLiteral("F&ull Screen"));
    acts.fullScreen->setCheckable(true);
    acts.fullScreen->setShortcut(QKeySequence(Qt::Key_F11));
    connect(acts.fullScreen, &QAction::toggled, this, &MainWindow::setFullScreen);

    menus.help = new QMenu(QStringLiteral("&Help"), this);
    acts.helpKeyTable = addItem(menus.help, "&Key Table", &MainWindow::showKeyTable);
    acts.about = addItem(menus.help, "&About VORNA", &MainWindow::showAbout);

    // The File menu first; the five button menus are reachable from the bar
    // as well, for skins that do not show the buttons.
    menuBar()->addMenu(menus.file);
    menuBar()->addMenu(menus.edit);
    menuBar()->addMenu(menus.view);
    for (int i = 0; i < menuButtonCount; ++i) menuBar()->addMenu(menus.buttons[i])->setText(QString::fromLatin1(barTitles[i]));
    menuBar()->addMenu(menus.help);
    // A menu closed in any way gives the keys back to the pocket computer.
    const auto refocus = [this] { QTimer::singleShot(0, screenWidget, [this] { screenWidget->setFocus(); }); };
    for (QMenu* menu : menuBar()->findChildren<QMenu*>()) connect(menu, &QMenu::aboutToHide, this, refocus);
    for (QMenu* menu : findChildren<QMenu*>()) connect(menu, &QMenu::aboutToHide, this, refocus);
    rebuildRecentMenu();
}

QString MainWindow::programFolder() const {
    return QString::fromStdString(session.machine().programFolder());
}

// The file dialogs open in the program folder.
QString MainWindow::startFolder() const { return programFolder(); }

bool MainWindow::startMachine(std::string* failure) {
    std::string error;
    const bool ok = session.start(error);
    if (!ok) session.machine().logPrintf("%s\n", error.c_str());
    failedStart = ok ? std::string() : error.empty() ? std::string("the machine could not be started") : error;
    loadSkinPicture();
    batteryTimer.start(60000);
    started = true;
    ended = false;
    poweredOff = false;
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
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
        note(problems.first());
    }
    return ok;
}

std::string MainWindow::outputRefusal(const std::string& what, const std::string& path, const std::string& own) const {
    std::vector<NamedFile> inUse;
    if (!siFile.isEmpty()) inUse.push_back(namedFile("the SI file", siFile.toStdString()));
    if (!soFile.isEmpty()) inUse.push_back(namedFile("the SO file", soFile.toStdString()));
    for (const std::string& file : plinkFiles) inUse.push_back(namedFile("the PLINK file", file));
    return windowOutputRefusal(session.machine(), what, path, inUse, own);
}

QStringList MainWindow::startProblems() const {
    QStringList problems;
    Machine& machine = session.machine();
    for (const std::string& failure : machine.loadFailures) problems << QString::fromStdString(failure);
    // The system ROM is 256 KB, or 384 KB with the part at 20000H.
    const QFileInfo rom(QString::fromStdString(machine.moduleFilePath(machine.imageFileNames[RomImage])));
    const qint64 size = rom.isFile() ? rom.size() : -1;
    if (size > 0 && size != 256 * 1024 && size != 384 * 1024)
        problems << QStringLiteral("%1 is %2 bytes: the PC-E500 ROM is 262144 bytes (256 KB) or 393216 bytes (384 KB)")
                        .arg(rom.fileName())
                        .arg(size);
    return problems;
}

void MainWindow::note(const QString& text) {
    // The status bar hides its parts for a note only while they are shown:
    // a note of the start waits for the window.
    if (!isVisible()) pendingNote = text;
    statusBar()->showMessage(text, noteMs);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (pendingNote.isEmpty()) return;
    const QString text = std::exchange(pendingNote, QString());
    QTimer::singleShot(0, this, [this, text] {
        statusBar()->clearMessage();
        statusBar()->showMessage(text, noteMs);
    });
}

void MainWindow::checkPower() {
    bool off = false;
    if (started && !ended && session.started())
        session.whileParked([&] { off = session.machine().cpu.offFlag; });
    if (off) powerWatch.start();
    else powerWatch.stop();
    if (off == poweredOff) return;
    poweredOff = off;
    updateSpeedPart();
    updateTitle();
}

void MainWindow::loadSkinPicture() {
    const QString path = QString::fromStdString(session.machine().moduleFilePath(skinFileName(shape)));
    QImage picture = loadSkin(path);
    const bool keyboard = picture.isNull();
    if (keyboard) {
        // With the legends of the key map in force.
        const KeyMap& legends = keySetup ? keySetup->keyMap() : KeyMap::builtIn();
        // The keyboard picture of this layout and these legends stands already: not drawn twice.
        if (keyboardPictureShown && pictureCharacters == legends.characters()) return fitWindow();
        const QSize size = defaultPictureSize(shape);
        picture = drawDefaultSkin(screenWidget->keypad().layout(), size.width(), size.height(), legends);
        pictureCharacters = legends.characters();
    }
    screenWidget->setPicture(withLcdMargin(picture, -2 + static_cast<int>(lcdWindowWidth)));
    keyboardPictureShown = keyboard;
    fitWindow();
}

int MainWindow::largestZoom() const {
    const QScreen* where = QWidget::screen() ? QWidget::screen() : QGuiApplication::primaryScreen();
    const QSize area = where ? where->availableSize() : QSize(1280, 1024);
    // Room for the window frame (known once shown), the menu bar and the status bar.
    QSize frame = frameGeometry().size() - geometry().size();
    if (!isVisible() || frame.isEmpty()) frame = QSize(8, 32);
    const QSize chrome(frame.width(), frame.height() + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
    return fittingScale(screenWidget->skin().size(), area - chrome);
}

void MainWindow::fitWindow() {
    const int largest = largestZoom();
    const int factor = zoomChoice == zoomFit ? largest : std::min(zoomChoice, largest);
    if (zoomChoice != zoomFit && factor < zoomChoice) {
        const QString text = QStringLiteral("Zoom %1x does not fit this screen: shown at %2x").arg(zoomChoice).arg(factor);
        if (text != fallbackNote) session.machine().logPrintf("%s\n", text.toUtf8().constData());
        fallbackNote = text;
        note(text);
    } else {
        fallbackNote.clear();
    }
    shownFactor = factor;
    screenWidget->setPreferredScale(factor);
    if (isMaximized() || isFullScreen()) return;
    // The window's own size, not adjustSize(): that keeps a window within
    // two thirds of the screen and the picture unscaled.
    if (QLayout* frameLayout = QWidget::layout()) frameLayout->activate();
    resize(sizeHint().expandedTo(minimumSizeHint()));
}

void MainWindow::setFullScreen(bool on) {
    if (acts.fullScreen->isChecked() != on) acts.fullScreen->setChecked(on);
    if (on == isFullScreen()) return;
    if (on) {
        showFullScreen();  // the picture takes the largest whole factor of the screen
    } else {
        showNormal();
        fitWindow();
    }
}

bool MainWindow::endSession() {
    if (!started || ended) return true;
    batteryTimer.stop();
    SaveResult result = session.stop();
    linkMenu->closeLink();  // the stop let go of it
    ended = true;
    saved = result;
    while (!result.ok()) {
        QStringList files;
        for (const std::string& name : result.failedFiles) files << QString::fromStdString(name);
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
        result = session.machine().saveMachine();
        saved = result;
    }
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    endSession();
    log->close();
    if (keyTable) keyTable->close();
    if (debugger) debugger->close();
    event->accept();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !QApplication::activePopupWidget())
        screenWidget->setFocus();
}

void MainWindow::toggle(QWidget* tool) { tool->setVisible(!tool->isVisible()); }

void MainWindow::updatePlinkMenus(bool running) {
    if (!running) plinkFiles.clear();
    acts.plinkStart->setEnabled(!running);
    acts.plinkStop->setEnabled(running);
    acts.siOpen->setEnabled(!running);
    acts.soOpen->setEnabled(!running);
    acts.siClose->setEnabled(false);
    acts.soClose->setEnabled(false);
    statusParts[1]->setText(running ? QStringLiteral("PLINK idle") : QString());
    acts.siTerminal->setEnabled(!running);
    acts.siTcp->setEnabled(!running);
    if (running) {
        siFile.clear();
        soFile.clear();
        linkMenu->closeLink();  // PLINK owns the port, as it does the files
        updateSerialPart();
    }
}

void MainWindow::followSerialLink() {
    if (linkMenu->attached()) {
        // The files were closed for the link.
        siFile.clear();
        soFile.clear();
        acts.siOpen->setEnabled(false);
        acts.soOpen->setEnabled(false);
        acts.siClose->setEnabled(true);
        acts.soClose->setEnabled(false);
    } else {
        const bool plink = session.plink().isRunning();
        acts.siOpen->setEnabled(!plink && siFile.isEmpty());
        acts.soOpen->setEnabled(!plink && soFile.isEmpty());
        acts.siClose->setEnabled(!siFile.isEmpty());
        acts.soClose->setEnabled(!soFile.isEmpty());
    }
    updateSerialPart();
}

QString MainWindow::titleText() const {
    const QString folder = QDir(programFolder()).dirName();
    QString state;
    if (!started || !session.started())
        state = QStringLiteral("not started");
    else if (poweredOff)
        state = offText;
    else if (!session.running())
        state = QStringLiteral("Stop");
    else if (session.turbo())
        state = QStringLiteral("Turbo");
    else
        state = QStringLiteral("Run");
    return QStringLiteral("%1 (%2) - VORNA").arg(folder.isEmpty() ? QStringLiteral("/") : folder, state);
}

void MainWindow::updateTitle() { setWindowTitle(titleText()); }

// Speed while running; Stop while stopped, Off while the machine is off.
void MainWindow::updateSpeedPart() {
    QString text;
    if (started && session.started() && !session.running())
        text = QStringLiteral("Stop");
    else if (poweredOff)
        text = offText;
    else if (session.turbo())
        text = QStringLiteral("Turbo %1").arg(turboSpeedText.isEmpty() ? speedText.trimmed() : turboSpeedText);
    else
        text = speedText;
    statusParts[0]->setText(text);
}

void MainWindow::showSpeed(const QString& text) {
    speedText = text;
    measureTurboSpeed();
    updateSpeedPart();
}

void MainWindow::showFrameRate(const QString& text) { statusParts[2]->setText(text); }

void MainWindow::showPlinkActivity(PlinkActivity activity) {
    if (activity == PlinkActivity::Reading) {
        statusParts[1]->setText(QStringLiteral("PLINK reading"));
    } else if (activity == PlinkActivity::Writing) {
        statusParts[1]->setText(QStringLiteral("PLINK writing"));
    } else if (session.plink().isRunning()) {
        statusParts[1]->setText(QStringLiteral("PLINK idle"));
    } else {
        statusParts[1]->clear();
    }
}

void MainWindow::measureTurboSpeed() {
    if (!session.turbo()) return;
    const uint32_t slices = session.slicesRun();
    if (!turboClock.isValid()) {
        turboClock.start();
        turboSlices = slices;
        return;
    }
    const qint64 elapsed = turboClock.elapsed();
    if (elapsed < 250) return;
    // Each slice stands for tickLength ms of the machine at the slice's own
    // speed (the Speed setting).
    QString slice = speedText.trimmed();
    if (slice.endsWith(QLatin1Char('%'))) slice.chop(1);
    bool ok = false;
    const qint64 slicePercent = slice.toLongLong(&ok);
    const qint64 percent = static_cast<qint64>(slices - turboSlices) * tickLength * (ok ? slicePercent : 100) / elapsed;
    turboSpeedText = QStringLiteral("%1%").arg(percent);
    turboClock.restart();
    turboSlices = slices;
}

// The link or the open serial files, by name, with their paths in the tooltip.
void MainWindow::updateSerialPart() {
    if (linkMenu->attached()) {
        statusParts[3]->setText(linkMenu->statusText());
        statusParts[3]->setToolTip(QStringLiteral("SI and SO go through %1").arg(linkMenu->where()));
    } else {
        QStringList parts;
        if (!siFile.isEmpty()) parts << QStringLiteral("SI: %1").arg(QFileInfo(siFile).fileName());
        if (!soFile.isEmpty()) parts << QStringLiteral("SO: %1").arg(QFileInfo(soFile).fileName());
        statusParts[3]->setText(parts.join(QStringLiteral("  ")));
        QStringList tips;
        if (!siFile.isEmpty()) tips << QStringLiteral("SI reads %1").arg(siFile);
        if (!soFile.isEmpty()) tips << QStringLiteral("SO appends to %1").arg(soFile);
        statusParts[3]->setToolTip(tips.isEmpty() ? QStringLiteral("The serial files open on SI and SO")
                                                  : tips.join(QLatin1Char('\n')));
    }
}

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

void MainWindow::stopMachine() {
    session.pause();
    acts.run->setEnabled(true);
    acts.stop->setEnabled(false);
    updateSpeedPart();
    updateTitle();
    if (debugger) debugger->followMachine();
}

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
    if (resetRelease.isActive()) return;
    session.reset();
    poweredOff = false;  // RESET starts the machine again
    powerWatch.stop();
    updateSpeedPart();
    updateTitle();
    resetRelease.start();
}

void MainWindow::releaseReset() { session.pocketKey(keyReset, false); }

void MainWindow::setTurbo(bool on) {
    if (on != session.turbo()) {
        turboClock.invalidate();
        turboSpeedText.clear();
    }
    session.setTurbo(on);
    if (acts.turbo->isChecked() != on) acts.turbo->setChecked(on);
    updateSpeedPart();
    updateTitle();
}

// ---- SI and SO ----

void MainWindow::openSerialInput() {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("SI Open"), startFolder(),
                                                      QStringLiteral("All files (*)"));
    if (!path.isEmpty()) openSerialInputFile(path);
}

void MainWindow::openSerialInputFile(const QString& path) {
    session.openSerialFile(SerialFile::Input, path.toStdString());  // a failure is in the log
    acts.siOpen->setEnabled(false);
    acts.siClose->setEnabled(true);
    siFile = path;
    updateSerialPart();
}

void MainWindow::closeSerialInput() {
    linkMenu->closeLink();
    session.closeSerialFile(SerialFile::Input);
    acts.siOpen->setEnabled(true);
    acts.siClose->setEnabled(false);
    siFile.clear();
    updateSerialPart();
}

void MainWindow::openSerialOutput() {
    // The output is appended to the file: nothing is overwritten.
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("SO Open (output is appended)"),
                                                      startFolder(), QStringLiteral("All files (*)"), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    if (!path.isEmpty()) openSerialOutputFile(path);
}

void MainWindow::openSerialOutputFile(const QString& path) {
    // Appending to a file the machine keeps or reads would damage it.
    const std::string refusal = outputRefusal("SO Open", path.toStdString());
    if (!refusal.empty()) {
        session.machine().logPrintf("SO not opened: %s\n", refusal.c_str());
        note(QStringLiteral("SO not opened: %1").arg(QString::fromStdString(refusal)));
        return;
    }
    session.openSerialFile(SerialFile::Output, path.toStdString());  // a failure is in the log
    acts.soOpen->setEnabled(false);
    acts.soClose->setEnabled(true);
    soFile = path;
    updateSerialPart();
}

void MainWindow::closeSerialOutput() {
    session.closeSerialFile(SerialFile::Output);
    acts.soOpen->setEnabled(true);
    acts.soClose->setEnabled(false);
    soFile.clear();
    updateSerialPart();
}

// ---- PLINK ----

void MainWindow::startPlink() {
    // A cancelled request still starts the server, with an empty selection.
    const QStringList files = QFileDialog::getOpenFileNames(this, QStringLiteral("PLINK Start"), startFolder(),
                                                            QStringLiteral("All files (*)"));
    startPlinkWith(files);
}

void MainWindow::startPlinkWith(const QStringList& files) {
    std::vector<std::string> paths;
    for (const QString& file : files) paths.push_back(QFileInfo(file).absoluteFilePath().toStdString());
    session.startPlink(paths);
    if (session.plink().isRunning()) plinkFiles = paths;
    updatePlinkMenus(session.plink().isRunning());
}

void MainWindow::stopPlink() {
    session.stopPlink();
    updatePlinkMenus(session.plink().isRunning());
}

// ---- WINDOW ----

void MainWindow::toggleLog() { toggle(log); }
void MainWindow::toggleKeyTable() { toggle(keyTableWindow()); }

void MainWindow::showKeyTable() {
    KeyTableWindow* table = keyTableWindow();
    table->show();
    table->raise();
    table->activateWindow();
}

void MainWindow::toggleDebugger() {
    DebuggerWindow* window = debuggerWindow();
    if (!window->isVisible()) window->refresh();
    toggle(window);
}

KeyTableWindow* MainWindow::keyTableWindow() {
    if (!keyTable) {
        keyTable = new KeyTableWindow(this);
        if (keySetup) keyTable->showRows(keyTableRows(keySetup->keyMap()));
    }
    return keyTable;
}

DebuggerWindow* MainWindow::debuggerWindow() {
    if (!debugger) {
        debugger = new DebuggerWindow(session, this);
        connect(debugger, &DebuggerWindow::runStateChanged, this, &MainWindow::followRunState);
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
        if (!go) return;
        if (dontAsk) settings.setValue(askExitKey, false);
    }
    session.setSaveOnStop(false);
    close();
}

void MainWindow::openFolder() {
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Open Folder"), startFolder());
    if (!folder.isEmpty()) switchToFolder(folder);
}

// Saves the current folder, then runs the machine of the other one.
void MainWindow::switchToFolder(const QString& folder) {
    const QString target = canonicalFolder(folder);
    if (target == canonicalFolder(programFolder()) && started && !ended) return;
    addRecentFolder(programFolder());
    endSession();
    session.setSaveOnStop(true);
    session.setProgramFolder(target.toStdString());
    poweredOff = false;
    startMachine();
    runMachine();
    addRecentFolder(target);
    if (folderChanged) folderChanged(target);
    note(QStringLiteral("Opened %1").arg(target));
}

void MainWindow::addRecentFolder(const QString& name) {
    if (name.isEmpty()) return;
    const QString folder = canonicalFolder(name);
    recent.removeAll(folder);
    recent.prepend(folder);
    while (recent.size() > 5) recent.removeLast();
    rebuildRecentMenu();
}

void MainWindow::setRecentFolders(const QStringList& folders) {
    recent.clear();
    for (const QString& folder : folders) {
        const QString canonical = canonicalFolder(folder);
        if (!canonical.isEmpty() && !recent.contains(canonical)) recent << canonical;
    }
    recent = recent.mid(0, 5);
    rebuildRecentMenu();
}

void MainWindow::rebuildRecentMenu() {
    menus.recent->clear();
    for (const QString& folder : std::as_const(recent))
        connect(menus.recent->addAction(folder), &QAction::triggered, this,
                [this, folder] { switchToFolder(folder); });
    menus.recent->setEnabled(!recent.isEmpty());
}

void MainWindow::saveScreenshot() {
    if (screenshotFolder.isEmpty() || !QDir(screenshotFolder).exists()) {
        const QString folder =
            QFileDialog::getExistingDirectory(this, QStringLiteral("Folder for screenshots"), startFolder());
        if (folder.isEmpty()) return;
        screenshotFolder = folder;
    }
    const QString name = QStringLiteral("vorna-%1.png").arg(QDateTime::currentDateTime().toString(
        QStringLiteral("yyyyMMdd-hhmmss-zzz")));
    saveScreenshotTo(QDir(screenshotFolder).filePath(name));
}

bool MainWindow::saveScreenshotTo(const QString& path) {
    const QImage lcd = screenWidget->lcdImage(screenWidget->scale());
    const QImage picture = lcd.isNull() ? screenWidget->grab().toImage() : lcd;
    const std::string refusal = outputRefusal("Save Screenshot", path.toStdString());
    if (!refusal.empty()) {
        // A file the machine keeps or reads is never replaced by a picture.
        session.machine().logPrintf("screenshot not saved: %s\n", refusal.c_str());
        note(QStringLiteral("Screenshot not saved: %1").arg(QString::fromStdString(refusal)));
        return false;
    }
    std::string error;
    if (writePng(picture, path.toStdString(), error)) {
        statusBar()->showMessage(QStringLiteral("Saved %1").arg(path), 4000);
        return true;
    }
    QMessageBox::warning(this, QStringLiteral("VORNA"),
                         QStringLiteral("Cannot write %1: %2.").arg(path, QString::fromStdString(error)));
    return false;
}

// ---- Edit ----

void MainWindow::copyLcd() {
    const QImage lcd = screenWidget->lcdImage(screenWidget->scale());
    if (lcd.isNull()) {
        note(QStringLiteral("Nothing copied: the LCD shows nothing yet"));
        return;
    }
    QGuiApplication::clipboard()->setImage(lcd);
    note(QStringLiteral("LCD copied (%1 x %2)").arg(lcd.width()).arg(lcd.height()));
}

// ---- View ----

void MainWindow::setLayout(Layout layout) {
    acts.portrait->setChecked(layout == Layout::Portrait);
    acts.landscape->setChecked(layout == Layout::Landscape);
    if (layout == shape) return;
    shape = layout;
    taps = tapLayoutFor(layout);
    screenWidget->pcKeys().releaseAll();
    screenWidget->keypad().setLayout(layout);
    screenWidget->showTap(QRect(), false);
    keyboardPictureShown = false;
    loadSkinPicture();
}

void MainWindow::setZoom(int zoom) {
    zoomChoice = std::clamp(zoom, 0, maxZoom);
    for (int i = 0; i < 4; ++i) acts.zoom[i]->setChecked((i < 3 ? i + 1 : zoomFit) == zoomChoice);
    fitWindow();
}

void MainWindow::openMenuBar() {
    if (!menuBar()->actions().isEmpty()) menuBar()->setActiveAction(menuBar()->actions().first());
}

void MainWindow::bringToFront() {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

}  // namespace vorna::qt
