#include "desktop/skin.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

namespace vorna::qt {

const char* const menuButtonLabels[menuButtonCount] = {"CPU", "SI", "SO", "PLINK", "WINDOW"};

const char* skinFileName(Layout layout) { return layout == Layout::Portrait ? "e500_P.bmp" : "e500_l.bmp"; }

QImage loadSkin(const QString& path) {
    QImage image;
    if (!image.load(path)) return QImage();
    return image.convertToFormat(QImage::Format_RGB888);
}

QSize defaultPictureSize(Layout layout) { return layout == Layout::Portrait ? QSize(480, 492) : QSize(640, 400); }

namespace {

const QColor outlineColour(0x80, 0x80, 0x80);
const QColor backgroundColour(0xC0, 0xC0, 0xC0);
const QColor keyColour(0xE0, 0xE0, 0xE0);
const QColor labelColour(0x40, 0x40, 0x40);
// The SHIFT legends, in the colour of the machine's own: a warm orange.
const QColor shiftLegendColour(0xC0, 0x50, 0x00);

const QColor buttonColour(0xA8, 0xB0, 0xC8);

// The landscape layout moves the last column of group 0 and the keys of
// group 1 out of their grids; they keep their own width.
bool movedKey(const TouchLayout& layout, int groupIndex, int column) {
    return layout.landscape() && ((groupIndex == 0 && column == 4) || groupIndex == 1);
}

}  // namespace

QRect keyPlace(const TouchLayout& layout, int groupIndex, int row, int column) {
    const TouchKey key = layout.key(groupIndex, row, column);
    if (!key.exists) return QRect();
    const TouchGroup& group = layout.group(groupIndex);
    if (!movedKey(layout, groupIndex, column) && column > 0) {
        const TouchKey left = layout.key(groupIndex, row, column - 1);
        // The second cell of a wide key spans both; drawn after the first, it covers it.
        if (left.exists && left.code == key.code)
            return QRect(left.left, key.top, key.left + group.keyWidth - left.left, group.keyHeight);
    }
    return QRect(key.left, key.top, group.keyWidth, group.keyHeight);
}

namespace {

void drawGroup(const TouchLayout& layout, const KeyMap& legends, QPainter& painter, int groupIndex) {
    const TouchGroup& group = layout.group(groupIndex);
    // The height is the character cell's, as the Windows font height is.
    const int cellHeight = std::max(1, group.keyHeight - 2);
    QFont font(QStringLiteral("Tahoma"));
    font.setWeight(QFont::Normal);
    font.setPixelSize(cellHeight);
    const int measured = QFontMetrics(font).height();
    if (measured > cellHeight) font.setPixelSize(std::max(1, cellHeight * cellHeight / measured));
    for (int r = 0; r < group.rows; ++r) {
        for (int c = 0; c < group.columns; ++c) {
            const TouchKey key = layout.key(groupIndex, r, c);
            if (!key.exists || key.code >= noKey) continue;
            const QRect place = keyPlace(layout, groupIndex, r, c);
            // A Windows rectangle leaves out its right and bottom edges.
            painter.setPen(outlineColour);
            painter.setBrush(keyColour);
            painter.drawRect(place.x(), place.y(), place.width() - 1, place.height() - 1);
            const char* label = pocketKeyNames[key.code];
            // The legend typed with SHIFT, small above the key's own.
            const std::string shifted = legends.shiftedLegend(key.code);
            QRect labelPlace(place.x(), place.y() + 1, place.width(), place.height() - 3);
            if (!shifted.empty()) {
                const int legendHeight = std::max(6, place.height() * 2 / 5);
                QFont small(font);
                small.setPixelSize(std::max(5, legendHeight - 1));
                painter.setFont(small);
                painter.setPen(shiftLegendColour);
                painter.drawText(QRect(place.x() + 2, place.y() + 1, place.width() - 4, legendHeight),
                                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                 QString::fromStdString(shifted));
                labelPlace =
                    QRect(place.x(), place.y() + legendHeight - 1, place.width(), place.height() - legendHeight - 1);
            }
            if (label[0] != '\0') {
                // Qt's stand-in for Tahoma is wider: a label that would not
                // fit its key is drawn smaller.
                painter.setFont(font);
                const QString text = QString::fromUtf8(label);
                QFont fitting = font;
                if (labelPlace.height() < place.height() - 3)
                    fitting.setPixelSize(
                        std::max(1, font.pixelSize() * labelPlace.height() / std::max(1, place.height() - 3)));
                painter.setFont(fitting);
                const int textWidth = painter.fontMetrics().horizontalAdvance(text);
                if (textWidth > place.width() - 2 && textWidth > 0) {
                    QFont smaller = fitting;
                    smaller.setPixelSize(std::max(1, fitting.pixelSize() * (place.width() - 2) / textWidth));
                    painter.setFont(smaller);
                }
                painter.setPen(labelColour);
                painter.drawText(labelPlace, Qt::AlignCenter | Qt::TextSingleLine, text);
            }
        }
    }
}

// The menu buttons: raised, labelled, inside their open rectangles.
void drawMenuButtons(const TapLayout& buttons, QPainter& painter) {
    QFont font(QStringLiteral("Sans"));
    font.setPixelSize(std::max(6, buttons.height - 5));
    painter.setFont(font);
    for (int i = 0; i < menuButtonCount; ++i) {
        const QRect area = menuButtonRect(buttons, i).adjusted(1, 1, -1, -1);
        painter.setPen(outlineColour);
        painter.setBrush(buttonColour);
        painter.drawRoundedRect(area.adjusted(0, 0, -1, -1), 3, 3);
        painter.setPen(labelColour);
        const QString label = QString::fromLatin1(menuButtonLabels[i]);
        // A label wider than its button is drawn smaller.
        const int textWidth = painter.fontMetrics().horizontalAdvance(label);
        QFont fitting = font;
        if (textWidth > area.width() - 4 && textWidth > 0)
            fitting.setPixelSize(std::max(5, font.pixelSize() * (area.width() - 4) / textWidth));
        painter.setFont(fitting);
        painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, label);
    }
}

}  // namespace

QImage drawDefaultSkin(const TouchLayout& layout, int width, int height, const KeyMap& legends) {
    QImage image(std::max(1, width), std::max(1, height), QImage::Format_RGB888);
    image.fill(backgroundColour);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    drawMenuButtons(tapLayoutFor(layout.layout()), painter);
    for (int g = 0; g < touchGroupCount; ++g) drawGroup(layout, legends, painter, g);
    return image;
}

}  // namespace vorna::qt
