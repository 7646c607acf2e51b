// Start and stop of the emulation, and the run gate of the emulation thread.
#pragma once

namespace vorna {

// Counted run gate: suspendEmulation returns once the emulation thread is
// parked between two instructions (or is not running); resumeEmulation lets
// it continue where it stopped. Both always return true.
bool suspendEmulation();
bool resumeEmulation();

}  // namespace vorna
