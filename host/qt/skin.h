// The skin picture of the window: the skin file, or a plain picture of the
// keyboard drawn from the touch layout.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>

namespace vorna {
class Keyboard;
}

namespace vorna::qt {

// Decodes a skin file into a 24-bit picture of at most maxWidth x maxHeight
// pixels (a larger one is scaled down). A null image when the file is
// missing or cannot be decoded.
QImage loadSkin(const QString& path, int maxWidth, int maxHeight);

// Where the keyboard picture draws a cell of the touch layout: the key
// rectangle, both cells for the second cell of a wide key. Empty for a
// cell the layout does not have.
QRect keyPlace(const Keyboard& keyboard, int group, int row, int column);

// Light grey with every key of keyboard.touchGroups as a grey-outlined
// rectangle carrying its label.
QImage drawDefaultSkin(const Keyboard& keyboard, int width, int height);

}  // namespace vorna::qt
