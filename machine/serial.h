// The serial port: SI/SO files, PLINK and the RFS hooks.
#pragma once

#include <cstdint>
#include <string>

namespace vorna {

class SerialPort {
public:
    void initSerial();
    void serialReceive();
    void serialTransmit();
    // which 0: input file, 1: output file.
    bool openSerialFile(int which, const std::string& path);
    // which 0: input, 1: output, 2: both.
    void closeSerialFile(int which);
    void shutdownSerial();

    // Set when an instruction touches RXD / TXD.
    bool rxdAccessed = false;
    bool txdAccessed = false;
    // The PLINK server owns the port.
    bool plinkActive = false;
};

extern SerialPort serial;

}  // namespace vorna
