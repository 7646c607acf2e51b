/*
 * Checks how vorna-cli turns its command line into an Options record, and how key events from it
 * become timed presses on a session's keyboard. Most tests put a word list through parse, which
 * calls parseOptions, and then compare the fields or expect false for a bad list. The helpers for
 * seconds, key events, key list and file selection are also called directly, so that their edge
 * values are pinned apart from the option syntax. Only the key schedule test builds a Session, on
 * a CaptureHost. Run time is counted in slices of 25 ms, 40 to the second, which is where the
 * slice numbers below come from.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/run.h"
#include "machine/keyboard.h"
#include "session/session.h"
#include "support/capture_host.h"

namespace vorna::cli {
namespace {

// Puts a program name in front, since argv[0] is no option, so the tests list only the words a
// user would type. The vector is taken by value because of that insertion. No null pointer follows
// the last word: the count passed is the only end mark.
bool parse(std::vector<const char*> words, Options& options, std::string& error) {
    words.insert(words.begin(), "vorna-cli");
    return parseOptions(static_cast<int>(words.size()), words.data(), options, error);
}

TEST(CliOptions, DefaultsAreTheDesktopSettings) {
    Options o;
    std::string error;
    ASSERT_TRUE(parse({}, o, error));
    // 40 slices of 25 ms: a run with no time option lasts one second.
    EXPECT_EQ(o.slices, 40u);
    EXPECT_EQ(o.speedPercent, 100u);
    EXPECT_EQ(o.frameskip, 3u);
    EXPECT_TRUE(o.folder.empty());
    EXPECT_FALSE(o.untilOff || o.turbo || o.noSave || o.stats || o.state || o.timeGiven);
}

// Values are given both as a following word (--speed 250) and after an equals sign
// (--seconds=2.5), so both forms are covered. The output, state and typing options have tests of
// their own further down.
TEST(CliOptions, EveryOptionIsApplied) {
    Options o;
    std::string error;
    ASSERT_TRUE(parse({"--folder", "/tmp/x", "--seconds=2.5", "--until-off", "--turbo",
                       "--speed",  "250",    "--frameskip",   "0",           "--key",
                       "on@100",   "--key",  "a@20+300",      "--time",      "2024-02-29T23:59:58",
                       "--si",     "in.txt", "--so=out.txt",  "--no-save",   "--stats",
                       "--state"},
                      o, error))
        << error;
    EXPECT_EQ(o.folder, "/tmp/x");
    // 2.5 s x 40 slices a second.
    EXPECT_EQ(o.slices, 100u);
    EXPECT_TRUE(o.untilOff && o.turbo && o.noSave && o.stats && o.state && o.timeGiven);
    EXPECT_EQ(o.speedPercent, 250u);
    EXPECT_EQ(o.frameskip, 0u);
    ASSERT_EQ(o.keys.size(), 2u);
    EXPECT_EQ(o.keys[0].code, 89u);
    EXPECT_EQ(o.keys[0].pressMs, 100u);
    // on@100 gives no hold time, so this 100 is the default hold and only happens to equal the
    // press time. The other key, a@20+300, sets its own after the plus sign.
    EXPECT_EQ(o.keys[0].holdMs, 100u);
    EXPECT_EQ(o.keys[1].code, 3u);
    EXPECT_EQ(o.keys[1].pressMs, 20u);
    EXPECT_EQ(o.keys[1].holdMs, 300u);
    // tm_year counts from 1900, so 2024 is 124. The date is a leap day, which must be accepted
    // here, while 29 February 2023 is refused in the next test.
    EXPECT_EQ(o.startTime.tm_year, 124);
    EXPECT_EQ(o.startTime.tm_mday, 29);
    EXPECT_EQ(o.startTime.tm_sec, 58);
    EXPECT_EQ(o.serialIn, "in.txt");
    EXPECT_EQ(o.serialOut, "out.txt");
}

TEST(CliOptions, BadOptionsAreRefusedWithOneLine) {
    // Besides bad spellings, the list holds values just outside a range (frameskip -1, hour 24),
    // numbers with text before or after them (" 1", "12a"), and options that exclude each other:
    // --serial together with --si or --so, in either order. 1e9 seconds would be 40,000,000,000
    // slices, more than 32 bits hold.
    const std::vector<std::vector<const char*>> cases = {
        {"--bogus"},
        {"--speed"},
        {"--speed", "0"},
        {"--speed", "1000"},
        {"--speed", "12a"},
        {"--speed", ""},
        {"--frameskip", "5"},
        {"--frameskip", "-1"},
        {"--seconds", "0"},
        {"--seconds", "-1"},
        {"--seconds", "abc"},
        {"--seconds", "1x"},
        {"--seconds", "inf"},
        {"--seconds", "nan"},
        {"--seconds", "1e9"},
        {"--seconds", " 1"},
        {"--turbo=1"},
        {"--folder="},
        {"--si", ""},
        {"--key", "on"},
        {"--key", "on@"},
        {"--key", "on@x"},
        {"--key", "@5"},
        {"--key", "on@5+"},
        {"--key", "on@-5"},
        {"--key", "96@1"},
        {"--key", "nokey@1"},
        {"--time", "2023-02-29T00:00:00"},
        {"--time", "2024-13-01T00:00:00"},
        {"--time", "2024-01-01T24:00:00"},
        {"--time", "2024-01-01 00:00:00"},
        {"--time", "2024-1-01T00:00:00"},
        {"-h"},
        {"--serial", "bogus"},
        {"--serial", ""},
        {"--serial", "tcp-listen:70000"},
        {"--serial", "tcp:host"},
        {"--serial", "tcp:host:0"},
        {"--serial", "tcp::5000"},
        {"--serial", "tcp-listen:::1:5000"},
        {"--serial", "pty", "--si", "in.txt"},
        {"--so", "out.txt", "--serial", "tcp:localhost:5000"},
    };
    for (const auto& words : cases) {
        Options o;
        std::string error;
        // The value is added only when there is one, as some cases consist of the option alone.
        SCOPED_TRACE(std::string(words[0]) + (words.size() > 1 ? std::string(" ") + words[1] : ""));
        EXPECT_FALSE(parse(words, o, error));
        // error is new and empty in each round, so text in it must come from this call.
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

// A part of a slice counts as a whole one, so even the shortest time runs something: 0.026 s is 26
// ms, one slice and 1 ms over, hence 2. An exact multiple must not gain a slice through
// floating-point error: 0.025 s stays 1. The largest case, 100000000 s, gives 4,000,000,000
// slices, still below the 32-bit limit of 4,294,967,295.
TEST(CliOptions, SecondsBecomeWholeSlices) {
    struct Case {
        const char* text;
        uint32_t slices;
    };
    for (const Case c : {Case{"1", 40}, Case{"2.5", 100}, Case{"0.025", 1}, Case{"0.026", 2}, Case{"0.001", 1},
                         Case{".5", 20}, Case{"100000000", 4000000000u}}) {
        uint32_t slices = 0;
        EXPECT_TRUE(parseSeconds(c.text, slices)) << c.text;
        EXPECT_EQ(slices, c.slices) << c.text;
    }
}

TEST(CliOptions, KeyNamesAreLabelsAliasesWithoutCaseOrCodes) {
    struct Case {
        const char* text;
        uint32_t code;
    };
    // A digit alone is the label on a key, not a code: 0@1 is code 47, while #0@1 is code 0. The
    // plus sign may be part of a name before the @, as in +@1 and +/-@1; only after the @ does it
    // introduce the hold time.
    for (const Case c :
         {Case{"on@1", 89},     Case{"ON@1", 89},  Case{"a@1", 3},      Case{"shift@1", 6},  Case{"pf1@1", 86},
          Case{"2ndf@1", 81},   Case{"+@1", 71},   Case{"+/-@1", 55},   Case{"0@1", 47},     Case{"1@1", 46},
          Case{"#0@1", 0},      Case{"#46@1", 46}, Case{"#95@1", 95},   Case{"reset@1", 90}, Case{"enter@1", 39},
          Case{"RETURN@1", 39}, Case{"spc@1", 22}, Case{"space@1", 22}, Case{"left@1", 31},  Case{"bs@1", 77}}) {
        KeyEvent event;
        std::string error;
        EXPECT_TRUE(parseKeyEvent(c.text, event, error)) << c.text << ": " << error;
        EXPECT_EQ(event.code, c.code) << c.text;
    }
    KeyEvent event;
    std::string error;
    // A label outside ASCII must match as well.
    EXPECT_TRUE(parseKeyEvent("\u30AB\u30CA@5", event, error));
    EXPECT_EQ(event.code, 15u);
    // The whole name has to match, so ONX is not taken for ON, and the message repeats the name as
    // it was typed.
    EXPECT_FALSE(parseKeyEvent("ONX@5", event, error));
    EXPECT_NE(error.find("unknown key 'ONX'"), std::string::npos) << error;
    // A bare number that is no key label is a code written without '#'.
    EXPECT_FALSE(parseKeyEvent("46@5", event, error));
    EXPECT_NE(error.find("#46"), std::string::npos) << error;
}

TEST(CliOptions, KeyListNamesEveryKeyByAWordParseKeyEventTakes) {
    const std::string text = keyListText();
    size_t lines = 0;
    // Only text ended by a newline is seen as a line, so the last key needs one too or the count
    // below falls short.
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = text.substr(at, end - at);
        if (line.empty() || line[0] != '#') continue;
        ++lines;
        // stoul stops at the first character that is no digit, which leaves the names, from column
        // 6 on, out of the number.
        const uint32_t code = static_cast<uint32_t>(std::stoul(line.substr(1)));
        std::string names = line.substr(6);
        // Keys without a name are still counted, as the counter has already gone up.
        if (names == "(no name)") continue;
        // Names are separated by exactly one blank: a second one, or one at the end, would give an
        // empty name, and "@1" is refused. With names "A B" (size 3), from goes 0, 2 and then 4,
        // which ends the loop.
        for (size_t from = 0; from <= names.size();) {
            size_t blank = names.find(' ', from);
            if (blank == std::string::npos) blank = names.size();
            const std::string name = names.substr(from, blank - from);
            KeyEvent event;
            std::string error;
            EXPECT_TRUE(parseKeyEvent(name + "@1", event, error)) << name << ": " << error;
            EXPECT_EQ(event.code, code) << name;
            from = blank + 1;
        }
    }
    // One line for each code from 0 to 95.
    EXPECT_EQ(lines, 96u);
    EXPECT_NE(text.find("ENTER"), std::string::npos);
}

TEST(CliOptions, HelpListsEveryOption) {
    const std::string text = usageText();
    for (const char* name :
         {"--folder", "--seconds", "--until-off", "--turbo", "--speed", "--frameskip", "--key", "--time", "--si",
          "--so", "--serial", "--no-save", "--stats", "--state", "--list-keys", "--help"}) {
        // Matches the name anywhere in the text, so order and wording of the help can change
        // without touching this test.
        EXPECT_NE(text.find(name), std::string::npos) << name;
    }
}

TEST(CliKeys, ActionsFallDueOnTheSliceWhoseStartReachesThem) {
    test::CaptureHost host;
    Session session(host);
    // The keyboard keeps pressed keys as bits, eight codes to an element: code 89 is element 11,
    // bit 1, and code 3 is element 0, bit 3.
    const auto held = [&session](uint32_t code) {
        return (session.machine().keyboard.pressedLines[code / 8].load() & (1u << (code % 8))) != 0;
    };
    // Each event is code, press time and hold time, and becomes a press and a release, all sorted
    // by time: 3 down at 20 ms, 89 down at 100, 89 up at 150 (100 + 50), 3 up at 220 (20 + 200).
    KeySchedule schedule{&session, scheduleKeys({{89, 100, 50}, {3, 20, 200}})};
    ASSERT_EQ(schedule.actions.size(), 4u);
    EXPECT_EQ(schedule.actions[0].ms, 20u);
    EXPECT_TRUE(schedule.actions[0].down);
    EXPECT_EQ(schedule.actions[1].code, 89u);
    EXPECT_EQ(schedule.actions[2].ms, 150u);
    EXPECT_FALSE(schedule.actions[2].down);
    EXPECT_EQ(schedule.actions[3].ms, 220u);
    // Slice k starts at k x 25 ms; each due action reaches the keyboard.
    struct Step {
        uint32_t slicesRun;
        size_t next;
        bool aHeld, onHeld;
    };
    // An action exactly on a slice's start is due on that slice: slice 4 starts at 100 ms and
    // presses 89, slice 6 at 150 ms releases it. One between two starts waits for the later: the
    // release at 220 ms is not due at 200 (slice 8) but at 225 (slice 9).
    const Step steps[] = {
        {0, 0, false, false}, {1, 1, true, false}, {3, 1, true, false}, {4, 2, true, true},
        {5, 2, true, true},   {6, 3, true, false}, {8, 3, true, false}, {9, 4, false, false},
    };
    for (const Step& step : steps) {
        // The steps share one schedule and one session, so they must stay in rising order; next is
        // the index of the first action not yet applied.
        schedule.applyDue(step.slicesRun);
        SCOPED_TRACE(testing::Message() << "after slice " << step.slicesRun);
        EXPECT_EQ(schedule.next, step.next);
        EXPECT_EQ(held(3), step.aHeld);
        EXPECT_EQ(held(keyOn), step.onHeld);
    }
}

}  // namespace
}  // namespace vorna::cli

namespace vorna::cli {
namespace {

TEST(CliOptions, OutputAndServerOptions) {
    Options o;
    std::string error;
    ASSERT_TRUE(parse({"--lcd-png", "end.png", "--lcd-text", "--lcd-png-every", "250", "pictures", "--plink",
                       "/d/a.txt", "--plink=/d/b.bas", "--trace", "t.txt", "--trace-limit", "10"},
                      o, error))
        << error;
    EXPECT_EQ(o.lcdPng, "end.png");
    EXPECT_TRUE(o.lcdText);
    // --lcd-png-every takes two words, the interval and the folder, so leaving out the folder is
    // an error below.
    EXPECT_EQ(o.lcdPngEveryMs, 250u);
    EXPECT_EQ(o.lcdPngDir, "pictures");
    EXPECT_TRUE(o.plinkGiven);
    // --plink may be repeated; the paths add up in the order given.
    EXPECT_EQ(o.plinkPaths, (std::vector<std::string>{"/d/a.txt", "/d/b.bas"}));
    EXPECT_EQ(o.traceFile, "t.txt");
    EXPECT_EQ(o.traceLimit, 10u);

    for (std::vector<const char*> bad : std::vector<std::vector<const char*>>{{"--lcd-png-every", "0", "dir"},
                                                                              {"--lcd-png-every", "100"},
                                                                              {"--lcd-png-every", "x", "dir"},
                                                                              {"--trace-limit", "0"},
                                                                              {"--trace"},
                                                                              {"--lcd-png", ""},
                                                                              {"--lcd-text=1"}}) {
        Options ignored;
        EXPECT_FALSE(parse(bad, ignored, error)) << bad[0];
    }
}

TEST(CliOptions, PlinkSelectionIsTheFullPathsFromAnyFolders) {
    struct Case {
        std::vector<std::string> paths;
        bool ok;
        std::vector<std::string> selection;
    };
    // A single empty path is valid and selects nothing, but an empty one beside others is refused,
    // whichever comes first. "/d/" is refused because it names no file.
    const Case cases[] = {
        {{"/d/a.txt"}, true, {"/d/a.txt"}},
        {{""}, true, {}},
        {{"/d/a.txt", "/d/b.bas"}, true, {"/d/a.txt", "/d/b.bas"}},
        {{"/d/a.txt", "/e/f/b.bas"}, true, {"/d/a.txt", "/e/f/b.bas"}},
        {{"/d/a.txt", ""}, false, {}},
        {{"", "/d/a.txt"}, false, {}},
        {{"/d/a.txt", "/d/"}, false, {}},
    };
    for (const Case& c : cases) {
        // Filled beforehand to show that the old content is replaced on success and cleared on
        // failure.
        std::vector<std::string> selection{"left over"};
        std::string error;
        SCOPED_TRACE(testing::Message() << c.paths.size() << " paths, the last '" << c.paths.back() << "'");
        EXPECT_EQ(plinkSelection(c.paths, selection, error), c.ok);
        if (c.ok) {
            EXPECT_EQ(selection, c.selection);
        } else {
            EXPECT_FALSE(error.empty());
            EXPECT_TRUE(selection.empty());
        }
    }
    // Relative paths are taken from the current folder.
    std::vector<std::string> selection;
    std::string error;
    ASSERT_TRUE(plinkSelection({"x.txt"}, selection, error));
    ASSERT_EQ(selection.size(), 1u);
    EXPECT_EQ(selection[0], (std::filesystem::current_path() / "x.txt").string());
}

}  // namespace
}  // namespace vorna::cli

namespace vorna::cli {
namespace {

TEST(CliOptions, StateAndTypingOptions) {
    Options o;
    std::string error;
    ASSERT_TRUE(parse({"--load-state", "a.vst", "--save-state=b.vst", "--force-state", "--type", "AB", "--type-file",
                       "t.txt", "--type", "", "--type-at", "1500", "--type-rate", "60/30"},
                      o, error))
        << error;
    EXPECT_EQ(o.loadState, "a.vst");
    EXPECT_EQ(o.saveState, "b.vst");
    EXPECT_TRUE(o.forceState);
    // --type and --type-file go into one list in command-line order, so text and files can be
    // mixed. An empty --type is kept as an entry, whereas an empty file name is refused below.
    ASSERT_EQ(o.typed.size(), 3u);
    EXPECT_FALSE(o.typed[0].isFile);
    EXPECT_EQ(o.typed[0].value, "AB");
    EXPECT_TRUE(o.typed[1].isFile);
    // For a file the entry holds its name, not its content.
    EXPECT_EQ(o.typed[1].value, "t.txt");
    EXPECT_EQ(o.typed[2].value, "");
    EXPECT_EQ(o.typeAtMs, 1500u);
    // The rate is given as down/up, both in milliseconds; each side needs a number, and a down
    // time of 0 is refused.
    EXPECT_EQ(o.typeDownMs, 60u);
    EXPECT_EQ(o.typeUpMs, 30u);

    const Options defaults;
    EXPECT_EQ(defaults.typeDownMs, 40u);
    EXPECT_EQ(defaults.typeUpMs, 40u);
    EXPECT_EQ(defaults.typeAtMs, 0u);
    for (std::vector<const char*> bad : std::vector<std::vector<const char*>>{{"--load-state", ""},
                                                                              {"--save-state"},
                                                                              {"--force-state=1"},
                                                                              {"--type-file", ""},
                                                                              {"--type-at", "x"},
                                                                              {"--type-at", "-1"},
                                                                              {"--type-rate", "40"},
                                                                              {"--type-rate", "0/40"},
                                                                              {"--type-rate", "40/10001"},
                                                                              {"--type-rate", "40/"},
                                                                              {"--type-rate", "/40"},
                                                                              {"--type"}}) {
        Options ignored;
        EXPECT_FALSE(parse(bad, ignored, error)) << bad[0] << " " << (bad.size() > 1 ? bad[1] : "");
    }
}

}  // namespace
}  // namespace vorna::cli
