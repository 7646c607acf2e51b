/*
 * Paints the icon in code with QPainter, once for each size from 16 to 256 pixels, so that QIcon
 * holds a bitmap drawn for each of them and need not stretch one.
 */
#include "desktop/app_icon.h"

#include <QPainter>
#include <QPixmap>

namespace vorna::qt {

namespace {

// On a 64 x 64 grid, as in the SVG.
QPixmap drawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on coordinates are grid units: at size 16 the factor is 0.25, so the body, 56
    // units wide, covers 14 pixels.
    painter.scale(size / 64.0, size / 64.0);
    painter.setPen(QPen(QColor(0x1E, 0x22, 0x2B), 2));
    painter.setBrush(QColor(0x3A, 0x40, 0x4E));
    painter.drawRoundedRect(QRectF(4, 12, 56, 40), 5, 5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x64, 0x7C, 0x7C));
    painter.drawRect(QRectF(9, 16, 46, 12));
    painter.setBrush(QColor(0x00, 0x00, 0x20));
    painter.drawRect(QRectF(12, 19, 14, 2));
    painter.drawRect(QRectF(12, 23, 22, 2));
    painter.setBrush(QColor(0xD8, 0xDC, 0xE4));
    // Keys step by 6 units, so the last one ends at x 55.5 and y 48, inside the body's 60 and 52.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 8; ++column)
            painter.drawRoundedRect(QRectF(9 + column * 6, 32 + row * 6, 4.5, 4), 1, 1);
    painter.setBrush(QColor(0xE0, 0x70, 0x30));
    painter.drawRoundedRect(QRectF(9, 14 - 0.5, 6, 1.5), 0.5, 0.5);
    return pixmap;
}

}  // namespace

QIcon applicationIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(drawIcon(size));
    return icon;
}

}  // namespace vorna::qt
