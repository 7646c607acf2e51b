#include "machine/keyboard.h"

namespace vorna {

Keyboard keyboard;

// Placeholders until the keyboard lands.
void Keyboard::setupTouchLayout() {}
void Keyboard::releaseTouchLayout() {}
void Keyboard::scanKeys() { keyScanPending = false; }
void Keyboard::pocketKey(uint32_t, bool) {}
void Keyboard::hostKey(uint32_t, bool) {}

}  // namespace vorna
