// The window's keyboard set-up: the keyboard map in force (the built-in one
// with the user's key-map file over it), the Key Table and Keyboard windows
// that show and change it, and the window's own state keys (Shift+F9 saves
// slot 1, Ctrl+F9 loads it), which press nothing on the pocket computer.
#pragma once

#include <QAction>
#include <QObject>
#include <QString>
#include <memory>

#include "machine/key_map.h"
#include "session/typing.h"

namespace vorna::qt {

class MainWindow;

// The user's key-map file: keymap.txt in the settings folder
// (~/.config/vorna/, after XDG_CONFIG_HOME).
QString keyMapFilePath();
// The built-in map with the lines of the user's file over it; a line in
// error is left out and named in errors, with the file's path.
KeyMap loadKeyMap(const QString& path, std::vector<std::string>& errors);

// Tells in the status bar what a text about to be typed skips: the count
// and the characters (the log has them again when the typing ends).
void reportSkipped(MainWindow& window, const TypingPlan& plan);

class WindowKeys : public QObject {
    Q_OBJECT
public:
    explicit WindowKeys(MainWindow& window);

    // Puts a map in force: typing, the PC keyboard and the Key Table.
    void useKeyMap(const KeyMap& map);
    const KeyMap& keyMap() const { return *current; }
    // The state keys (Shift+F9, Ctrl+F9).
    QAction* saveSlotOne() const { return saveOne; }
    QAction* loadSlotOne() const { return loadOne; }
    QAction* keyboardItem() const { return keyboard; }
    // The Keyboard dialog; changes are written to the key-map file at OK.
    void showKeyboardDialog();

private:
    void status(const QString& text);
    MainWindow& window;
    std::shared_ptr<const KeyMap> current;
    QAction* saveOne;
    QAction* loadOne;
    QAction* keyboard;
};

}  // namespace vorna::qt
