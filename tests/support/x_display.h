// A real X server (Xvfb) for the tests that drive the desktop program as a
// user does: programs started beside the test, the X server on a display it
// picks itself (-displayfd), and xdotool on that display.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "support/temp_folder.h"

extern char** environ;

namespace vorna::test {

inline bool onPath(const std::string& program) {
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
inline std::vector<std::string> environmentWith(const std::vector<std::string>& added) {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "QT_QPA_PLATFORM" || name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name.rfind("XDG_", 0) == 0)
            continue;
        out.push_back(entry);
    }
    out.insert(out.end(), added.begin(), added.end());
    return out;
}

// Xvfb on a free display, which it names on a pipe (-displayfd), with a
// screen of the size given ("1024x768"); its log in logFile. display is
// empty when it did not start.
class XServer {
public:
    explicit XServer(const std::string& logFile, const std::string& screenSize = "1024x768") {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return;
        server = std::make_unique<Spawned>(
            std::vector<std::string>{"Xvfb", "-displayfd", "9", "-screen", "0", screenSize + "x24", "-nolisten", "tcp"},
            environmentWith({}), logFile, ends[1], 9);
        ::close(ends[1]);
        std::string number;
        for (char c; server->id() > 0 && number.find('\n') == std::string::npos;) {
            pollfd entry{ends[0], POLLIN, 0};
            if (::poll(&entry, 1, 60000) != 1 || ::read(ends[0], &c, 1) != 1) break;
            number += c;
        }
        ::close(ends[0]);
        if (number.find('\n') != std::string::npos) display = ":" + number.substr(0, number.find('\n'));
    }
    // Ends the server (see Spawned::end).
    int end(int signal) { return server ? server->end(signal) : -1; }
    std::string display;

private:
    std::unique_ptr<Spawned> server;
};

// Runs an xdotool command on the display (bounded by a minute); its output.
inline std::string xdotool(const std::string& display, const std::string& arguments, const TempFolder& folder,
                           bool* succeeded = nullptr) {
    const std::string out = folder.file("xdotool.out");
    const int status =
        std::system(("DISPLAY=" + display + " timeout 60 xdotool " + arguments + " > '" + out + "' 2>&1").c_str());
    if (succeeded) *succeeded = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return slurp(out);
}

}  // namespace vorna::test
