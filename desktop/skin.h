// The picture of the window: the skin file, or a plain picture of the
// keyboard drawn from the touch layout, with the menu buttons.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include "desktop/touch_layout.h"
#include "machine/key_map.h"

namespace vorna::qt {

// The skin file of a layout in the program folder: e500_P.bmp (portrait) or
// e500_l.bmp (landscape).
const char* skinFileName(Layout layout);

// Decodes a skin file into a 24-bit picture of its own size. A null image
// when the file is missing or cannot be decoded.
QImage loadSkin(const QString& path);

// Where the keyboard picture draws a cell of the touch layout: the key
// rectangle, both cells for the second cell of a wide key. Empty for a
// cell the layout does not have.
QRect keyPlace(const TouchLayout& layout, int group, int row, int column);

// The size of the default picture of a layout.
QSize defaultPictureSize(Layout layout);

// Light grey with every key of the layout as a grey-outlined rectangle
// carrying its label (and, small above it, the legend it types with SHIFT),
// and the five menu buttons as labelled buttons.
QImage drawDefaultSkin(const TouchLayout& layout, int width, int height, const KeyMap& legends = KeyMap::builtIn());

// The labels of the menu buttons, CPU to WINDOW.
extern const char* const menuButtonLabels[menuButtonCount];

}  // namespace vorna::qt
