/*
 * Paints the pocket computer's picture with the live LCD over it, and turns mouse and key events
 * into pocket keys or menus. The picture is centred at a whole scale worked out from the widget's
 * current size, and painting and hit tests share that scale and origin, so they agree after a
 * resize. Mouse points are converted to picture pixels before the touch keys and menu buttons are
 * looked up. PC keys go through the PC keyboard object, which calls back into press() to reach the
 * session.
 */
#include "desktop/screen_widget.h"

#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <utility>

namespace vorna::qt {

namespace {

// Indexed by the number menuButtonAt() returns, so the order must stay that of the window's popup
// menus.
const char* const menuButtonTips[menuButtonCount] = {
    "CPU menu: Run, Stop, Reset, Turbo", "SI menu: the serial input file", "SO menu: the serial output file",
    "PLINK menu: the PLINK disk server", "WINDOW menu: Output, KeyTable, Debugger"};

}  // namespace

// The tighter direction decides: a 300 x 200 picture in a 1000 x 450 area gives min(3, 2) = 2. An
// area smaller than the picture still gives 1, and the early return avoids dividing by zero.
int fittingScale(QSize picture, QSize area) {
    if (picture.isEmpty()) return 1;
    return std::max(1, std::min(area.width() / picture.width(), area.height() / picture.height()));
}

// The callbacks say this->window because the plain name is the constructor's parameter, which has
// already been moved from.
ScreenWidget::ScreenWidget(Session& session, Window window, QWidget* parent)
    : QWidget(parent),
      session(session),
      window(std::move(window)),
      touch([&session](uint8_t code, bool down) { session.pocketKey(code, down); }),
      pcKeyboard({[this](uint8_t code, bool down) { press(code, down); }, [&session] { session.stopTyping(); },
                  [&session] { return session.turbo(); }, [this](bool on) { this->window.setTurbo(on); },
                  [this] { this->window.openMenus(); }, [this](const QString& text) { this->window.note(text); }},
                 this) {
    setFocusPolicy(Qt::StrongFocus);
    // Qt does not clear the background for such a widget, so paintEvent() has to fill every pixel
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ScreenWidget::setPicture(const QImage& picture) {
    skinPicture = picture;
    setMinimumSize(picture.size());
    updateGeometry();
    update();
}

int ScreenWidget::scale() const { return fittingScale(skinPicture.size(), size()); }

QPoint ScreenWidget::pictureOrigin() const {
    const QSize shown = skinPicture.size() * scale();
    return QPoint(std::max(0, (width() - shown.width()) / 2), std::max(0, (height() - shown.height()) / 2));
}

// At scale 2 a point one pixel left of the picture gives -((1 + 1) / 2) = -1; plain division would
// give 0, a column inside it.
QPoint ScreenWidget::toPicture(QPoint point) const {
    const QPoint p = point - pictureOrigin();
    const int s = scale();
    // Floor division, so that points left of or above the picture stay outside.
    const auto down = [s](int v) { return v >= 0 ? v / s : -((-v + s - 1) / s); };
    return QPoint(down(p.x()), down(p.y()));
}

void ScreenWidget::updatePictureRect(const QRect& rect) {
    const int s = scale();
    update(QRect(pictureOrigin() + rect.topLeft() * s, rect.size() * s));
}

void ScreenWidget::showTap(const QRect& rect, bool pressed) {
    tapRect = pressed ? rect : QRect();
    update();
}

// Gives a null image when there is no frame to copy. The enlarged LCD is kept and rebuilt only
// when the frame's serial changes, so repaints for a tap reuse it.
QImage ScreenWidget::lcdImage(int factor) const {
    if (!session.copyFrame(frame)) return QImage();
    if (lcdPicture.isNull() || frame.serial != lcdSerial) {
        const RgbImage enlarged = enlargedLcd(frame);
        // This QImage only borrows the pixels, which go away with the block, so copy() is needed.
        // The row length is passed because the rows are packed at 3 bytes a pixel, while QImage
        // would otherwise expect them aligned to 4.
        lcdPicture = QImage(enlarged.pixels.data(), static_cast<int>(enlarged.width), static_cast<int>(enlarged.height),
                            static_cast<qsizetype>(enlarged.width) * 3, QImage::Format_RGB888)
                         .copy();
        lcdSerial = frame.serial;
    }
    if (factor <= 1) return lcdPicture;
    return lcdPicture.scaled(lcdPicture.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

void ScreenWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x30, 0x30, 0x30));
    const int s = scale();
    // Moved before scaling, as the origin is in widget pixels; from here on all coordinates are
    // picture pixels.
    painter.translate(pictureOrigin());
    painter.scale(s, s);
    // Nearest neighbour: every picture pixel an s x s block.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(0, 0, skinPicture);
    painter.setClipRect(QRect(QPoint(0, 0), skinPicture.size()));
    const QImage lcd = lcdImage(1);
    if (!lcd.isNull()) {
        const Display& display = session.display();
        painter.drawImage(display.lcdOriginX, display.lcdOriginY, lcd);
    }
    // XOR with white inverts what is below it, so filling the same outline twice would restore it.
    // The loop therefore skips repeats, such as a latched SHIFT that is also being tapped.
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    QList<QRect> inverted;
    if (!tapRect.isNull()) inverted.append(tapRect);
    // A latched SHIFT or CTRL stays drawn pressed.
    const TouchLayout& keys = touch.layout();
    if (touch.shiftLatched()) inverted.append(keys.outlineOf(keyShift));
    if (touch.ctrlLatched()) inverted.append(keys.outlineOf(keyCtrl));
    for (qsizetype i = 0; i < inverted.size(); ++i)
        if (inverted.indexOf(inverted[i]) == i) painter.fillRect(inverted[i], Qt::white);
}

void ScreenWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The widget point is kept to place a menu, the picture point to find the key or button at
    // release.
    penDownWidgetPoint = event->position().toPoint();
    penDownPoint = toPicture(penDownWidgetPoint);
    if (const std::optional<TouchKey> key = touch.tap(penDownPoint, true)) showTap(key->outline, true);
}

void ScreenWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The tap is judged by where it began.
    const int button = menuButtonAt(window.taps(), penDownPoint);
    if (button < 0) {
        if (touch.tap(penDownPoint, false)) showTap(QRect(), false);
        return;
    }
    // exec() returns only when the menu has closed.
    window.menu(button)->exec(mapToGlobal(penDownWidgetPoint));
    update();
}

void ScreenWidget::press(uint8_t code, bool down) {
    if (code >= noKey) return;
    session.pocketKey(code, down);
    if (down) window.keyDown();
}

bool ScreenWidget::event(QEvent* event) {
    // Comes before every key press, also before one that runs a shortcut.
    if (event->type() == QEvent::ShortcutOverride) pcKeyboard.shortcutOverride(*static_cast<QKeyEvent*>(event));
    // The menu buttons of the picture say what they open.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int button = menuButtonAt(window.taps(), toPicture(help->pos()));
        if (button >= 0) QToolTip::showText(help->globalPos(), QString::fromLatin1(menuButtonTips[button]), this);
        else QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void ScreenWidget::keyPressEvent(QKeyEvent* event) { pcKeyboard.keyPress(*event); }

void ScreenWidget::keyReleaseEvent(QKeyEvent* event) { pcKeyboard.keyRelease(*event); }

// Keys released while another window has the focus never reach this one:
// let go of every key held, as their releases would.
void ScreenWidget::focusOutEvent(QFocusEvent* event) {
    // Without this a key held during the switch would stay down in the machine.
    pcKeyboard.releaseAll();
    QWidget::focusOutEvent(event);
}

}  // namespace vorna::qt
