// The PLINK file server: a virtual FAT12 disk served over the serial port.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorna {

class PlinkServer {
public:
    // selection: empty (cancelled), one full file path, or a folder followed
    // by file names. Returns 0, or -1 if the server is already running.
    int plinkStart(const std::vector<std::string>& selection);
    // Returns 0, or -1 if the server is not running.
    int plinkStop();
    // A byte from the pocket computer.
    void plinkReceiveByte(uint8_t b);
    // The next byte for the pocket computer, or -1 for none.
    int plinkNextByte();
};

extern PlinkServer plink;

}  // namespace vorna
