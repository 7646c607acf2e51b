// The main window: the pocket computer over its skin, the menus and their
// commands, the status bar, the log and key-table windows.
#pragma once

#include <QHash>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>

#include "display/lcd_frame.h"
#include "host/qt/debugger_window.h"
#include "host/qt/qt_host.h"
#include "host/qt/state_menus.h"
#include "host/qt/tool_windows.h"
#include "session/session.h"

namespace vorna::qt {

enum Command : int {
    CmdRun = 40001,
    CmdExit = 40002,
    CmdOutput = 40003,
    CmdPlinkStart = 40004,
    CmdPlinkStop = 40005,
    CmdSiOpen = 40006,
    CmdSoOpen = 40007,
    CmdExitNoSave = 40008,
    CmdReset = 40009,
    CmdKeyTable = 40010,
    CmdStop = 40011,
    CmdSetting = 40012,
    CmdAbout = 40013,
    CmdSoClose = 40014,
    CmdSiClose = 40015,
    CmdRfsInit = 40016,
    CmdRfsExit = 40017,
    CmdDebugger = 40018,
};

// The five menu buttons on the skin: 0 CPU, 1 SI, 2 SO, 3 PLINK, 4 WINDOW.
// Button i covers left < x < left + width, top < y < top + height.
struct TapLayout {
    int width = 0, height = 0;
    int left[5] = {}, top[5] = {};
};
TapLayout tapLayoutFor(bool portrait);
// The first button holding point, or -1.
int menuButtonAt(const TapLayout& layout, QPoint point);

// The battery state of the timer unit from a host battery: 1 when the host
// reports it critical and not charging, 2 below 5 %, else 0. capacity -1:
// unknown.
uint8_t batteryStateFrom(int capacity, const QString& level, const QString& status);
// The first battery of /sys/class/power_supply; 0 without one.
uint8_t readHostBatteryState();

class MainWindow;

// The client area: skin, the enlarged LCD at (lcdOriginX, lcdOriginY), the
// tapped key inverted. Taps and keys go to the keyboard.
class ScreenWidget : public QWidget {
    Q_OBJECT
public:
    explicit ScreenWidget(MainWindow& window);
    void setSkin(const QImage& picture);
    const QImage& skin() const { return skinPicture; }
    void showTap(const QRect& rect, bool pressed);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }  // Tab is a pocket key

private:
    MainWindow& window;
    QImage skinPicture;
    QImage lcdPicture;
    uint32_t lcdSerial = 0;
    LcdFrame frame;
    QRect tapRect;
    QPoint penDownPoint;
    // The virtual key each held key pressed, by scan code, so that a release
    // after a change of Shift lets go of the same key.
    QHash<quint32, uint32_t> heldKeys;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // screenWidth picks the layout (portrait below 490) as keyboard.screenWidth does.
    MainWindow(Session& session, QtHost& host, int screenWidth);
    ~MainWindow() override;

    // Starts the session (stopped), takes the skin and starts the battery
    // timer. A failed start leaves the window usable; its reason is logged.
    void startMachine();
    // The skin file of the program folder, or the default keyboard picture.
    void loadSkinPicture();
    void runCommand(int id);
    void updatePlinkMenus(bool running);
    // What the stop saved: the files that could not be written (none before
    // the stop).
    const SaveResult& saveResult() const { return saved; }

    QMenu* fileMenu() const { return menus[5]; }
    // 0 CPU, 1 SI, 2 SO, 3 PLINK, 4 WINDOW.
    QMenu* popupMenu(int index) const { return menus[index]; }
    QAction* commandAction(int id) const { return actions.value(id); }
    ScreenWidget* screen() const { return screenWidget; }
    Session& machineSession() const { return session; }
    LogWindow* logWindow() const { return log; }
    KeyTableWindow* keyTableWindow() const { return keyTable; }
    DebuggerWindow* debuggerWindow() const { return debugger; }
    QLabel* statusPart(int part) const { return statusParts[part]; }
    const TapLayout& tapLayout() const { return taps; }
    bool portrait() const { return portraitLayout; }
    StateMenus* states() const { return stateMenus; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void enableCommand(int id, bool enabled);
    void toggle(QWidget* window);
    void startPlink();
    void openSerialInput();
    void openSerialOutput();
    void stopMachine();

    QMenu* menus[6] = {};
    QHash<int, QAction*> actions;
    ScreenWidget* screenWidget;
    LogWindow* log;
    KeyTableWindow* keyTable;
    DebuggerWindow* debugger;
    QLabel* statusParts[3] = {};
    StateMenus* stateMenus = nullptr;
    Session& session;
    QTimer batteryTimer;
    TapLayout taps;
    bool portraitLayout;
    int screenWidth;
    bool started = false;
    bool stopped = false;
    SaveResult saved;

    friend class ScreenWidget;
};

}  // namespace vorna::qt
