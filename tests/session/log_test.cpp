#include <gtest/gtest.h>

#include <string>

#include "app/log.h"
#include "support/capture_host.h"

namespace vorna {
namespace {

TEST(Log, PiecesMakeOneLineAtItsLineFeed) {
    test::CaptureHost capture;
    logPrintf(" SLOT%c:Loading...", '1');
    logPrintf("[%d%s]", 256, "KB");
    EXPECT_TRUE(capture.logLines().empty());
    EXPECT_EQ(logPrintf("success.\n"), 9);
    ASSERT_EQ(capture.logLines().size(), 1u);
    EXPECT_EQ(capture.logLines()[0], " SLOT1:Loading...[256KB]success.");
}

TEST(Log, TabsBecomeBlanksAndEmptyLinesCount) {
    test::CaptureHost capture;
    logPrintf("a\tb\n\n\n");
    const auto lines = capture.logLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "a b");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(logPrintf("%s", ""), 0);
    EXPECT_EQ(capture.logLines().size(), 3u);
}

TEST(Log, LinesWithoutAHostAreDropped) {
    resetLog();
    logPrintf("lost line\n");
    test::CaptureHost capture;
    logPrintf("kept\n");
    ASSERT_EQ(capture.logLines().size(), 1u);
    EXPECT_EQ(capture.logLines()[0], "kept");
}

TEST(Log, LongLinesAreCutNotOverrun) {
    test::CaptureHost capture;
    const std::string longText(2000, 'x');
    EXPECT_EQ(logPrintf("%s\nnext\n", longText.c_str()), 2006);
    const auto lines = capture.logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(511, 'x'));
    EXPECT_EQ(lines[1], "next");
    // A line built from many pieces is cut the same way.
    for (int k = 0; k < 100; ++k) logPrintf("0123456789");
    logPrintf("\n");
    EXPECT_EQ(capture.logLines().back().size(), 511u);
}

TEST(Log, StatusTextReachesTheHost) {
    test::CaptureHost capture;
    setStatusText("100%", 0);
    ASSERT_EQ(capture.statusTexts().size(), 1u);
    EXPECT_EQ(capture.statusTexts()[0], std::make_pair(0, std::string("100%")));
}

TEST(Paths, ModuleFilePath) {
    setProgramFolder("/opt/vorna");
    EXPECT_EQ(moduleFilePath("s1.ram"), "/opt/vorna/s1.ram");
    EXPECT_EQ(moduleFilePath(""), "/opt/vorna/");
    setProgramFolder("/opt/vorna/");
    EXPECT_EQ(moduleFilePath("vorna.sta"), "/opt/vorna/vorna.sta");
}

TEST(Paths, ProgramFolderIsTheExecutablesFolder) {
    findProgramFolder();
    const std::string folder = programFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(folder.front(), '/');
    EXPECT_NE(moduleFilePath("app_tests").find("/app_tests"), std::string::npos);
}

}  // namespace
}  // namespace vorna
