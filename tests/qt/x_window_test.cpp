// The desktop window on a real X server (Xvfb): the LCD dots as the screen
// shows them, measured in a picture of the whole X screen (xwd), at a zoom
// that fits and at one that the screen cannot hold.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_folder.h"

extern char** environ;

namespace vorna::test {
namespace {

bool onPath(const std::string& program) {
    return std::system(("command -v " + program + " > /dev/null 2>&1").c_str()) == 0;
}

// A child process, ended (TERM, then KILL) with the object.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool start(const std::vector<std::string>& arguments, posix_spawn_file_actions_t* actions = nullptr) {
        std::vector<char*> argv;
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        return posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) == 0;
    }
    // The exit code, or -1 when it did not end within the time.
    int wait(int seconds) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (pid > 0) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > limit) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    void end() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        if (wait(30) < 0 && pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    ~Child() { end(); }
    pid_t pid = -1;
};

// An Xvfb of its own on a free display number (-displayfd).
class XServer {
public:
    bool start(int width, int height) {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const bool spawned = server.start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                                           "-nolisten", "tcp", "-noreset"},
                                          &actions);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string number;
        pollfd watch{fds[0], POLLIN, 0};
        while (spawned && ::poll(&watch, 1, 30000) > 0) {
            char c = 0;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        ::close(fds[0]);
        if (number.empty()) return false;
        name = ":" + number;
        return true;
    }
    std::string name;

private:
    Child server;
};

struct Shot {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB
    uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

uint32_t bigEndian(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

int shiftOf(uint32_t mask) {
    int shift = 0;
    while (mask != 0 && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// An xwd picture of a TrueColor screen of 24 or 32 bits per pixel.
bool readXwd(const std::string& path, Shot& shot) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 100) return false;
    const auto field = [&](int k) { return bigEndian(bytes.data() + 4 * k); };
    const uint32_t headerSize = field(0), format = field(2), width = field(4), height = field(5);
    const uint32_t byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12);
    const uint32_t red = field(14), green = field(15), blue = field(16), colours = field(19);
    if (format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24) || width == 0 || height == 0) return false;
    const size_t start = headerSize + static_cast<size_t>(colours) * 12;
    if (bytes.size() < start + static_cast<size_t>(bytesPerLine) * height) return false;
    shot.width = static_cast<int>(width);
    shot.height = static_cast<int>(height);
    shot.rgb.assign(static_cast<size_t>(width) * height, 0);
    const uint32_t step = bitsPerPixel / 8;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = bytes.data() + start + static_cast<size_t>(y) * bytesPerLine + x * step;
            uint32_t v = 0;
            for (uint32_t b = 0; b < step; ++b) v |= uint32_t{p[b]} << (byteOrder == 0 ? 8 * b : 8 * (step - 1 - b));
            const uint32_t r = (v & red) >> shiftOf(red), g = (v & green) >> shiftOf(green), bl = (v & blue) >> shiftOf(blue);
            shot.rgb[static_cast<size_t>(y) * width + x] = (r << 16) | (g << 8) | bl;
        }
    return true;
}

// The LCD's set dots are drawn in this colour.
constexpr uint32_t dotColour = 0x000020;

// The side of one LCD dot on the screen: the shortest run of dot pixels
// across and down (a lone dot, or a stroke one dot wide); 0 without any.
int dotSide(const Shot& shot) {
    int shortest = 0;
    const auto note = [&](int run) {
        if (run > 0 && (shortest == 0 || run < shortest)) shortest = run;
    };
    for (int y = 0; y < shot.height; ++y) {
        int run = 0;
        for (int x = 0; x < shot.width; ++x) {
            if (shot.at(x, y) == dotColour) ++run;
            else note(std::exchange(run, 0));
        }
        note(run);
    }
    for (int x = 0; x < shot.width; ++x) {
        int run = 0;
        for (int y = 0; y < shot.height; ++y) {
            if (shot.at(x, y) == dotColour) ++run;
            else note(std::exchange(run, 0));
        }
        note(run);
    }
    return shortest;
}

// The bounding box of the pixels that are not the X root's black.
void windowBox(const Shot& shot, int& right, int& bottom) {
    right = bottom = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (shot.at(x, y) != 0) {
                right = std::max(right, x + 1);
                bottom = std::max(bottom, y + 1);
            }
}

class XWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"Xvfb", "xdotool", "xwd"})
            if (!onPath(program)) GTEST_SKIP() << program << " is not installed (make test installs xvfb, xdotool, x11-apps)";
    }

    // The window at zoom on the screen: the dot side once the LCD shows
    // dots, and the window's extent on the screen.
    struct Seen {
        int dot = 0;
        int right = 0, bottom = 0;
        std::string log;
    };
    Seen showWindow(const XServer& x, const std::string& zoom) {
        Seen seen;
        TempFolder folder;
        const std::string shot = folder.file("screen.xwd");
        std::filesystem::create_directory(folder.file("machine"));
        Child window;
        const std::string environment = "DISPLAY=" + x.name;
        EXPECT_TRUE(window.start({"env", "-u", "QT_QPA_PLATFORM", "-u", "WAYLAND_DISPLAY", environment,
                                  "XDG_CONFIG_HOME=" + folder.file("config"), std::string(VORNA_BIN_DIR) + "/vorna",
                                  "--folder", folder.file("machine"), "--zoom", zoom}));
        const std::string display = " -display " + x.name;
        // The window mapped, then the demo's first text on the LCD.
        const bool mapped = std::system(("DISPLAY=" + x.name +
                                         " timeout 60 xdotool search --sync --onlyvisible --name 'VORNA' > /dev/null 2>&1")
                                            .c_str()) == 0;
        EXPECT_TRUE(mapped) << "no window appeared";
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        Shot picture;
        while (mapped && std::chrono::steady_clock::now() < limit) {
            if (std::system(("xwd -root -silent" + display + " > '" + shot + "'").c_str()) == 0 &&
                readXwd(shot, picture) && (seen.dot = dotSide(picture)) > 0) {
                // Once more, so that no dot is caught half drawn.
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                if (std::system(("xwd -root -silent" + display + " > '" + shot + "'").c_str()) == 0 && readXwd(shot, picture))
                    seen.dot = dotSide(picture);
                windowBox(picture, seen.right, seen.bottom);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        if (const char* keep = std::getenv("VORNA_KEEP_SHOTS"); keep != nullptr && std::filesystem::exists(shot))
            std::filesystem::copy_file(shot, std::string(keep) + "/zoom-" + zoom + "-" + std::to_string(picture.width) + ".xwd",
                                       std::filesystem::copy_options::overwrite_existing);
        window.end();
        return seen;
    }
};

// On 1600 x 1200 the picture at --zoom 2 shows each LCD dot twice as large as at 1x.
TEST_F(XWindowTest, AtZoomTwoTheLcdDotsAreTwiceAsLargeAsAtOne) {
    XServer x;
    ASSERT_TRUE(x.start(1600, 1200)) << "Xvfb did not start";
    const Seen one = showWindow(x, "1");
    const Seen two = showWindow(x, "2");
    ASSERT_GT(one.dot, 0) << "no LCD dot seen at 1x";
    EXPECT_EQ(one.dot, 2) << "the window draws the LCD twice enlarged";
    EXPECT_EQ(two.dot, 2 * one.dot);
    EXPECT_GE(two.right, 2 * 480);
    EXPECT_GE(two.bottom, 2 * 492);
}

// On 1366 x 768 --zoom 3 does not fit: the window takes the largest factor
// that does (1 for the 480 x 492 picture) and stays on the screen.
TEST_F(XWindowTest, AZoomOfThreeFallsBackOnASmallScreen) {
    XServer x;
    ASSERT_TRUE(x.start(1366, 768)) << "Xvfb did not start";
    const Seen three = showWindow(x, "3");
    EXPECT_EQ(three.dot, 2) << "shown at 1x";
    EXPECT_GT(three.right, 0);
    EXPECT_LE(three.right, 1366);
    EXPECT_LE(three.bottom, 768);
}

// With a display, a start that fails says why in a message box as well;
// the program ends with 1 once it is answered.
TEST_F(XWindowTest, AStartFailureShowsAMessageBox) {
    XServer x;
    ASSERT_TRUE(x.start(1024, 768)) << "Xvfb did not start";
    TempFolder folder;
    Child program;
    ASSERT_TRUE(program.start({"env", "-u", "QT_QPA_PLATFORM", "-u", "WAYLAND_DISPLAY", "DISPLAY=" + x.name,
                               "XDG_CONFIG_HOME=" + folder.file("config"), std::string(VORNA_BIN_DIR) + "/vorna",
                               "--folder", folder.file("missing")}));
    const std::string box = folder.file("box");
    ASSERT_EQ(std::system(("DISPLAY=" + x.name + " timeout 60 xdotool search --sync --onlyvisible --name '^VORNA$' > '" +
                           box + "' 2>/dev/null").c_str()),
              0)
        << "no message box appeared";
    std::ifstream ids(box);
    std::string id;
    ids >> id;
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(program.wait(1), -1) << "the program waits for the answer";
    std::system(("DISPLAY=" + x.name + " xdotool windowfocus --sync " + id + " key --window " + id + " Return").c_str());
    EXPECT_EQ(program.wait(60), 1);
}

}  // namespace
}  // namespace vorna::test
