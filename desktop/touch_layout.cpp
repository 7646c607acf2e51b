/*
 * Turns points on the picture into pocket-key presses and menu-button numbers, for a portrait and
 * a landscape arrangement. Constant tables give the place, size and codes of seven key grids;
 * TouchLayout copies the set of one arrangement, and its key() computes single cells from it, for
 * the hit test as well as for the outline search. TouchKeypad looks up the tapped cell there and
 * calls its press callback, holding SHIFT and CTRL down between taps. The menu buttons are
 * separate: one function makes their TapLayout, which is then passed to their hit test and drawing
 * rectangle.
 */
#include "desktop/touch_layout.h"

namespace vorna::qt {

namespace {

struct GroupGeometry {
    // Pitches are in tenths of a pixel: 596 places the second column 59 pixels to the right of the
    // first, after the division in TouchLayout::key.
    int originX, originY, keyWidth, keyHeight, pitchX10, pitchY10;
};

constexpr GroupGeometry portraitGeometry[touchGroupCount] = {
    {271, 72, 30, 26, 400, 340},  {16, 92, 30, 26, 400, 340},   {64, 298, 30, 26, 400, 340}, {5, 366, 50, 26, 596, 340},
    {435, 298, 40, 26, 270, 200}, {445, 331, 30, 61, 180, 400}, {5, 230, 30, 26, 400, 340},
};

// An originY may be negative because rowOffset is added later: group 0 has -50, so its first row
// has its top at 0.
constexpr GroupGeometry landscapeGeometry[touchGroupCount] = {
    {486, -50, 35, 35, 390, 390}, {6, 80, 35, 35, 200, 200},    {80, 196, 40, 40, 500, 400}, {0, 282, 70, 40, 800, 400},
    {560, 196, 60, 40, 600, 400}, {600, 241, 40, 80, 400, 800}, {0, 110, 40, 40, 546, 430},
};

// Columns and rows must match the code lists below: the constructor copies columns times rows
// bytes, 5 x 4 = 20 for group 0, and a shorter list would be read past its end.
constexpr int groupColumns[touchGroupCount] = {5, 6, 9, 2, 1, 1, 12};
constexpr int groupRows[touchGroupCount] = {4, 3, 1, 1, 1, 1, 5};

constexpr uint8_t N = noKey;
constexpr uint8_t group0Codes[] = {44, 52, 60, 68, 76, 45, 53, 61, 69, 77, 46, 54, 62, 70, 78, 47, 55, 63, 71, 79};
constexpr uint8_t group1Codes[] = {41, 49, 57, 65, 73, 56, 42, 50, 58, 66, 74, 64, 43, 51, 59, 67, 75, 72};
constexpr uint8_t group2Codes[] = {3, 10, 11, 18, 19, 26, 27, 34, 35};
constexpr uint8_t group3Codes[] = {keyShift, keyCtrl};
constexpr uint8_t group4Codes[] = {40};
constexpr uint8_t group5Codes[] = {39};
// Equal codes side by side in a row make one wide key, as 86, 86 does in the first row. An N cell
// holds a place in the grid without a key: keyAt reports it as a hit, but tap drops it.
constexpr uint8_t group6Codes[] = {
    0,  86, 86, 85, 85, 84, 84, 83, 83, 82, 82, 81,  //
    2,  1,  8,  9,  16, 17, 24, 25, 32, 33, 80, 48,  //
    4,  N,  N,  N,  N,  N,  N,  N,  N,  N,  N,  N,   //
    88, 89, 5,  12, 13, 20, 21, 28, 29, 36, 37, N,   //
    N,  N,  N,  14, 15, 22, 22, 23, 30, 31, 38, N,   //
};
constexpr const uint8_t* groupCodes[touchGroupCount] = {group0Codes, group1Codes, group2Codes, group3Codes,
                                                        group4Codes, group5Codes, group6Codes};

// The landscape layout takes the last column of group 0 and three keys of
// group 1 out of their grids into one row at the top of the keyboard; the
// other cells of group 1 do not exist there.
struct MovedKey {
    int group, row, column;
    // Left edge in picture pixels, used as it stands: neither the group's origin nor its pitch is
    // added.
    int left;
};
constexpr MovedKey movedKeys[] = {
    {1, 0, 5, 162}, {1, 2, 4, 204}, {1, 2, 5, 246}, {0, 0, 4, 288}, {0, 2, 4, 330}, {0, 1, 4, 372}, {0, 3, 4, 444},
};
// The final y of the moved keys; rowOffset is not added to it.
constexpr int movedKeyTop = 110;
// Key rows begin this far below their group's origin.
constexpr int rowOffset = 50;

const MovedKey* findMovedKey(int group, int row, int column) {
    for (const MovedKey& key : movedKeys)
        if (key.group == group && key.row == row && key.column == column) return &key;
    return nullptr;
}

// Right and bottom limits are exclusive: a key at left 271 with a hit width of 30 is hit from x =
// 271 to 300.
bool hits(const TouchKey& key, QPoint p) {
    return key.exists && p.x() >= key.left && p.x() < key.left + key.hitWidth && p.y() >= key.top &&
           p.y() < key.top + key.height;
}

}  // namespace

TouchLayout::TouchLayout(Layout layout) : shape(layout) {
    const GroupGeometry* geometry = landscape() ? landscapeGeometry : portraitGeometry;
    for (int g = 0; g < touchGroupCount; ++g) {
        TouchGroup& group = groups[g];
        group.originX = geometry[g].originX;
        group.originY = geometry[g].originY;
        group.keyWidth = geometry[g].keyWidth;
        group.keyHeight = geometry[g].keyHeight;
        group.pitchX10 = geometry[g].pitchX10;
        group.pitchY10 = geometry[g].pitchY10;
        group.columns = groupColumns[g];
        group.rows = groupRows[g];
        group.codes.assign(groupCodes[g], groupCodes[g] + group.columns * group.rows);
    }
}

// Computes the cell anew on each call. Code and height are filled in even for a cell that the
// landscape layout drops, so callers must test exists before using the result.
TouchKey TouchLayout::key(int groupIndex, int row, int column) const {
    TouchKey key;
    if (groupIndex < 0 || groupIndex >= touchGroupCount) return key;
    const TouchGroup& g = groups[groupIndex];
    if (row < 0 || row >= g.rows || column < 0 || column >= g.columns) return key;
    const uint8_t* rowCodes = &g.codes[row * g.columns];
    key.code = rowCodes[column];
    key.height = g.keyHeight;
    if (landscape()) {
        if (const MovedKey* moved = findMovedKey(groupIndex, row, column)) {
            key.exists = true;
            key.left = moved->left;
            key.top = movedKeyTop;
            key.hitWidth = g.keyWidth;
            key.outline = QRect(key.left, key.top, g.keyWidth, g.keyHeight);
            return key;
        }
        // Must stay after the search above, or the three moved keys of group 1 would be dropped as
        // well.
        if (groupIndex == 1) return key;
    }
    // The left edges of the cells beside this one (the pitch in tenths
    // makes them one pixel nearer or farther apart).
    const auto leftOf = [&g](int c) { return g.originX + c * g.pitchX10 / 10; };
    key.exists = true;
    // leftOf multiplies before it divides, so rounding does not add up: with a pitch of 546,
    // columns 1, 2 and 3 start 54, 109 and 163 pixels from the origin.
    key.left = leftOf(column);
    key.top = g.originY + row * g.pitchY10 / 10 + rowOffset;
    key.hitWidth = g.keyWidth;
    int outlineLeft = key.left;
    int outlineRight = key.left + g.keyWidth;
    // In landscape the halves of key 86 start at x = 54 and 109. The left half is then hit over 55
    // pixels instead of 40, which leaves no dead gap, and both halves get the same outline, 95
    // pixels wide from 54.
    if (column + 1 < g.columns && rowCodes[column + 1] == key.code) {
        // Left half of a wide key: reaches the right half.
        key.hitWidth = leftOf(column + 1) - key.left;
        outlineRight = leftOf(column + 1) + g.keyWidth;
    }
    if (column > 0 && rowCodes[column - 1] == key.code) outlineLeft = leftOf(column - 1);  // right half
    const int outlineWidth = outlineRight - outlineLeft;
    key.outline = QRect(outlineLeft, key.top, outlineWidth, g.keyHeight);
    return key;
}

std::optional<TouchKey> TouchLayout::keyAt(QPoint point) const {
    for (int g = 0; g < touchGroupCount; ++g) {
        const TouchGroup& group = groups[g];
        // Every cell is examined: a group's box (its pitch times its grid)
        // is smaller than its keys where a key is taller than the row pitch
        // (the Enter key, RCL), and the whole drawn key is its hit area.
        for (int r = 0; r < group.rows; ++r)
            for (int c = 0; c < group.columns; ++c) {
                const TouchKey cell = key(g, r, c);
                if (hits(cell, point)) return cell;
            }
    }
    return std::nullopt;
}

QRect TouchLayout::outlineOf(uint8_t code) const {
    for (int g = 0; g < touchGroupCount; ++g)
        for (int r = 0; r < groups[g].rows; ++r)
            for (int c = 0; c < groups[g].columns; ++c) {
                const TouchKey cell = key(g, r, c);
                // The left half of a wide key is met first, and its outline already spans both
                // halves.
                if (cell.exists && cell.code == code) return cell.outline;
            }
    return QRect();
}

TouchKeypad::TouchKeypad(PressKey pressKey, Layout layout) : press(std::move(pressKey)), keys(layout) {}

// Only the geometry is replaced: latched keys stay latched, and the callback is not called.
void TouchKeypad::setLayout(Layout layout) { keys = TouchLayout(layout); }

// The cell is looked up again at the release, so both calls need the same point. Tapping SHIFT
// presses it, and its release only sets the latch; the next ordinary key goes down with SHIFT
// still held, and at its release that key goes up first, then SHIFT.
std::optional<TouchKey> TouchKeypad::tap(QPoint point, bool down) {
    const std::optional<TouchKey> key = keys.keyAt(point);
    if (!key || key->code == noKey) return std::nullopt;
    const uint8_t code = key->code;
    // For an ordinary key this refers to ctrlLatch, but it is used only where latching is true.
    bool& latch = code == keyShift ? shiftLatch : ctrlLatch;
    const bool latching = code == keyShift || code == keyCtrl;
    if (down) {
        if (latching && latch) unlatching = true;  // already held: the release lets it go
        else press(code, true);
    } else if (latching) {
        if (unlatching) {
            press(code, false);
            latch = false;
            unlatching = false;
        } else {
            // No release is sent here, so the key stays down. Tapping CTRL while SHIFT is latched
            // leaves both held.
            latch = true;
        }
    } else {
        press(code, false);
        if (shiftLatch) {
            press(keyShift, false);
            shiftLatch = false;
        }
        if (ctrlLatch) {
            press(keyCtrl, false);
            ctrlLatch = false;
        }
    }
    return key;
}

TapLayout tapLayoutFor(Layout shape) {
    TapLayout layout;
    if (shape == Layout::Portrait) {
        layout.width = 80;
        layout.height = 25;
        // One row with the left edges at 20, 110, 200, 290 and 380; landscape has three buttons
        // above two instead.
        for (int i = 0; i < menuButtonCount; ++i) {
            layout.left[i] = 20 + i * (80 + 10);
            layout.top[i] = 450;
        }
    } else {
        layout.width = 40;
        layout.height = 15;
        const int left[menuButtonCount] = {10, 60, 110, 10, 60};
        const int top[menuButtonCount] = {106, 106, 106, 131, 131};
        for (int i = 0; i < menuButtonCount; ++i) {
            layout.left[i] = left[i];
            layout.top[i] = top[i];
        }
    }
    return layout;
}

// All four edges are exclusive: portrait button 0 holds x from 21 to 99, but not 20 or 100.
int menuButtonAt(const TapLayout& layout, QPoint p) {
    for (int i = 0; i < menuButtonCount; ++i) {
        if (p.x() > layout.left[i] && p.x() < layout.left[i] + layout.width && p.y() > layout.top[i] &&
            p.y() < layout.top[i] + layout.height)
            return i;
    }
    return -1;
}

// The added pixel takes in both edges: portrait button 0 is drawn 81 wide, from x = 20 to 100. The
// index is not checked, so the -1 of menuButtonAt must not be passed on.
QRect menuButtonRect(const TapLayout& layout, int button) {
    return QRect(layout.left[button], layout.top[button], layout.width + 1, layout.height + 1);
}

}  // namespace vorna::qt
