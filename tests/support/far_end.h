// The far end of the serial port's cable in a test: a program for the
// machine that answers, loopback sockets, and reads with generous time limits.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace vorna::test {

// The serial port's registers, for programs of the tests.
inline const char* const serialRegisters = R"(
KOH     EQU 0F1H                ; bit 5 opens the receive gate
USR     EQU 0F8H                ; bit 5: a received byte stands in RXD
RXD     EQU 0F9H
TXD     EQU 0FAH
)";

// A program from origin (an address in the assembler's notation) that
// answers every byte it receives with the byte plus one, so that an echo of
// the far end itself cannot pass for the machine's answer. Touching RXD asks
// for the next byte.
inline std::string answerProgram(const std::string& origin) {
    return std::string(serialRegisters) + "        ORG " + origin + R"(
start:  MV (KOH),20H
        MV A,(RXD)
loop:   TEST (USR),20H
        JRZ loop
        MV A,(RXD)
        INC A
        MV (TXD),A
        JR loop
)";
}

// What answerProgram sends back for text.
inline std::string answered(std::string text) {
    for (char& c : text) c = static_cast<char>(c + 1);
    return text;
}

// A listening socket on 127.0.0.1 with a free port; -1 on failure.
inline int listenLoopback(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(at.sin_port);
    return fd;
}

// A connection to 127.0.0.1:port; -1 on failure.
inline int connectLoopback(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads count bytes from fd, or what came within a minute (less at the end
// of the stream).
inline std::string readSome(int fd, size_t count) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 100) != 1) continue;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

// What arrives on fd within ms milliseconds.
inline std::string readFor(int fd, int ms) {
    std::string got;
    pollfd entry{fd, POLLIN, 0};
    char buffer[256];
    for (ssize_t n; ::poll(&entry, 1, ms) == 1 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        got.append(buffer, static_cast<size_t>(n));
    return got;
}

}  // namespace vorna::test
