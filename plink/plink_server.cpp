#include "plink/plink_server.h"

namespace vorna {

PlinkServer plink;

// Placeholders until the PLINK server lands.
int PlinkServer::plinkStart(const std::vector<std::string>&) { return -1; }
int PlinkServer::plinkStop() { return -1; }
void PlinkServer::plinkReceiveByte(uint8_t) {}
int PlinkServer::plinkNextByte() { return -1; }

}  // namespace vorna
