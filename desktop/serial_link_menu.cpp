/*
 * Connects the serial port to a pseudo-terminal or a TCP peer at the user's request and takes that
 * connection down again. Both menu items end in openLink(), which drops the present link, opens an
 * endpoint, gives it an event handler, keeps a hold on it and hands it to the session. release()
 * undoes this in a fixed order, for closeLink() and for the destructor alike. The texts for the
 * window are read from the endpoint when asked for, so listeners need only changed() to know when
 * to read them again.
 */
#include "desktop/serial_link_menu.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "session/session.h"

namespace vorna::qt {

namespace {

// A connect attempt from the window waits at most this long.
constexpr int windowConnectTimeoutMs = 3000;

}  // namespace

// The two actions are owned by menu and this object by parent, so nothing here is deleted by hand.
SerialLinkMenu::SerialLinkMenu(Session& session, QMenu* menu, QWidget* parent)
    : QObject(parent), session(session), parent(parent) {
    menu->addSeparator();
    terminal = menu->addAction(QStringLiteral("&Terminal (pty)"));
    tcp = menu->addAction(QStringLiteral("&Link over TCP..."));
    connect(terminal, &QAction::triggered, this, &SerialLinkMenu::openTerminal);
    connect(tcp, &QAction::triggered, this, &SerialLinkMenu::askForTcpLink);
}

// Quietly: the window that listens to changed() may be half destroyed.
SerialLinkMenu::~SerialLinkMenu() { release(); }

void SerialLinkMenu::openTerminal() { openLink(SerialEndpointAddress{}); }

void SerialLinkMenu::askForTcpLink() {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Link over TCP"));
    // Radio buttons with the same parent exclude each other, so listen->isChecked() alone decides
    // the kind below.
    auto* listen = new QRadioButton(QStringLiteral("&Listen for a peer"), &dialog);
    auto* call = new QRadioButton(QStringLiteral("&Connect to a peer"), &dialog);
    listen->setChecked(true);
    auto* host = new QLineEdit(QStringLiteral("127.0.0.1"), &dialog);
    auto* port = new QSpinBox(&dialog);
    listen->setObjectName(QStringLiteral("listen"));
    call->setObjectName(QStringLiteral("connect"));
    host->setObjectName(QStringLiteral("address"));
    port->setObjectName(QStringLiteral("port"));
    // The range keeps the later cast to uint16_t lossless. 0 stays selectable because only
    // connecting refuses it.
    port->setRange(0, 65535);
    port->setValue(5000);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Address:"), host);
    form->addRow(QStringLiteral("&Port:"), port);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* column = new QVBoxLayout(&dialog);
    column->addWidget(listen);
    column->addWidget(call);
    column->addLayout(form);
    column->addWidget(buttons);
    // Cancelling returns before openLink(), so a link already open stays as it is.
    if (dialog.exec() != QDialog::Accepted) return;
    SerialEndpointAddress address;
    address.kind =
        listen->isChecked() ? SerialEndpointAddress::Kind::TcpListen : SerialEndpointAddress::Kind::TcpConnect;
    address.host = host->text().trimmed().toStdString();
    address.port = static_cast<uint16_t>(port->value());
    if (address.host.empty() || (address.kind == SerialEndpointAddress::Kind::TcpConnect && address.port == 0)) {
        QMessageBox::warning(parent, QStringLiteral("Link over TCP"),
                             QStringLiteral("A peer to connect to needs an address and a port from 1 to 65535."));
        return;
    }
    openLink(address);
}

bool SerialLinkMenu::openLink(const SerialEndpointAddress& address, bool quiet) {
    // Replacing a link emits changed() twice: here with attached() false, and again at the end
    // with the outcome.
    closeLink();
    std::string error;
    std::shared_ptr<SerialEndpoint> opened = SerialEndpoint::open(address, error, windowConnectTimeoutMs);
    Machine& machine = session.machine();
    if (!opened) {
        machine.logPrintf("serial: %s\n", error.c_str());
        if (!quiet) QMessageBox::warning(parent, QStringLiteral("VORNA"), QString::fromStdString(error));
        emit changed();
        return false;
    }
    // Changes of the connection come on the endpoint's thread: logged there,
    // shown here. The call is queued to the application, which outlives this
    // object, and looks on the user-interface thread whether it is still there.
    QPointer<SerialLinkMenu> self(this);
    // The handler holds machine by reference, so it must be gone before the machine is; release()
    // sees to that.
    opened->setEventHandler([self, &machine](const std::string& line) {
        machine.logPrintf("%s\n", line.c_str());
        QMetaObject::invokeMethod(
            qApp,
            [self] {
                if (self) emit self->changed();
            },
            Qt::QueuedConnection);
    });
    // Stored and attached before changed() is emitted, so a slot that asks attached() or
    // statusText() already sees the new link.
    endpoint = opened;
    session.attachSerialLink(opened);
    const std::string where = opened->where();
    switch (address.kind) {
        case SerialEndpointAddress::Kind::Pty:
            machine.logPrintf("serial: %s\n", where.c_str());
            QGuiApplication::clipboard()->setText(QString::fromStdString(where));
            break;
        case SerialEndpointAddress::Kind::TcpListen:
            machine.logPrintf("serial: listening on %s\n", where.c_str());
            break;
        case SerialEndpointAddress::Kind::TcpConnect:
            machine.logPrintf("serial: connected to %s\n", where.c_str());
            break;
    }
    emit changed();
    return true;
}

// Callers need not check for a link first: without one there is no signal, as when PLINK starts on
// an unlinked port.
void SerialLinkMenu::closeLink() {
    if (release()) emit changed();
}

bool SerialLinkMenu::release() {
    if (!endpoint) return false;
    // The port first: then this is the last hold on the endpoint, whose
    // thread ends here, before the machine it logs to could go.
    session.attachSerialLink(nullptr);
    // A changed() queued earlier can still arrive after this; it only makes listeners read the
    // state again.
    endpoint->setEventHandler(nullptr);
    endpoint.reset();
    return true;
}

QString SerialLinkMenu::statusText() const {
    return endpoint ? QString::fromStdString(endpoint->statusText()) : QString();
}

QString SerialLinkMenu::where() const { return endpoint ? QString::fromStdString(endpoint->where()) : QString(); }

}  // namespace vorna::qt
