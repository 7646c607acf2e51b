// The window's save states and typing: File -> Save State / Load State
// (slots 1-9, state-N.vst in the program folder), Save State As / Load State
// From, Edit -> Paste Text, text files dropped onto the window, and the
// typing progress in the status bar.
#pragma once

#include <QLabel>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

#include "session/session.h"

class QMimeData;

namespace vorna::qt {

class MainWindow;

// path with ".vst" when it ends in no suffix at all.
QString withStateSuffix(const QString& path);

class StateMenus : public QObject {
    Q_OBJECT
public:
    // Adds the menus to the window's menu bar and the progress note to its
    // status bar; accepts drops of text files on the window.
    explicit StateMenus(MainWindow& window);

    // The path of slot 1-9 in the program folder.
    QString slotPath(int slot) const;
    // Saves or loads a state: the outcome in the status bar, and in a
    // message box when it failed. Only regular files are read or written (a
    // pipe would wait for a writer or a reader for ever).
    // A path that names one of the program folder's files or a file the
    // window reads is refused (saveSlot may replace its own slot's file).
    bool saveTo(const QString& path) { return saveState(path, QString()); }
    bool saveSlot(int slot) { return saveState(slotPath(slot), slotPath(slot)); }
    bool loadFrom(const QString& path);
    // Puts the machine back as it was just before the last load.
    bool undoLoad();
    QAction* undoLoadAction() const { return undo; }
    // A slot's LCD as the state holds it, small; null for an empty or
    // unreadable slot.
    QImage slotPicture(int slot);
    // The path the Save State As and Load State From dialogs gave, empty
    // when cancelled. The default shows the dialog in the program folder.
    std::function<QString(bool save)> chooseStateFile;
    // Tells of a failed save or load; the default is a message box.
    std::function<void(const QString& title, const QString& text)> warn;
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
    // own: the slot file this save may replace, empty for Save State As.
    bool saveState(const QString& path, const QString& own);
    void refreshSlots();
    void showProgress();
    QString askStateFile(bool save);
    void problem(const QString& title, const QString& text);
    void keepForUndo(const std::vector<uint8_t>& before, const QString& loaded);

    MainWindow& window;
    Session& session;
    QMenu* saveMenu;
    QMenu* loadMenu;
    QMenu* edit;
    QLabel* progress;
    QTimer progressTimer;
    QAction* undo = nullptr;
    // The machine before the last load, in a folder of its own.
    std::unique_ptr<QTemporaryDir> undoFolder;
    QString undoneLoad;  // the state that was loaded
    // The slot pictures, by file and its time of change.
    struct SlotPicture {
        QString key;
        QImage picture;
    };
    SlotPicture pictures[9];
};

}  // namespace vorna::qt
