// The built-in demo firmware (firmware/demo.asm), run by vorna-cli on a copy
// of the built image in a temporary folder. The screen is read back as text
// through the firmware's own font, and whole lines are compared.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ctime>
#include <thread>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "firmware/demo_firmware.h"
#include "firmware/demo_screen.h"

namespace vorna::test {
namespace {

const std::string demoRom = std::string(VORNA_DEMO_DIR) + "/s3.rom";
const std::string fontFile = std::string(VORNA_FIRMWARE_DIR) + "/font5x7.txt";

const Font& demoFont() {
    static const Font font = loadFont(fontFile);
    return font;
}

const std::string title = screenLine("VORNA demo firmware");
const std::string hint = screenLine("Put your ROM in the folder as s3.rom");
const std::string blankLine = screenLine("");

constexpr const char* startTime = "2024-02-29T23:59:58";

// The clock line for the time `seconds` after start (YYYY-MM-DDTHH:MM:SS).
std::string clockLine(const std::string& start, long seconds) {
    std::tm t{};
    std::sscanf(start.c_str(), "%d-%d-%dT%d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                &t.tm_sec);
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    const std::time_t when = timegm(&t) + seconds;
    std::tm out{};
    gmtime_r(&when, &out);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &out);
    return screenLine(text);
}

// How many seconds after start the clock line shows, looking up to `most`
// seconds ahead; -1 if it shows none of them.
long secondsShown(const std::string& line, const std::string& start, long most) {
    for (long s = 0; s <= most; ++s)
        if (line == clockLine(start, s)) return s;
    return -1;
}

class DemoFirmware : public ::testing::Test {
protected:
    TempFolder folder;
    CliResult last;

    void SetUp() override {
        ASSERT_TRUE(demoFont().errors.empty()) << demoFont().errors.front();
        const std::vector<unsigned char> rom = readFile(demoRom);
        ASSERT_EQ(rom.size(), demoFirmwareSize) << demoRom;
        folder.write("s3.rom", rom);
    }

    static std::vector<unsigned char> readFile(const std::string& path) {
        const std::string bytes = slurp(path);
        return std::vector<unsigned char>(bytes.begin(), bytes.end());
    }

    // vorna-cli on the folder with a fixed clock, printing the LCD at the end.
    DemoScreen run(const std::string& arguments, const std::string& time = startTime) {
        last = runCli(folder, "--turbo --lcd-text --time " + time + " " + arguments);
        EXPECT_EQ(last.status, 0) << last.err;
        DemoScreen screen = readScreen(last.out, demoFont());
        EXPECT_TRUE(screen.found) << last.out;
        EXPECT_TRUE(screen.unknownCells.empty()) << screen.unknownCells.front() << "\n" << last.out;
        return screen;
    }
};

TEST(DemoFirmwareImage, IsTheBuiltRomWithItsVersionAndVectors) {
    const std::span<const uint8_t> image = demoFirmwareImage();
    ASSERT_EQ(image.size(), demoFirmwareSize);
    const std::string file = slurp(demoRom);
    ASSERT_EQ(file.size(), demoFirmwareSize);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), file.begin(),
                           [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }));

    auto at = [&](uint32_t address) { return image[address - demoFirmwareBase]; };
    auto vector = [&](uint32_t address) { return at(address) | at(address + 1) << 8 | (at(address + 2) & 0x0F) << 16; };
    EXPECT_LT(at(0xFFFF0), 8) << "a version above 7 asks for a 384 KB image";
    for (const uint32_t v : {0xFFFFAu, 0xFFFFDu}) {
        const uint32_t target = static_cast<uint32_t>(vector(v));
        EXPECT_GE(target, demoFirmwareBase) << std::hex << v;
        EXPECT_LT(target, 0xFFFF0u) << std::hex << v;
        EXPECT_NE(at(target), 0xFF) << "no code at the target of the vector at " << std::hex << v;
    }
    EXPECT_NE(vector(0xFFFFA), vector(0xFFFFD));
}

TEST(DemoFirmwareFont, DrawsEveryPrintableCharacterDistinctly) {
    const Font& font = demoFont();
    EXPECT_TRUE(font.errors.empty()) << font.errors.front();
    EXPECT_EQ(font.drawn, 95u);
    ASSERT_EQ(font.characters.size(), 95u);  // no two alike, so reading back is unambiguous
    for (int c = 0x20; c <= 0x7E; ++c) {
        int found = 0;
        for (const auto& [picture, character] : font.characters) found += character == c;
        EXPECT_EQ(found, 1) << "character " << c;
    }
    const auto blank = font.characters.find(std::string(cellWidth * cellHeight, '.'));
    ASSERT_NE(blank, font.characters.end());
    EXPECT_EQ(blank->second, ' ');
}

