/*
 * Holds the dot patterns of the indicator symbols and turns them into one template that tells, for
 * each pixel of the strip, which indicator it belongs to. The patterns are checked and the
 * template is computed at compile time, so a symbol that is misplaced or overlaps another stops
 * the build. At run time the composer reads the template to paint the symbols, and indicatorAnchor
 * gives one dot by which a symbol's state can be read back. An indicator's number is its position
 * in the table, so reordering entries renumbers them.
 */
#include "display/indicators.h"

#include <string_view>

namespace vorna {

// Declared extern in the header, so this constant has external linkage.
constexpr IndicatorPattern indicatorPatterns[indicatorCount] = {
    {0, 5, 4, {"##..#..#..##.#..#", "##..#..#.##...##.", "#.#.#..#...#..#..", "##...##..##...#.."}},
    {1, 5, 38, {"##..#..#.#..#", "#.#.#..#.##.#", "##..#..#.#.##", "#.#..##..#..#"}},
    {2, 5, 53, {"##..##...##.", "#.#.#.#.#..#", "##..##..#..#", "#...#.#..##."}},
    {3, 5, 24, {"##..##..#..", "#.#.##..#..", "#.#.#.#.#..", "##..##..###"}},
    {32, 5, 190, {"..#...#.....#..", "..#..####.#####", "#.##..##..#.#.#", ".##..#.##..##.."}},
    {33, 5, 179, {".#.....#.", "####.####", ".#.#...#.", ".#.#.##.."}},
    {34, 0, 141, {"#.#.#..#.##.", "###.#.#..#.#", "#.#..#...##.", "#.#..#...#.."}},
    {35, 5, 138, {".##..#..##...##", "#...#.#.#.#.##.", "#...###.##....#", ".##.#.#.#...##."}},
    {36, 5, 116, {"###........#.###", "...#......##.#..", "..#..###.#.#.###", "####.#.#.###.#.."}},
    {40, 0, 184, {"##..##..#.#..#.###", "#.#.#.#.#.##.#..#.", "##..##..#.#.##..#.", "#...#.#.#.#..#..#."}},
    {41, 5, 207, {"###", "##.", "#..", "###"}},
    {42, 0, 125, {"##...#..##.", "#.#.#.#.#.#", "##..###.#.#", "#.#.#.#.##."}},
    {43, 0, 120, {".##.", "#...", "#..#", ".###"}},
    {44, 0, 112, {"##..###", "#.#.##.", "#.#.#..", "##..###"}},
    {48, 5, 212, {".###################", "####################", "####################", ".###################"}},
};

namespace {

// The four rows of a pattern have one width, fit the template and hold only
// '#' and '.'.
constexpr bool patternFits(const IndicatorPattern& p) {
    const size_t width = std::string_view(p.rows[0]).size();
    // The pattern with firstColumn 207 and width 3 ends before column 210, within the 240 allowed.
    // The first row sets the width that the other rows must match.
    if (width == 0 || p.firstColumn + width > indicatorColumns || p.firstRow + 4u > indicatorRows) return false;
    for (const char* row : p.rows) {
        const std::string_view text(row);
        if (text.size() != width) return false;
        for (char c : text)
            if (c != '#' && c != '.') return false;
    }
    return true;
}

// Marks each '#' with indicatorMark plus the table position, so indicator 3 becomes 0xE3. The 15
// marks end at 0xEE and cannot collide with the background value 0xFF. Where patterns overlapped,
// the later one would overwrite the earlier, which patternsDisjoint relies on.
constexpr IndicatorTemplate buildTemplate() {
    IndicatorTemplate t{};
    for (auto& row : t) row.fill(indicatorBackground);
    for (uint32_t k = 0; k < indicatorCount; ++k) {
        const IndicatorPattern& p = indicatorPatterns[k];
        for (uint32_t i = 0; i < 4; ++i) {
            const std::string_view text(p.rows[i]);
            for (uint32_t j = 0; j < text.size(); ++j)
                if (text[j] == '#') t[p.firstRow + i][p.firstColumn + j] = static_cast<uint8_t>(indicatorMark + k);
        }
    }
    return t;
}

// No two patterns share a template pixel, and each has at least one dot.
constexpr bool patternsDisjoint() {
    // A pixel claimed by two patterns is marked once in the template but counted twice in
    // expected, so the sums differ as soon as anything overlaps.
    const IndicatorTemplate t = buildTemplate();
    uint32_t marked = 0;
    uint32_t expected = 0;
    for (const auto& row : t)
        for (uint8_t b : row) marked += b != indicatorBackground;
    for (const IndicatorPattern& p : indicatorPatterns) {
        uint32_t dots = 0;
        for (const char* row : p.rows)
            for (char c : std::string_view(row)) dots += c == '#';
        // indicatorAnchor needs a dot to find; a pattern without one would leave its state
        // unreadable.
        if (dots == 0) return false;
        expected += dots;
    }
    return marked == expected;
}

constexpr bool allPatternsFit() {
    for (const IndicatorPattern& p : indicatorPatterns)
        if (!patternFits(p)) return false;
    return true;
}

static_assert(allPatternsFit(), "an indicator pattern does not fit its place");
static_assert(patternsDisjoint(), "two indicator patterns overlap");

}  // namespace

// The initialiser is a constant expression, so the table is ready before any dynamic
// initialisation runs.
const IndicatorTemplate indicatorTemplate = buildTemplate();

TemplatePoint indicatorAnchor(uint32_t k) {
    if (k >= indicatorCount) return {0, 0};
    const IndicatorPattern& p = indicatorPatterns[k];
    for (uint32_t i = 0; i < 4; ++i) {
        const std::string_view text(p.rows[i]);
        // For indicator 4 the top row starts with "..#", so j is 2 and the anchor is row 5, column
        // 190 + 2 = 192.
        const size_t j = text.find('#');
        if (j != std::string_view::npos) return {p.firstRow + i, static_cast<uint32_t>(p.firstColumn + j)};
    }
    // Not reached with the present table, as patternsDisjoint demands a dot in each pattern.
    return {p.firstRow, p.firstColumn};
}

}  // namespace vorna
