/*
 * Saves and loads the machine's state through nine numbered slots or a chosen file, undoes the
 * last load, and types pasted or dropped text into the machine. Menu actions and the window's drag
 * events lead to the session, which does the work; the outcome comes back as a status bar note
 * and, on failure, through problem(). Before a load the present machine is encoded, and after a
 * successful one it goes to a temporary file that undoLoad() reads back. The slot rows are
 * refreshed from the disk whenever either menu is about to open, with pictures made in a separate
 * machine and cached per slot.
 */
#include "desktop/state_menus.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QStatusBar>
#include <QUrl>
#include <QWidgetAction>

#include "desktop/main_window.h"
#include "display/display.h"
#include "display/lcd_frame.h"
#include "machine/machine_state.h"

namespace vorna::qt {

namespace {

// The pictures array of StateMenus has one entry per slot, indexed slot - 1, so its size has to
// change along with this count.
constexpr int slotCount = 9;
// Larger dropped files are not typed.
constexpr qint64 typedFileLimit = 16 << 20;
const QString stateFilter = QStringLiteral("VORNA states (*.vst);;All files (*)");
// The slot pictures: the LCD at a quarter of its shown size.
constexpr int pictureWidth = 122;

// A refusal for anything but a regular file (or a file still to be made).
QString notAFile(const QString& path) {
    // An empty result means the path may be used. A path that does not exist passes, so that a
    // save can create the file; a folder or a pipe gets the refusal text.
    const QFileInfo info(path);
    if (!info.exists() || info.isFile()) return QString();
    return QStringLiteral("%1 is not a regular file").arg(path);
}

// A menu row with the slot's LCD picture before its text. The clicks go
// through to the menu, which triggers the action.
class SlotRow : public QWidgetAction {
public:
    explicit SlotRow(QObject* owner) : QWidgetAction(owner) {}
    // Qt makes a separate widget for each place that shows the action. The existing ones are
    // refilled here, and the text and picture are kept for a widget that createWidget() makes
    // later.
    void show(const QString& text, const QImage& picture) {
        setText(text);
        for (QWidget* widget : createdWidgets()) fill(widget, text, picture);
        lastText = text;
        lastPicture = picture;
    }

protected:
    QWidget* createWidget(QWidget* parent) override {
        auto* row = new QWidget(parent);
        row->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(6, 2, 6, 2);
        auto* picture = new QLabel(row);
        picture->setObjectName(QStringLiteral("picture"));
        // The height follows the 488 by 64 shape of the LCD: 122 * 64 / 488 is 16. The 2 added to
        // each side leave one pixel all round for the frame, which makes a box of 124 by 18.
        picture->setFixedSize(pictureWidth + 2, pictureWidth * 64 / 488 + 2);
        picture->setFrameShape(QFrame::Box);
        auto* label = new QLabel(row);
        label->setObjectName(QStringLiteral("text"));
        layout->addWidget(picture);
        layout->addWidget(label, 1);
        // The constructor of StateMenus adds the rows before their first show(), so a row may
        // start with no text and no picture; the next show() finds the labels by their object
        // names and fills them.
        fill(row, lastText, lastPicture);
        return row;
    }

private:
    static void fill(QWidget* row, const QString& text, const QImage& picture) {
        if (auto* label = row->findChild<QLabel*>(QStringLiteral("text"))) {
            // The & marks the shortcut letter in the action's text, but a QLabel without a buddy
            // would print it. "Slot &3  (empty)" is therefore shown as "Slot 3  (empty)".
            QString shown = text;
            label->setText(shown.remove(QLatin1Char('&')));
        }
        if (auto* box = row->findChild<QLabel*>(QStringLiteral("picture"))) {
            if (picture.isNull()) {
                box->setPixmap(QPixmap());
                box->setText(QStringLiteral("-"));
                box->setAlignment(Qt::AlignCenter);
            } else {
                box->setPixmap(QPixmap::fromImage(picture));
            }
        }
    }
    QString lastText;
    QImage lastPicture;
};

}  // namespace

// The suffix is what follows the last dot: "mystate" becomes "mystate.vst", while "run.2" stays as
// it is. An empty path stays empty, so that the caller can still recognise a cancelled dialog.
QString withStateSuffix(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
    return path + QStringLiteral(".vst");
}

// The window's session, File menu and Edit menu have to exist before this runs, as all three are
// used here. The window becomes the Qt parent of this object, the two slot menus and the progress
// label.
StateMenus::StateMenus(MainWindow& window)
    : QObject(&window),
      window(window),
      session(window.machineSession()),
      saveMenu(new QMenu(QStringLiteral("Save S&tate"), &window)),
      loadMenu(new QMenu(QStringLiteral("&Load State"), &window)),
      edit(window.editMenu()),
      progress(new QLabel(&window)) {
    // The rows are added in slot order and nothing else goes into these two menus here, so slot N
    // is the action at index N - 1. refreshSlots() and the shortcuts below depend on that.
    for (int slot = 1; slot <= slotCount; ++slot) {
        QAction* save = new SlotRow(saveMenu);
        saveMenu->addAction(save);
        connect(save, &QAction::triggered, this, [this, slot] {
            saveSlot(slot);
            // Refreshed at once, so that the Load row of the same slot becomes available without
            // waiting for a menu to open.
            refreshSlots();
        });
        QAction* load = new SlotRow(loadMenu);
        loadMenu->addAction(load);
        connect(load, &QAction::triggered, this, [this, slot] { loadFrom(slotPath(slot)); });
    }
    // Shown only: the window's own Shift+F9 and Ctrl+F9 (WindowKeys) save
    // and load slot 1, also while its menu item is greyed.
    saveMenu->actions().first()->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F9));
    loadMenu->actions().first()->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F9));
    // The widget context limits the shortcut to the menu itself. With the default context, which
    // covers the whole window, the action would compete with the window's own handling of the same
    // keys.
    saveMenu->actions().first()->setShortcutContext(Qt::WidgetShortcut);
    loadMenu->actions().first()->setShortcutContext(Qt::WidgetShortcut);
    connect(saveMenu, &QMenu::aboutToShow, this, &StateMenus::refreshSlots);
    connect(loadMenu, &QMenu::aboutToShow, this, &StateMenus::refreshSlots);
    refreshSlots();

    QMenu* file = window.fileMenu();
    // The new entries go above what the File menu already holds. In an empty menu first is null,
    // and Qt then appends each entry, which gives the same order.
    QAction* first = file->actions().isEmpty() ? nullptr : file->actions().first();
    QAction* saveAs = new QAction(QStringLiteral("Save State &As..."), file);
    QAction* loadFromFile = new QAction(QStringLiteral("Load State &From..."), file);
    connect(saveAs, &QAction::triggered, this, [this] {
        // The suffix is added here as well because a chooseStateFile callback need not go through
        // the dialog, which sets its own default suffix.
        const QString path = withStateSuffix(askStateFile(true));
        if (!path.isEmpty()) saveTo(path);
    });
    connect(loadFromFile, &QAction::triggered, this, [this] {
        const QString path = askStateFile(false);
        if (!path.isEmpty()) loadFrom(path);
    });
    undo = new QAction(QStringLiteral("&Undo Load State"), file);
    // The enabled state doubles as the record that there is something to go back to: undoLoad()
    // checks it, and keepForUndo() sets it after writing the file.
    undo->setEnabled(false);
    undo->setToolTip(QStringLiteral("Puts the machine back as it was just before the last Load State"));
    connect(undo, &QAction::triggered, this, &StateMenus::undoLoad);
    file->insertMenu(first, saveMenu);
    file->insertMenu(first, loadMenu);
    file->insertAction(first, saveAs);
    file->insertAction(first, loadFromFile);
    file->insertAction(first, undo);
    file->insertSeparator(first);

    edit->addSeparator();
    QAction* paste = edit->addAction(QStringLiteral("&Paste Text"));
    connect(paste, &QAction::triggered, this, &StateMenus::pasteText);
    QAction* stop = edit->addAction(QStringLiteral("&Stop Typing"));
    connect(stop, &QAction::triggered, this, [this] { session.stopTyping(); });

    window.statusBar()->addPermanentWidget(progress);
    progress->hide();
    // Progress is polled five times a second; showProgress() hides the label again once typing is
    // no longer active.
    connect(&progressTimer, &QTimer::timeout, this, &StateMenus::showProgress);
    progressTimer.start(200);

    // Without this Qt sends the window no drag or drop events. The event filter then sees them
    // before the window's own handlers do.
    window.setAcceptDrops(true);
    window.installEventFilter(this);
}

