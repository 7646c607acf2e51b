// The built-in firmware follows the keyboard map's legends: every character
// the map types shows in the editor's line as itself, the SHIFT legends
// included, and a BASIC line with them runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "firmware/demo_firmware.h"
#include "firmware/demo_screen.h"
#include "machine/key_map.h"

namespace vorna::test {
namespace {

TEST(DemoShiftedKeys, EveryCharacterOfTheMapShowsAsItself) {
    TempFolder folder;
    const std::string rom = slurp(std::string(VORNA_DEMO_DIR) + "/s3.rom");
    ASSERT_EQ(rom.size(), demoFirmwareSize);
    folder.write("s3.rom", std::vector<unsigned char>(rom.begin(), rom.end()));
    // The capitals stand for the small letters too.
    std::string text;
    for (char32_t c = 0x21; c < 'a'; ++c) {
        TypedKey key;
        if (KeyMap::builtIn().keyFor(c, key)) text += static_cast<char>(c);
    }
    ASSERT_GT(text.size(), 50u);
    ASSERT_LT(text.size(), 79u);  // the prompt and the text in two lines
    EXPECT_NE(text.find("!\"#$%&"), std::string::npos);
    folder.write("text.txt", std::vector<unsigned char>(text.begin(), text.end()));
    const CliResult result = runCli(folder,
                                    "--turbo --no-save --lcd-text --seconds 12 --type-at 300 --type-rate 25/25 "
                                    "--type-file '" +
                                        folder.file("text.txt") + "'");
    ASSERT_EQ(result.status, 0) << result.err;
    const DemoScreen screen = readScreen(result.out, loadFont(std::string(VORNA_FIRMWARE_DIR) + "/font5x7.txt"));
    ASSERT_TRUE(screen.found) << result.out;
    const std::string shown = ">" + text;
    EXPECT_EQ(screen.lines[2], shown.substr(0, lineChars));
    EXPECT_EQ(screen.lines[3], screenLine(shown.substr(lineChars)));
}

TEST(DemoShiftedKeys, ABasicLineWithQuotesAndColonsTypedOnTheKeysRuns) {
    TempFolder folder;
    const std::string rom = slurp(std::string(VORNA_DEMO_DIR) + "/s3.rom");
    folder.write("s3.rom", std::vector<unsigned char>(rom.begin(), rom.end()));
    const std::string line = "A$=\"<#>\":B=2:IF B<>3 THEN LPRINT A$;\"@\";B*2^3";
    const CliResult result = runCli(folder, "--turbo --no-save --lcd-text --seconds 6 --type-at 300 --type '" + line +
                                                "\n' --so '" + folder.file("out.txt") + "'");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(slurp(folder.file("out.txt")), "<#>@ 16\r\n");
    EXPECT_NE(result.err.find("typed " + std::to_string(line.size() + 1) + " characters, skipped 0"), std::string::npos)
        << result.err;
}

}  // namespace
}  // namespace vorna::test
