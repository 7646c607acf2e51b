// The far end of the serial port's cable: a pseudo-terminal or a TCP
// connection. The port sees only SerialLink; the endpoints move the bytes on
// a thread of their own, so that neither a slow reader nor a peer that comes
// and goes ever stops the emulation thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vorna {

// What the serial port uses of a byte stream on the other end of its cable.
class SerialLink {
public:
    virtual ~SerialLink() = default;
    // The next byte from the far end, or -1 while none is waiting. A byte
    // stays with the link until the port takes it: nothing is dropped while
    // the machine does not read.
    virtual int receiveByte() = 0;
    // A byte the machine sent; kept until the far end takes it.
    virtual void sendByte(uint8_t byte) = 0;
    // Whether a byte may arrive: one is waiting, or the link is open (a
    // terminal, a listening port, a connection or one being made again).
    virtual bool canDeliver() const = 0;
};

// Where --serial connects the port.
struct SerialEndpointAddress {
    enum class Kind { Pty, TcpListen, TcpConnect };
    Kind kind = Kind::Pty;
    std::string host;   // TcpListen: the address to listen on (127.0.0.1 by default)
    uint16_t port = 0;  // TcpListen: 0 picks a free port
};

// "pty", "tcp-listen:PORT", "tcp-listen:ADDR:PORT" or "tcp:HOST:PORT" (an
// IPv6 address in brackets). False with a one-line reason in error.
bool parseSerialEndpoint(const std::string& text, SerialEndpointAddress& address, std::string& error);

// A pseudo-terminal, a listening TCP port taking one peer at a time, or a
// connection to one that is made again when the peer goes away.
class SerialEndpoint final : public SerialLink {
public:
    // Opens the endpoint: the pseudo-terminal is made, the port bound or the
    // connection made (waiting up to connectTimeoutMs). nullptr with the
    // reason in error ("cannot listen on 127.0.0.1:5000: Address already in use").
    static std::unique_ptr<SerialEndpoint> open(const SerialEndpointAddress& address, std::string& error,
                                                int connectTimeoutMs = 5000);
    ~SerialEndpoint() override;
    SerialEndpoint(const SerialEndpoint&) = delete;
    SerialEndpoint& operator=(const SerialEndpoint&) = delete;

    int receiveByte() override;
    void sendByte(uint8_t byte) override;
    bool canDeliver() const override;

    SerialEndpointAddress::Kind kind() const;
    // The pseudo-terminal's path (/dev/pts/N), the listening address
    // (127.0.0.1:5000) or the address connected to.
    std::string where() const;
    // The peer's address while one is connected, else empty.
    std::string peer() const;
    // One line for the status bar: "pty /dev/pts/3", "TCP 127.0.0.1:5000
    // listening", "TCP 127.0.0.1:5000 peer 127.0.0.1:40122", ...
    std::string statusText() const;
    // Called on the endpoint's thread with a line such as "serial: peer
    // 127.0.0.1:40122 connected" for each change of the connection. Set it
    // before the link is used; it must not wait for another thread.
    void setEventHandler(std::function<void(const std::string&)> handler);
    // Bytes the machine sent that were dropped because the far end took none
    // and the buffer held outputLimit bytes.
    uint64_t droppedBytes() const;

    // Bytes kept for the port (beyond that the endpoint stops reading and the
    // far end waits) and for the far end.
    static constexpr size_t inputLimit = 64 * 1024;
    static constexpr size_t outputLimit = 1024 * 1024;

    struct State;

private:
    explicit SerialEndpoint(std::unique_ptr<State> state);
    std::unique_ptr<State> state;
};

}  // namespace vorna
