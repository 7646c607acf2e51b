// The demo firmware follows the keyboard map's legends: every character the
// map types comes back on the serial port and on the key line as itself,
// the SHIFT legends included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "firmware/demo_firmware.h"
#include "firmware/demo_screen.h"
#include "machine/key_map.h"

namespace vorna::test {
namespace {

TEST(DemoShiftedKeys, EveryCharacterOfTheMapIsEchoedAsItself) {
    TempFolder folder;
    const std::string rom = slurp(std::string(VORNA_DEMO_DIR) + "/s3.rom");
    ASSERT_EQ(rom.size(), demoFirmwareSize);
    folder.write("s3.rom", std::vector<unsigned char>(rom.begin(), rom.end()));
    // The capitals stand for the small letters too.
    std::string text;
    for (char32_t c = 0x20; c < 'a'; ++c) {
        TypedKey key;
        if (KeyMap::builtIn().keyFor(c, key)) text += static_cast<char>(c);
    }
    ASSERT_GT(text.size(), 50u);
    EXPECT_NE(text.find("!\"#$%&"), std::string::npos);
    folder.write("text.txt", std::vector<unsigned char>(text.begin(), text.end()));
    const CliResult result = runCli(folder, "--turbo --no-save --lcd-text --seconds 12 --type-at 300 --type-rate 25/25 --type-file '" +
                                                folder.file("text.txt") + "' --so '" + folder.file("typed.txt") + "'");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(slurp(folder.file("typed.txt")), text);
    const DemoScreen screen = readScreen(result.out, loadFont(std::string(VORNA_FIRMWARE_DIR) + "/font5x7.txt"));
    ASSERT_TRUE(screen.found) << result.out;
    EXPECT_EQ(screen.lines[2], text.substr(text.size() - lineChars));
}

TEST(DemoShiftedKeys, ABasicLineWithQuotesShowsOnTheKeyLine) {
    TempFolder folder;
    const std::string rom = slurp(std::string(VORNA_DEMO_DIR) + "/s3.rom");
    folder.write("s3.rom", std::vector<unsigned char>(rom.begin(), rom.end()));
    const std::string line = "PRINT \"A$\";B:IF X<>Y THEN 20";
    const CliResult result =
        runCli(folder, "--turbo --no-save --lcd-text --seconds 6 --type '" + line + "' --so '" + folder.file("typed.txt") + "'");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(slurp(folder.file("typed.txt")), line);
    const DemoScreen screen = readScreen(result.out, loadFont(std::string(VORNA_FIRMWARE_DIR) + "/font5x7.txt"));
    EXPECT_EQ(screen.lines[2], screenLine(line));
    EXPECT_NE(result.err.find("typed " + std::to_string(line.size()) + " characters, skipped 0"), std::string::npos)
        << result.err;
}

}  // namespace
}  // namespace vorna::test
