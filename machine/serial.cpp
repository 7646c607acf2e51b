#include "machine/serial.h"

namespace vorna {

SerialPort serial;

// Placeholders until the serial port lands.
void SerialPort::initSerial() {}
void SerialPort::serialReceive() {}
void SerialPort::serialTransmit() { txdAccessed = false; }
bool SerialPort::openSerialFile(int, const std::string&) { return false; }
void SerialPort::closeSerialFile(int) {}
void SerialPort::shutdownSerial() {}

}  // namespace vorna
