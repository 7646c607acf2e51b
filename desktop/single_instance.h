// One window per program folder. The first start on a folder takes this
// user's lock for it and listens on a socket beside the lock, both in the
// user's private runtime folder (no other user can reach them, and the peer
// of every connection is checked to be this user); a later start on the same
// folder finds the lock held, asks the window to come to the front and ends.
// The lock decides, so however close two starts come, one window opens.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "host/files.h"

namespace vorna::qt {

// The socket's path for a folder: in the private runtime folder, named after
// the folder's resolved path as raw bytes (names that differ only in bytes
// that are no UTF-8 get different sockets). Empty, with the reason in error,
// when there is no private runtime folder.
std::string instanceSocketPath(const std::string& folder, std::string& error);

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Claim {
        First,   // this start has the folder: it listens for later ones
        Raised,  // a window on the folder came to the front
        Failed,  // neither: error says why
    };
    ~SingleInstance() override;
    // Claims folder for this window (a claim on another folder ends first).
    // While another window of this user holds it, asks that window to come to
    // the front, for up to waitMs while it is still starting.
    Claim claim(const std::string& folder, std::string& error, int waitMs = 10000);
    // Called for each later start on the claimed folder.
    void onRaise(std::function<void()> raiseWindow) { raise = std::move(raiseWindow); }
    // claim() and onRaise() in one; true when the folder is this window's.
    bool listen(const QString& folder, std::function<void()> raiseWindow);
    // True when a window on the folder answered the request to come to the front.
    static bool raiseRunning(const std::string& folder, int timeoutMs = 1000);
    void close();

private:
    bool startListening(const std::string& path, std::string& error);

    QLocalServer server;
    LockFile claimLock;
    std::function<void()> raise;
};

}  // namespace vorna::qt