QString StateMenus::slotPath(int slot) const {
    return QString::fromStdString(session.machine().moduleFilePath("state-" + std::to_string(slot) + ".vst"));
}

void StateMenus::refreshSlots() {
    const QList<QAction*> saves = saveMenu->actions();
    const QList<QAction*> loads = loadMenu->actions();
    for (int slot = 1; slot <= slotCount; ++slot) {
        const QFileInfo info(slotPath(slot));
        const QString when = info.exists() ? info.lastModified().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                                           : QStringLiteral("empty");
        const QString text = QStringLiteral("Slot &%1  (%2)").arg(slot).arg(when);
        const QImage picture = slotPicture(slot);
        // The casts hold because the constructor puts only SlotRow actions into these menus.
        static_cast<SlotRow*>(saves[slot - 1])->show(text, picture);
        static_cast<SlotRow*>(loads[slot - 1])->show(text, picture);
        // Tests for a regular file, not mere existence: a folder with the slot's name would show a
        // time but cannot be loaded.
        loads[slot - 1]->setEnabled(info.isFile());
    }
}

void StateMenus::problem(const QString& title, const QString& text) {
    if (warn) warn(title, text);
    else QMessageBox::warning(&window, title, text);
}

QString StateMenus::askStateFile(bool save) {
    if (chooseStateFile) return chooseStateFile(save);
    QFileDialog dialog(&window, save ? QStringLiteral("Save State As") : QStringLiteral("Load State From"),
                       QString::fromStdString(session.machine().programFolder()), stateFilter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile lets a save name a file that does not exist yet; ExistingFile holds a load to one
    // that does.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // "mystate" is saved as mystate.vst, and the overwrite question asks about that file.
    dialog.setDefaultSuffix(QStringLiteral("vst"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
}

// The slot has to be 1 to 9, since it indexes the cache unchecked. Decoding a state takes a whole
// machine, so it is done only when the file differs from the cached one.
QImage StateMenus::slotPicture(int slot) {
    SlotPicture& cached = pictures[slot - 1];
    const QFileInfo info(slotPath(slot));
    if (!info.isFile() || info.size() > static_cast<qint64>(stateFileLimit)) {
        cached = {};
        return QImage();
    }
    // Size and time of change in milliseconds together identify the file's contents: 2048 bytes
    // changed at 1000 give "2048 1000". A change in either has the state decoded again.
    const QString key = QStringLiteral("%1 %2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
    if (cached.key == key) return cached.picture;
    // The state in a machine of its own, silent, and its LCD composed there.
    Host quiet;
    // Locals are destroyed in reverse order, so the display goes before the machine it was built
    // on, and the machine before its host.
    auto scratch = std::make_unique<Machine>(quiet);
    QImage picture;
    // The display first: it makes the LCD's memory the state is read into.
    Display display(*scratch);
    LcdFrame frame;
    if (display.createDisplay()) {
        if (readStateFile(*scratch, info.filePath().toStdString(), true).ok()) {
            display.composeScreen();
            if (display.copyFrame(frame)) {
                const RgbImage lcd = enlargedLcd(frame);
                // This QImage only wraps the pixels of lcd, which end with this block; the scaling
                // gives the picture memory of its own. The row length is passed because Qt
                // otherwise expects rows padded to a multiple of 4 bytes.
                picture = QImage(lcd.pixels.data(), static_cast<int>(lcd.width), static_cast<int>(lcd.height),
                                 static_cast<qsizetype>(lcd.width) * 3, QImage::Format_RGB888)
                              .scaledToWidth(pictureWidth, Qt::SmoothTransformation);
            }
        }
        display.releaseDisplay();
    }
    // A state that could not be read is cached too, as a null picture, so it is not tried again at
    // every opening of the menu.
    cached = {key, picture};
    return picture;
}

// Two checks come before any write: notAFile(), then the window's outputRefusal(). The session is
// asked to save only when both give an empty text. A refusal and a failed write both end up in
// error, so they share the note and the message below.
bool StateMenus::saveState(const QString& path, const QString& own) {
    std::string error;
    QString refusal = notAFile(path);
    if (refusal.isEmpty())
        refusal = QString::fromStdString(
            window.outputRefusal(own.isEmpty() ? "Save State As" : "the slot", path.toStdString(), own.toStdString()));
    if (refusal.isEmpty() && session.saveState(path.toStdString(), error)) {
        window.note(QStringLiteral("State saved to %1").arg(path));
        return true;
    }
    if (!refusal.isEmpty()) {
        // The session logs the failures of its own writes.
        error = refusal.toStdString();
        session.machine().logPrintf("state not saved to %s: %s\n", path.toStdString().c_str(), error.c_str());
    }
    window.note(QStringLiteral("State not saved: %1").arg(QString::fromStdString(error)));
    problem(QStringLiteral("Save State"),
            QStringLiteral("The state could not be saved to %1:\n%2").arg(path, QString::fromStdString(error)));
    return false;
}

bool StateMenus::loadFrom(const QString& path) {
    const QString refusal = notAFile(path);
    if (!refusal.isEmpty()) {
        window.note(QStringLiteral("State not loaded"));
        problem(QStringLiteral("Load State"), QStringLiteral("The state %1 was not loaded:\n%2").arg(path, refusal));
        return false;
    }
    // The machine as it is now, for Undo Load State.
    std::vector<uint8_t> before;
    // This has to come before the load, which replaces the machine's state. If the machine is not
    // ready, before stays empty, and keepForUndo() takes that as nothing to go back to.
    if (session.machineReady()) session.whileParked([&] { before = encodeState(session.machine()); });
    // The first try does not accept a state made with another ROM but reports OtherRom. Only after
    // a Yes is the load repeated with true.
    StateResult result = session.loadState(path.toStdString(), false);
    if (result.error == StateError::OtherRom) {
        const auto answer = QMessageBox::question(&window, QStringLiteral("Load State"),
                                                  QStringLiteral("%1\n\nLoad it anyway? The machine keeps its own ROM.")
                                                      .arg(QString::fromStdString(result.message)));
        // Declining is not a failure, so there is no note and no message.
        if (answer != QMessageBox::Yes) return false;
        result = session.loadState(path.toStdString(), true);
    }
    if (result.ok()) {
        window.screen()->update();
        window.debuggerWindow()->followMachine();
        // Reached only after a successful load, so a failed or declined one leaves the undo of the
        // load before it in place.
        keepForUndo(before, path);
        window.note(QStringLiteral("State loaded from %1 (File → Undo Load State goes back)").arg(path));
        return true;
    }
    window.note(QStringLiteral("State not loaded"));
    problem(QStringLiteral("Load State"),
            QStringLiteral("The state %1 was not loaded:\n%2").arg(path, QString::fromStdString(result.message)));
    return false;
}

void StateMenus::keepForUndo(const std::vector<uint8_t>& before, const QString& loaded) {
    // Disabled first, because the file of the previous load is about to be overwritten; if the new
    // one cannot be kept, Undo must not offer what is left of it.
    undo->setEnabled(false);
    if (before.empty()) return;
    // One folder and one file name serve every load, so only the last load can be undone.
    // QTemporaryDir removes the folder when it is destroyed.
    if (!undoFolder) undoFolder = std::make_unique<QTemporaryDir>();
    QFile file(undoFolder->filePath(QStringLiteral("before-load.vst")));
    // The checks run left to right and stop at the first failure. A write that takes fewer bytes
    // than the state has counts as not kept.
    const bool kept = undoFolder->isValid() && file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                      file.write(reinterpret_cast<const char*>(before.data()), static_cast<qint64>(before.size())) ==
                          static_cast<qint64>(before.size());
    file.close();
    if (!kept) {
        session.machine().logPrintf("Undo Load State is not possible: the machine before the load could not be kept\n");
        return;
    }
    undoneLoad = loaded;
    undo->setEnabled(true);
}

bool StateMenus::undoLoad() {
    if (!undoFolder || !undo->isEnabled()) return false;
    const QString path = undoFolder->filePath(QStringLiteral("before-load.vst"));
    // The machine's own state: made with the ROM it runs.
    const StateResult result = session.loadState(path.toStdString(), true);
    // Disabled whether or not the load worked: each kept state is used once, and the undo itself
    // cannot be undone.
    undo->setEnabled(false);
    if (!result.ok()) {
        window.note(QStringLiteral("Undo Load State failed"));
        problem(QStringLiteral("Undo Load State"),
                QStringLiteral("The machine could not be put back:\n%1").arg(QString::fromStdString(result.message)));
        return false;
    }
    window.screen()->update();
    window.debuggerWindow()->followMachine();
    window.note(QStringLiteral("Load of %1 undone: the machine is as it was before").arg(undoneLoad));
    return true;
}

void StateMenus::pasteText() {
    const QString text = QApplication::clipboard()->text();
    if (!text.isEmpty()) reportSkipped(window, session.typeText(text.toStdString()));
    // Called directly so that the note appears at once instead of at the next tick of the timer.
    showProgress();
}

bool StateMenus::typeDropped(const QMimeData* data) {
    if (data == nullptr) return false;
    bool typed = false;
    // URLs win over text because a dragged file often carries its path as text too, and then the
    // path would be typed instead of the contents.
    if (data->hasUrls()) {
        for (const QUrl& url : data->urls()) {
            if (!url.isLocalFile()) continue;
            QFile file(url.toLocalFile());
            // The kind and size are checked before opening, as opening a pipe could block. The
            // limit is 16 * 1048576 = 16777216 bytes, and a file of exactly that size is still
            // typed. A refused file is logged and the rest of the drop goes on, so the result is
            // true when at least one file was typed.
            if (!QFileInfo(file).isFile() || QFileInfo(file).size() > typedFileLimit ||
                !file.open(QIODevice::ReadOnly)) {
                session.machine().logPrintf("cannot type %s: not a readable text file of at most 16 MiB\n",
                                            url.toLocalFile().toStdString().c_str());
                continue;
            }
            const QByteArray bytes = file.readAll();
            reportSkipped(window,
                          session.typeText(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))));
            typed = true;
        }
    } else if (data->hasText()) {
        reportSkipped(window, session.typeText(data->text().toStdString()));
        typed = true;
    }
    showProgress();
    return typed;
}

// Returning true keeps the event from the window's own handlers; events of other kinds or for
// other objects pass on.
bool StateMenus::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window) {
        if (event->type() == QEvent::DragEnter) {
            auto* drag = static_cast<QDragEnterEvent*>(event);
            // Qt delivers a drop only after the drag was accepted on entry. Only the kind of data
            // is looked at here; typeDropped() examines the files themselves.
            if (drag->mimeData()->hasUrls() || drag->mimeData()->hasText()) drag->acceptProposedAction();
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            if (typeDropped(drop->mimeData())) drop->acceptProposedAction();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void StateMenus::showProgress() {
    const TypingProgress now = session.typingProgress();
    if (!now.active()) {
        progress->hide();
        return;
    }
    progress->setText(QStringLiteral("typing %1/%2").arg(now.typed).arg(now.total));
    progress->show();
}

}  // namespace vorna::qt
