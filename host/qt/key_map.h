// Qt keys as the Windows virtual-key numbers of the host key table (vkToCode).
#pragma once

#include <Qt>
#include <cstdint>

namespace vorna::qt {

// The virtual-key code of a Qt key; 0 when the key has none. keypad selects
// the number-pad codes for digits and operators. The host key table follows
// the Japanese keyboard, so a typed character maps to the key that types it
// there ('*' is the ':' key, '+' the ';' key, '=' the '-' key).
uint32_t virtualKeyFromQt(int key, bool keypad);

}  // namespace vorna::qt
