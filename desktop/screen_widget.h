// The window's client area: the picture with the LCD painted over it, the
// taps on it and the PC keys pressed while it has the focus.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <functional>

#include "desktop/pc_keyboard.h"
#include "desktop/touch_layout.h"
#include "display/lcd_frame.h"
#include "session/session.h"

class QMenu;

namespace vorna::qt {

// The largest whole factor at which picture fits into area, at least 1.
int fittingScale(QSize picture, QSize area);

// The client area: the picture with the LCD over it, scaled by the largest
// whole factor that fits and centred; the tapped key and the latched SHIFT
// and CTRL inverted. Taps and keys go to the pocket computer.
class ScreenWidget : public QWidget {
    Q_OBJECT
public:
    // What the client area asks of the window around it.
    struct Window {
        std::function<const TapLayout&()> taps;    // where the picture's menu buttons are
        std::function<QMenu*(int button)> menu;    // the menu a button opens
        std::function<void(bool)> setTurbo;        // F9 held or tapped
        std::function<void()> openMenus;           // F10
        std::function<void(const QString&)> note;  // a note for the status bar
        std::function<void()> keyDown;             // a pocket key went down (ON may wake the machine)
    };
    ScreenWidget(Session& session, Window window, QWidget* parent);
    void setPicture(const QImage& picture);
    // The picture in picture pixels (the skin or the keyboard picture).
    const QImage& skin() const { return skinPicture; }
    void showTap(const QRect& rect, bool pressed);
    // Repaints the part of the widget that shows rect of the picture.
    void updatePictureRect(const QRect& rect);
    // The scale the picture is drawn at, and its top left corner.
    int scale() const;
    QPoint pictureOrigin() const;
    // A point of the widget in picture pixels.
    QPoint toPicture(QPoint point) const;
    // The LCD as shown, enlarged twice, times factor.
    QImage lcdImage(int factor) const;
    // The size at the given factor.
    QSize sizeAt(int factor) const { return skinPicture.size() * factor; }
    QSize sizeHint() const override { return sizeAt(preferredScale); }
    void setPreferredScale(int factor) {
        preferredScale = std::max(1, factor);
        updateGeometry();
    }
    TouchKeypad& keypad() { return touch; }
    PcKeyboard& pcKeys() { return pcKeyboard; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }  // Tab is a pocket key

private:
    void press(uint8_t code, bool down);

    Session& session;
    Window window;
    TouchKeypad touch;
    QImage skinPicture;
    mutable QImage lcdPicture;
    mutable uint32_t lcdSerial = 0;
    mutable LcdFrame frame;
    QRect tapRect;
    QPoint penDownPoint;
    QPoint penDownWidgetPoint;
    int preferredScale = 1;
    // The PC keys as pocket keys.
    PcKeyboard pcKeyboard;
};

}  // namespace vorna::qt
