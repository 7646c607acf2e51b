// The main window: the pocket computer over its picture, the menus and their
// actions, the status bar, the log and key-table windows. Its parts by job:
// main_window.cpp (start and end, CPU, tool windows, File), window_menus.cpp
// (building the menus), serial_menus.cpp (SI, SO, PLINK), status_bar.cpp
// (the status bar and the title), window_view.cpp (picture, layout, zoom),
// program_folders.cpp (Open Folder, Recent Folders), window_outputs.cpp
// (screenshot, Copy LCD); the client area is screen_widget.*, its PC keys
// pc_keyboard.*, the key setup window_keys.*, the states state_menus.*.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>
#include <functional>
#include <map>

#include "desktop/debugger_window.h"
#include "desktop/pc_keyboard.h"
#include "desktop/qt_host.h"
#include "desktop/screen_widget.h"
#include "desktop/serial_link_menu.h"
#include "desktop/state_menus.h"
#include "desktop/tool_windows.h"
#include "desktop/touch_layout.h"
#include "desktop/window_keys.h"
#include "session/session.h"

class QActionGroup;

namespace vorna::qt {

// A folder by its canonical path (links and "dir/" resolved); the cleaned
// absolute path for one that does not exist.
QString canonicalFolder(const QString& folder);

// The menu actions, for the menus and their tests.
struct WindowActions {
    QAction *run = nullptr, *stop = nullptr, *reset = nullptr, *turbo = nullptr;
    QAction *siOpen = nullptr, *siClose = nullptr, *soOpen = nullptr, *soClose = nullptr;
    QAction *siTerminal = nullptr, *siTcp = nullptr;  // the links: a pty, TCP
    QAction *plinkStart = nullptr, *plinkStop = nullptr;
    QAction *output = nullptr, *keyTable = nullptr, *debugger = nullptr;
    QAction *setting = nullptr, *about = nullptr, *exit = nullptr, *exitNoSave = nullptr;
    QAction *openFolder = nullptr, *saveScreenshot = nullptr, *copyLcd = nullptr;
    QAction *portrait = nullptr, *landscape = nullptr;
    QAction* zoom[4] = {};  // 1x, 2x, 3x, Fit
    QAction* fullScreen = nullptr;
    QAction* helpKeyTable = nullptr;  // Help → Key Table
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int maxZoom = 3;
    static constexpr int zoomFit = 0;  // View → Zoom → Fit
    // zoom: 1 to maxZoom, or zoomFit to fit the screen.
    MainWindow(Session& session, QtHost& host, Layout layout, int zoom = 1);
    ~MainWindow() override;

    // Starts the session (stopped), takes the picture and starts the battery
    // timer. A failed start leaves the window usable; its reason is logged
    // and kept in startFailure(). With failure given, a failed start's
    // reason goes there and no message box tells of it (the caller does).
    bool startMachine(std::string* failure = nullptr);
    // Why the last start failed; empty when the machine started.
    const std::string& startFailure() const { return failedStart; }
    // windowOutputRefusal() for an output of this window, with the SI and SO
    // files and the PLINK files being served in use.
    std::string outputRefusal(const std::string& what, const std::string& path,
                              const std::string& own = std::string()) const;
    // The skin file of the program folder for the layout, or the keyboard
    // picture.
    void loadSkinPicture();
    void updatePlinkMenus(bool running);

