// The desktop window on a real X server (Xvfb): the LCD dots as the screen
// shows them, measured in a picture of the whole X screen (xwd), at a zoom
// that fits and at one that the screen cannot hold.
#include <gtest/gtest.h>
#include <sys/wait.h>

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
#include "support/x_display.h"

namespace vorna::test {
namespace {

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
            const uint32_t r = (v & red) >> shiftOf(red), g = (v & green) >> shiftOf(green),
                           bl = (v & blue) >> shiftOf(blue);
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
            if (!onPath(program))
                GTEST_SKIP() << program << " is not installed (make test installs xvfb, xdotool, x11-apps)";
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
        Spawned window({std::string(VORNA_BIN_DIR) + "/vorna", "--folder", folder.file("machine"), "--zoom", zoom},
                       environmentWith({"DISPLAY=" + x.display, "XDG_CONFIG_HOME=" + folder.file("config")}),
                       folder.file("vorna.out"));
        EXPECT_GT(window.id(), 0);
        // The window mapped, then the demo's first text on the LCD.
        bool mapped = false;
        xdotool(x.display, "search --sync --onlyvisible --name 'VORNA'", folder, &mapped);
        EXPECT_TRUE(mapped) << "no window appeared: " << slurp(folder.file("vorna.out"));
        const std::string grab = "xwd -root -silent -display " + x.display + " > '" + shot + "'";
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        Shot picture;
        while (mapped && std::chrono::steady_clock::now() < limit) {
            if (std::system(grab.c_str()) == 0 && readXwd(shot, picture) && (seen.dot = dotSide(picture)) > 0) {
                // Once more, so that no dot is caught half drawn.
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                if (std::system(grab.c_str()) == 0 && readXwd(shot, picture)) seen.dot = dotSide(picture);
                windowBox(picture, seen.right, seen.bottom);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        if (const char* keep = std::getenv("VORNA_KEEP_SHOTS"); keep != nullptr && std::filesystem::exists(shot))
            std::filesystem::copy_file(
                shot, std::string(keep) + "/zoom-" + zoom + "-" + std::to_string(picture.width) + ".xwd",
                std::filesystem::copy_options::overwrite_existing);
        EXPECT_EQ(window.end(SIGTERM), 0) << slurp(folder.file("vorna.out"));
        return seen;
    }
};

// On 1600 x 1200 the picture at --zoom 2 shows each LCD dot twice as large as at 1x.
TEST_F(XWindowTest, AtZoomTwoTheLcdDotsAreTwiceAsLargeAsAtOne) {
    TempFolder logs;
    const XServer x(logs.file("xvfb.log"), "1600x1200");
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start: " << slurp(logs.file("xvfb.log"));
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
    TempFolder logs;
    const XServer x(logs.file("xvfb.log"), "1366x768");
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start: " << slurp(logs.file("xvfb.log"));
    const Seen three = showWindow(x, "3");
    EXPECT_EQ(three.dot, 2) << "shown at 1x";
    EXPECT_GT(three.right, 0);
    EXPECT_LE(three.right, 1366);
    EXPECT_LE(three.bottom, 768);
}

// With a display, a start that fails says why in a message box as well;
// the program ends with 1 once it is answered.
TEST_F(XWindowTest, AStartFailureShowsAMessageBox) {
    TempFolder folder;
    XServer x(folder.file("xvfb.log"));
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start: " << slurp(folder.file("xvfb.log"));
    Spawned program({std::string(VORNA_BIN_DIR) + "/vorna", "--folder", folder.file("missing")},
                    environmentWith({"DISPLAY=" + x.display, "XDG_CONFIG_HOME=" + folder.file("config")}),
                    folder.file("vorna.out"));
    bool found = false;
    std::string id = xdotool(x.display, "search --sync --onlyvisible --name '^VORNA$'", folder, &found);
    ASSERT_TRUE(found) << "no message box appeared: " << slurp(folder.file("vorna.out"));
    id = id.substr(0, id.find('\n'));
    // Still there: it waits for the answer.
    siginfo_t state{};
    EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(program.id()), &state, WEXITED | WNOHANG | WNOWAIT), 0);
    EXPECT_EQ(state.si_pid, 0) << "the program ended without waiting for the answer";
    xdotool(x.display, "windowfocus --sync " + id + " key --window " + id + " Return", folder);
    EXPECT_EQ(program.end(0), 1) << slurp(folder.file("vorna.out"));  // signal 0: only waits
    EXPECT_NE(slurp(folder.file("vorna.out")).find("vorna: "), std::string::npos);
}

}  // namespace
}  // namespace vorna::test
