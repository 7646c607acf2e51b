// The window's save states and typing: File -> Save State / Load State
// (slots 1-9, state-N.vst in the program folder), Save State As / Load State
// From, Edit -> Paste Text, text files dropped onto the window, and the
// typing progress in the status bar.
#pragma once

#include <QLabel>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QTimer>

#include "session/session.h"

class QMimeData;

namespace vorna::qt {

class MainWindow;

class StateMenus : public QObject {
    Q_OBJECT
public:
    // Adds the menus to the window's menu bar and the progress note to its
    // status bar; accepts drops of text files on the window.
    explicit StateMenus(MainWindow& window);

    // The path of slot 1-9 in the program folder.
    QString slotPath(int slot) const;
    // Saves or loads a state, with the outcome in a message box when it failed.
    bool saveTo(const QString& path);
    bool loadFrom(const QString& path);
    // Types the clipboard's text, or the text of the files a drop brings.
    void pasteText();
    bool typeDropped(const QMimeData* data);

    QMenu* saveSlots() const { return saveMenu; }
    QMenu* loadSlots() const { return loadMenu; }
    QMenu* editMenu() const { return edit; }
    QLabel* progressNote() const { return progress; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshSlots();
    void showProgress();

    MainWindow& window;
    Session& session;
    QMenu* saveMenu;
    QMenu* loadMenu;
    QMenu* edit;
    QLabel* progress;
    QTimer progressTimer;
};

}  // namespace vorna::qt
