/*
 * Brings a keyboard map into force for the main window and keeps it in step with the user's
 * key-map file. On construction the built-in map is overlaid with that file, errors go to the
 * machine's log, and the result is handed to the session, to the screen's PC-key handling and to
 * the key table if it is built. The Keyboard dialog works the other way: its text is written to
 * the file first, and then its map is put in force. The shortcuts that save and load state slot 1
 * are set up here too.
 */
#include "desktop/window_keys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>
#include <QStatusBar>

#include "desktop/key_map.h"
#include "desktop/keyboard_dialog.h"
#include "desktop/main_window.h"

namespace vorna::qt {

namespace {

// A key-map file larger than this is not read.
constexpr qint64 keyMapFileLimit = 1 << 20;

// A missing file gives an empty text and no error, as having no key-map file is a normal case. A
// folder, a file above the limit or one that cannot be opened fills error, so callers must test
// error and not the text.
QString readKeyMapFile(const QString& path, QString& error) {
    QFile file(path);
    if (!file.exists()) return QString();
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() > keyMapFileLimit) {
        error = QStringLiteral("not a text file of at most 1 MiB");
        return QString();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

}  // namespace

QString keyMapFilePath() {
    // Beside the settings (QSettings of the organisation "vorna" keeps
    // vorna/vorna.conf in the XDG configuration folder).
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is treated like an unset one; otherwise the path would depend on
    // the current folder.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/vorna/keymap.txt");
}

// Appends to errors without clearing it. If the file exists but cannot be read, the built-in map
// is returned unchanged with one error.
KeyMap loadKeyMap(const QString& path, std::vector<std::string>& errors) {
    KeyMap map = KeyMap::builtIn();
    QString error;
    const QString text = readKeyMapFile(path, error);
    if (!error.isEmpty()) {
        errors.push_back(path.toStdString() + ": " + error.toStdString());
        return map;
    }
    std::vector<std::string> lines;
    // Kept in a variable because the string_view passed to apply only points into these bytes.
    const QByteArray bytes = text.toUtf8();
    map.apply(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), lines);
    for (const std::string& line : lines) errors.push_back(path.toStdString() + ": " + line);
    return map;
}

void reportSkipped(MainWindow& window, const TypingPlan& plan) {
    if (plan.skipped == 0) return;
    // The skipped characters are filled in last, so a percent sign and digit among them are not
    // taken for a place marker.
    window.statusBar()->showMessage(QStringLiteral("%1 characters have no pocket key and are skipped: %2")
                                        .arg(plan.skipped)
                                        .arg(QString::fromStdString(plan.skippedText)),
                                    10000);
}

// The window's session, screen and menus must exist already, since all three are used here. As
// QObject parent the window also deletes this object.
WindowKeys::WindowKeys(MainWindow& owner) : QObject(&owner), window(owner) {
    std::vector<std::string> errors;
    const KeyMap map = loadKeyMap(keyMapFilePath(), errors);
    for (const std::string& error : errors) window.machineSession().machine().logPrintf("key map %s\n", error.c_str());
    useKeyMap(map);

    // The window's own keys: shortcuts of the whole window, always enabled,
    // so that they never fall through to the pocket keys.
    saveOne = new QAction(QStringLiteral("Save State Slot 1"), &window);
    saveOne->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F9));
    saveOne->setShortcutContext(Qt::WindowShortcut);
    connect(saveOne, &QAction::triggered, this, [this] {
        if (window.states()->saveSlot(1)) status(QStringLiteral("state saved to slot 1"));
    });
    loadOne = new QAction(QStringLiteral("Load State Slot 1"), &window);
    loadOne->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F9));
    loadOne->setShortcutContext(Qt::WindowShortcut);
    connect(loadOne, &QAction::triggered, this, [this] {
        // The slot file as it is now: it may have been made after the start.
        const QString path = window.states()->slotPath(1);
        if (!QFileInfo(path).isFile()) {
            status(QStringLiteral("slot 1 is empty"));
            return;
        }
        if (window.states()->loadFrom(path)) status(QStringLiteral("state loaded from slot 1"));
    });
    window.addAction(saveOne);
    window.addAction(loadOne);

    keyboard = window.popupMenu(4)->addAction(QStringLiteral("K&eyboard..."));
    connect(keyboard, &QAction::triggered, this, &WindowKeys::showKeyboardDialog);
}

void WindowKeys::status(const QString& text) { window.statusBar()->showMessage(text, 5000); }

void WindowKeys::useKeyMap(const KeyMap& map) {
    // Each change makes a new constant object, so a holder of the former pointer keeps a valid,
    // unchanged map.
    current = std::make_shared<const KeyMap>(map);
    window.machineSession().setKeyMap(map);
    window.screen()->pcKeys().setKeyMap(current);
    // A key table not built yet takes the map in force when it is.
    if (KeyTableWindow* table = window.builtKeyTable()) table->showRows(keyTableRows(map));
}

void WindowKeys::showKeyboardDialog() {
    const QString path = keyMapFilePath();
    QString error;
    const QString text = readKeyMapFile(path, error);
    // Stopping here keeps a file that could not be read from being overwritten with the dialog's
    // text.
    if (!error.isEmpty()) {
        QMessageBox::warning(&window, QStringLiteral("Keyboard"), QStringLiteral("%1: %2").arg(path, error));
        return;
    }
    KeyboardDialog dialog(*current, text, &window);
    if (dialog.exec() != QDialog::Accepted) return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the real one at commit, so a failed open,
    // a short write or a failed commit leaves the former key map on disk.
    QSaveFile file(path);
    const QByteArray bytes = dialog.fileText().toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        QMessageBox::warning(
            &window, QStringLiteral("Keyboard"),
            QStringLiteral("The key map could not be written to %1:\n%2").arg(path, file.errorString()));
        return;
    }
    // Done only after the commit, so a failed write leaves the map in force as it was too.
    useKeyMap(dialog.keyMap());
    status(QStringLiteral("key map saved to %1").arg(path));
}

}  // namespace vorna::qt
