// The desktop program under a real X server, driven by keys as a user would:
// F10, the SI menu, Terminal (pty); then a terminal program on the new
// pseudo-terminal talks with the machine that runs in the window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_runner.h"
#include "support/far_end.h"
#include "support/temp_folder.h"
#include "support/x_display.h"

namespace vorna::test {
namespace {

// The pseudo-terminals the process has open.
std::set<std::string> terminalsOf(pid_t pid) {
    std::set<std::string> found;
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", failed)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), failed).string();
        if (!failed && target.rfind("/dev/pts/", 0) == 0) found.insert(target);
    }
    return found;
}

TEST(DesktopSerialLink, TerminalFromTheSiMenuTalksWithTheMachineInTheWindow) {
    if (!onPath("Xvfb") || !onPath("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool (packages xvfb, xdotool) are not installed";
    TempFolder folder, home;
    ASSERT_TRUE(writeRom(folder, answerProgram("0C0000H")));
    ::chmod(home.path().c_str(), 0700);

    // The X server picks a free display and names it on the pipe.
    XServer server(home.file("xvfb.log"));
    ASSERT_FALSE(server.display.empty()) << slurp(home.file("xvfb.log"));
    const std::string& display = server.display;

    Spawned window({std::string(VORNA_BIN_DIR) + "/vorna", "--folder", folder.folder()},
                   environmentWith({"DISPLAY=" + display, "XDG_CONFIG_HOME=" + home.file("config"),
                                    "XDG_DATA_HOME=" + home.file("data"), "XDG_RUNTIME_DIR=" + home.folder()}),
                   home.file("vorna.log"));
    ASSERT_GT(window.id(), 0);
    const std::string found = xdotool(display, "search --sync --onlyvisible --name ' - VORNA'", home);
    const std::string id = found.substr(0, found.find('\n'));
    ASSERT_FALSE(id.empty()) << found << slurp(home.file("vorna.log"));
    const std::set<std::string> before = terminalsOf(window.id());

    // F10 opens the first menu of the bar (File); four to the left is SI
    // (past WINDOW, PLINK and SO, none with a submenu); T is Terminal (pty).
    xdotool(display, "windowfocus --sync " + id, home);
    xdotool(display, "key F10", home);
    xdotool(display, "key --delay 200 Left Left Left Left Left", home);  // from File back over Help, WINDOW, PLINK, SO
    xdotool(display, "key t", home);
    std::string terminal;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (terminal.empty() && std::chrono::steady_clock::now() < limit) {
        for (const std::string& path : terminalsOf(window.id()))
            if (!before.count(path)) terminal = path;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(terminal.empty()) << "no pseudo-terminal opened; " << slurp(home.file("vorna.log"));

    const int fd = ::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << terminal;
    ASSERT_EQ(::write(fd, "RUN\r", 4), 4);
    EXPECT_EQ(readSome(fd, 4), answered("RUN\r"));
    ::close(fd);
    EXPECT_EQ(window.end(SIGTERM), 0) << slurp(home.file("vorna.log"));
    server.end(SIGTERM);
}

}  // namespace
}  // namespace vorna::test
