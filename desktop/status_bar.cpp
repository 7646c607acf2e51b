// The status bar (speed, PLINK, frame rate, the serial files or link, and
// the notes over them) and the title, which tell what the machine does.
#include <QDir>
#include <QFileInfo>
#include <QStatusBar>
#include <QTimer>
#include <utility>

#include "desktop/main_window.h"
#include "plink/plink_server.h"

namespace vorna::qt {

namespace {

constexpr int noteMs = 5000;
const QString offText = QStringLiteral("Off - press ON");

}  // namespace

void MainWindow::buildStatusBar() {
    const int partWidths[statusPartCount] = {110, 90, 70, 0};
    const char* const partTips[statusPartCount] = {
        "Speed of the machine against the real PC-E500 (Stop while stopped, Off while off)",
        "The PLINK disk server: idle, reading or writing", "Screen refreshes per second",
        "The serial files open on SI and SO"};
    for (int part = 0; part < statusPartCount; ++part) {
        statusParts[part] = new QLabel(this);
        statusParts[part]->setToolTip(QString::fromLatin1(partTips[part]));
        if (partWidths[part] != 0) statusParts[part]->setMinimumWidth(partWidths[part]);
        statusBar()->addWidget(statusParts[part], part == statusPartCount - 1 ? 1 : 0);
    }
}

void MainWindow::note(const QString& text) {
    // The status bar hides its parts for a note only while they are shown:
    // a note of the start waits for the window.
    if (!isVisible()) pendingNote = text;
    statusBar()->showMessage(text, noteMs);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (pendingNote.isEmpty()) return;
    const QString text = std::exchange(pendingNote, QString());
    QTimer::singleShot(0, this, [this, text] {
        statusBar()->clearMessage();
        statusBar()->showMessage(text, noteMs);
    });
}

QString MainWindow::titleText() const {
    const QString folder = QDir(programFolder()).dirName();
    QString state;
    if (!started || !session.started()) state = QStringLiteral("not started");
    else if (poweredOff) state = offText;
    else if (!session.running()) state = QStringLiteral("Stop");
    else if (session.turbo()) state = QStringLiteral("Turbo");
    else state = QStringLiteral("Run");
    return QStringLiteral("%1 (%2) - VORNA").arg(folder.isEmpty() ? QStringLiteral("/") : folder, state);
}

void MainWindow::updateTitle() { setWindowTitle(titleText()); }

// Speed while running; Stop while stopped, Off while the machine is off.
void MainWindow::updateSpeedPart() {
    QString text;
    if (started && session.started() && !session.running()) text = QStringLiteral("Stop");
    else if (poweredOff) text = offText;
    else if (session.turbo())
        text = QStringLiteral("Turbo %1").arg(turboSpeedText.isEmpty() ? speedText.trimmed() : turboSpeedText);
    else text = speedText;
    statusParts[0]->setText(text);
}

void MainWindow::showSpeed(const QString& text) {
    speedText = text;
    measureTurboSpeed();
    updateSpeedPart();
}

void MainWindow::showFrameRate(const QString& text) { statusParts[2]->setText(text); }

void MainWindow::showPlinkActivity(PlinkActivity activity) {
    if (activity == PlinkActivity::Reading) {
        statusParts[1]->setText(QStringLiteral("PLINK reading"));
    } else if (activity == PlinkActivity::Writing) {
        statusParts[1]->setText(QStringLiteral("PLINK writing"));
    } else if (session.plink().isRunning()) {
        statusParts[1]->setText(QStringLiteral("PLINK idle"));
    } else {
        statusParts[1]->clear();
    }
}

void MainWindow::measureTurboSpeed() {
    if (!session.turbo()) return;
    const uint32_t slices = session.slicesRun();
    if (!turboClock.isValid()) {
        turboClock.start();
        turboSlices = slices;
        return;
    }
    const qint64 elapsed = turboClock.elapsed();
    if (elapsed < 250) return;
    // Each slice stands for tickLength ms of the machine at the slice's own
    // speed (the Speed setting).
    QString slice = speedText.trimmed();
    if (slice.endsWith(QLatin1Char('%'))) slice.chop(1);
    bool ok = false;
    const qint64 slicePercent = slice.toLongLong(&ok);
    const qint64 percent = static_cast<qint64>(slices - turboSlices) * tickLength * (ok ? slicePercent : 100) / elapsed;
    turboSpeedText = QStringLiteral("%1%").arg(percent);
    turboClock.restart();
    turboSlices = slices;
}

// The link or the open serial files, by name, with their paths in the tooltip.
void MainWindow::updateSerialPart() {
    if (linkMenu->attached()) {
        statusParts[3]->setText(linkMenu->statusText());
        statusParts[3]->setToolTip(QStringLiteral("SI and SO go through %1").arg(linkMenu->where()));
    } else {
        QStringList parts;
        if (!siFile.isEmpty()) parts << QStringLiteral("SI: %1").arg(QFileInfo(siFile).fileName());
        if (!soFile.isEmpty()) parts << QStringLiteral("SO: %1").arg(QFileInfo(soFile).fileName());
        statusParts[3]->setText(parts.join(QStringLiteral("  ")));
        QStringList tips;
        if (!siFile.isEmpty()) tips << QStringLiteral("SI reads %1").arg(siFile);
        if (!soFile.isEmpty()) tips << QStringLiteral("SO appends to %1").arg(soFile);
        statusParts[3]->setToolTip(tips.isEmpty() ? QStringLiteral("The serial files open on SI and SO")
                                                  : tips.join(QLatin1Char('\n')));
    }
}

}  // namespace vorna::qt
