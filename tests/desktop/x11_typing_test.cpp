// The window under a real X server (Xvfb), typed at with xdotool as a user
// types: a BASIC line with quotes arrives whole in the built-in firmware's
// editor line, Shift+F9 saves a state that holds no key, Ctrl+F9 on an empty slot
// does nothing, and the keys after the shortcuts come out unshifted.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_runner.h"
#include "firmware/demo_screen.h"
#include "machine/machine.h"
#include "session/session.h"
#include "support/capture_host.h"
#include "support/temp_folder.h"
#include "support/x_display.h"

namespace vorna::test {
namespace {

std::string fileText(const std::string& path) { return slurp(path); }

class X11Typing : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onPath("Xvfb") || !onPath("xdotool"))
            GTEST_SKIP() << "Xvfb and xdotool are needed (make test installs them)";
        x = std::make_unique<XServer>(home.file("xvfb.log"));
        ASSERT_FALSE(x->display.empty()) << fileText(home.file("xvfb.log"));
        const std::string rom = slurp(std::string(VORNA_BUILD_DIR) + "/demo/s3.rom");
        ASSERT_FALSE(rom.empty());
        folder.write("s3.rom", std::vector<unsigned char>(rom.begin(), rom.end()));
        ::chmod(home.path().c_str(), 0700);
        window = std::make_unique<Spawned>(
            std::vector<std::string>{std::string(VORNA_BIN_DIR) + "/vorna", "--folder", folder.folder()},
            environmentWith({"DISPLAY=" + x->display, "QT_QPA_PLATFORM=xcb", "HOME=" + home.folder(),
                             "XDG_CONFIG_HOME=" + home.file("config"), "XDG_DATA_HOME=" + home.file("data"),
                             "XDG_RUNTIME_DIR=" + home.folder()}),
            home.file("vorna.log"));
        ASSERT_GT(window->id(), 0);
        // The main window, once it is shown.
        windowId = xdotool(x->display, "search --sync --onlyvisible --name ' - VORNA$'", home);
        windowId = windowId.substr(0, windowId.find('\n'));
        ASSERT_FALSE(windowId.empty()) << fileText(home.file("vorna.log"));
        bool focused = false;
        xdotool(x->display, "windowfocus --sync " + windowId, home, &focused);
        ASSERT_TRUE(focused);
    }

    bool xdo(const std::string& arguments) {
        bool done = false;
        xdotool(x->display, arguments, home, &done);
        return done;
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

    // The keys held in a state, and the line the built-in firmware's editor
    // shows from it (after its prompt).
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
                for (const auto& line : session.machine().keyboard.pressedLines)
                    saved.keysHeld += __builtin_popcount(line.load());
            }
            session.stop();
        }
        const CliResult shown =
            runCli(copy, "--no-save --seconds 0.1 --lcd-text --load-state '" + copy.file("slot.vst") + "'");
        const DemoScreen screen =
            readScreen(shown.out, loadFont(std::string(VORNA_SOURCE_DIR) + "/firmware/font5x7.txt"));
        if (screen.found) saved.keyLine = screen.lines[3];
        return saved;
    }

    TempFolder folder, home;
    std::unique_ptr<XServer> x;
    std::unique_ptr<Spawned> window;
    std::string windowId;
};

TEST_F(X11Typing, ABasicLineWithQuotesArrivesWholeAndTheShortcutsPressNothing) {
    // Ctrl+F9 on the empty slot: nothing, no Turbo, no key.
    ASSERT_TRUE(xdo("key ctrl+F9"));
    const std::string line = "PRINT \"A$\";B:IF X<>Y THEN 20";
    ASSERT_TRUE(xdo("type --delay 80 '" + line + "'"));
    // Generous: every key is down and up again within a tenth of this.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(xdo("key shift+F9"));
    ASSERT_TRUE(waitForNewSlot("")) << "Shift+F9 saved no state";
    const Saved first = readSlot();
    EXPECT_EQ(first.keysHeld, 0) << "the state holds a key";
    EXPECT_EQ(first.keyLine, screenLine(">" + line));

    // After the shortcut no SHIFT is left held: Q and W come out as themselves.
    const std::string before = fileText(folder.file("state-1.vst"));
    ASSERT_TRUE(xdo("type --delay 80 'QW'"));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(xdo("key shift+F9"));
    ASSERT_TRUE(waitForNewSlot(before));
    const Saved second = readSlot();
    EXPECT_EQ(second.keysHeld, 0);
    EXPECT_EQ(second.keyLine, screenLine(">" + line + "QW"));
    EXPECT_EQ(window->end(SIGTERM), 0) << fileText(home.file("vorna.log"));
}

}  // namespace
}  // namespace vorna::test
