/*
 * Carries bytes between the machine's serial port and a pseudo-terminal, a listening TCP port or
 * an outgoing TCP connection. parseSerialEndpoint() turns a text into an address, open() sets up
 * the descriptors and reports failures, and a worker thread then runs a poll() loop until the
 * endpoint is destroyed. The port's side takes and gives single bytes through two bounded queues
 * under one mutex and does not wait for the far end. A pipe wakes the worker when a queue changes
 * in a way it has to act on. After open() the worker alone uses the data and listening
 * descriptors.
 */
#include "host/serial_link.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace vorna {

namespace {

using Clock = std::chrono::steady_clock;

// A peer that went away is called again after this pause; one attempt waits
// at most this long for an answer.
constexpr auto reconnectPause = std::chrono::seconds(1);
constexpr auto attemptTimeout = std::chrono::seconds(5);
// The most that one read or write moves; what is left over is handled in the next pass of the
// loop.
constexpr size_t chunk = 4096;

// Takes the variable itself and marks it as closed, so a second call, or the one in ~State(), does
// not close a number that the system has since given to another file.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// For descriptors whose creating call was not given these flags. Non-blocking keeps one transfer
// from stalling a thread; close-on-exec keeps started programs from inheriting the descriptor.
bool setFlags(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// "127.0.0.1:5000", "[::1]:5000".
std::string addressText(const sockaddr* address, socklen_t length) {
    char host[NI_MAXHOST];
    char port[NI_MAXSERV];
    // The numeric flags avoid a name lookup, which could hold up the worker when it names a new
    // peer.
    if (::getnameinfo(address, length, host, sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    const bool v6 = address->sa_family == AF_INET6;
    return (v6 ? "[" : "") + std::string(host) + (v6 ? "]:" : ":") + port;
}

std::string hostPortText(const std::string& host, uint16_t port) {
    // The host may be a name, so a colon in it is the sign of an IPv6 address: "::1" and 80 give
    // "[::1]:80".
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" : "") + host + (v6 ? "]:" : ":") + std::to_string(port);
}

// Splits "HOST:PORT" or "[V6]:PORT"; false if the form is wrong.
bool splitHostPort(const std::string& text, std::string& host, std::string& port) {
    // For "[::1]:5000" the bracket closes at index 4 and a colon must follow at 5; the host is
    // then "::1" and the port "5000".
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        // "::1:5000" splits at its last colon into "::1" and "5000"; the colon left in the host
        // then gets it refused.
        const size_t colon = text.rfind(':');
        if (colon == std::string::npos) return false;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.find(':') != std::string::npos) return false;  // an IPv6 address needs brackets
    }
    // An empty port passes here and is refused by parsePort().
    return !host.empty();
}

bool parsePort(const std::string& text, uint32_t low, uint16_t& port) {
    // Five digits are at most 99999, so value cannot overflow before the range check. "70000"
    // fails that check, "000080" already fails here.
    if (text.empty() || text.size() > 5) return false;
    uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    // The lower bound is 0 for listening, where the system picks a free port, and 1 for
    // connecting, which needs a real one.
    if (value < low || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// Owns the list from getaddrinfo() and frees it on every way out of the caller's block. It is
// passed by reference, since a copy would free the list a second time.
struct Resolved {
    addrinfo* list = nullptr;
    ~Resolved() {
        if (list != nullptr) ::freeaddrinfo(list);
    }
};

// Resolves host and port for a stream socket; empty error on success.
std::string resolve(const SerialEndpointAddress& address, bool passive, Resolved& out) {
    addrinfo hints{};
    // Allows IPv4 and IPv6 results alike; the caller goes through the list until one works.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    const std::string port = std::to_string(address.port);
    const int failed = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &out.list);
    if (failed != 0) return ::gai_strerror(failed);
    return {};
}

// A non-blocking connect to one address, waiting until it is made, refused or
// timeoutMs passed. The connected socket, or -1 with the reason.
int connectTo(const sockaddr* target, socklen_t length, int timeoutMs, std::string& reason) {
    int fd = ::socket(target->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        reason = std::strerror(errno);
        return -1;
    }
    // A non-blocking connect may succeed at once; otherwise EINPROGRESS means that it is still
    // under way.
    if (::connect(fd, target, length) == 0) return fd;
    if (errno != EINPROGRESS) {
        reason = std::strerror(errno);
        closeFd(fd);
        return -1;
    }
    pollfd entry{fd, POLLOUT, 0};
    int ready;
    // A signal is no answer: the wait starts again, with the full timeoutMs.
    do {
        ready = ::poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
        reason = "no answer";
        closeFd(fd);
        return -1;
    }
    // The socket becomes ready on success and on failure alike; SO_ERROR tells which it was. If
    // poll() or getsockopt() itself failed, error is still 0 and errno has the reason.
    int error = 0;
    socklen_t size = sizeof error;
    if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
        reason = std::strerror(error != 0 ? error : errno);
        closeFd(fd);
        return -1;
    }
    return fd;
}

// Bytes go out one at a time: send each at once.
void noDelay(int fd) {
    const int on = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

bool parseSerialEndpoint(const std::string& text, SerialEndpointAddress& address, std::string& error) {
    const std::string forms = " (pty, tcp-listen:[ADDR:]PORT or tcp:HOST:PORT)";
    // Clears whatever the caller had in it. On failure the kind may already be set, so the address
    // counts only when the result is true.
    address = SerialEndpointAddress{};
    // Nothing is filled in for a pty, so the default-constructed address has to stand for one.
    if (text == "pty") return true;
    const std::string listenPrefix = "tcp-listen:";
    const std::string connectPrefix = "tcp:";
    std::string host, port;
    // A search that may match only at position 0 is a test for the prefix.
    if (text.rfind(listenPrefix, 0) == 0) {
        const std::string rest = text.substr(listenPrefix.size());
        address.kind = SerialEndpointAddress::Kind::TcpListen;
        // A port alone, as in "tcp-listen:5000", listens on the loopback address, so other hosts
        // reach it only when an address is given.
        if (rest.find(':') == std::string::npos) {
            host = "127.0.0.1";
            port = rest;
        } else if (!splitHostPort(rest, host, port)) {
            error = "'" + text + "' names no address and port" + forms;
            return false;
        }
        if (!parsePort(port, 0, address.port)) {
            error = "bad port '" + port + "' in '" + text + "' (0 to 65535; 0 picks a free one)";
            return false;
        }
    } else if (text.rfind(connectPrefix, 0) == 0) {
        address.kind = SerialEndpointAddress::Kind::TcpConnect;
        if (!splitHostPort(text.substr(connectPrefix.size()), host, port)) {
            error = "'" + text + "' names no host and port" + forms;
            return false;
        }
        if (!parsePort(port, 1, address.port)) {
            error = "bad port '" + port + "' in '" + text + "' (1 to 65535)";
            return false;
        }
    } else {
        error = "'" + text + "' is no serial endpoint" + forms;
        return false;
    }
    address.host = host;
    return true;
}

// Everything the endpoint holds, in three groups: the address, where and target are fixed before
// the worker starts and are read without the lock; the queues, peer, drop record and handler need
// the lock; the descriptors and times belong to the worker.
struct SerialEndpoint::State {
    SerialEndpointAddress address;
    std::string where;
    // The connect side's peer, resolved once.
    sockaddr_storage target{};
    socklen_t targetLength = 0;

    // Shared with the threads using the link.
    mutable std::mutex lock;
    // in holds bytes from the far end for the machine, out those from the machine for the far end.
    std::deque<uint8_t> in, out;
    // Follows in.size(), so that receiveByte() can see an empty queue without taking the lock. It
    // is stored under the lock with each change of the queue.
    std::atomic<size_t> inCount{0};
    // Empty while nobody is connected; statusText() tells the two cases apart by that.
    std::string peer;
    uint64_t dropped = 0;
    // Set by the first lost byte and cleared by writeTo() when the queue has emptied, so each
    // stretch of losses is reported once.
    bool dropNoted = false;
    std::function<void(const std::string&)> handler;
    std::atomic<bool> stopping{false};

    // The endpoint thread's own.
    int wakeRead = -1, wakeWrite = -1;
    int master = -1, slave = -1;
    int listener = -1;
    int connection = -1;
    // A connect still under way; it becomes connection when it succeeds, and one of the two is
    // then -1.
    int connecting = -1;
    Clock::time_point attemptAt{}, attemptStarted{};
    std::thread worker;

    // The worker must have ended before this runs. ~SerialEndpoint() joins it, and when open()
    // fails there is none yet.
    ~State() {
        for (int* fd : {&wakeRead, &wakeWrite, &master, &slave, &listener, &connection, &connecting}) closeFd(*fd);
    }

    // Ends the worker's poll() early, so that it looks at the stop flag and the queues again; the
    // byte's value does not matter.
    void wake() const {
        const char c = 1;
        (void)!::write(wakeWrite, &c, 1);  // a full pipe has woken the thread already
    }

    void event(const std::string& text) {
        std::function<void(const std::string&)> call;
        {
            std::lock_guard<std::mutex> guard(lock);
            // The handler is copied under the lock and called without it, so it may itself call
            // peer() or statusText(), which take the same lock. It runs on the thread that caused
            // the event: the worker, or the one in sendByte().
            call = handler;
        }
        if (call) call(text);
    }

    void setPeer(const std::string& name) {
        std::lock_guard<std::mutex> guard(lock);
        peer = name;
    }

    void run();
    void dropConnection();
    void startAttempt();
    void finishAttempt();
    bool readFrom(int fd);
    bool writeTo(int fd);
    void accept();
};

// Reads what the port has room for; false when the far end closed.
bool SerialEndpoint::State::readFrom(int fd) {
    uint8_t buffer[chunk];
    size_t room;
    {
        std::lock_guard<std::mutex> guard(lock);
        // The lock is not held during the read. That keeps the limit all the same, because no
        // other thread adds to in: the room can only grow meanwhile.
        room = in.size() < inputLimit ? inputLimit - in.size() : 0;
    }
    // A full queue does not mean a closed far end. A read of zero bytes would return 0 and look
    // like one.
    if (room == 0) return true;
    const ssize_t n = ::read(fd, buffer, room < chunk ? room : chunk);
    if (n > 0) {
        std::lock_guard<std::mutex> guard(lock);
        in.insert(in.end(), buffer, buffer + n);
        inCount.store(in.size(), std::memory_order_release);
        return true;
    }
    // Nothing to read just now, or a signal came; the link is still there. A result of 0 or
    // another error ends it.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    return false;
}

// Writes what is waiting for the far end; false when it went away.
bool SerialEndpoint::State::writeTo(int fd) {
    uint8_t buffer[chunk];
    size_t count = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Copies the bytes and leaves them queued until the system has taken them. Other threads
        // only append, so the front stays the same during the write.
        for (; count < chunk && count < out.size(); ++count) buffer[count] = out[count];
    }
    if (count == 0) return true;
    // send() on a socket so that a closed peer gives EPIPE, not SIGPIPE.
    const ssize_t n = fd == master ? ::write(fd, buffer, count) : ::send(fd, buffer, count, MSG_NOSIGNAL);
    if (n > 0) {
        std::lock_guard<std::mutex> guard(lock);
        // A write may take only part: of 4096 bytes offered and 1000 taken, the first 1000 go and
        // the rest are offered again.
        out.erase(out.begin(), out.begin() + n);
        if (out.empty()) dropNoted = false;
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    return false;
}

void SerialEndpoint::State::dropConnection() {
    // The queues are left as they are: received bytes can still be taken by the port, and unsent
    // ones go to the next connection.
    closeFd(connection);
    std::string name;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Takes the name for the message and empties peer in one step, so the status no longer
        // shows a peer.
        name.swap(peer);
    }
    // A listening endpoint just waits for the next caller, while a connecting one has to call
    // again itself after the pause.
    if (address.kind == SerialEndpointAddress::Kind::TcpListen) {
        event("serial: peer " + name + " disconnected");
    } else {
        event("serial: connection to " + where + " lost; connecting again");
        attemptAt = Clock::now() + reconnectPause;
    }
}

void SerialEndpoint::State::accept() {
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // The caller may have gone again before it was accepted; the listener stays open for the next
    // one.
    if (fd < 0) return;
    const std::string name = addressText(reinterpret_cast<sockaddr*>(&from), length);
    if (connection >= 0) {
        // One cable, one peer: the others are closed at once.
        ::close(fd);
        event("serial: refused " + name + " (a peer is connected)");
        return;
    }
    connection = fd;
    noDelay(fd);
    // The peer is set before the event goes out, so a handler that asks for the status already
    // sees the name.
    setPeer(name);
    event("serial: peer " + name + " connected");
}

void SerialEndpoint::State::startAttempt() {
    attemptAt = Clock::now() + reconnectPause;  // the next one, should this fail
    int fd = ::socket(target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // A connect that succeeds at once also goes through connecting: the socket is then writable,
    // and finishAttempt() takes it over in the usual way.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), targetLength) == 0 || errno == EINPROGRESS) {
        connecting = fd;
        attemptStarted = Clock::now();
        return;
    }
    closeFd(fd);
}

void SerialEndpoint::State::finishAttempt() {
    int error = 0;
    socklen_t size = sizeof error;
    // A failed attempt is only closed here; run() starts the next when attemptAt is reached. That
    // time counts from the start of the attempt, so a refusal after 0.2 s leaves 0.8 s to wait,
    // and an attempt given up after 5 s is followed at once.
    if (::getsockopt(connecting, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
        closeFd(connecting);
        return;
    }
    connection = connecting;
    // The descriptor now belongs to connection; left in both, it would be closed twice.
    connecting = -1;
    noDelay(connection);
    setPeer(where);
    event("serial: connected to " + where + " again");
}

// The worker's loop. Each pass builds the poll set from the current state, waits, and then handles
// the wake pipe, the data, new callers and a pending connect in that order.
void SerialEndpoint::State::run() {
    const bool pty = address.kind == SerialEndpointAddress::Kind::Pty;
    while (!stopping.load(std::memory_order_relaxed)) {
        bool wantIn, wantOut;
        {
            std::lock_guard<std::mutex> guard(lock);
            // With the input queue full, reading stops, and the system's own buffers hold the far
            // end back until receiveByte() makes room.
            wantIn = in.size() < inputLimit;
            wantOut = !out.empty();
        }
        pollfd fds[4];
        nfds_t count = 0;
        fds[count++] = {wakeRead, POLLIN, 0};
        const int data = pty ? master : connection;
        // Places in fds, as the set differs from pass to pass; -1 means not polled this time. The
        // wake pipe always has place 0.
        int dataAt = -1, listenAt = -1, connectAt = -1;
        // With nothing to read into and nothing to write, the data stream is
        // left alone: the port's next take wakes the thread.
        const short dataEvents = static_cast<short>((wantIn ? POLLIN : 0) | (wantOut ? POLLOUT : 0));
        if (data >= 0 && dataEvents != 0) {
            dataAt = static_cast<int>(count);
            fds[count++] = {data, dataEvents, 0};
        }
        if (listener >= 0) {
            listenAt = static_cast<int>(count);
            fds[count++] = {listener, POLLIN, 0};
        }
        // No time limit: data, a caller or the wake pipe ends the wait. Only a lost outgoing
        // connection needs the clock.
        int timeoutMs = -1;
        if (address.kind == SerialEndpointAddress::Kind::TcpConnect && connection < 0) {
            const auto now = Clock::now();
            // Closing sets connecting to -1, so the next line can start a new attempt in the same
            // pass.
            if (connecting >= 0 && now - attemptStarted > attemptTimeout) closeFd(connecting);
            if (connecting < 0 && now >= attemptAt) startAttempt();
            if (connecting >= 0) {
                connectAt = static_cast<int>(count);
                fds[count++] = {connecting, POLLOUT, 0};
                timeoutMs = 250;  // to see the attempt's time run out
            } else {
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(attemptAt - Clock::now());
                // Less than a millisecond left counts as 0 and would make the loop spin, and a
                // negative value would make poll() wait without limit; both become 1.
                timeoutMs = wait.count() < 1 ? 1 : static_cast<int>(wait.count());
            }
        }
        if (::poll(fds, count, timeoutMs) < 0) {
            if (errno == EINTR) continue;
            // Keeps a lasting error from turning the loop into a busy one.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (fds[0].revents != 0) {
            char drain[64];
            // Many wakes may have piled up; the non-blocking read ends the loop when the pipe is
            // empty. The queues are looked at after this, and a later wake makes the next poll()
            // return at once.
            while (::read(wakeRead, drain, sizeof drain) > 0) {}
        }
        if (dataAt >= 0 && fds[dataAt].revents != 0) {
            const short got = fds[dataAt].revents;
            bool alive = true;
            // With room in the queue, readFrom() decides, so bytes that came before a hang-up are
            // still fetched. With a full queue POLLIN was not asked for, and a hang-up or error
            // alone counts as the end.
            if (got & (POLLIN | POLLHUP | POLLERR)) alive = wantIn ? readFrom(data) : (got & POLLIN) != 0;
            if (alive && (got & POLLOUT)) alive = writeTo(data);
            if (!alive && !pty) dropConnection();
            // The terminal stays: our own hold on its slave side keeps it open.
            if (!alive && pty) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Comes after the data, so a peer whose end was just noticed has already made way for the
        // next caller.
        if (listenAt >= 0 && (fds[listenAt].revents & POLLIN)) accept();
        if (connectAt >= 0 && fds[connectAt].revents != 0) finishAttempt();
    }
}

SerialEndpoint::SerialEndpoint(std::unique_ptr<State> owned) : state(std::move(owned)) {
    // Starts last, when all that the worker uses is set up. It gets a plain pointer, which stays
    // valid because the destructor joins the thread before the state is released.
    state->worker = std::thread([s = state.get()] { s->run(); });
}

SerialEndpoint::~SerialEndpoint() {
    // The flag must come before the wake: woken first, the worker could find it unset and go back
    // to an unlimited wait, and join() would hang. Bytes still in out are not sent any more.
    state->stopping.store(true, std::memory_order_relaxed);
    state->wake();
    if (state->worker.joinable()) state->worker.join();
}

std::unique_ptr<SerialEndpoint> SerialEndpoint::open(const SerialEndpointAddress& address, std::string& error,
                                                     int connectTimeoutMs) {
    // Owns each descriptor from the moment it is stored, so the early returns below close whatever
    // was opened so far.
    auto s = std::make_unique<State>();
    s->address = address;
    int wake[2];
    if (::pipe(wake) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return nullptr;
    }
    s->wakeRead = wake[0];
    s->wakeWrite = wake[1];
    // Both ends must not block: the worker empties the pipe until a read fails, and a caller must
    // not get stuck on a full one.
    if (!setFlags(s->wakeRead) || !setFlags(s->wakeWrite)) {
        error = std::string("cannot set up a pipe: ") + std::strerror(errno);
        return nullptr;
    }
    switch (address.kind) {
        case SerialEndpointAddress::Kind::Pty: {
            s->master = ::posix_openpt(O_RDWR | O_NOCTTY);
            char name[128];
            // The slave side can be opened only after grantpt() and unlockpt(), so these come
            // before its name is used.
            if (s->master < 0 || !setFlags(s->master) || ::grantpt(s->master) != 0 || ::unlockpt(s->master) != 0 ||
                ::ptsname_r(s->master, name, sizeof name) != 0) {
                error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
                return nullptr;
            }
            s->where = name;
            // The endpoint holds the slave side open itself, so that a program on
            // it may close and open it again without a hang-up and without the
            // bytes waiting for it being lost. Raw: bytes pass unchanged, no echo.
            s->slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
            termios mode{};
            if (s->slave < 0 || ::tcgetattr(s->slave, &mode) != 0) {
                error = "cannot open the pseudo-terminal " + s->where + ": " + std::strerror(errno);
                return nullptr;
            }
            ::cfmakeraw(&mode);
            if (::tcsetattr(s->slave, TCSANOW, &mode) != 0) {
                error = "cannot set up the pseudo-terminal " + s->where + ": " + std::strerror(errno);
                return nullptr;
            }
            break;
        }
        case SerialEndpointAddress::Kind::TcpListen: {
            const std::string asked = hostPortText(address.host, address.port);
            Resolved found;
            const std::string failed = resolve(address, true, found);
            if (!failed.empty()) {
                error = "cannot listen on " + asked + ": " + failed;
                return nullptr;
            }
            std::string reason = "no address";
            // Tries the addresses in the resolver's order and keeps the first that can be bound
            // and listened on; if none can, the last reason is reported.
            for (addrinfo* a = found.list; a != nullptr && s->listener < 0; a = a->ai_next) {
                int fd = ::socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                // Lets the port be bound again while old connections of an earlier run are still
                // timing out in the system.
                const int on = 1;
                if (fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
                    ::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 4) == 0) {
                    s->listener = fd;
                    // Asks for the address really bound, so that where shows the chosen port when
                    // port 0 was asked for.
                    sockaddr_storage bound{};
                    socklen_t length = sizeof bound;
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
                    s->where = addressText(reinterpret_cast<sockaddr*>(&bound), length);
                    break;
                }
                // The reason is read before closeFd(), which may change errno.
                reason = std::strerror(errno);
                closeFd(fd);
            }
            if (s->listener < 0) {
                error = "cannot listen on " + asked + ": " + reason;
                return nullptr;
            }
            break;
        }
        case SerialEndpointAddress::Kind::TcpConnect: {
            const std::string asked = hostPortText(address.host, address.port);
            Resolved found;
            const std::string failed = resolve(address, false, found);
            if (!failed.empty()) {
                error = "cannot connect to " + asked + ": " + failed;
                return nullptr;
            }
            std::string reason = "no address";
            for (addrinfo* a = found.list; a != nullptr; a = a->ai_next) {
                // The first connection is made on the caller's thread, so a wrong address fails
                // right here. Each address of the list may take up to connectTimeoutMs.
                const int fd = connectTo(a->ai_addr, a->ai_addrlen, connectTimeoutMs, reason);
                if (fd < 0) continue;
                s->connection = fd;
                // Keeps the address that answered, so later attempts go to the same one without
                // another lookup.
                std::memcpy(&s->target, a->ai_addr, a->ai_addrlen);
                s->targetLength = a->ai_addrlen;
                s->where = addressText(a->ai_addr, a->ai_addrlen);
                // Needs no lock, as the worker does not run yet.
                s->peer = s->where;
                noDelay(fd);
                break;
            }
            if (s->connection < 0) {
                error = "cannot connect to " + asked + ": " + reason;
                return nullptr;
            }
            break;
        }
    }
    return std::unique_ptr<SerialEndpoint>(new SerialEndpoint(std::move(s)));
}

// Returns the next byte as 0 to 255, or -1 when none is waiting; it does not wait for one.
int SerialEndpoint::receiveByte() {
    State& s = *state;
    if (s.inCount.load(std::memory_order_acquire) == 0) return -1;
    bool wasFull;
    int byte;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // The count was read without the lock, so another reader may have taken the last byte
        // since.
        if (s.in.empty()) return -1;
        // Only a full queue has made the worker stop reading, so only then is a wake needed; the
        // other calls save the system call.
        wasFull = s.in.size() >= inputLimit;
        byte = s.in.front();
        s.in.pop_front();
        s.inCount.store(s.in.size(), std::memory_order_release);
    }
    if (wasFull) s.wake();  // room again: reading resumes
    return byte;
}

void SerialEndpoint::sendByte(uint8_t byte) {
    State& s = *state;
    bool wasEmpty = false, firstDrop = false;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // With the queue full the new byte is lost and the queued ones stay. While no peer is
        // connected, bytes collect here up to the limit.
        if (s.out.size() >= outputLimit) {
            ++s.dropped;
            firstDrop = !s.dropNoted;
            s.dropNoted = true;
        } else {
            // With bytes already queued, the worker is watching for a chance to write; only the
            // step from empty to one byte needs a wake.
            wasEmpty = s.out.empty();
            s.out.push_back(byte);
        }
    }
    if (wasEmpty) s.wake();
    // Sent after the lock is released, because event() takes it again.
    if (firstDrop) s.event("serial: the far end takes no bytes; what the machine sends is dropped until it does");
}

