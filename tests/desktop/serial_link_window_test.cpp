// The SI menu's links on a running machine that echoes every byte: the
// terminal's path in the status bar, the log and the clipboard; a TCP peer
// shown in the status bar; SI Close ending the link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>

#include "cli/cli_runner.h"
#include "desktop/main_window.h"
#include "qt_fixture.h"
#include "session/session.h"
#include "support/far_end.h"

namespace vorna::qt {
namespace {

using test::deliverUntil;

const std::string echoRom = test::answerProgram("0C0000H");

// Reads count bytes from fd while the window's events run; what came within
// a generous time.
std::string readSome(int fd, size_t count) {
    std::string got;
    deliverUntil([&] {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 5) == 1) {
            char buffer[256];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) return true;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got.size() >= count;
    });
    return got;
}

class SerialLinkWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::writeRom(folder, echoRom));
        session.setProgramFolder(folder.folder());
        session.setSaveOnStop(false);
        window.startMachine();
        ASSERT_TRUE(session.started());
        window.runMachine();
    }
    void TearDown() override { window.close(); }

    QString serialPart() const { return window.statusPart(3)->text(); }
    bool logged(const QString& text) const {
        const QListWidget* lines = window.logWindow()->list();
        for (int k = 0; k < lines->count(); ++k)
            if (lines->item(k)->text().contains(text)) return true;
        return false;
    }

    QtHost host;
    test::TempFolder folder;
    Session session{host};
    MainWindow window{session, host, Layout::Landscape};
};

TEST_F(SerialLinkWindowTest, TerminalPathIsShownLoggedAndCopiedAndCarriesTheBytes) {
    const WindowActions& a = window.actions();
    folder.write("in.txt", {'q'});
    session.openSerialFile(SerialFile::Output, folder.file("out.txt"));
    a.siTerminal->trigger();
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^pty (/dev/pts/[0-9]+)$")).match(serialPart());
    ASSERT_TRUE(match.hasMatch()) << serialPart().toStdString();
    const QString path = match.captured(1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), path);
    EXPECT_TRUE(deliverUntil([&] { return logged(QStringLiteral("serial: ") + path); }));
    EXPECT_FALSE(a.siOpen->isEnabled() || a.soOpen->isEnabled());
    EXPECT_TRUE(a.siClose->isEnabled());

    const int terminal = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::write(terminal, "LOAD\r", 5), 5);
    EXPECT_EQ(readSome(terminal, 5), "MPBE\x0e");
    ::close(terminal);
    EXPECT_TRUE(folder.read("out.txt").empty()) << "the link took the output file's place";

    a.siClose->trigger();
    EXPECT_TRUE(serialPart().isEmpty()) << serialPart().toStdString();
    EXPECT_FALSE(session.serialLinkAttached());
    EXPECT_TRUE(a.siOpen->isEnabled() && a.soOpen->isEnabled());
    EXPECT_FALSE(a.siClose->isEnabled());
}

TEST_F(SerialLinkWindowTest, TcpPeerIsShownAndATakenPortIsReported) {
    SerialEndpointAddress address;
    address.kind = SerialEndpointAddress::Kind::TcpListen;
    address.host = "127.0.0.1";
    address.port = 0;
    ASSERT_TRUE(window.serialLinks()->openLink(address, true));
    EXPECT_TRUE(serialPart().startsWith(QStringLiteral("TCP 127.0.0.1:"))) << serialPart().toStdString();
    EXPECT_TRUE(serialPart().endsWith(QStringLiteral(" listening"))) << serialPart().toStdString();
    const QString where = window.serialLinks()->where();
    const uint16_t port = static_cast<uint16_t>(where.section(QLatin1Char(':'), -1).toUInt());

    const int peer = test::connectLoopback(port);
    ASSERT_GE(peer, 0);
    EXPECT_TRUE(deliverUntil([&] { return serialPart().contains(QStringLiteral(" peer 127.0.0.1:")); }))
        << serialPart().toStdString();
    ASSERT_EQ(::send(peer, "xy", 2, MSG_NOSIGNAL), 2);
    EXPECT_EQ(readSome(peer, 2), "yz");
    ::close(peer);
    EXPECT_TRUE(deliverUntil([&] { return serialPart().endsWith(QStringLiteral(" listening")); }))
        << serialPart().toStdString();

    // A second window's link on the same port: refused, logged, no link.
    address.port = port;
    Session other{host};
    QMenu scratch;
    SerialLinkMenu menu(other, &scratch, &window);
    EXPECT_FALSE(menu.openLink(address, true));
    EXPECT_FALSE(menu.attached());
    EXPECT_TRUE(deliverUntil([&] { return logged(QStringLiteral("cannot listen on ") + where); }));
    window.serialLinks()->closeLink();
    EXPECT_TRUE(serialPart().isEmpty());
}

// SI → Link over TCP...: the dialog's Connect with an address and a port
// links the port to the peer there; the status bar names it.
TEST_F(SerialLinkWindowTest, LinkOverTcpDialogConnectsToThePeerGiven) {
    uint16_t port = 0;
    const int server = test::listenLoopback(port);
    ASSERT_GE(server, 0);
    bool filled = false;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr) return;
        auto* call = dialog->findChild<QRadioButton*>(QStringLiteral("connect"));
        auto* address = dialog->findChild<QLineEdit*>(QStringLiteral("address"));
        auto* number = dialog->findChild<QSpinBox*>(QStringLiteral("port"));
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        if (!call || !address || !number || !buttons) return;
        call->setChecked(true);
        address->setText(QStringLiteral("127.0.0.1"));
        number->setValue(port);
        filled = true;
        buttons->button(QDialogButtonBox::Ok)->click();
    });
    window.actions().siTcp->trigger();  // returns when the dialog closed
    ASSERT_TRUE(filled) << "the dialog's fields were not found";
    EXPECT_EQ(serialPart(), QStringLiteral("TCP connected to 127.0.0.1:%1").arg(port));
    const int peer = ::accept(server, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(::send(peer, "A", 1, MSG_NOSIGNAL), 1);
    EXPECT_EQ(readSome(peer, 1), "B");
    // The peer and its port go away: the link keeps calling, and says so.
    ::close(peer);
    ::close(server);
    EXPECT_TRUE(deliverUntil([&] { return serialPart().startsWith(QStringLiteral("TCP connecting to")); }))
        << serialPart().toStdString();
    window.actions().siClose->trigger();
    EXPECT_TRUE(serialPart().isEmpty());
}

// A window destroyed with its link open (no close first) lets go of it
// without calling back into itself, and the port no longer has it.
TEST(SerialLinkWindowEnd, AWindowDestroyedWithALinkOpenLetsGoOfIt) {
    QtHost host;
    test::TempFolder folder;
    Session session{host};
    session.setProgramFolder(folder.folder());
    {
        MainWindow window{session, host, Layout::Landscape};
        ASSERT_TRUE(window.serialLinks()->openLink(SerialEndpointAddress{}, true));
        EXPECT_TRUE(session.serialLinkAttached());
    }
    EXPECT_FALSE(session.serialLinkAttached());
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace
}  // namespace vorna::qt
