#include "display/display.h"

namespace vorna {

Display display;

// Placeholders until the LCD controller and the composition land.
bool Display::initLcd() { return true; }
void Display::serviceLcd() { lcdAccessed = false; }
bool Display::createDisplay() { return initLcd(); }
void Display::releaseDisplay() {}
void Display::refreshScreen() { ++refreshCount; }
void Display::showSpeedText() {}
void Display::showFrameRateText() {}

}  // namespace vorna
