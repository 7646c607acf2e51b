// Composition of the LCD bitmap from the controller's display RAM, and the
// speed and frame-rate texts.
#include <cstdio>
#include <cstring>
#include <new>

#include "display/display.h"
#include "display/indicators.h"
#include "machine/machine.h"

namespace vorna {

namespace {

// The picture row of screen row r.
constexpr uint32_t pictureRowOfScreenRow(uint32_t r) { return lcdDotOriginY + r; }

}  // namespace

// Sets up the bitmap, its three palette colours and the controller, then publishes a
// background-only frame so that copyFrame works before the first refresh. The colours are copied
// into the palette here; changing offColour later does not by itself recolour the bitmap.
bool Display::createDisplay() {
    lcdBitmap.reset(new (std::nothrow) IndexedPicture);
    if (!lcdBitmap || !lcdBitmap->create(lcdBitmapWidth, lcdBitmapHeight)) {
        lcdBitmap.reset();
        return false;
    }
    lcdBitmap->palette[offIndex] = offColour;
    lcdBitmap->palette[onIndex] = onColour;
    lcdBitmap->palette[backgroundIndex] = backgroundColour;
    // The composers paint only columns 2-241 and rows 2-43, so the border around them keeps the
    // background from this fill.
    std::memset(lcdBitmap->pixels.data(), backgroundIndex, lcdBitmap->pixelCount());
    const bool lcdReady = lcd.initLcd();
    publishFrame();
    return lcdReady;
}

void Display::releaseDisplay() {
    lcdBitmap.reset();
    // Without this, copyFrame would go on delivering the last frame of a display that is gone.
    withdrawFrame();
}

HostRect Display::lcdWindowRect() const {
    return {lcdOriginX, lcdOriginY, lcdOriginX + static_cast<int>(lcdWindowWidth),
            lcdOriginY + static_cast<int>(lcdWindowHeight)};
}

// Counts each call in refreshCount but only real recompositions in redrawCount; showFrameRateText
// prints the two side by side.
void Display::refreshScreen() {
    ++refreshCount;
    if (!lcd.lcdChanged) return;
    // Without a bitmap the change is kept for the first refresh after creation.
    if (!lcdBitmap) return;
    ++redrawCount;
    composeScreen();
    // Comes after composeScreen has published, so a repaint caused by it finds the new frame.
    machine.host.invalidateRect(lcdWindowRect());
    lcd.lcdChanged = false;
}

void Display::composeScreen() {
    if (!lcdBitmap) return;
    const bool machineOn = !machine.cpu.offFlag;
    // The dotRam test protects the composers, which read the RAM unchecked when shown is true.
    // Indicators depend on chip 0 alone, whatever the state of chip 1.
    composeIndicators(machineOn && lcd.chips[0].displayOn && lcd.chips[0].dotRam);
    composeChip(1, machineOn && lcd.chips[1].displayOn && lcd.chips[1].dotRam);
    composeChip(0, machineOn && lcd.chips[0].displayOn && lcd.chips[0].dotRam);
    publishFrame();
}

// Reads each indicator's state once, from column 63 of chip 0, a column composeChip does not
// display, and then paints the strip through the template.
void Display::composeIndicators(bool shown) {
    if (!shown) {
        for (uint32_t i = 0; i < indicatorRows; ++i)
            std::memset(lcdBitmap->pixelAt(lcdDotOriginX, indicatorOriginY + i), backgroundIndex, indicatorColumns);
        return;
    }
    const LcdChip& chip = lcd.chips[0];
    uint8_t states[indicatorCount];
    for (uint32_t k = 0; k < indicatorCount; ++k)
        states[k] = chip.dot(chip.startLine + indicatorPatterns[k].ramRow, 63) == LcdChip::dotOn ? onIndex : offIndex;
    for (uint32_t i = 0; i < indicatorRows; ++i) {
        uint8_t* out = lcdBitmap->pixelAt(lcdDotOriginX, indicatorOriginY + i);
        for (uint32_t j = 0; j < indicatorColumns; ++j) {
            // A mark gives its indicator number, 0xE3 - 0xE0 = 3, while background gives 0xFF -
            // 0xE0 = 31, which fails the test below.
            const uint32_t k = indicatorTemplate[i][j] - indicatorMark;
            out[j] = k < indicatorCount ? states[k] : backgroundIndex;
        }
    }
}

// Chip 1 shows RAM columns 0-63 on screen columns 0-63 (lines 0-31) and,
// mirrored, 239-176 (lines 32-63); chip 0 shows RAM columns 0-55 on 64-119
// and, mirrored, 175-120.
void Display::composeChip(uint32_t chipIndex, bool shown) {
    const bool right = chipIndex == 1;
    if (!shown) {
        if (right) {
            fillScreenColumns(0, 63);
            fillScreenColumns(176, 239);
        } else {
            // The two areas of chip 0, 64-119 and 120-175, adjoin, so one fill covers both.
            fillScreenColumns(64, 175);
        }
        return;
    }
    const LcdChip& chip = lcd.chips[chipIndex];
    const uint32_t shownColumns = right ? 64 : 56;
    const uint32_t firstColumn = right ? 0 : 64;
    const uint32_t mirrorColumn = right ? 239 : 175;
    const uint8_t colour[2] = {offIndex, onIndex};  // by dot value
    for (uint32_t i = 0; i < LcdChip::rows; ++i) {
        const uint8_t* source = chip.dotRam.get() + i * LcdChip::columns;
        const uint32_t line = (i - chip.startLine) & 0x3F;
        if (line < lcdDotRows) {
            uint8_t* out = lcdBitmap->pixelAt(lcdDotOriginX + firstColumn, pictureRowOfScreenRow(line));
            for (uint32_t j = 0; j < shownColumns; ++j) out[j] = colour[source[j] & 1];
        } else {
            // The pointer starts at the right end of the area and runs left: for chip 1, j = 0 is
            // screen column 239 and j = 63 is column 176.
            uint8_t* out = lcdBitmap->pixelAt(lcdDotOriginX + mirrorColumn, pictureRowOfScreenRow(line - lcdDotRows));
            for (uint32_t j = 0; j < shownColumns; ++j) *(out - j) = colour[source[j] & 1];
        }
    }
}

// Both ends are included. Hidden areas get the background index rather than offIndex, and
// lcdFrameText tells a display that is off from an empty one by that difference.
void Display::fillScreenColumns(uint32_t first, uint32_t last) {
    for (uint32_t r = 0; r < lcdDotRows; ++r)
        std::memset(lcdBitmap->pixelAt(lcdDotOriginX + first, pictureRowOfScreenRow(r)), backgroundIndex,
                    last - first + 1);
}

// Copies the finished bitmap into the shared frame. Composition itself works on lcdBitmap without
// the lock, so a reader waits at most for this copy.
void Display::publishFrame() {
    if (!lcdBitmap) return;
    std::lock_guard<std::mutex> guard(frameLock);
    for (uint32_t y = 0; y < lcdBitmapHeight; ++y)
        std::memcpy(frame.pixels[y], lcdBitmap->pixelAt(0, y), lcdBitmapWidth);
    for (uint32_t n = 0; n < 256; ++n) frame.palette[n] = lcdBitmap->palette[n];
    frame.offIndex = offIndex;
    frame.onIndex = onIndex;
    frame.backgroundIndex = backgroundIndex;
    // Rises with every publication, even if the picture is unchanged.
    ++frame.serial;
    frameValid = true;
}

void Display::withdrawFrame() {
    std::lock_guard<std::mutex> guard(frameLock);
    frameValid = false;
}

bool Display::copyFrame(LcdFrame& out) const {
    std::lock_guard<std::mutex> guard(frameLock);
    if (!frameValid) return false;
    // Copying under the lock keeps pixels, palette and serial from the same publication.
    out = frame;
    return true;
}

void Display::showSpeedText() {
    // Multiplying before dividing keeps the fraction: half the budget gives 50, shown as " 50%",
    // whereas dividing first would give 0.
    const uint32_t percent = machine.timers.cycleCount * 100u / fullSpeedBudget;
    std::snprintf(speedText, sizeof speedText, "%3d%%", static_cast<int>(percent));
    machine.host.speedText(speedText);
}

void Display::showFrameRateText() {
    // 15 refreshes with 3 redraws read "15( 3)fps". The counters are not reset here, so the
    // figures are rates only if they are cleared between calls.
    std::snprintf(frameRateText, sizeof frameRateText, "%2d(%2d)fps", static_cast<int>(refreshCount),
                  static_cast<int>(redrawCount));
    machine.host.frameRateText(frameRateText);
}

}  // namespace vorna
