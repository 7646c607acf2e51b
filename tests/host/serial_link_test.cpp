// The serial port's far ends: a pseudo-terminal and TCP, each holding the
// bytes of both directions until they are taken.
#include "host/serial_link.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/far_end.h"

namespace vorna {
namespace {

using test::connectLoopback;
using test::listenLoopback;
using test::readSome;

using Kind = SerialEndpointAddress::Kind;

// Drives the serial endpoints against real far ends. Address texts are parsed and compared part by
// part; then a pseudo-terminal, a listening port and a connecting port are opened through
// openEndpoint and trade bytes with a descriptor the test holds. Bytes toward the machine show up
// some time after the far end wrote them, so awaitByte polls for them, while sendByte and readSome
// cover the other direction. Event handlers are called from the endpoint's own thread, so the
// lists they fill are guarded by a mutex and checked after the endpoint has been destroyed.
TEST(SerialEndpointText, FormsAndTheirParts) {
    struct Case {
        const char* text;
        bool good;
        Kind kind;
        const char* host;
        uint16_t port;
    };
    // The refused texts sit next to accepted ones. Port 0 is good for listening, where the system
    // picks a number, but not for connecting; 65535 is the last port and 65536 one too many; an
    // IPv6 host needs its brackets and a colon after them.
    const Case cases[] = {
        {"pty", true, Kind::Pty, "", 0},
        {"tcp-listen:5000", true, Kind::TcpListen, "127.0.0.1", 5000},
        {"tcp-listen:0", true, Kind::TcpListen, "127.0.0.1", 0},
        {"tcp-listen:0.0.0.0:23", true, Kind::TcpListen, "0.0.0.0", 23},
        {"tcp-listen:[::1]:6000", true, Kind::TcpListen, "::1", 6000},
        {"tcp:localhost:5000", true, Kind::TcpConnect, "localhost", 5000},
        {"tcp:[::1]:65535", true, Kind::TcpConnect, "::1", 65535},
        {"", false, Kind::Pty, "", 0},
        {"PTY", false, Kind::Pty, "", 0},
        {"tcp-listen:", false, Kind::Pty, "", 0},
        {"tcp-listen:65536", false, Kind::Pty, "", 0},
        {"tcp-listen:50x", false, Kind::Pty, "", 0},
        {"tcp-listen:::1:5000", false, Kind::Pty, "", 0},
        {"tcp-listen:[::1]5000", false, Kind::Pty, "", 0},
        {"tcp:host", false, Kind::Pty, "", 0},
        {"tcp:host:0", false, Kind::Pty, "", 0},
        {"tcp::5000", false, Kind::Pty, "", 0},
        {"tcp:host:", false, Kind::Pty, "", 0},
        {"udp:host:5000", false, Kind::Pty, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SerialEndpointAddress address;
        std::string error;
        ASSERT_EQ(parseSerialEndpoint(c.text, address, error), c.good) << error;
        if (!c.good) {
            EXPECT_NE(error.find(c.text), std::string::npos) << error;
            // For a refused text the kind, host and port in the table are mere fillers, so they
            // are not compared.
            continue;
        }
        EXPECT_EQ(address.kind, c.kind);
        EXPECT_EQ(address.host, c.host);
        EXPECT_EQ(address.port, c.port);
    }
}

// Waits until the link has a byte; -1 after a generous time.
int awaitByte(SerialLink& link) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        // A negative result means that nothing is waiting. Zero is a byte like the others, hence
        // the test for >= 0.
        const int b = link.receiveByte();
        if (b >= 0) return b;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

// Returns null when the open fails. A function with a return value cannot use ASSERT, which
// returns without one, so the caller has to check the pointer before using it.
std::unique_ptr<SerialEndpoint> openEndpoint(const std::string& text) {
    SerialEndpointAddress address;
    std::string error;
    EXPECT_TRUE(parseSerialEndpoint(text, address, error)) << error;
    auto endpoint = SerialEndpoint::open(address, error);
    EXPECT_NE(endpoint, nullptr) << error;
    return endpoint;
}

uint16_t portOf(const SerialEndpoint& endpoint) {
    const std::string where = endpoint.where();
    return static_cast<uint16_t>(std::stoi(where.substr(where.rfind(':') + 1)));
}

TEST(SerialEndpoint, PseudoTerminalCarriesBothWaysAndKeepsBytesWhileNobodyHasItOpen) {
    auto pty = openEndpoint("pty");
    ASSERT_NE(pty, nullptr);
    // rfind with start 0 can match at the very beginning only, which makes it a test for the
    // prefix.
    EXPECT_EQ(pty->where().rfind("/dev/pts/", 0), 0u) << pty->where();
    EXPECT_TRUE(pty->canDeliver());
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    const int far = ::open(pty->where().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(far, 0);
    ASSERT_EQ(::write(far, "A\n\r\x03", 4), 4);  // raw: a line end or Ctrl-C passes unchanged
    for (const int expected : {0x41, 0x0A, 0x0D, 0x03}) EXPECT_EQ(awaitByte(*pty), expected);
    for (const char c : std::string("ok\n")) pty->sendByte(static_cast<uint8_t>(c));
    EXPECT_EQ(readSome(far, 3), "ok\n");
    ::close(far);

    // Sent while no program has the terminal open: the next one reads them.
    for (const char c : std::string("later")) pty->sendByte(static_cast<uint8_t>(c));
    // Leaves the endpoint time to handle the five bytes while the far side is closed; opened at
    // once, the terminal might receive them in the ordinary way and the test would show nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int again = ::open(pty->where().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(again, 0);
    EXPECT_EQ(readSome(again, 5), "later");
    ::close(again);
}

// The peer sends more than the endpoint keeps while the machine takes
// nothing: the peer waits, and every byte arrives in order once taken.
TEST(SerialEndpoint, NothingIsDroppedWhileTheMachineDoesNotRead) {
    auto listener = openEndpoint("tcp-listen:0");
    ASSERT_NE(listener, nullptr);
    const int peer = connectLoopback(portOf(*listener));
    ASSERT_GE(peer, 0);
    // Three times the limit makes the endpoint fill up and drain repeatedly; the extra 17 bytes
    // end the stream away from a multiple of the limit.
    const size_t total = SerialEndpoint::inputLimit * 3 + 17;
    // Sending needs a thread of its own: send blocks once the buffers on the way are full, and
    // they empty only while this thread takes bytes.
    std::thread writer([peer, total] {
        std::vector<uint8_t> bytes(total);
        // k * 7 alone repeats after 256 bytes, so the loss of such a block would go unseen. The
        // slow term k / 251 shifts it: k = 0 gives 0, k = 256 gives 1793, which is 1 as a byte.
        for (size_t k = 0; k < total; ++k) bytes[k] = static_cast<uint8_t>(k * 7 + k / 251);
        size_t sent = 0;
        while (sent < total) {
            const ssize_t n = ::send(peer, bytes.data() + sent, total - sent, MSG_NOSIGNAL);
            // send may take only part of what is offered, so the loop goes on from the count
            // reached; an error ends it, and the reader then comes up short.
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the endpoint fills up meanwhile
    size_t wrong = 0, taken = 0;
    for (; taken < total; ++taken) {
        const int b = awaitByte(*listener);
        if (b < 0) break;
        // Mismatches are counted instead of reported one by one, since a single lost byte would
        // put nearly all later ones out of step.
        if (b != static_cast<uint8_t>(taken * 7 + taken / 251)) ++wrong;
    }
    writer.join();
    EXPECT_EQ(taken, total);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(listener->receiveByte(), -1);
    ::close(peer);
}

TEST(SerialEndpoint, ListeningPortTakesOnePeerRefusesASecondAndKeepsBytesForTheNext) {
    std::vector<std::string> events;
    std::mutex eventLock;
    auto listener = openEndpoint("tcp-listen:0");
    ASSERT_NE(listener, nullptr);
    listener->setEventHandler([&](const std::string& line) {
        std::lock_guard<std::mutex> guard(eventLock);
        events.push_back(line);
    });
    EXPECT_NE(listener->statusText().find("listening"), std::string::npos) << listener->statusText();
    // Sent before anyone connected: kept for the first peer.
    for (const char c : std::string("early")) listener->sendByte(static_cast<uint8_t>(c));
    const int first = connectLoopback(portOf(*listener));
    ASSERT_GE(first, 0);
    // Reading the kept bytes also proves that the endpoint has accepted this peer, so the next
    // connection is surely the second one.
    EXPECT_EQ(readSome(first, 5), "early");
    EXPECT_NE(listener->statusText().find("peer 127.0.0.1:"), std::string::npos) << listener->statusText();

    // The kernel completes the handshake before the endpoint decides, so connecting succeeds even
    // here; the refusal shows as an end of stream.
    const int second = connectLoopback(portOf(*listener));
    ASSERT_GE(second, 0);
    EXPECT_EQ(readSome(second, 1), "");  // closed by the endpoint: end of stream
    ::close(second);

    ASSERT_EQ(::send(first, "x", 1, MSG_NOSIGNAL), 1);
    EXPECT_EQ(awaitByte(*listener), 'x');
    ::close(first);
    // The peer went away; what the machine sends now waits for the next one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The endpoint notices the close a little later. A byte sent before that could still go into
    // the dying connection instead of waiting for the next peer.
    while (!listener->peer().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(listener->peer().empty());
    EXPECT_TRUE(listener->canDeliver());
    listener->sendByte('y');
    const int third = connectLoopback(portOf(*listener));
    ASSERT_GE(third, 0);
    EXPECT_EQ(readSome(third, 1), "y");
    ASSERT_EQ(::send(third, "z", 1, MSG_NOSIGNAL), 1);
    EXPECT_EQ(awaitByte(*listener), 'z');
    ::close(third);
    listener.reset();  // the thread ends: no event comes after this
    std::lock_guard<std::mutex> guard(eventLock);
    // A lower bound, because the close of the third peer races with the reset and its event may or
    // may not be there.
    ASSERT_GE(events.size(), 4u);
    EXPECT_NE(events[0].find("connected"), std::string::npos) << events[0];
    EXPECT_NE(events[1].find("refused"), std::string::npos) << events[1];
    EXPECT_NE(events[2].find("disconnected"), std::string::npos) << events[2];
}

TEST(SerialEndpoint, ATakenPortAndAPortNobodyListensOnAreRefusedAtOnce) {
    uint16_t port = 0;
    // Port 0 asks for a free port; the number in use comes back through the reference.
    const int taken = listenLoopback(port);
    ASSERT_GE(taken, 0);
    SerialEndpointAddress address;
    std::string error;
    ASSERT_TRUE(parseSerialEndpoint("tcp-listen:" + std::to_string(port), address, error));
    EXPECT_EQ(SerialEndpoint::open(address, error), nullptr);
    EXPECT_NE(error.find("cannot listen on 127.0.0.1:" + std::to_string(port)), std::string::npos) << error;
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    ::close(taken);  // nobody listens there now

    ASSERT_TRUE(parseSerialEndpoint("tcp:127.0.0.1:" + std::to_string(port), address, error));
    // Emptied so that the text checked next can come only from the second open.
    error.clear();
    EXPECT_EQ(SerialEndpoint::open(address, error), nullptr);
    EXPECT_NE(error.find("cannot connect to 127.0.0.1:" + std::to_string(port)), std::string::npos) << error;
}

// The connecting side calls again when its peer goes away, and the bytes
// sent meanwhile reach the peer once it is back.
TEST(SerialEndpoint, ConnectionIsMadeAgainAfterThePeerWentAway) {
    uint16_t port = 0;
    const int server = listenLoopback(port);
    ASSERT_GE(server, 0);
    std::vector<std::string> events;
    std::mutex eventLock;
    auto link = openEndpoint("tcp:127.0.0.1:" + std::to_string(port));
    ASSERT_NE(link, nullptr);
    link->setEventHandler([&](const std::string& line) {
        std::lock_guard<std::mutex> guard(eventLock);
        events.push_back(line);
    });
    // The connection stands before accept is called: the kernel completes it from the queue of the
    // listening socket.
    EXPECT_EQ(link->statusText(), "TCP connected to 127.0.0.1:" + std::to_string(port));
    int peer = ::accept(server, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(::send(peer, "1", 1, MSG_NOSIGNAL), 1);
    EXPECT_EQ(awaitByte(*link), '1');
    ::close(peer);
    EXPECT_TRUE(link->canDeliver());
    link->sendByte('2');                        // waits for the connection made again
    peer = ::accept(server, nullptr, nullptr);  // the endpoint's next attempt
    ASSERT_GE(peer, 0);
    EXPECT_EQ(readSome(peer, 1), "2");
    ASSERT_EQ(::send(peer, "3", 1, MSG_NOSIGNAL), 1);
    EXPECT_EQ(awaitByte(*link), '3');
    ::close(peer);
    // Destroyed before the events are read, since after that no other thread adds to them and the
    // lock is not needed.
    link.reset();
    ::close(server);
    const std::string where = "127.0.0.1:" + std::to_string(port);
    ASSERT_GE(events.size(), 2u);
    // The first connection was made inside open, before the handler was set, so the list begins
    // with the loss.
    EXPECT_EQ(events[0], "serial: connection to " + where + " lost; connecting again");
    EXPECT_EQ(events[1], "serial: connected to " + where + " again");
}

}  // namespace
}  // namespace vorna