TEST_F(DemoFirmware, ShowsItsFourLinesAndTheClockAdvancesASecondASecond) {
    // The second across midnight into a leap day's next month, and a plain one.
    for (const std::string start : {"2024-02-29T23:59:58", "2007-03-27T13:05:09"}) {
        SCOPED_TRACE(start);
        const DemoScreen two = run("--seconds 2 --no-save", start);
        EXPECT_EQ(two.lines[0], title);
        EXPECT_EQ(two.lines[2], blankLine);
        EXPECT_EQ(two.lines[3], hint);
        EXPECT_EQ(two.indicators, "");
        const long shown = secondsShown(two.lines[1], start, 2);
        ASSERT_GE(shown, 0) << "clock line '" << two.lines[1] << "'";

        // The same start, one emulated second longer: one second on.
        const DemoScreen three = run("--seconds 3 --no-save", start);
        EXPECT_EQ(three.lines[0], title);
        EXPECT_EQ(three.lines[1], clockLine(start, shown + 1));
        EXPECT_EQ(three.lines[2], blankLine);
        EXPECT_EQ(three.lines[3], hint);
    }
}

// Keys typed: their text on line 3 and, byte for byte, in the SO file; the
// symbols lit at the end (BUSY = 0 while a key is down, 2ndF = 8 while SHIFT
// is). Digits are given by key code (46 is "1", 47 is "0"), as a bare number
// names a code.
struct KeyCase {
    const char* name;
    const char* keys;
    const char* line3;
    const char* indicators;
    const char* sent = nullptr;  // what the SO file receives, if not line 3
};

const KeyCase keyCases[] = {
    {"letters and digits", "--key a@300 --key b@500 --key 0@700 --key 1@900", "AB01", ""},
    {"space and punctuation", "--key q@300 --key space@500 --key ,@700 --key .@900 --key =@1100", "Q ,.=", ""},
    {"named keys", "--key menu@300 --key pf1@500 --key bs@700 --key 2ndf@900", "[MENU][PF1][BS][2NDF]", ""},
    {"SHIFT makes letters small", "--key shift@300+700 --key a@500 --key b@700 --key 0@900 --key a@1100",
     "ab0A", ""},
    {"SHIFT held lights 2ndF and BUSY", "--key shift@300+2000", "", " 0 8"},
    {"a key held lights BUSY", "--key z@300+2000", "Z", " 0"},
    {"a key pressed again after its release", "--key c@300 --key c@500 --key c@700", "CCC", ""},
    {"a full line moves left", "--key menu@200 --key menu@400 --key menu@600 --key menu@800 --key menu@1000 "
     "--key menu@1200 --key menu@1400", "ENU][MENU][MENU][MENU][MENU][MENU][MENU]", "",
     "[MENU][MENU][MENU][MENU][MENU][MENU][MENU]"},
};

TEST_F(DemoFirmware, TypedKeysShowOnLine3AndGoOutThroughTheSerialPort) {
    for (const KeyCase& c : keyCases) {
        SCOPED_TRACE(c.name);
        TempFolder so;
        const DemoScreen screen = run(std::string("--seconds 1.8 --no-save --so '") + so.file("out") + "' " + c.keys);
        EXPECT_EQ(screen.lines[0], title);
        EXPECT_EQ(screen.lines[2], screenLine(c.line3));
        EXPECT_EQ(screen.lines[3], hint);
        EXPECT_EQ(screen.indicators, c.indicators);
        EXPECT_EQ(slurp(so.file("out")), c.sent ? c.sent : c.line3);
    }
}

