// A created display with both chips cleared and switched off, the machine on,
// and a host that records invalidated rectangles.
#pragma once

#include <gtest/gtest.h>

#include <memory>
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
        machine.processor.powerOn();
        machine.processor.resetTimers();
        ASSERT_TRUE(display.createDisplay());
    }
    void TearDown() override { display.releaseDisplay(); }

    // Palette index at picture (x, y), y from the top.
    uint8_t picture(uint32_t x, uint32_t y) const { return *display.lcdBitmap->pixelAt(x, y); }
    // Palette index of screen dot (column s, row r).
    uint8_t screen(uint32_t s, uint32_t r) const { return picture(2 + s, 12 + r); }
    // Palette index at template position (row i, column j) of the indicator line.
    uint8_t indicatorPixel(uint32_t i, uint32_t j) const { return picture(2 + j, 2 + i); }

    void setDot(uint32_t chip, uint32_t row, uint32_t column, bool on = true) {
        lcd.chips[chip].dotRam[row * 64 + column] = on ? LcdChip::dotOn : LcdChip::dotOff;
    }
    void redraw() {
        lcd.lcdChanged = true;
        display.refreshScreen();
    }
    void writeMemory(uint32_t offset, uint32_t width, uint32_t value) {
        machine.processor.writeMemory(offset, width, value);
    }

    InvalidateHost capture;
    std::unique_ptr<Machine> ownedMachine = std::make_unique<Machine>(capture);
    Machine& machine = *ownedMachine;
    Cpu& cpu = machine.cpu;
    TimerUnit& timers = machine.timers;
    LcdController& lcd = machine.lcd;
    std::unique_ptr<Display> ownedDisplay = std::make_unique<Display>(machine);
    Display& display = *ownedDisplay;
};

}  // namespace vorna::test
