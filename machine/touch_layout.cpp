// The touch keys of the window: portrait and landscape layouts and the hit test.
#include <new>

#include "machine/keyboard.h"

namespace vorna {

namespace {

// Origins and key sizes are in pixels, the two pitches in tenths of a pixel, so that a step need
// not be whole: with a pitch of 546, column 5 starts 5 * 546 / 10 = 273 pixels from the origin,
// not 270.
struct GroupGeometry {
    int32_t originX, originY, keyWidth, keyHeight, pitchX10, pitchY10;
};

// The geometry, column, row and code tables run in parallel under one group number. The same
// number indexes touchGroups, so it must stay within touchGroupCount.
constexpr int filledGroups = 7;

constexpr GroupGeometry portraitGeometry[filledGroups] = {
    {271, 72, 30, 26, 400, 340}, {16, 92, 30, 26, 400, 340},  {64, 298, 30, 26, 400, 340},
    {5, 366, 50, 26, 596, 340},  {435, 298, 40, 26, 270, 200}, {445, 331, 30, 61, 180, 400},
    {5, 230, 30, 26, 400, 340},
};

// The origin of -50 puts the first row of group 0 at pixel 0, because touchKey adds 50 to the top
// of a grid row.
constexpr GroupGeometry landscapeGeometry[filledGroups] = {
    {486, -50, 35, 35, 390, 390}, {6, 80, 35, 35, 200, 200},   {80, 196, 40, 40, 500, 400},
    {0, 282, 70, 40, 800, 400},   {560, 196, 60, 40, 600, 400}, {600, 241, 40, 80, 400, 800},
    {0, 110, 40, 40, 546, 430},
};

// Columns times rows must equal the length of the group's code list (group 0: 5 * 4 = 20, group 6:
// 12 * 5 = 60), since setupTouchLayout copies that many bytes.
constexpr int32_t groupColumns[filledGroups] = {5, 6, 9, 2, 1, 1, 12};
constexpr int32_t groupRows[filledGroups] = {4, 3, 1, 1, 1, 1, 5};

constexpr uint8_t N = noKey;
constexpr uint8_t group0Codes[] = {44, 52, 60, 68, 76, 45, 53, 61, 69, 77,
                                   46, 54, 62, 70, 78, 47, 55, 63, 71, 79};
constexpr uint8_t group1Codes[] = {41, 49, 57, 65, 73, 56, 42, 50, 58,
                                   66, 74, 64, 43, 51, 59, 67, 75, 72};
constexpr uint8_t group2Codes[] = {3, 10, 11, 18, 19, 26, 27, 34, 35};
constexpr uint8_t group3Codes[] = {6, 7};
constexpr uint8_t group4Codes[] = {40};
constexpr uint8_t group5Codes[] = {39};
// Two equal codes side by side in a row are the halves of one wide key, which touchKey joins. N
// marks a cell where a tap finds no key.
constexpr uint8_t group6Codes[] = {
    0,  86, 86, 85, 85, 84, 84, 83, 83, 82, 82, 81,  //
    2,  1,  8,  9,  16, 17, 24, 25, 32, 33, 80, 48,  //
    4,  N,  N,  N,  N,  N,  N,  N,  N,  N,  N,  N,   //
    88, 89, 5,  12, 13, 20, 21, 28, 29, 36, 37, N,   //
    N,  N,  N,  14, 15, 22, 22, 23, 30, 31, 38, N,   //
};
constexpr const uint8_t* groupCodes[filledGroups] = {group0Codes, group1Codes, group2Codes,
                                                     group3Codes, group4Codes, group5Codes,
                                                     group6Codes};

// The landscape layout takes the last column of group 0 and three keys of
// group 1 out of their grids into one row at the top of the keyboard; the
// other cells of group 1 do not exist there.
struct MovedKey {
    int group, row, column;
    int32_t left;
};
constexpr MovedKey movedKeys[] = {
    {1, 0, 5, 162}, {1, 2, 4, 204}, {1, 2, 5, 246}, {0, 0, 4, 288},
    {0, 2, 4, 330}, {0, 1, 4, 372}, {0, 3, 4, 444},
};
// A window position as it stands: the 50 pixels added to grid rows are not added here.
constexpr int32_t movedKeyTop = 110;

const MovedKey* findMovedKey(int group, int row, int column) {
    for (const MovedKey& key : movedKeys)
        if (key.group == group && key.row == row && key.column == column) return &key;
    return nullptr;
}

// An origin of 0, 0 ends the list, so a group in use needs at least one coordinate that differs
// from 0, as landscape group 3 has with 0, 282.
bool endsList(const TouchGroup& group) { return group.originX == 0 && group.originY == 0; }

// A quick test before the cells are looked at. The lower edge includes the 50 pixels by which the
// rows sit below the origin. A point has to pass this box and then the key's own rectangle, so the
// pitches bound the hit area too.
bool insideGroupBox(const TouchGroup& g, int32_t x, int32_t y) {
    return x >= g.originX && x < g.originX + g.columns * g.pitchX10 / 10 && y >= g.originY &&
           y < g.originY + g.rows * g.pitchY10 / 10 + 50;
}

// Left and top edges belong to the key, right and bottom edges do not, so keys that touch never
// both claim a pixel.
bool hitsTouchKey(const TouchKey& key, int32_t x, int32_t y) {
    return key.exists && x >= key.left && x < key.left + key.hitWidth && y >= key.top &&
           y < key.top + key.height;
}

HostRect rectOf(int32_t left, int32_t top, int32_t width, int32_t height) {
    return HostRect{left, top, left + width, top + height};
}

}  // namespace

// Chooses the layout from screenWidth and fills the groups from the tables. It has to run again
// when the width crosses landscapeMinWidth, because touchKey and tapKey go by the landscape flag
// stored here.
void Keyboard::setupTouchLayout() {
    releaseTouchLayout();
    landscape = screenWidth >= landscapeMinWidth;
    const GroupGeometry* geometry = landscape ? landscapeGeometry : portraitGeometry;
    for (int g = 0; g < filledGroups; ++g) {
        TouchGroup& group = touchGroups[g];
        group.originX = geometry[g].originX;
        group.originY = geometry[g].originY;
        group.keyWidth = geometry[g].keyWidth;
        group.keyHeight = geometry[g].keyHeight;
        group.pitchX10 = geometry[g].pitchX10;
        group.pitchY10 = geometry[g].pitchY10;
        group.columns = groupColumns[g];
        group.rows = groupRows[g];
        const int32_t count = group.columns * group.rows;
        group.codes.reset(new (std::nothrow) uint8_t[count]);
        if (!group.codes) continue;  // the hit test ends at a group without codes
        for (int32_t i = 0; i < count; ++i) group.codes[i] = groupCodes[g][i];
    }
}

// Assigning a fresh group also frees its codes; until the next setup tapKey then stops at the
// first group and returns false.
void Keyboard::releaseTouchLayout() {
    for (TouchGroup& group : touchGroups) group = TouchGroup{};
}

// Works out a key's place from its cell on each call. A cell outside the grid, or a group without
// codes, gives a key that does not count as existing.
TouchKey Keyboard::touchKey(int groupIndex, int row, int column) const {
    TouchKey key;
    if (groupIndex < 0 || groupIndex >= touchGroupCount) return key;
    const TouchGroup& g = touchGroups[groupIndex];
    if (!g.codes || row < 0 || row >= g.rows || column < 0 || column >= g.columns) return key;
    const uint8_t* rowCodes = &g.codes[row * g.columns];
    key.code = rowCodes[column];
    key.height = g.keyHeight;
    if (landscape) {
        if (const MovedKey* moved = findMovedKey(groupIndex, row, column)) {
            key.exists = true;
            key.left = moved->left;
            key.top = movedKeyTop;
            key.hitWidth = g.keyWidth;
            key.outline = rectOf(key.left, key.top, g.keyWidth, g.keyHeight);
            return key;
        }
        if (groupIndex == 1) return key;
    }
    const int32_t stepX = g.pitchX10 / 10;
    key.exists = true;
    key.left = g.originX + column * g.pitchX10 / 10;
    key.top = g.originY + row * g.pitchY10 / 10 + 50;
    key.hitWidth = g.keyWidth;
    int32_t outlineLeft = key.left;
    int32_t outlineWidth = g.keyWidth;
    // Portrait group 6, row 0, columns 1 and 2 share code 86: the left half starts at 5 + 40 = 45
    // and takes hits for 40 pixels, the right half starts at 85, and both get the outline 45 to
    // 115.
    if (column + 1 < g.columns && rowCodes[column + 1] == key.code) {
        key.hitWidth = stepX;  // left half of a wide key: reaches the right half
        outlineWidth += stepX;
    }
    if (column > 0 && rowCodes[column - 1] == key.code) {
        outlineLeft -= stepX;  // right half: cover the whole key
        outlineWidth += stepX;
    }
    key.outline = rectOf(outlineLeft, key.top, outlineWidth, g.keyHeight);
    return key;
}

// Returns whether a key took the tap. It is called for the press and again for the release, and
// the key is looked up from the position each time.
bool Keyboard::tapKey(int32_t x, int32_t y, bool down) {
    for (int g = 0; g < touchGroupCount; ++g) {
        const TouchGroup& group = touchGroups[g];
        if (endsList(group) || !group.codes) break;
        // The moved keys of groups 0 and 1 lie outside their group boxes.
        const bool alwaysExamined = landscape && g <= 1;
        if (!alwaysExamined && !insideGroupBox(group, x, y)) continue;
        for (int r = 0; r < group.rows; ++r) {
            for (int c = 0; c < group.columns; ++c) {
                const TouchKey key = touchKey(g, r, c);
                if (!hitsTouchKey(key, x, y)) continue;
                // A blank cell ends the search, so later groups are not tried.
                if (key.code == noKey) return false;
                if (down) {
                    pocketKey(key.code, true);
                } else if (key.code == keyShift) {
                    // The release of Shift or Ctrl is held back, so that the modifier stays down
                    // for the next key tapped.
                    shiftLatched = true;
                } else if (key.code == keyCtrl) {
                    ctrlLatched = true;
                } else {
                    // The key goes up before the latched modifiers do, so they cover its whole
                    // press: Shift down, key down, key up, Shift up.
                    pocketKey(key.code, false);
                    if (shiftLatched) {
                        pocketKey(keyShift, false);
                        shiftLatched = false;
                    }
                    if (ctrlLatched) {
                        pocketKey(keyCtrl, false);
                        ctrlLatched = false;
                    }
                }
                host.tapFeedback(key.outline, down);
                return true;
            }
        }
    }
    return false;
}

}  // namespace vorna
