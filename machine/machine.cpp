/*
 * Builds the machine by handing its devices their links to the shared processor, memory and host,
 * and routes the log calls of the processor and the machine into one Log.
 */
#include "machine/machine.h"

#include <cstring>

namespace vorna {

void AddressSpace::clear() { std::memset(bytes, 0xFF, size + spare); }

void Machine::setProgramFolder(const std::string& newFolder) {
    folder = newFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
}

// The processor takes the address of the memory array, so memory must stay declared before it.
Machine::Machine(Host& host)
    : host(host),
      log(host),
      processor(*this, memory.hostMemory()),
      cpu(processor.cpu),
      timers(processor.timers),
      rtc(processor, host),
      keyboard(processor),
      lcd(*this),
      serial(*this) {
    memory.clear();
}

// Passed as an argument so that a '%' in text is printed literally.
void Machine::cpuLog(const char* text) { log.logPrintf("%s", text); }

int Machine::logPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = log.vlogPrintf(format, args);
    va_end(args);
    return length;
}

}  // namespace vorna
