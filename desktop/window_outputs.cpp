/*
 * Writes the pictures the user asks for, to a PNG file or to the clipboard, and decides whether an
 * output path may be used. A screenshot goes from the choice of folder to a file name, then
 * through the refusal check, and is written only if that finds no clash with the serial, PLINK and
 * program-folder files. Refusals and failures are told to the user, and a refusal is logged as
 * well.
 */
#include "desktop/window_outputs.h"

#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QStatusBar>

#include "desktop/main_window.h"

namespace vorna::qt {

// Returns the reason for refusing path, or an empty string if there is none. A path for which
// writesStraightInto holds is accepted without any comparison. The file named by own is left out
// of the program folder's files, but not out of inUse; it is matched as plain text, so it must be
// spelled as programFolderFiles spells it.
std::string windowOutputRefusal(const Machine& machine, const std::string& what, const std::string& path,
                                const std::vector<NamedFile>& inUse, const std::string& own) {
    if (writesStraightInto(path)) return std::string();
    std::vector<NamedFile> others = inUse;
    for (const std::string& file : programFolderFiles(machine))
        if (file != own) others.push_back(namedFile("the program folder's file", file));
    return outputClash({namedFile(what, path)}, others);
}

// The PNG is made in memory first, so a picture that cannot be encoded fails before the file is
// touched.
bool writePng(const QImage& picture, const std::string& path, std::string& error) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (picture.isNull() || !picture.save(&buffer, "PNG")) {
        error = "the picture could not be made";
        return false;
    }
    return writeOutput(path, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), error);
}

std::string MainWindow::outputRefusal(const std::string& what, const std::string& path, const std::string& own) const {
    std::vector<NamedFile> inUse;
    // An empty name means that no such file is in use, so it must not enter the comparison.
    if (!siFile.isEmpty()) inUse.push_back(namedFile("the SI file", siFile.toStdString()));
    if (!soFile.isEmpty()) inUse.push_back(namedFile("the SO file", soFile.toStdString()));
    for (const std::string& file : plinkFiles) inUse.push_back(namedFile("the PLINK file", file));
    return windowOutputRefusal(session.machine(), what, path, inUse, own);
}

void MainWindow::saveScreenshot() {
    // Asks only when no folder is remembered or the remembered one has gone. Cancelling leaves the
    // setting as it was and saves nothing.
    if (screenshotFolder.isEmpty() || !QDir(screenshotFolder).exists()) {
        const QString folder =
            QFileDialog::getExistingDirectory(this, QStringLiteral("Folder for screenshots"), startFolder());
        if (folder.isEmpty()) return;
        screenshotFolder = folder;
    }
    // The milliseconds give two screenshots within the same second different names.
    const QString name = QStringLiteral("vorna-%1.png")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz")));
    saveScreenshotTo(QDir(screenshotFolder).filePath(name));
}

bool MainWindow::saveScreenshotTo(const QString& path) {
    const QImage lcd = screenWidget->lcdImage(screenWidget->scale());
    // Without an LCD image the whole screen widget is captured instead, so a screenshot is still
    // possible.
    const QImage picture = lcd.isNull() ? screenWidget->grab().toImage() : lcd;
    const std::string refusal = outputRefusal("Save Screenshot", path.toStdString());
    if (!refusal.empty()) {
        // A file the machine keeps or reads is never replaced by a picture.
        session.machine().logPrintf("screenshot not saved: %s\n", refusal.c_str());
        note(QStringLiteral("Screenshot not saved: %1").arg(QString::fromStdString(refusal)));
        return false;
    }
    std::string error;
    if (writePng(picture, path.toStdString(), error)) {
        statusBar()->showMessage(QStringLiteral("Saved %1").arg(path), 4000);
        return true;
    }
    QMessageBox::warning(this, QStringLiteral("VORNA"),
                         QStringLiteral("Cannot write %1: %2.").arg(path, QString::fromStdString(error)));
    return false;
}

void MainWindow::copyLcd() {
    const QImage lcd = screenWidget->lcdImage(screenWidget->scale());
    // Unlike the screenshot there is no substitute picture here, and the clipboard keeps what it
    // held.
    if (lcd.isNull()) {
        note(QStringLiteral("Nothing copied: the LCD shows nothing yet"));
        return;
    }
    QGuiApplication::clipboard()->setImage(lcd);
    note(QStringLiteral("LCD copied (%1 x %2)").arg(lcd.width()).arg(lcd.height()));
}

}  // namespace vorna::qt
