// The machine's log (machine/log.h): pieces make lines, lines reach the
// machine's own host; and the status bar texts.
#include "machine/log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "machine/machine.h"
#include "support/capture_host.h"

namespace vorna {
namespace {

TEST(Log, PiecesMakeOneLineAtItsLineFeed) {
    test::CaptureHost capture;
    Log log(capture);
    log.logPrintf(" SLOT%c:Loading...", '1');
    log.logPrintf("[%d%s]", 256, "KB");
    EXPECT_TRUE(capture.logLines().empty());
    EXPECT_EQ(log.logPrintf("success.\n"), 9);
    ASSERT_EQ(capture.logLines().size(), 1u);
    EXPECT_EQ(capture.logLines()[0], " SLOT1:Loading...[256KB]success.");
}

TEST(Log, TabsBecomeBlanksAndEmptyLinesCount) {
    test::CaptureHost capture;
    Log log(capture);
    log.logPrintf("a\tb\n\n\n");
    const auto lines = capture.logLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "a b");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(log.logPrintf("%s", ""), 0);
    EXPECT_EQ(capture.logLines().size(), 3u);
}

// resetLog drops the line under construction, and only that.
TEST(Log, ResetDropsTheUnfinishedLine) {
    test::CaptureHost capture;
    Log log(capture);
    log.logPrintf("done\nlost piece");
    log.resetLog();
    log.logPrintf("kept\n");
    EXPECT_EQ(capture.logLines(), (std::vector<std::string>{"done", "kept"}));
}

TEST(Log, LongLinesAreCutNotOverrun) {
    test::CaptureHost capture;
    Log log(capture);
    const std::string longText(2000, 'x');
    EXPECT_EQ(log.logPrintf("%s\nnext\n", longText.c_str()), 2006);
    const auto lines = capture.logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(511, 'x'));
    EXPECT_EQ(lines[1], "next");
    // A line built from many pieces is cut the same way.
    for (int k = 0; k < 100; ++k) log.logPrintf("0123456789");
    log.logPrintf("\n");
    EXPECT_EQ(capture.logLines().back().size(), 511u);
}

// Two machines, two hosts: each log line reaches the host of its machine
// only, and unfinished lines do not mix.
TEST(Log, EachMachineLogsToItsOwnHost) {
    test::CaptureHost firstHost, secondHost;
    Machine first(firstHost), second(secondHost);
    first.logPrintf("one ");
    second.logPrintf("two ");
    first.logPrintf("first\n");
    second.logPrintf("second\n");
    EXPECT_EQ(firstHost.logLines(), std::vector<std::string>{"one first"});
    EXPECT_EQ(secondHost.logLines(), std::vector<std::string>{"two second"});
}

// Whole lines written from two threads at once arrive whole.
TEST(Log, LinesFromTwoThreadsStayWhole) {
    test::CaptureHost capture;
    Log log(capture);
    auto writer = [&log](char c) {
        for (int k = 0; k < 200; ++k) log.logPrintf("%c%c%c\n", c, c, c);
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    const auto lines = capture.logLines();
    ASSERT_EQ(lines.size(), 400u);
    for (const std::string& line : lines) EXPECT_TRUE(line == "aaa" || line == "bbb") << line;
}

}  // namespace
}  // namespace vorna
