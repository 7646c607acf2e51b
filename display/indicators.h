// The indicator symbols above the dot matrix: the 10 x 240 template and the
// display-RAM row of chip 0 that switches each symbol.
#pragma once

#include <array>
#include <cstdint>

namespace vorna {

constexpr uint32_t indicatorCount = 15;
constexpr uint32_t indicatorRows = 10;
constexpr uint32_t indicatorColumns = 240;
// Template byte for a pixel of indicator k; every other byte is background.
constexpr uint8_t indicatorMark = 0xE0;
constexpr uint8_t indicatorBackground = 0xFF;

struct IndicatorPattern {
    uint8_t ramRow;       // row of chip 0 (from its start line), column 63
    uint8_t firstRow;     // template rows firstRow .. firstRow + 3
    uint8_t firstColumn;  // template columns from firstColumn
    const char* rows[4];  // top row first; '#' = indicator dot
};

extern const IndicatorPattern indicatorPatterns[indicatorCount];

using IndicatorTemplate = std::array<std::array<uint8_t, indicatorColumns>, indicatorRows>;
extern const IndicatorTemplate indicatorTemplate;

// Template position of the first dot of indicator k (top row first, then left).
struct TemplatePoint {
    uint32_t row, column;
};
TemplatePoint indicatorAnchor(uint32_t k);

}  // namespace vorna