    QMenu* fileMenu() const { return menus.file; }
    QMenu* viewMenu() const { return menus.view; }
    QMenu* editMenu() const { return menus.edit; }
    QMenu* helpMenu() const { return menus.help; }
    // 0 CPU, 1 SI, 2 SO, 3 PLINK, 4 WINDOW.
    QMenu* popupMenu(int index) const { return menus.buttons[index]; }
    const WindowActions& actions() const { return acts; }
    ScreenWidget* screen() const { return screenWidget; }
    Session& machineSession() const { return session; }
    LogWindow* logWindow() const { return log; }
    // Built when first asked for.
    KeyTableWindow* keyTableWindow();
    DebuggerWindow* debuggerWindow();
    // The key table if it was built, else nullptr.
    KeyTableWindow* builtKeyTable() const { return keyTable; }
    StateMenus* states() const { return stateMenus; }
    SerialLinkMenu* serialLinks() const { return linkMenu; }
    WindowKeys* windowKeys() const { return keySetup; }
    // What the stop saved: the files that could not be written, after any
    // retries (none before the stop).
    const SaveResult& saveResult() const { return saved; }
    QLabel* statusPart(int part) const { return statusParts[part]; }
    const TapLayout& tapLayout() const { return taps; }
    Layout layout() const { return shape; }
    int zoom() const { return zoomChoice; }
    // The whole factor the window was sized for: the zoom chosen, or the
    // largest that the screen holds when it holds no more.
    int shownZoom() const { return shownFactor; }
    // The largest whole factor at which the window fits the screen's free area
    // (View → Zoom → Fit takes it; 1x-3x take at most it).
    int largestZoom() const;
    // The machine is off (OFF ran, or the folder was left off).
    bool machineIsOff() const { return poweredOff; }
    // A short note in the status bar.
    void note(const QString& text);
    // Asked by Exit(no save): true to exit; dontAskAgain set by the user's
    // tick. The default asks the user.
    std::function<bool(bool& dontAskAgain)> confirmExitWithoutSaving;
    // The folder name and the state, as the title shows them.
    QString titleText() const;
    // Where Save Screenshot writes; empty until the user picks one.
    void setScreenshotFolder(const QString& folder) { screenshotFolder = folder; }
    QString screenshotFolderPath() const { return screenshotFolder; }
    // The folders of File → Recent Folders, the newest first.
    void setRecentFolders(const QStringList& folders);
    QStringList recentFolders() const { return recent; }
    // Asked when a save failed: true to try again, false to go on without
    // saving. The default asks the user.
    std::function<bool(const QStringList& failedFiles)> askRetrySave;
    // Called when the program folder changed (File → Open Folder...).
    std::function<void(const QString& folder)> folderChanged;

public slots:
    // CPU
    void runMachine();
    void stopMachine();
    void resetMachine();
    void setTurbo(bool on);
    // SI and SO
    void openSerialInput();
    void openSerialInputFile(const QString& path);  // SI Open without its dialog
    void closeSerialInput();
    void openSerialOutput();
    void openSerialOutputFile(const QString& path);
    void closeSerialOutput();
    // PLINK
    void startPlink();
    void startPlinkWith(const QStringList& files);  // PLINK Start without its dialog
    void stopPlink();
    // WINDOW
    void toggleLog();
    void toggleKeyTable();
    void showKeyTable();  // Help → Key Table
    void toggleDebugger();
    // File
    void showSetting();
    void showAbout();
    void exitSaving();
    void exitWithoutSaving();
    void openFolder();
    void switchToFolder(const QString& folder);
    void saveScreenshot();
    // Save Screenshot to path (its dialog and name left out); false, with the
    // reason in the status bar and the log or a message box, when not saved.
    bool saveScreenshotTo(const QString& path);
    // Edit
    void copyLcd();
    // View
    void setLayout(Layout layout);
    void setZoom(int zoom);
    void setFullScreen(bool on);
    // The menu bar's first menu opens (F10).
    void openMenuBar();
    // Brings the window to the front (a second start on the same folder).
    void bringToFront();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildMenus();
    void buildStatusBar();
    // Shows picture (a skin or the keyboard picture) under the LCD.
    void showPicture(const QImage& picture);
    QAction* addItem(QMenu* menu, const char* text, void (MainWindow::*slot)());
    void toggle(QWidget* window);
    // Ends the session, saving unless that was turned off; on a failed
    // save asks whether to try again. False when the user chose to stay.
    bool endSession();
    void updateTitle();
    void updateSpeedPart();
    // Run and Stop, the speed part and the title after the machine ran or
    // stopped outside the CPU menu (the debugger, a hit).
    void followRunState();
    // The core's status reports (queued from the emulation thread).
    void showSpeed(const QString& text);
    void showFrameRate(const QString& text);
    void showPlinkActivity(PlinkActivity activity);
    void updateSerialPart();
    void fitWindow();
    // Reads whether the machine is off (the thread parked) into the title.
    void checkPower();
    // The problems of the start worth a message: files that could not be
    // loaded, a system ROM of a size this machine has no ROM of.
    QStringList startProblems() const;
    void releaseReset();
    void addRecentFolder(const QString& folder);
    void rebuildRecentMenu();
    QString programFolder() const;
    QString startFolder() const;

    struct Menus {
        QMenu* file = nullptr;
        QMenu* edit = nullptr;
        QMenu* view = nullptr;
        QMenu* recent = nullptr;
        QMenu* help = nullptr;
        QMenu* buttons[menuButtonCount] = {};
    } menus;
    WindowActions acts;
    ScreenWidget* screenWidget;
    LogWindow* log;
    KeyTableWindow* keyTable = nullptr;
    DebuggerWindow* debugger = nullptr;
    StateMenus* stateMenus = nullptr;
    SerialLinkMenu* linkMenu = nullptr;
    WindowKeys* keySetup = nullptr;
    // SI and SO Open greyed while a link carries the port's bytes; SI Close ends it.
    void followSerialLink();
    static constexpr int statusPartCount = 4;  // speed, PLINK, frame rate, serial files or link
    QLabel* statusParts[statusPartCount] = {};
    QString speedText;
    // Under Turbo the slices are not paced and the speed text, which counts
    // the cycles of one slice, stays near 100 %: the speed shown is measured
    // against the host's clock from the slices run since the last sample.
    void measureTurboSpeed();
    QString turboSpeedText;
    QElapsedTimer turboClock;
    uint32_t turboSlices = 0;
    QString siFile, soFile;
    std::vector<std::string> plinkFiles;  // served while PLINK runs
    std::string failedStart;
    Session& session;
    QTimer batteryTimer;
    TapLayout taps;
    Layout shape;
    // The screen shows the keyboard picture drawn for shape (no skin file),
    // with the legends of these characters.
    bool keyboardPictureShown = false;
    std::map<char32_t, TypedKey> pictureCharacters;
    int zoomChoice;
    int shownFactor = 1;
    QString fallbackNote;
    QString pendingNote;
    QTimer resetRelease;
    QTimer powerWatch;  // while off: looks for the machine coming on
    QString screenshotFolder;
    QStringList recent;
    bool started = false;
    bool ended = false;
    bool poweredOff = false;
    SaveResult saved;
};

}  // namespace vorna::qt
