// A created display with both chips cleared and switched off, the machine on,
// and a host that records invalidated rectangles.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "cpu/bus.h"
#include "cpu/cpu.h"
#include "display/display.h"
#include "machine/machine.h"
#include "support/capture_host.h"

namespace vorna::test {

class InvalidateHost : public CaptureHost {
public:
    void invalidateRect(const HostRect& rect) override {
        std::lock_guard<std::mutex> guard(rectLock);
        rects.push_back(rect);
    }
    std::vector<HostRect> invalidated() {
        std::lock_guard<std::mutex> guard(rectLock);
        return rects;
    }

private:
    std::mutex rectLock;
    std::vector<HostRect> rects;
};

constexpr uint8_t OFF = 0xFF;
constexpr uint8_t ON = 0xFE;
constexpr uint8_t BACKGROUND = 0xFD;

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        clearAddressSpace();
        powerOnCpu();
        resetTimers();
        machine.offFlag = false;
        display.releaseDisplay();
        ASSERT_TRUE(display.createDisplay(640));
        for (LcdChip& chip : display.chips) {
            chip.displayOn = 0;
            chip.startLine = chip.page = chip.column = 0;
        }
        display.lcdChanged = false;
        display.lcdAccessed = false;
        display.refreshCount = display.redrawCount = 0;
    }
    void TearDown() override {
        machine.offFlag = false;
        display.releaseDisplay();
    }

    // Palette index at picture (x, y), y from the top.
    static uint8_t picture(uint32_t x, uint32_t y) { return *display.lcdBitmap->pixelAt(x, 45 - y); }
    // Palette index of screen dot (column s, row r).
    static uint8_t screen(uint32_t s, uint32_t r) { return picture(2 + s, 12 + r); }
    // Palette index at template position (row i, column j) of the indicator line.
    static uint8_t indicatorPixel(uint32_t i, uint32_t j) { return picture(2 + j, 2 + i); }

    static void setDot(uint32_t chip, uint32_t row, uint32_t column, bool on = true) {
        display.chips[chip].dotRam[row * 64 + column] = on ? ON : OFF;
    }
    static void redraw() {
        display.lcdChanged = true;
        display.refreshScreen();
    }

    InvalidateHost capture;
};

}  // namespace vorna::test
