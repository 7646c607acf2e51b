/*
 * Lets a later start on a folder hand over to the first one through a local socket. The later
 * start sends a short request and waits for the answer; the listener replies, then runs its
 * callback. Call raiseRunning first and listen only when it returns false, since listen removes a
 * socket that is in its way.
 */
#include "host/qt/single_instance.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QLocalSocket>
#include <unistd.h>

namespace vorna::qt {

namespace {
const QByteArray raiseRequest("raise\n");
const QByteArray raiseAnswer("raised\n");
}  // namespace

QString instanceSocketName(const QString& folder) {
    QFileInfo info(folder);
    // Resolves links, so two paths to one folder share a name. It is empty for a folder that does
    // not exist, and the absolute path serves instead.
    const QString canonical = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("vorna-%1-%2").arg(getuid()).arg(QString::fromLatin1(hash));
}

bool SingleInstance::raiseRunning(const QString& folder, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(instanceSocketName(folder));
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(raiseRequest);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    // The answer may arrive in pieces. Each wait has its own timeout, so the whole call can take
    // longer than timeoutMs.
    while (socket.bytesAvailable() < raiseAnswer.size())
        if (!socket.waitForReadyRead(timeoutMs)) return false;
    return socket.readAll().startsWith(raiseAnswer);
}

bool SingleInstance::listen(const QString& folder, std::function<void()> onRaise) {
    close();
    raise = std::move(onRaise);
    const QString name = instanceSocketName(folder);
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server.listen(name)) {
        // Left behind by a run that ended without closing it; nobody answered.
        QLocalServer::removeServer(name);
        if (!server.listen(name)) return false;
    }
    // Without this a second listen would leave two handlers on the same signal.
    disconnect(&server, nullptr, this, nullptr);
    connect(&server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->readAll().startsWith(raiseRequest)) return;
                socket->write(raiseAnswer);
                // Sent before the callback runs, so a slow callback does not make the waiting
                // start time out.
                socket->flush();
                if (raise) raise();
            });
        }
    });
    return true;
}

void SingleInstance::close() {
    if (server.isListening()) server.close();
}

}  // namespace vorna::qt
