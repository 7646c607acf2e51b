// The serial port's menus: SI and SO (the serial files, or a link) and PLINK.
#include <QFileDialog>
#include <QFileInfo>

#include "desktop/main_window.h"
#include "plink/plink_server.h"

namespace vorna::qt {

void MainWindow::updatePlinkMenus(bool running) {
    if (!running) plinkFiles.clear();
    acts.plinkStart->setEnabled(!running);
    acts.plinkStop->setEnabled(running);
    acts.siOpen->setEnabled(!running);
    acts.soOpen->setEnabled(!running);
    acts.siClose->setEnabled(false);
    acts.soClose->setEnabled(false);
    statusParts[1]->setText(running ? QStringLiteral("PLINK idle") : QString());
    acts.siTerminal->setEnabled(!running);
    acts.siTcp->setEnabled(!running);
    if (running) {
        siFile.clear();
        soFile.clear();
        linkMenu->closeLink();  // PLINK owns the port, as it does the files
        updateSerialPart();
    }
}

void MainWindow::followSerialLink() {
    if (linkMenu->attached()) {
        // The files were closed for the link.
        siFile.clear();
        soFile.clear();
        acts.siOpen->setEnabled(false);
        acts.soOpen->setEnabled(false);
        acts.siClose->setEnabled(true);
        acts.soClose->setEnabled(false);
    } else {
        const bool plink = session.plink().isRunning();
        acts.siOpen->setEnabled(!plink && siFile.isEmpty());
        acts.soOpen->setEnabled(!plink && soFile.isEmpty());
        acts.siClose->setEnabled(!siFile.isEmpty());
        acts.soClose->setEnabled(!soFile.isEmpty());
    }
    updateSerialPart();
}

// ---- SI and SO ----

void MainWindow::openSerialInput() {
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("SI Open"), startFolder(), QStringLiteral("All files (*)"));
    if (!path.isEmpty()) openSerialInputFile(path);
}

void MainWindow::openSerialInputFile(const QString& path) {
    session.openSerialFile(SerialFile::Input, path.toStdString());  // a failure is in the log
    acts.siOpen->setEnabled(false);
    acts.siClose->setEnabled(true);
    siFile = path;
    updateSerialPart();
}

void MainWindow::closeSerialInput() {
    linkMenu->closeLink();
    session.closeSerialFile(SerialFile::Input);
    acts.siOpen->setEnabled(true);
    acts.siClose->setEnabled(false);
    siFile.clear();
    updateSerialPart();
}

void MainWindow::openSerialOutput() {
    // The output is appended to the file: nothing is overwritten.
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("SO Open (output is appended)"), startFolder(),
                                     QStringLiteral("All files (*)"), nullptr, QFileDialog::DontConfirmOverwrite);
    if (!path.isEmpty()) openSerialOutputFile(path);
}

void MainWindow::openSerialOutputFile(const QString& path) {
    // Appending to a file the machine keeps or reads would damage it.
    const std::string refusal = outputRefusal("SO Open", path.toStdString());
    if (!refusal.empty()) {
        session.machine().logPrintf("SO not opened: %s\n", refusal.c_str());
        note(QStringLiteral("SO not opened: %1").arg(QString::fromStdString(refusal)));
        return;
    }
    session.openSerialFile(SerialFile::Output, path.toStdString());  // a failure is in the log
    acts.soOpen->setEnabled(false);
    acts.soClose->setEnabled(true);
    soFile = path;
    updateSerialPart();
}

void MainWindow::closeSerialOutput() {
    session.closeSerialFile(SerialFile::Output);
    acts.soOpen->setEnabled(true);
    acts.soClose->setEnabled(false);
    soFile.clear();
    updateSerialPart();
}

// ---- PLINK ----

void MainWindow::startPlink() {
    // A cancelled request still starts the server, with an empty selection.
    const QStringList files = QFileDialog::getOpenFileNames(this, QStringLiteral("PLINK Start"), startFolder(),
                                                            QStringLiteral("All files (*)"));
    startPlinkWith(files);
}

void MainWindow::startPlinkWith(const QStringList& files) {
    std::vector<std::string> paths;
    for (const QString& file : files) paths.push_back(QFileInfo(file).absoluteFilePath().toStdString());
    session.startPlink(paths);
    if (session.plink().isRunning()) plinkFiles = paths;
    updatePlinkMenus(session.plink().isRunning());
}

void MainWindow::stopPlink() {
    session.stopPlink();
    updatePlinkMenus(session.plink().isRunning());
}

}  // namespace vorna::qt
