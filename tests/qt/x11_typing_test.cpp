// The window under a real X server (Xvfb), typed at with xdotool as a user
// types: a BASIC line with quotes arrives whole on the demo firmware's key
// line, Shift+F9 saves a state that holds no key, Ctrl+F9 on an empty slot
// does nothing, and the keys after the shortcuts come out unshifted.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_runner.h"
#include "firmware/demo_screen.h"
#include "machine/machine.h"
#include "session/session.h"
#include "support/capture_host.h"
#include "support/temp_folder.h"

extern char** environ;

namespace vorna::test {
namespace {

bool onPath(const char* program) {
    return std::system((std::string("command -v ") + program + " > /dev/null 2>&1").c_str()) == 0;
}

// A process of the test's own, ended (SIGTERM, then SIGKILL) with the object.
class Child {
public:
    Child() = default;
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool spawn(const std::vector<std::string>& args, posix_spawn_file_actions_t* actions = nullptr) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        return posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) == 0;
    }
    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

private:
    pid_t pid = -1;
};

// Xvfb on a display it picks itself (-displayfd).
class XServer {
public:
    bool start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const bool spawned = server.spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                                          &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        while (spawned && poll(&wait, 1, 30000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) return false;
        display = ":" + number;
        return true;
    }
    std::string display;

private:
    Child server;
};

std::string fileText(const std::string& path) { return slurp(path); }

class X11Typing : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onPath("Xvfb") || !onPath("xdotool")) GTEST_SKIP() << "Xvfb and xdotool are needed (make test installs them)";
        ASSERT_TRUE(x.start()) << "Xvfb did not start";
        const std::string rom = slurp(std::string(VORNA_BUILD_DIR) + "/demo/s3.rom");
        ASSERT_FALSE(rom.empty());
        folder.write("s3.rom", std::vector<unsigned char>(rom.begin(), rom.end()));
        ASSERT_EQ(mkdir(home.file("config").c_str(), 0700), 0);
        ASSERT_EQ(mkdir(home.file("runtime").c_str(), 0700), 0);
        const std::string env = "DISPLAY=" + x.display + " QT_QPA_PLATFORM=xcb HOME=" + home.folder() +
                                " XDG_CONFIG_HOME=" + home.file("config") + " XDG_RUNTIME_DIR=" + home.file("runtime");
        ASSERT_TRUE(window.spawn({"/bin/sh", "-c",
                                  "exec env " + env + " '" + VORNA_BIN_DIR + "/vorna' --folder '" + folder.folder() +
                                      "' > '" + home.file("vorna.out") + "' 2> '" + home.file("vorna.err") + "'"}));
        // The main window, once it is shown.
        ASSERT_TRUE(xdotool("search --sync --onlyvisible --name ' - VORNA$'", &windowId)) << fileText(home.file("vorna.err"));
        windowId = windowId.substr(0, windowId.find('\n'));
        ASSERT_FALSE(windowId.empty());
        ASSERT_TRUE(xdotool("windowfocus --sync " + windowId));
    }

    // xdotool on the test's display, bounded in time; its output in out.
    bool xdotool(const std::string& arguments, std::string* out = nullptr) {
        const std::string command = "DISPLAY=" + x.display + " timeout 60 xdotool " + arguments + " > '" +
                                    home.file("xdotool.out") + "' 2>&1";
        const int status = std::system(command.c_str());
        if (out) *out = fileText(home.file("xdotool.out"));
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Waits (bounded) until the slot file is there and differs from before.
    bool waitForNewSlot(const std::string& before) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < limit) {
            const std::string now = fileText(folder.file("state-1.vst"));
            if (!now.empty() && now != before) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // The keys held in a state, and the key line the demo shows from it.
    struct Saved {
        int keysHeld = -1;
        std::string keyLine;
    };
    Saved readSlot() {
        Saved saved;
        TempFolder copy;
        const std::string rom = slurp(folder.file("s3.rom"));
        copy.write("s3.rom", std::vector<unsigned char>(rom.begin(), rom.end()));
        const std::string state = slurp(folder.file("state-1.vst"));
        copy.write("slot.vst", std::vector<unsigned char>(state.begin(), state.end()));
        {
            CaptureHost host;
            Session session(host);
            session.setProgramFolder(copy.folder());
            session.setSaveOnStop(false);
            std::string error;
            if (!session.start(error)) return saved;
            if (session.loadState(copy.file("slot.vst")).ok()) {
                saved.keysHeld = 0;
                for (const auto& line : session.machine().keyboard.pressedLines) saved.keysHeld += __builtin_popcount(line.load());
            }
            session.stop();
        }
        const CliResult shown = runCli(copy, "--no-save --seconds 0.1 --lcd-text --load-state '" + copy.file("slot.vst") + "'");
        const DemoScreen screen = readScreen(shown.out, loadFont(std::string(VORNA_SOURCE_DIR) + "/firmware/font5x7.txt"));
        if (screen.found) saved.keyLine = screen.lines[2];
        return saved;
    }

    XServer x;
    TempFolder folder, home;
    Child window;
    std::string windowId;
};

TEST_F(X11Typing, ABasicLineWithQuotesArrivesWholeAndTheShortcutsPressNothing) {
    // Ctrl+F9 on the empty slot: nothing, no Turbo, no key.
    ASSERT_TRUE(xdotool("key ctrl+F9"));
    const std::string line = "PRINT \"A$\";B:IF X<>Y THEN 20";
    ASSERT_TRUE(xdotool("type --delay 80 '" + line + "'"));
    // Generous: every key is down and up again within a tenth of this.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(xdotool("key shift+F9"));
    ASSERT_TRUE(waitForNewSlot("")) << "Shift+F9 saved no state";
    const Saved first = readSlot();
    EXPECT_EQ(first.keysHeld, 0) << "the state holds a key";
    EXPECT_EQ(first.keyLine, screenLine(line));

    // After the shortcut no SHIFT is left held: Q and W come out as themselves.
    const std::string before = fileText(folder.file("state-1.vst"));
    ASSERT_TRUE(xdotool("type --delay 80 'QW'"));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(xdotool("key shift+F9"));
    ASSERT_TRUE(waitForNewSlot(before));
    const Saved second = readSlot();
    EXPECT_EQ(second.keysHeld, 0);
    EXPECT_EQ(second.keyLine, screenLine(line + "QW"));
}

}  // namespace
}  // namespace vorna::test
