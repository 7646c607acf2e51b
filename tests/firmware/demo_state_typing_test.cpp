// Typing and save states on the built-in firmware, run by vorna-cli: the
// typed text shows on the prompt line (read back through the firmware's
// font); a run cut in two by a saved and loaded state ends exactly as the
// run in one piece.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "firmware/demo_firmware.h"
#include "firmware/demo_screen.h"

namespace vorna::test {
namespace {

const std::string fontFile = std::string(VORNA_FIRMWARE_DIR) + "/font5x7.txt";
constexpr const char* fixedClock = "--time 2024-05-06T07:08:09";

class DemoTypingAndStates : public ::testing::Test {
protected:
    TempFolder folder;
    CliResult last;

    void SetUp() override {
        const std::string rom = slurp(std::string(VORNA_DEMO_DIR) + "/s3.rom");
        ASSERT_EQ(rom.size(), demoFirmwareSize);
        folder.write("s3.rom", std::vector<unsigned char>(rom.begin(), rom.end()));
    }

    DemoScreen run(const std::string& arguments) {
        static const Font font = loadFont(fontFile);
        last = runCli(folder, std::string("--turbo --no-save --lcd-text ") + fixedClock + " " + arguments);
        EXPECT_EQ(last.status, 0) << last.err;
        DemoScreen screen = readScreen(last.out, font);
        EXPECT_TRUE(screen.found) << last.out;
        return screen;
    }
};

TEST_F(DemoTypingAndStates, TypedTextShowsOnTheKeyLineWithShiftedCharacters) {
    // Small letters are typed with their letters' keys (capitals unless
    // CAPS); "!" is SHIFT with Q.
    const DemoScreen screen = run("--seconds 4 --type-at 300 --type 'HELLO 123 World!'");
    EXPECT_EQ(screen.lines[3], screenLine(">HELLO 123 WORLD!"));
    EXPECT_NE(last.err.find("typed 16 characters, skipped 0"), std::string::npos) << last.err;
}

TEST_F(DemoTypingAndStates, SkippedCharactersAreCountedAndNamed) {
    const DemoScreen screen = run("--seconds 3 --type-at 300 --type 'A~B{~C'");
    EXPECT_EQ(screen.lines[3], screenLine(">ABC"));
    EXPECT_NE(last.err.find("typed 3 characters, skipped 3: ~ {"), std::string::npos) << last.err;
}

TEST_F(DemoTypingAndStates, TypingStartsAtItsTimeAfterTheKeysBefore) {
    // The --key press at 300 ms comes first, the typing from 600 ms on, at 25/25 ms.
    const DemoScreen screen = run("--seconds 3 --key q@300+50 --type-at 600 --type-rate 25/25 --type 'X1'");
    EXPECT_EQ(screen.lines[3], screenLine(">QX1"));
}

TEST_F(DemoTypingAndStates, TypingInTurboLosesNoKey) {
    // More than two screen lines, in the editor's line: every key in order.
    const std::string text = "THE QUICK BROWN FOX JUMPS OVER 13 LAZY DOGS, 24680 TIMES; then (quietly) = 7.5/2*3-1+9";
    folder.write("text.txt", std::vector<unsigned char>(text.begin(), text.end()));
    const DemoScreen screen = run("--seconds 12 --type-at 300 --type-file '" + folder.file("text.txt") + "'");
    // The small letters come as the capitals of their keys.
    std::string shown = ">" + text;
    for (char& c : shown)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    EXPECT_EQ(screen.lines[1], shown.substr(0, lineChars));
    EXPECT_EQ(screen.lines[2], shown.substr(lineChars, lineChars));
    EXPECT_EQ(screen.lines[3], screenLine(shown.substr(2 * lineChars)));
    EXPECT_NE(last.err.find("typed " + std::to_string(text.size()) + " characters, skipped 0"), std::string::npos)
        << last.err;
}

TEST_F(DemoTypingAndStates, OneRunAndTwoHalvesAcrossAStateEndTheSame) {
    // A key and typing before the cut (a state holds the machine, not the
    // text still to be typed).
    const std::string keys = "--key a@50 --type-at 200 --type 'St 4'";
    const DemoScreen whole = run("--seconds 3 --state --save-state '" + folder.file("whole.vst") + "' " + keys);
    const std::string wholeState = last.out;
    run("--seconds 1 --save-state '" + folder.file("half.vst") + "' " + keys);
    const DemoScreen rest = run("--seconds 2 --state --load-state '" + folder.file("half.vst") + "' --save-state '" +
                                folder.file("rest.vst") + "'");
    EXPECT_NE(last.err.find("state loaded from"), std::string::npos) << last.err;
    EXPECT_EQ(rest.lines, whole.lines);
    EXPECT_EQ(last.out, wholeState) << "registers and LCD";
    EXPECT_EQ(slurp(folder.file("rest.vst")), slurp(folder.file("whole.vst"))) << "RAM, internal RAM, devices";
}

}  // namespace
}  // namespace vorna::test
