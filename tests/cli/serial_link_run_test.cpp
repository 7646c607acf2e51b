// vorna-cli --serial: the machine's serial port on a pseudo-terminal or TCP,
// with programs on the machine that echo and send bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "cli/cli_runner.h"
#include "support/far_end.h"

namespace vorna::test {
namespace {

// Answers every byte plus one.
const std::string echoRom = answerProgram("0C0000H");

// Sends HELLO, keeps the five bytes that come back at 80000H, then OFF.
const std::string helloRom = std::string(serialRegisters) + R"(
        ORG 0C0000H
start:  MV (KOH),20H
        MV X,message
        MV I,5
send:   MV A,[X++]
        MV (TXD),A
        DEC I
        JRNZ send
        MV Y,80000H
        MV I,5
        MV A,(RXD)
wait:   TEST (USR),20H
        JRZ wait
        MV A,(RXD)
        MV [Y++],A
        DEC I
        JRNZ wait
        OFF
message: DB 'HELLO'
)";

// The first line of the program's standard error.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

bool writeAll(int fd, const std::string& text) { return ::write(fd, text.data(), text.size()) == ssize_t(text.size()); }

// Waits until the program ended; its exit status, -1 if it did not end in time.
int waitForExit(CliProcess& program) {
    for (int i = 0; i < 12000 && program.running(); ++i) usleep(10000);
    return program.running() ? -1 : program.stop();
}

// The pseudo-terminal's path comes first; what is written to it comes back;
// a program that opens it, writes and closes before the answer, then opens
// it again, finds the answer waiting, and the run goes on.
TEST(CliSerial, PseudoTerminalEchoesAndOutlivesAReaderThatComesAndGoes) {
    TempFolder folder;
    ASSERT_TRUE(writeRom(folder, echoRom));
    CliProcess cli(folder, "--serial pty --seconds 600 --no-save");
    ASSERT_TRUE(cli.started());
    ASSERT_TRUE(cli.waitForError("serial: /dev/pts/")) << cli.err();
    ASSERT_TRUE(cli.waitForError("SIO initializing")) << cli.err();
    const std::string line = firstLine(cli.err());
    ASSERT_EQ(line.rfind("serial: /dev/pts/", 0), 0u) << cli.err();
    const std::string path = line.substr(std::string("serial: ").size());

    int terminal = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0) << path;
    const std::string line10 = "10 PRINT \"HI\"\r\n";
    ASSERT_TRUE(writeAll(terminal, line10));
    // Raw: no line-end translation, and the terminal echoes nothing of its
    // own (an echo would come back to the machine, which would answer it).
    EXPECT_EQ(readSome(terminal, line10.size()), answered(line10));
    EXPECT_EQ(readFor(terminal, 300), "");
    ASSERT_TRUE(writeAll(terminal, "abc"));
    ::close(terminal);  // gone before the echo
    usleep(200000);
    EXPECT_TRUE(cli.running());
    terminal = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0) << path;
    EXPECT_EQ(readSome(terminal, 3), answered("abc"));
    ASSERT_TRUE(writeAll(terminal, "Y"));
    EXPECT_EQ(readSome(terminal, 1), "Z");
    ::close(terminal);
    EXPECT_TRUE(cli.running());
    EXPECT_EQ(cli.stop(), 0) << cli.err();
}

// Two machines joined over loopback TCP: the one listening sends HELLO, the
// other answers each byte, and the first keeps what came back in its RAM.
TEST(CliSerial, TwoMachinesLinkedOverTcpTalkAsOverACable) {
    TempFolder first, second;
    ASSERT_TRUE(writeRom(first, helloRom));
    ASSERT_TRUE(writeRom(second, echoRom));
    CliProcess sender(first, "--serial tcp-listen:0 --until-off --seconds 600");
    ASSERT_TRUE(sender.waitForError("serial: listening on 127.0.0.1:")) << sender.err();
    const std::string line = firstLine(sender.err());
    ASSERT_EQ(line.rfind("serial: listening on 127.0.0.1:", 0), 0u) << sender.err();
    const std::string port = line.substr(line.rfind(':') + 1);
    CliProcess echo(second, "--serial tcp:127.0.0.1:" + port + " --seconds 600 --no-save");
    ASSERT_TRUE(echo.waitForError("serial: connected to 127.0.0.1:" + port)) << echo.err();

    ASSERT_EQ(waitForExit(sender), 0) << sender.err();
    EXPECT_NE(sender.err().find("serial: peer 127.0.0.1:"), std::string::npos) << sender.err();
    const auto ram = first.read("s1.ram");
    ASSERT_EQ(ram.size(), 0x40000u);
    EXPECT_EQ(std::string(ram.begin(), ram.begin() + 5), answered("HELLO"));
    // The listener went away: the other machine runs on and calls again.
    ASSERT_TRUE(echo.waitForError("lost; connecting again")) << echo.err();
    EXPECT_TRUE(echo.running());
    EXPECT_EQ(echo.stop(), 0) << echo.err();
}

TEST(CliSerial, AnEndpointThatCannotBeOpenedEndsBeforeTheRun) {
    uint16_t port = 0;
    const int taken = listenLoopback(port);
    ASSERT_GE(taken, 0);
    TempFolder folder;
    ASSERT_TRUE(writeRom(folder, echoRom));
    CliResult r = runCli(folder, "--serial tcp-listen:" + std::to_string(port) + " --seconds 1");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot listen on 127.0.0.1:" + std::to_string(port) + ": Address already in use"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("SIO initializing"), std::string::npos) << "nothing ran: " << r.err;
    ::close(taken);

    r = runCli(folder, "--serial tcp:127.0.0.1:" + std::to_string(port) + " --seconds 1");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot connect to 127.0.0.1:" + std::to_string(port)), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("SIO initializing"), std::string::npos) << "nothing ran: " << r.err;
    EXPECT_FALSE(folder.exists("s1.ram"));
}

TEST(CliSerial, SerialWithSerialFilesIsAUsageError) {
    TempFolder folder;
    ASSERT_TRUE(writeRom(folder, echoRom));
    folder.write("in.txt", {'x'});
    for (const std::string& arguments : {"--serial pty --si '" + folder.file("in.txt") + "'",
                                         "--so '" + folder.file("out.txt") + "' --serial tcp-listen:0"}) {
        SCOPED_TRACE(arguments);
        const CliResult r = runCli(folder, arguments + " --seconds 1");
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("--serial and --si/--so exclude each other"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("serial: "), std::string::npos) << "no endpoint was opened: " << r.err;
    }
    EXPECT_FALSE(folder.exists("out.txt"));
}

}  // namespace
}  // namespace vorna::test
