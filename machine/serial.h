// The serial port: SI/SO files, PLINK and the RFS hooks.
#pragma once

#include <cstdint>

namespace vorna {

class SerialPort {
public:
    // Set when an instruction touches RXD / TXD.
    bool rxdAccessed = false;
    bool txdAccessed = false;
    // The PLINK server owns the port.
    bool plinkActive = false;
};

extern SerialPort serial;

}  // namespace vorna