TEST_F(DemoFirmware, OffSavesTheMachineWhichWakesOnOnWithItsScreenRedrawn) {
    const DemoScreen off = run("--seconds 5 --until-off --state --key a@300 --key b@500 --key off@800");
    EXPECT_NE(last.out.find("OFF=1"), std::string::npos) << last.out;
    EXPECT_TRUE(off.blank) << last.out;  // a machine that is off shows nothing
    EXPECT_EQ(off.indicators, "");
    ASSERT_TRUE(folder.exists("vorna.sta"));
    EXPECT_EQ(folder.read("vorna.sta").size(), 288u);

    // Restored off, it stays off without ON...
    const DemoScreen still = run("--seconds 1 --state");
    EXPECT_NE(last.out.find("OFF=1"), std::string::npos) << last.out;
    EXPECT_TRUE(still.blank) << last.out;
    ASSERT_TRUE(folder.exists("vorna.sta"));

    // ...and ON wakes it where it was: the whole screen is drawn again, with
    // the keys typed before the OFF.
    const DemoScreen woken = run("--seconds 2 --state --key on@300");
    EXPECT_NE(last.out.find("OFF=0"), std::string::npos) << last.out;
    EXPECT_EQ(woken.lines[0], title);
    EXPECT_GE(secondsShown(woken.lines[1], startTime, 2), 0) << "clock line '" << woken.lines[1] << "'";
    EXPECT_EQ(woken.lines[2], screenLine("AB"));
    EXPECT_EQ(woken.lines[3], hint);
    EXPECT_EQ(woken.indicators, "");
    EXPECT_FALSE(folder.exists("vorna.sta"));  // running at the stop: nothing to restore
}

// Bytes of an SI file on line 3, before any key typed: printable ASCII as
// it is, other bytes as '.'.
struct SerialCase {
    const char* name;
    std::string bytes;
    const char* keys;
    const char* line3;
};

const SerialCase serialCases[] = {
    {"text", "Hello, E500!", "", "Hello, E500!"},
    {"control and high bytes", std::string("a\tb\r\n\x01\xFF" "c", 8), "", "a.b....c"},
    {"bytes, then a key", "x=1;", "--key y@800", "x=1;Y"},
    {"more than a line", "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ", "",
     "6789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ"},
};

TEST_F(DemoFirmware, SerialInputShowsOnLine3) {
    for (const SerialCase& c : serialCases) {
        SCOPED_TRACE(c.name);
        TempFolder si;
        si.write("in", std::vector<unsigned char>(c.bytes.begin(), c.bytes.end()));
        const DemoScreen screen =
            run(std::string("--seconds 1.5 --no-save --si '") + si.file("in") + "' " + c.keys);
        EXPECT_EQ(screen.lines[0], title);
        EXPECT_EQ(screen.lines[2], screenLine(c.line3));
        EXPECT_EQ(screen.lines[3], hint);
    }
}

// SI from a FIFO whose writer pauses: the pause is no end of the input, and
// every byte shows on line 3 (paced run, so that the pause falls inside it).
TEST_F(DemoFirmware, SerialInputFromAPausingWriterShowsEveryByte) {
    TempFolder si;
    const std::string fifo = si.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&fifo] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        (void)!write(fd, "AB", 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        (void)!write(fd, "CD", 2);
        close(fd);
    });
    last = runCli(folder, std::string("--lcd-text --no-save --time ") + startTime + " --seconds 2 --si '" + fifo + "'");
    writer.join();
    EXPECT_EQ(last.status, 0) << last.err;
    const DemoScreen screen = readScreen(last.out, demoFont());
    ASSERT_TRUE(screen.found) << last.out;
    EXPECT_EQ(screen.lines[2], screenLine("ABCD"));
}

}  // namespace
}  // namespace vorna::test

namespace vorna::test {
namespace {

// A folder without s3.rom: the built-in image runs (the same screen as the
// built demo/s3.rom), and the folder stays as empty as it was.
TEST(BuiltInDemoFirmware, RunsWhereThereIsNoRomAndLeavesTheFolderEmpty) {
    TempFolder empty;
    const CliResult result = runCli(empty, "--turbo --seconds 2 --lcd-text --time 2030-01-02T03:04:05");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("file not found(s3.rom)."), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("running the built-in demo firmware (no images are saved)"), std::string::npos)
        << result.err;
    const DemoScreen screen = readScreen(result.out, demoFont());
    ASSERT_TRUE(screen.found) << result.out;
    EXPECT_EQ(screen.lines[0], title);
    EXPECT_GE(secondsShown(screen.lines[1], "2030-01-02T03:04:05", 2), 0) << screen.lines[1];
    EXPECT_EQ(screen.lines[3], hint);
    // Only the captured output of the run itself is in the folder.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(empty.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"cli.err", "cli.out"}));
}

}  // namespace
}  // namespace vorna::test
