// The program's icon: a pocket computer, its dark body with the green LCD
// over rows of keys (the same picture as desktop/vorna.svg).
#pragma once

#include <QIcon>

namespace vorna::qt {

QIcon applicationIcon();

}  // namespace vorna::qt
