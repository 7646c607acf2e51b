/*
 * Adds the save-state and typing entries to the window's menus and passes what the user picks on
 * to the session. The constructor does the wiring; afterwards menu items, dropped files, clipboard
 * text and a timer drive the methods. Saves and loads from slots or chosen files meet in saveTo()
 * and loadFrom(), which report failures in a message box. Pasted and dropped text goes to
 * session.typeText(), and showProgress() polls how far the typing has come. Slot labels come from
 * the files on disk, so they are read again whenever a slot menu opens.
 */
#include "host/qt/state_menus.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QStatusBar>
#include <QUrl>

#include "host/qt/main_window.h"

namespace vorna::qt {

namespace {

// Both slot menus get this many items, and refreshSlots() indexes them by slot - 1, so the two
// loops must run over the same range.
constexpr int slotCount = 9;
// Larger dropped files are not typed.
constexpr qint64 typedFileLimit = 16 << 20;
const QString stateFilter = QStringLiteral("VORNA states (*.vst);;All files (*)");

}  // namespace

// The menus, the label and this object have the window as parent, which deletes them; edit is the
// window's own menu and is only borrowed.
StateMenus::StateMenus(MainWindow& window)
    : QObject(&window),
      window(window),
      session(window.machineSession()),
      saveMenu(new QMenu(QStringLiteral("Save S&tate"), &window)),
      loadMenu(new QMenu(QStringLiteral("&Load State"), &window)),
      edit(window.editMenu()),
      progress(new QLabel(&window)) {
    for (int slot = 1; slot <= slotCount; ++slot) {
        // The item starts without text; refreshSlots() fills in the label at the end of the loop's
        // work and on each opening.
        QAction* save = saveMenu->addAction(QString());
        connect(save, &QAction::triggered, this, [this, slot] {
            saveTo(slotPath(slot));
            // Brings the new file's time into the label at once and enables the matching load
            // item.
            refreshSlots();
        });
        QAction* load = loadMenu->addAction(QString());
        connect(load, &QAction::triggered, this, [this, slot] { loadFrom(slotPath(slot)); });
    }
    // Shown only: the window's own Shift+F9 and Ctrl+F9 (WindowKeys) save
    // and load slot 1, also while its menu item is greyed.
    saveMenu->actions().first()->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F9));
    loadMenu->actions().first()->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F9));
    // With this context the key acts only while the menu itself has the focus. The default context
    // would make it active in the whole window, beside the window's own handling of the same key.
    saveMenu->actions().first()->setShortcutContext(Qt::WidgetShortcut);
    loadMenu->actions().first()->setShortcutContext(Qt::WidgetShortcut);
    // State files can appear, change or vanish while the program runs, so the labels are renewed
    // just before they are seen.
    connect(saveMenu, &QMenu::aboutToShow, this, &StateMenus::refreshSlots);
    connect(loadMenu, &QMenu::aboutToShow, this, &StateMenus::refreshSlots);
    refreshSlots();

    QMenu* file = window.fileMenu();
    // Remembered before anything is inserted: each insertion below goes in front of this same
    // action, which keeps the new entries in the order of the calls. With an empty menu it is
    // null, and Qt then appends.
    QAction* first = file->actions().isEmpty() ? nullptr : file->actions().first();
    QAction* saveAs = new QAction(QStringLiteral("Save State &As..."), file);
    QAction* loadFromFile = new QAction(QStringLiteral("Load State &From..."), file);
    connect(saveAs, &QAction::triggered, this, [this] {
        // The constructor's parameter hides the member of the same name and is not captured, so
        // the member is reached through this.
        const QString path = QFileDialog::getSaveFileName(&this->window, QStringLiteral("Save State As"), QString(),
                                                          stateFilter);
        // A cancelled dialog returns an empty path; nothing is saved then and no message appears.
        if (!path.isEmpty()) saveTo(path);
    });
    connect(loadFromFile, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getOpenFileName(&this->window, QStringLiteral("Load State From"), QString(),
                                                          stateFilter);
        if (!path.isEmpty()) loadFrom(path);
    });
    file->insertMenu(first, saveMenu);
    file->insertMenu(first, loadMenu);
    file->insertAction(first, saveAs);
    file->insertAction(first, loadFromFile);
    file->insertSeparator(first);

    edit->addSeparator();
    QAction* paste = edit->addAction(QStringLiteral("&Paste Text"));
    connect(paste, &QAction::triggered, this, &StateMenus::pasteText);
    QAction* stop = edit->addAction(QStringLiteral("&Stop Typing"));
    connect(stop, &QAction::triggered, this, [this] { session.stopTyping(); });

    window.statusBar()->addPermanentWidget(progress);
    progress->hide();
    connect(&progressTimer, &QTimer::timeout, this, &StateMenus::showProgress);
    // Typing goes on in the session without signalling here, so its state is polled five times a
    // second.
    progressTimer.start(200);

    window.setAcceptDrops(true);
    // Drag and drop events of the window pass through eventFilter() first, so the window class
    // needs no handlers for them.
    window.installEventFilter(this);
}

