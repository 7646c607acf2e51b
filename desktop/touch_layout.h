// The touch keys of the window: the portrait and landscape layouts of the
// pocket keys over the picture, their hit test, and the taps with their
// SHIFT and CTRL latches.
#pragma once

#include <QPoint>
#include <QRect>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "machine/keyboard.h"

namespace vorna::qt {

enum class Layout : uint8_t { Portrait, Landscape };

// A rectangular grid of equal touch keys, in picture pixels.
struct TouchGroup {
    int originX = 0, originY = 0;
    int keyWidth = 0, keyHeight = 0;
    int pitchX10 = 0, pitchY10 = 0;  // key-to-key distance in tenths of a pixel
    int columns = 0, rows = 0;
    std::vector<uint8_t> codes;  // columns × rows, row by row
};

// One cell of a layout as it is hit and drawn.
struct TouchKey {
    bool exists = false;  // false for the cells the landscape layout drops
    uint8_t code = noKey;
    // Hit rectangle: left ≤ x < left + hitWidth, top ≤ y < top + height. The
    // left half of a wide key reaches the right half.
    int left = 0, top = 0, hitWidth = 0, height = 0;
    // The whole key, both halves of a wide key (highlight and drawing).
    QRect outline;
};

constexpr int touchGroupCount = 7;

class TouchLayout {
public:
    explicit TouchLayout(Layout layout = Layout::Portrait);

    Layout layout() const { return shape; }
    bool landscape() const { return shape == Layout::Landscape; }
    const TouchGroup& group(int index) const { return groups[index]; }
    // The cell of a group, with its place and size; not existing outside
    // the grid.
    TouchKey key(int group, int row, int column) const;
    // The key under a point, in the order groups, rows, columns; none on a
    // gap (a cell without a key counts as a hit of noKey).
    std::optional<TouchKey> keyAt(QPoint point) const;
    // The outline of the first cell holding code; empty when none does.
    QRect outlineOf(uint8_t code) const;

private:
    Layout shape;
    std::array<TouchGroup, touchGroupCount> groups;
};

// Taps on the touch keys: a press and a release at the point of the press.
// SHIFT and CTRL latch: they stay down after their tap until the next other
// tapped key is released, and a second tap of a latched key lets it go.
class TouchKeypad {
public:
    using PressKey = std::function<void(uint8_t code, bool down)>;
    explicit TouchKeypad(PressKey press, Layout layout = Layout::Portrait);

    void setLayout(Layout layout);
    const TouchLayout& layout() const { return keys; }
    // Presses or releases the key at point; the key hit (its outline is the
    // feedback to show), none when no key was hit.
    std::optional<TouchKey> tap(QPoint point, bool down);
    bool shiftLatched() const { return shiftLatch; }
    bool ctrlLatched() const { return ctrlLatch; }

private:
    PressKey press;
    TouchLayout keys;
    bool shiftLatch = false;
    bool ctrlLatch = false;
    // A latched key tapped again: its release lets it go.
    bool unlatching = false;
};

// The five menu buttons on the picture: 0 CPU, 1 SI, 2 SO, 3 PLINK, 4 WINDOW.
// Button i covers left < x < left + width, top < y < top + height.
constexpr int menuButtonCount = 5;
struct TapLayout {
    int width = 0, height = 0;
    int left[menuButtonCount] = {}, top[menuButtonCount] = {};
};
TapLayout tapLayoutFor(Layout layout);
// The first button holding point, or -1.
int menuButtonAt(const TapLayout& layout, QPoint point);
// The area button i covers, edges included (for drawing).
QRect menuButtonRect(const TapLayout& layout, int button);

}  // namespace vorna::qt
