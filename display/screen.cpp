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

// Picture row y lies in memory row lastRow - y: the bitmap is stored bottom-up.
constexpr uint32_t lastRow = lcdBitmapHeight - 1;

constexpr uint32_t memoryRowOfScreenRow(uint32_t r) { return lastRow - (lcdDotOriginY + r); }

void storeQuad(DibBitmap& bitmap, uint8_t index, Rgb colour) {
    const uint8_t quad[4] = {colour.blue, colour.green, colour.red, 0};
    bitmap.setPaletteEntry(index, quad);
}

}  // namespace

bool Display::createDisplay(int screenWidth) {
    lcdBitmap.reset(new (std::nothrow) DibBitmap);
    if (!lcdBitmap || !lcdBitmap->create(lcdBitmapWidth, lcdBitmapHeight)) {
        lcdBitmap.reset();
        return false;
    }
    storeQuad(*lcdBitmap, lcd.offIndex, offColour);
    storeQuad(*lcdBitmap, lcd.onIndex, onColour);
    storeQuad(*lcdBitmap, backgroundIndex, backgroundColour);
    if (!lcdBitmap->rebuild()) {
        lcdBitmap.reset();
        return false;
    }
    std::memset(lcdBitmap->bits, backgroundIndex, lcdBitmap->pixelCount);
    const bool lcdReady = lcd.initLcd();
    lcdOriginX = -2;
    lcdOriginY = screenWidth <= 240 ? 5 : 0;
    publishFrame();
    return lcdReady;
}

void Display::releaseDisplay() {
    if (lcdBitmap) {
        lcdBitmap->release();
        lcdBitmap.reset();
    }
    withdrawFrame();
}

std::string Display::skinPath(int screenWidth) const {
    return machine.moduleFilePath(screenWidth < landscapeMinWidth ? portraitSkinName : landscapeSkinName);
}

HostRect Display::lcdWindowRect() const {
    return {lcdOriginX, lcdOriginY, lcdOriginX + static_cast<int>(lcdWindowWidth),
            lcdOriginY + static_cast<int>(lcdWindowHeight)};
}

void Display::refreshScreen() {
    ++refreshCount;
    if (!lcd.lcdChanged) return;
    // Without a bitmap the change is kept for the first refresh after creation.
    if (!lcdBitmap || !lcdBitmap->bits) return;
    ++redrawCount;
    composeScreen();
    machine.host.invalidateRect(lcdWindowRect());
    lcd.lcdChanged = false;
}

void Display::composeScreen() {
    if (!lcdBitmap || !lcdBitmap->bits) return;
    const bool machineOn = !machine.cpu.offFlag;
    composeIndicators(machineOn && lcd.chips[0].displayOn && lcd.chips[0].dotRam);
    composeChip(1, machineOn && lcd.chips[1].displayOn && lcd.chips[1].dotRam);
    composeChip(0, machineOn && lcd.chips[0].displayOn && lcd.chips[0].dotRam);
    publishFrame();
}

void Display::composeIndicators(bool shown) {
    if (!shown) {
        for (uint32_t i = 0; i < indicatorRows; ++i)
            std::memset(lcdBitmap->pixelAt(lcdDotOriginX, lastRow - (indicatorOriginY + i)), backgroundIndex,
                        indicatorColumns);
        return;
    }
    const LcdChip& chip = lcd.chips[0];
    uint8_t states[indicatorCount];
    for (uint32_t k = 0; k < indicatorCount; ++k)
        states[k] = chip.dot(chip.startLine + indicatorPatterns[k].ramRow, 63) == lcd.onIndex ? lcd.onIndex : lcd.offIndex;
    for (uint32_t i = 0; i < indicatorRows; ++i) {
        uint8_t* out = lcdBitmap->pixelAt(lcdDotOriginX, lastRow - (indicatorOriginY + i));
        for (uint32_t j = 0; j < indicatorColumns; ++j) {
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
            fillScreenColumns(64, 175);
        }
        return;
    }
    const LcdChip& chip = lcd.chips[chipIndex];
    const uint32_t shownColumns = right ? 64 : 56;
    const uint32_t firstColumn = right ? 0 : 64;
    const uint32_t mirrorColumn = right ? 239 : 175;
    for (uint32_t i = 0; i < LcdChip::rows; ++i) {
        const uint8_t* source = chip.dotRam.get() + i * LcdChip::columns;
        const uint32_t line = (i - chip.startLine) & 0x3F;
        if (line < lcdDotRows) {
            std::memcpy(lcdBitmap->pixelAt(lcdDotOriginX + firstColumn, memoryRowOfScreenRow(line)), source,
                        shownColumns);
        } else {
            uint8_t* out = lcdBitmap->pixelAt(lcdDotOriginX + mirrorColumn, memoryRowOfScreenRow(line - lcdDotRows));
            for (uint32_t j = 0; j < shownColumns; ++j) *(out - j) = source[j];
        }
    }
}

void Display::fillScreenColumns(uint32_t first, uint32_t last) {
    for (uint32_t r = 0; r < lcdDotRows; ++r)
        std::memset(lcdBitmap->pixelAt(lcdDotOriginX + first, memoryRowOfScreenRow(r)), backgroundIndex,
                    last - first + 1);
}

void Display::publishFrame() {
    if (!lcdBitmap || !lcdBitmap->bits) return;
    std::lock_guard<std::mutex> guard(frameLock);
    for (uint32_t y = 0; y < lcdBitmapHeight; ++y)
        std::memcpy(frame.pixels[y], lcdBitmap->pixelAt(0, lastRow - y), lcdBitmapWidth);
    for (uint32_t n = 0; n < 256; ++n) frame.palette[n] = lcdBitmap->paletteColour(static_cast<uint8_t>(n));
    frame.offIndex = lcd.offIndex;
    frame.onIndex = lcd.onIndex;
    frame.backgroundIndex = backgroundIndex;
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
    out = frame;
    return true;
}

void Display::showSpeedText() {
    const uint32_t percent = machine.timers.cycleCount * 100u / fullSpeedBudget;
    std::snprintf(speedText, sizeof speedText, "%3d%%", static_cast<int>(percent));
    machine.setStatusText(speedText, 0);
}

void Display::showFrameRateText() {
    std::snprintf(frameRateText, sizeof frameRateText, "%2d(%2d)fps", static_cast<int>(refreshCount),
                  static_cast<int>(redrawCount));
    machine.setStatusText(frameRateText, 2);
}

}  // namespace vorna
