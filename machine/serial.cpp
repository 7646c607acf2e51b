#include "machine/serial.h"

namespace vorna {

SerialPort serial;

}  // namespace vorna
