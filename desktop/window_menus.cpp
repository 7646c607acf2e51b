// The menu bar and the five menus of the picture's buttons.
#include <QActionGroup>
#include <QMenuBar>
#include <QProxyStyle>
#include <QTimer>

#include "desktop/main_window.h"
#include "desktop/skin.h"

namespace vorna::qt {

namespace {

// The menu bar never takes the focus on Alt alone: Alt is the カナ key.
// Menus open with the mouse, F10 and Alt with a menu's letter.
class NoAltNavigationStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == QStyle::SH_MenuBar_AltKeyNavigation) return 0;
        // All other hints keep the answer of the base style, so only the reaction to Alt alone
        // changes.
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

}  // namespace

// The slot takes no arguments, so the checked flag that triggered carries is dropped. The menu
// owns the returned action.
QAction* MainWindow::addItem(QMenu* menu, const char* text, void (MainWindow::*slot)()) {
    QAction* action = menu->addAction(QString::fromUtf8(text));
    connect(action, &QAction::triggered, this, slot);
    return action;
}

// Builds the menus from the window's present state: shape and zoomChoice must be set before the
// call, as the first ticks are read from them, and screenWidget must exist by the time a menu
// closes. The five button menus are made first, then File, Edit, View and Help, and only then is
// the bar filled, which sets its order independently of the order of creation.
void MainWindow::buildMenus() {
    auto* style = new NoAltNavigationStyle;
    // QWidget::setStyle does not take ownership, so the window is made the parent that deletes the
    // style.
    style->setParent(this);
    menuBar()->setStyle(style);
    for (int i = 0; i < menuButtonCount; ++i)
        menus.buttons[i] = new QMenu(QString::fromLatin1(menuButtonLabels[i]), this);
    // In the menu bar each carries a letter of its own.
    const char* const barTitles[menuButtonCount] = {"&CPU", "S&I", "S&O", "&PLINK", "&WINDOW"};
    QMenu* cpu = menus.buttons[0];
    acts.run = addItem(cpu, "&Run", &MainWindow::runMachine);
    acts.stop = addItem(cpu, "&Stop", &MainWindow::stopMachine);
    // Within a menu each item needs its own letter: Run has the R, so Reset takes the e, just as
    // Stop in the PLINK menu takes the t beside Start.
    acts.reset = addItem(cpu, "R&eset", &MainWindow::resetMachine);
    cpu->addSeparator();
    acts.turbo = cpu->addAction(QStringLiteral("&Turbo"));
    acts.turbo->setCheckable(true);
    // F9 presses no pocket key; the screen handles it (tap or hold).
    acts.turbo->setShortcut(QKeySequence(Qt::Key_F9));
    // With the widget context the menu still shows F9 beside the item, but the action does not
    // take the key while the screen has the focus.
    acts.turbo->setShortcutContext(Qt::WidgetShortcut);
    // Connected to toggled and not to triggered, so a change of the tick made by code reaches
    // setTurbo as well.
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
    // Has no shortcut, unlike the item above: leaving without saving has to be chosen from the
    // menu.
    acts.exitNoSave = addItem(menus.file, "Exit(&no save)", &MainWindow::exitWithoutSaving);

    menus.edit = new QMenu(QStringLiteral("&Edit"), this);
    acts.copyLcd = addItem(menus.edit, "&Copy LCD", &MainWindow::copyLcd);

    menus.view = new QMenu(QStringLiteral("&View"), this);
    QMenu* layoutMenu = menus.view->addMenu(QStringLiteral("&Layout"));
    // An action group is exclusive by default, so ticking one layout clears the other.
    auto* layouts = new QActionGroup(this);
    acts.portrait = layoutMenu->addAction(QStringLiteral("&Portrait (every key)"));
    acts.landscape = layoutMenu->addAction(QStringLiteral("&Landscape"));
    for (QAction* action : {acts.portrait, acts.landscape}) {
        action->setCheckable(true);
        layouts->addAction(action);
    }
    // The layout items act on triggered, which setChecked does not emit. Setting the ticks from
    // code therefore never calls setLayout, neither here nor later.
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
        // The first three items give the factors 1, 2 and 3, the last one zoomFit. The lambda
        // below copies the factor, because it runs long after the loop has ended.
        const int factor = i < 3 ? i + 1 : zoomFit;
        action->setChecked(factor == zoomChoice);
        connect(action, &QAction::triggered, this, [this, factor] { setZoom(factor); });
        acts.zoom[i] = action;
    }
    acts.fullScreen = menus.view->addAction(QStringLiteral("F&ull Screen"));
    acts.fullScreen->setCheckable(true);
    acts.fullScreen->setShortcut(QKeySequence(Qt::Key_F11));
    // As with Turbo, toggled also fires when code changes the tick, so setFullScreen may be
    // entered without a click or F11.
    connect(acts.fullScreen, &QAction::toggled, this, &MainWindow::setFullScreen);

    menus.help = new QMenu(QStringLiteral("&Help"), this);
    acts.helpKeyTable = addItem(menus.help, "&Key Table", &MainWindow::showKeyTable);
    acts.about = addItem(menus.help, "&About VORNA", &MainWindow::showAbout);

    // The File menu first; the five button menus are reachable from the bar
    // as well, for skins that do not show the buttons.
    menuBar()->addMenu(menus.file);
    menuBar()->addMenu(menus.edit);
    menuBar()->addMenu(menus.view);
    // The bar shows the same QMenu objects as the picture's buttons, so an item's tick or enabled
    // state is shared by both. addMenu returns the menu's own action, and setText on it replaces
    // the title given at creation. SI and SO use their second letters, as both begin with S.
    for (int i = 0; i < menuButtonCount; ++i)
        menuBar()->addMenu(menus.buttons[i])->setText(QString::fromLatin1(barTitles[i]));
    menuBar()->addMenu(menus.help);
    // A menu closed in any way gives the keys back to the pocket computer.
    const auto refocus = [this] { QTimer::singleShot(0, screenWidget, [this] { screenWidget->setFocus(); }); };
    for (QMenu* menu : menuBar()->findChildren<QMenu*>()) connect(menu, &QMenu::aboutToHide, this, refocus);
    // The search is recursive and so finds submenus such as Layout and Zoom, but it sees just the
    // menus that exist now: one made later needs a connection of its own.
    for (QMenu* menu : findChildren<QMenu*>()) connect(menu, &QMenu::aboutToHide, this, refocus);
    rebuildRecentMenu();
}

}  // namespace vorna::qt
