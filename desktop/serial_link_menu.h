// The SI menu's links: "Terminal (pty)" and "Link over TCP...", which connect
// the serial port to a pseudo-terminal or a TCP peer in place of the files.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "host/serial_link.h"

class QAction;
class QMenu;
class QWidget;

namespace vorna {
class Session;
}

namespace vorna::qt {

class SerialLinkMenu : public QObject {
    Q_OBJECT
public:
    // Adds the two items to menu; dialogs open over parent.
    SerialLinkMenu(Session& session, QMenu* menu, QWidget* parent);
    ~SerialLinkMenu() override;

    QAction* terminalAction() const { return terminal; }
    QAction* tcpAction() const { return tcp; }

    // Opens the endpoint and connects the port to it, replacing the link
    // there was; a failure is logged and shown (unless quiet), and leaves
    // no link. On a pseudo-terminal its path goes to the clipboard.
    bool openLink(const SerialEndpointAddress& address, bool quiet = false);
    // Lets go of the link (the port and the endpoint).
    void closeLink();
    bool attached() const { return endpoint != nullptr; }
    // For the status bar: "pty /dev/pts/3", "TCP 127.0.0.1:5000 peer ...";
    // empty without a link.
    QString statusText() const;
    QString where() const;

public slots:
    void openTerminal();
    // Asks for listen or connect, the address and the port.
    void askForTcpLink();

signals:
    // A link was opened or closed, or its connection changed.
    void changed();

private:
    // Lets go of the link without a signal; false when there was none.
    bool release();

    Session& session;
    QWidget* parent;
    QAction* terminal;
    QAction* tcp;
    std::shared_ptr<SerialEndpoint> endpoint;
};

}  // namespace vorna::qt