QString StateMenus::slotPath(int slot) const {
    return QString::fromStdString(session.machine().moduleFilePath("state-" + std::to_string(slot) + ".vst"));
}

void StateMenus::refreshSlots() {
    const QList<QAction*> saves = saveMenu->actions();
    const QList<QAction*> loads = loadMenu->actions();
    // Slot 3 without a file reads "Slot 3  (empty)" with the 3 as its menu key. Its load item is
    // greyed, while its save item stays usable.
    for (int slot = 1; slot <= slotCount; ++slot) {
        const QFileInfo info(slotPath(slot));
        const QString when = info.exists() ? info.lastModified().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                                           : QStringLiteral("empty");
        const QString text = QStringLiteral("Slot &%1  (%2)").arg(slot).arg(when);
        saves[slot - 1]->setText(text);
        loads[slot - 1]->setText(text);
        loads[slot - 1]->setEnabled(info.exists());
    }
}

bool StateMenus::saveTo(const QString& path) {
    std::string error;
    if (session.saveState(path.toStdString(), error)) return true;
    QMessageBox::warning(&window, QStringLiteral("Save State"),
                         QStringLiteral("The state could not be saved to %1:\n%2").arg(path, QString::fromStdString(error)));
    return false;
}

bool StateMenus::loadFrom(const QString& path) {
    // The first try does not accept a state made with another ROM. Only that one error leads to a
    // question, and a Yes repeats the load with the check waived; the second result then replaces
    // the first.
    StateResult result = session.loadState(path.toStdString(), false);
    if (result.error == StateError::OtherRom) {
        const auto answer = QMessageBox::question(
            &window, QStringLiteral("Load State"),
            QStringLiteral("%1\n\nLoad it anyway? The machine keeps its own ROM.")
                .arg(QString::fromStdString(result.message)));
        // Declining is the user's own choice, so no warning follows.
        if (answer != QMessageBox::Yes) return false;
        result = session.loadState(path.toStdString(), true);
    }
    if (result.ok()) {
        window.screen()->update();
        return true;
    }
    QMessageBox::warning(&window, QStringLiteral("Load State"),
                         QStringLiteral("The state %1 was not loaded:\n%2").arg(path, QString::fromStdString(result.message)));
    return false;
}

void StateMenus::pasteText() {
    const QString text = QApplication::clipboard()->text();
    if (!text.isEmpty()) reportSkipped(window, session.typeText(text.toStdString()));
    // Shows the note at once instead of at the next timer tick.
    showProgress();
}

bool StateMenus::typeDropped(const QMimeData* data) {
    if (data == nullptr) return false;
    bool typed = false;
    // URLs are tested first because Qt also offers a list of URLs as text; the other way round,
    // the file's address would be typed instead of its content.
    if (data->hasUrls()) {
        for (const QUrl& url : data->urls()) {
            if (!url.isLocalFile()) continue;
            QFile file(url.toLocalFile());
            // The size is checked before the file is opened and read into memory. A file of
            // exactly 16 MiB (16777216 bytes) still passes; directories do not.
            if (!QFileInfo(file).isFile() || QFileInfo(file).size() > typedFileLimit || !file.open(QIODevice::ReadOnly)) {
                session.machine().logPrintf("cannot type %s: not a readable text file of at most 16 MiB\n",
                                            url.toLocalFile().toStdString().c_str());
                // One unusable file does not stop the others of the same drop; the result is true
                // as soon as one was typed.
                continue;
            }
            const QByteArray bytes = file.readAll();
            // The view carries its own length, so a zero byte in the file does not end the text
            // early.
            reportSkipped(window, session.typeText(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))));
            typed = true;
        }
    } else if (data->hasText()) {
        reportSkipped(window, session.typeText(data->text().toStdString()));
        typed = true;
    }
    showProgress();
    return typed;
}

bool StateMenus::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window) {
        if (event->type() == QEvent::DragEnter) {
            auto* drag = static_cast<QDragEnterEvent*>(event);
            // Qt delivers a drop only where the drag was accepted on entering.
            if (drag->mimeData()->hasUrls() || drag->mimeData()->hasText()) drag->acceptProposedAction();
            // True ends the handling here, so the window itself does not see the event, whether it
            // was accepted or not.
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
    // Also hides the note after typing was finished or stopped, since the timer keeps calling.
    if (!now.active()) {
        progress->hide();
        return;
    }
    progress->setText(QStringLiteral("typing %1/%2").arg(now.typed).arg(now.total));
    progress->show();
}

}  // namespace vorna::qt
