#include "app/emulation_host.h"

namespace vorna {

// Placeholders until the emulation thread lands.
bool suspendEmulation() { return true; }
bool resumeEmulation() { return true; }

}  // namespace vorna
