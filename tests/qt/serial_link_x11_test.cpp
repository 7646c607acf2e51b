// The desktop program under a real X server, driven by keys as a user would:
// F10, the SI menu, Terminal (pty); then a terminal program on the new
// pseudo-terminal talks with the machine that runs in the window.
#include <gtest/gtest.h>
#include <fcntl.h>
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

extern char** environ;

namespace vorna::test {
namespace {


bool onPath(const std::string& program) {
    return std::system(("command -v " + program + " > /dev/null 2>&1").c_str()) == 0;
}

// A program started with the given environment, its standard input from
// /dev/null and its output into a file; killed at the end if still there.
class Spawned {
public:
    Spawned(const std::vector<std::string>& words, const std::vector<std::string>& environment,
            const std::string& outputFile, int passFd = -1, int asFd = -1) {
        std::vector<char*> argv, envp;
        for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (passFd >= 0) posix_spawn_file_actions_adddup2(&actions, passFd, asFd);
        if (posix_spawnp(&pid, words[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Spawned() { end(SIGKILL); }
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    pid_t id() const { return pid; }
    // Ends it with the signal and waits (a minute at most, then SIGKILL);
    // its exit status, -1 if it did not exit normally.
    int end(int signal) {
        if (pid <= 0) return -1;
        kill(pid, signal);
        int status = 0;
        for (int i = 0; i < 600 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(100000);
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid = -1;
};

// The environment without the variables named, with the ones given added.
std::vector<std::string> environmentWith(const std::vector<std::string>& added) {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "QT_QPA_PLATFORM" || name == "DISPLAY" || name == "WAYLAND_DISPLAY" ||
            name.rfind("XDG_", 0) == 0)
            continue;
        out.push_back(entry);
    }
    out.insert(out.end(), added.begin(), added.end());
    return out;
}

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

// Runs an xdotool command on the display (bounded by a minute); its output.
std::string xdotool(const std::string& display, const std::string& arguments, const TempFolder& folder) {
    const std::string out = folder.file("xdotool.out");
    std::system(("DISPLAY=" + display + " timeout 60 xdotool " + arguments + " > '" + out + "' 2>&1").c_str());
    return slurp(out);
}

TEST(DesktopSerialLink, TerminalFromTheSiMenuTalksWithTheMachineInTheWindow) {
    if (!onPath("Xvfb") || !onPath("xdotool"))
        GTEST_SKIP() << "Xvfb and xdotool (packages xvfb, xdotool) are not installed";
    TempFolder folder, home;
    ASSERT_TRUE(writeRom(folder, answerProgram("0C0000H")));
    ::chmod(home.path().c_str(), 0700);

    // The X server picks a free display and names it on the pipe.
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    Spawned server({"Xvfb", "-displayfd", "9", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                   environmentWith({}), home.file("xvfb.log"), ends[1], 9);
    ::close(ends[1]);
    ASSERT_GT(server.id(), 0);
    std::string number;
    for (char c; number.find('\n') == std::string::npos;) {
        pollfd entry{ends[0], POLLIN, 0};
        if (::poll(&entry, 1, 60000) != 1 || ::read(ends[0], &c, 1) != 1) break;
        number += c;
    }
    ::close(ends[0]);
    ASSERT_NE(number.find('\n'), std::string::npos) << slurp(home.file("xvfb.log"));
    const std::string display = ":" + number.substr(0, number.find('\n'));

    // Qt on X talks to D-Bus, whose library keeps a buffer for good: that one
    // leak is not the program's (the leak checker of a sanitizer build).
    std::ofstream(home.file("leaks.supp")) << "leak:libdbus-1.so\n";
    Spawned window({std::string(VORNA_BIN_DIR) + "/vorna", "--folder", folder.folder()},
                   environmentWith({"DISPLAY=" + display, "XDG_CONFIG_HOME=" + home.file("config"),
                                    "XDG_DATA_HOME=" + home.file("data"), "XDG_RUNTIME_DIR=" + home.folder(),
                                    "LSAN_OPTIONS=suppressions=" + home.file("leaks.supp")}),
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
    xdotool(display, "key --delay 200 Left Left Left Left", home);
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
