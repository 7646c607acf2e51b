// One window per program folder: the first start on a folder listens on a
// per-user local socket named after the folder; a later start on the same
// folder asks it to come to the front and ends.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>

namespace vorna::qt {

// The socket name for a folder: per user, per (canonical) folder.
QString instanceSocketName(const QString& folder);

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // True when a window on the folder answered the request to come to the front.
    static bool raiseRunning(const QString& folder, int timeoutMs = 1000);
    // Listens for later starts on folder, calling onRaise for each; a stale
    // socket of a crashed run is removed first. False when it cannot listen.
    bool listen(const QString& folder, std::function<void()> onRaise);
    void close();

private:
    QLocalServer server;
    std::function<void()> raise;
};

}  // namespace vorna::qt
