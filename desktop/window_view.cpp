// View: the picture (skin or keyboard picture), its layout, zoom and full screen.
#include <QGuiApplication>
#include <QLayout>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>

#include "desktop/main_window.h"
#include "desktop/skin.h"

namespace vorna::qt {

namespace {

// The picture at least as wide as the LCD at its place, so that no dot
// column is lost; the margin takes the colour of the picture's right edge.
QImage withLcdMargin(const QImage& picture, int lcdRight) {
    if (picture.width() >= lcdRight || picture.isNull()) return picture;
    QImage wider(lcdRight, picture.height(), QImage::Format_RGB888);
    wider.fill(picture.pixel(picture.width() - 1, picture.height() - 1));
    QPainter painter(&wider);
    painter.drawImage(0, 0, picture);
    return wider;
}

}  // namespace

void MainWindow::showPicture(const QImage& picture) {
    screenWidget->setPicture(withLcdMargin(picture, -2 + static_cast<int>(lcdWindowWidth)));
}

void MainWindow::loadSkinPicture() {
    const QString path = QString::fromStdString(session.machine().moduleFilePath(skinFileName(shape)));
    QImage picture = loadSkin(path);
    const bool keyboard = picture.isNull();
    if (keyboard) {
        // With the legends of the key map in force.
        const KeyMap& legends = keySetup ? keySetup->keyMap() : KeyMap::builtIn();
        // The keyboard picture of this layout and these legends stands already: not drawn twice.
        if (keyboardPictureShown && pictureCharacters == legends.characters()) return fitWindow();
        const QSize size = defaultPictureSize(shape);
        picture = drawDefaultSkin(screenWidget->keypad().layout(), size.width(), size.height(), legends);
        pictureCharacters = legends.characters();
    }
    showPicture(picture);
    keyboardPictureShown = keyboard;
    fitWindow();
}

int MainWindow::largestZoom() const {
    const QScreen* where = QWidget::screen() ? QWidget::screen() : QGuiApplication::primaryScreen();
    const QSize area = where ? where->availableSize() : QSize(1280, 1024);
    // Room for the window frame (known once shown), the menu bar and the status bar.
    QSize frame = frameGeometry().size() - geometry().size();
    if (!isVisible() || frame.isEmpty()) frame = QSize(8, 32);
    const QSize chrome(frame.width(),
                       frame.height() + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
    return fittingScale(screenWidget->skin().size(), area - chrome);
}

void MainWindow::fitWindow() {
    const int largest = largestZoom();
    const int factor = zoomChoice == zoomFit ? largest : std::min(zoomChoice, largest);
    if (zoomChoice != zoomFit && factor < zoomChoice) {
        const QString text =
            QStringLiteral("Zoom %1x does not fit this screen: shown at %2x").arg(zoomChoice).arg(factor);
        if (text != fallbackNote) session.machine().logPrintf("%s\n", text.toUtf8().constData());
        fallbackNote = text;
        note(text);
    } else {
        fallbackNote.clear();
    }
    shownFactor = factor;
    screenWidget->setPreferredScale(factor);
    if (isMaximized() || isFullScreen()) return;
    // The window's own size, not adjustSize(): that keeps a window within
    // two thirds of the screen and the picture unscaled.
    if (QLayout* frameLayout = QWidget::layout()) frameLayout->activate();
    resize(sizeHint().expandedTo(minimumSizeHint()));
}

void MainWindow::setFullScreen(bool on) {
    if (acts.fullScreen->isChecked() != on) acts.fullScreen->setChecked(on);
    if (on == isFullScreen()) return;
    if (on) {
        showFullScreen();  // the picture takes the largest whole factor of the screen
    } else {
        showNormal();
        fitWindow();
    }
}

void MainWindow::setLayout(Layout layout) {
    acts.portrait->setChecked(layout == Layout::Portrait);
    acts.landscape->setChecked(layout == Layout::Landscape);
    if (layout == shape) return;
    shape = layout;
    taps = tapLayoutFor(layout);
    screenWidget->pcKeys().releaseAll();
    screenWidget->keypad().setLayout(layout);
    screenWidget->showTap(QRect(), false);
    keyboardPictureShown = false;
    loadSkinPicture();
}

void MainWindow::setZoom(int zoom) {
    zoomChoice = std::clamp(zoom, 0, maxZoom);
    for (int i = 0; i < 4; ++i) acts.zoom[i]->setChecked((i < 3 ? i + 1 : zoomFit) == zoomChoice);
    fitWindow();
}

}  // namespace vorna::qt
