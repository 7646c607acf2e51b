#include "display/display.h"

namespace vorna {

Display display;

}  // namespace vorna