bool SerialEndpoint::canDeliver() const {
    // Every endpoint stays open until it ends: the terminal is held, the
    // port listens, a lost connection is made again.
    return !state->stopping.load(std::memory_order_relaxed) || state->inCount.load(std::memory_order_relaxed) > 0;
}

SerialEndpointAddress::Kind SerialEndpoint::kind() const { return state->address.kind; }

// Set in open() and not changed afterwards, so no lock is needed.
std::string SerialEndpoint::where() const { return state->where; }

std::string SerialEndpoint::peer() const {
    std::lock_guard<std::mutex> guard(state->lock);
    return state->peer;
}

std::string SerialEndpoint::statusText() const {
    // One copy under the lock serves the whole text, so a peer that leaves meanwhile cannot make
    // it contradict itself.
    const std::string connected = peer();
    switch (state->address.kind) {
        case SerialEndpointAddress::Kind::Pty: return "pty " + state->where;
        case SerialEndpointAddress::Kind::TcpListen:
            return "TCP " + state->where + (connected.empty() ? " listening" : " peer " + connected);
        case SerialEndpointAddress::Kind::TcpConnect:
            return (connected.empty() ? "TCP connecting to " : "TCP connected to ") + state->where;
    }
    return {};
}

void SerialEndpoint::setEventHandler(std::function<void(const std::string&)> handler) {
    // Events go nowhere until a handler is set. An event already under way may still call the
    // previous one after this returns.
    std::lock_guard<std::mutex> guard(state->lock);
    state->handler = std::move(handler);
}

// Counts over the endpoint's whole life; a new connection does not reset it.
uint64_t SerialEndpoint::droppedBytes() const {
    std::lock_guard<std::mutex> guard(state->lock);
    return state->dropped;
}

}  // namespace vorna
