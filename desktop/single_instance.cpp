#include "desktop/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCryptographicHash>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace vorna::qt {

namespace {
const QByteArray raiseRequest("raise\n");
const QByteArray raiseAnswer("raised\n");

// The user at the other end of a connected local socket is this one.
bool peerIsThisUser(qintptr descriptor) {
    struct ucred peer {};
    socklen_t size = sizeof peer;
    if (descriptor < 0 || ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == ::geteuid();
}

// The folder's resolved path (as given when it cannot be resolved), as bytes.
std::string resolvedFolder(const std::string& folder) {
    char* real = ::realpath(folder.c_str(), nullptr);
    if (real == nullptr) return folder;
    std::string path(real);
    std::free(real);
    return path;
}

// The private runtime folder's name for folder: window-<hash>.
std::string instancePath(const std::string& folder, std::string& error) {
    const std::string runtime = privateRuntimeFolder(error);
    if (runtime.empty()) return {};
    const std::string resolved = resolvedFolder(folder);
    const QByteArray bytes(resolved.data(), static_cast<qsizetype>(resolved.size()));
    const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(24);
    return runtime + "/window-" + hash.toStdString();
}

}  // namespace

std::string instanceSocketPath(const std::string& folder, std::string& error) {
    const std::string path = instancePath(folder, error);
    return path.empty() ? path : path + ".socket";
}

SingleInstance::~SingleInstance() { close(); }

bool SingleInstance::raiseRunning(const std::string& folder, int timeoutMs) {
    std::string error;
    const std::string path = instanceSocketPath(folder, error);
    if (path.empty()) return false;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path));
    if (!socket.waitForConnected(timeoutMs)) return false;
    // Only a window of this user is asked.
    if (!peerIsThisUser(socket.socketDescriptor())) return false;
    socket.write(raiseRequest);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    while (socket.bytesAvailable() < raiseAnswer.size())
        if (!socket.waitForReadyRead(timeoutMs)) return false;
    return socket.readAll().startsWith(raiseAnswer);
}

SingleInstance::Claim SingleInstance::claim(const std::string& folder, std::string& error, int waitMs) {
    close();
    const std::string base = instancePath(folder, error);
    if (base.empty()) return Claim::Failed;
    // The lock is held by a window of this user while it lives: then that
    // window is asked, and while it is still starting it is asked again.
    LockFile lock;
    for (int waited = 0;; waited += 100) {
        const LockFile::Result taken = lock.take(base + ".lock", error);
        if (taken == LockFile::Result::Taken) break;
        if (taken == LockFile::Result::Failed) return Claim::Failed;
        if (raiseRunning(folder)) return Claim::Raised;
        if (waited >= waitMs) {
            error = "a VORNA window on " + folder + " does not answer";
            return Claim::Failed;
        }
        QThread::msleep(100);
    }
    if (!startListening(base + ".socket", error)) return Claim::Failed;
    claimLock = std::move(lock);
    return Claim::First;
}

bool SingleInstance::startListening(const std::string& path, std::string& error) {
    const QString name = QString::fromStdString(path);
    // The lock is this window's, so a socket there is one a run that ended left behind.
    QLocalServer::removeServer(name);
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server.listen(name)) {
        error = "cannot listen on " + path + ": " + server.errorString().toStdString();
        return false;
    }
    disconnect(&server, nullptr, this, nullptr);
    connect(&server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!peerIsThisUser(socket->socketDescriptor())) {
                socket->abort();
                continue;
            }
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->readAll().startsWith(raiseRequest)) return;
                socket->write(raiseAnswer);
                socket->flush();
                if (raise) raise();
            });
        }
    });
    return true;
}

bool SingleInstance::listen(const QString& folder, std::function<void()> raiseWindow) {
    std::string error;
    onRaise(std::move(raiseWindow));
    return claim(folder.toStdString(), error, 0) == Claim::First;
}

void SingleInstance::close() {
    if (server.isListening()) server.close();
    claimLock.release();
}

}  // namespace vorna::qt
