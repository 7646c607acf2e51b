#include "host/qt/skin.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include "machine/keyboard.h"

namespace vorna::qt {

QImage loadSkin(const QString& path, int maxWidth, int maxHeight) {
    QImage image;
    if (!image.load(path)) return QImage();
    if (image.width() > maxWidth || image.height() > maxHeight)
        image = image.scaled(maxWidth, maxHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_RGB888);
}

namespace {

const QColor outlineColour(0x80, 0x80, 0x80);
const QColor backgroundColour(0xC0, 0xC0, 0xC0);
const QColor keyColour(0xE0, 0xE0, 0xE0);
const QColor labelColour(0x40, 0x40, 0x40);

// The landscape layout moves the last column of group 0 and the keys of
// group 1 out of their grids; they keep their own width.
bool movedKey(const Keyboard& keyboard, int groupIndex, int column) {
    return keyboard.landscape && ((groupIndex == 0 && column == 4) || groupIndex == 1);
}

}  // namespace

QRect keyPlace(const Keyboard& keyboard, int groupIndex, int row, int column) {
    const TouchKey key = keyboard.touchKey(groupIndex, row, column);
    if (!key.exists) return QRect();
    const TouchGroup& group = keyboard.touchGroups[groupIndex];
    if (!movedKey(keyboard, groupIndex, column) && column > 0) {
        const TouchKey left = keyboard.touchKey(groupIndex, row, column - 1);
        // The second cell of a wide key spans both; drawn after the first, it covers it.
        if (left.exists && left.code == key.code)
            return QRect(left.left, key.top, group.keyWidth + group.pitchX10 / 10, group.keyHeight);
    }
    return QRect(key.left, key.top, group.keyWidth, group.keyHeight);
}

namespace {

void drawGroup(const Keyboard& keyboard, QPainter& painter, int groupIndex) {
    const TouchGroup& group = keyboard.touchGroups[groupIndex];
    // The height is the character cell's, as the Windows font height is.
    const int cellHeight = std::max(1, group.keyHeight - 2);
    QFont font(QStringLiteral("Tahoma"));
    font.setWeight(QFont::Normal);
    font.setPixelSize(cellHeight);
    const int measured = QFontMetrics(font).height();
    if (measured > cellHeight) font.setPixelSize(std::max(1, cellHeight * cellHeight / measured));
    for (int r = 0; r < group.rows; ++r) {
        for (int c = 0; c < group.columns; ++c) {
            const TouchKey key = keyboard.touchKey(groupIndex, r, c);
            if (!key.exists || key.code >= noKey) continue;
            const QRect place = keyPlace(keyboard, groupIndex, r, c);
            // A Windows rectangle leaves out its right and bottom edges.
            painter.setPen(outlineColour);
            painter.setBrush(keyColour);
            painter.drawRect(place.x(), place.y(), place.width() - 1, place.height() - 1);
            const char* label = pocketKeyNames[key.code];
            if (label[0] != '\0') {
                // Qt's stand-in for Tahoma is wider: a label that would not
                // fit its key is drawn smaller.
                painter.setFont(font);
                const QString text = QString::fromUtf8(label);
                const int textWidth = painter.fontMetrics().horizontalAdvance(text);
                if (textWidth > place.width() - 2 && textWidth > 0) {
                    QFont smaller = font;
                    smaller.setPixelSize(std::max(1, font.pixelSize() * (place.width() - 2) / textWidth));
                    painter.setFont(smaller);
                }
                painter.setPen(labelColour);
                painter.drawText(QRect(place.x(), place.y() + 1, place.width(), place.height() - 3),
                                 Qt::AlignCenter | Qt::TextSingleLine, text);
            }
        }
    }
}

}  // namespace

QImage drawDefaultSkin(const Keyboard& keyboard, int width, int height) {
    QImage image(std::max(1, width), std::max(1, height), QImage::Format_RGB888);
    image.fill(backgroundColour);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    for (int g = 0; g < touchGroupCount; ++g) {
        const TouchGroup& group = keyboard.touchGroups[g];
        if (group.originX == 0 && group.originY == 0) break;
        if (!group.codes) continue;
        drawGroup(keyboard, painter, g);
    }
    return image;
}

}  // namespace vorna::qt
