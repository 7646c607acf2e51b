#include "cpu/bus.h"
#include "cpu/cpu.h"
#include "machine/machine.h"

namespace vorna {

// Placeholders until the memory images land.
bool initMachine() {
    clearAddressSpace();
    powerOnCpu();
    return true;
}

void saveMachine() {}

}  // namespace vorna
