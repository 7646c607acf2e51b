#include "machine/keyboard.h"

namespace vorna {

Keyboard keyboard;

}  // namespace vorna
