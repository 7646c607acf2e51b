// The program folder: its name, File → Open Folder and Recent Folders.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "desktop/main_window.h"

namespace vorna::qt {

QString canonicalFolder(const QString& folder) {
    if (folder.isEmpty()) return folder;
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, hence the cleaned absolute
    // path.
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QString MainWindow::programFolder() const { return QString::fromStdString(session.machine().programFolder()); }

// The file dialogs open in the program folder.
QString MainWindow::startFolder() const { return programFolder(); }

void MainWindow::openFolder() {
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Open Folder"), startFolder());
    if (!folder.isEmpty()) switchToFolder(folder);
}

// Saves the current folder, then runs the machine of the other one.
void MainWindow::switchToFolder(const QString& folder) {
    const QString target = canonicalFolder(folder);
    // The folder already open is left alone only while its session has started and not ended;
    // otherwise choosing it again goes through the whole switch.
    if (target == canonicalFolder(programFolder()) && started && !ended) return;
    // The old folder goes into the list before the target, so the target ends up first and the old
    // one second.
    addRecentFolder(programFolder());
    endSession();
    // The saving switch belongs to the session, not the folder: the new folder starts with saving
    // on, even if it was off for the old one.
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
    // Removing before prepending moves a known folder to the front: A, B, C with B added becomes
    // B, A, C.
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
    // Each action holds its own copy of the path, since switchToFolder() changes the list and
    // rebuilds this menu while the action's handler runs.
    for (const QString& folder : std::as_const(recent))
        connect(menus.recent->addAction(folder), &QAction::triggered, this, [this, folder] { switchToFolder(folder); });
    menus.recent->setEnabled(!recent.isEmpty());
}

}  // namespace vorna::qt
