// The characters typed through the session and the keys they press, the
// keyboard map and its changes, and taps shorter than the machine's scan.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "machine/key_map.h"
#include "session/emulation_fixture.h"
#include "session/typing.h"

namespace vorna::test {
namespace {

// The keys held at the start of each slice while something was held.
struct PressRecorder {
    // Has to be set before the first slice runs, since the hook follows this pointer without
    // checking it.
    Keyboard* keyboard = nullptr;
    std::vector<std::set<uint8_t>> presses;  // one entry per distinct held set
    std::set<uint8_t> last;
};

// Slice hook, called with the PressRecorder as its context. It turns the keyboard's line bits into
// a set of key codes and compares that with the slice before, so a key held for several slices is
// recorded once.
void recordPresses(uint32_t, void* context) {
    PressRecorder& r = *static_cast<PressRecorder*>(context);
    std::set<uint8_t> now;
    for (int code = 0; code < noKey; ++code)
        if ((r.keyboard->pressedLines[code / 8].load() >> (code % 8)) & 1) now.insert(static_cast<uint8_t>(code));
    // An empty set is not recorded but still goes into last. That is why the same key typed twice
    // gives two entries, as long as a slice with nothing held lies between.
    if (now != r.last && !now.empty()) r.presses.push_back(now);
    r.last = now;
}

class TypedThroughTheSession : public SessionFixture {
protected:
    // Types text as --type does and returns the key sets it pressed, one per character.
    std::vector<std::set<uint8_t>> type(const std::string& text) {
        PressRecorder recorder{&keyboard, {}, {}};
        // The hook and its context must be in place before the slices run, or the first presses
        // would go unseen.
        session.options.sliceHook = recordPresses;
        session.options.hookContext = &recorder;
        session.setTypingRate(25, 25);
        session.typeText(text);
        // Two slices a character and four to spare: one character gets 6, the 31 cases of the
        // legend test get 66. The expectation below fails if the typing needed longer.
        runSlices(static_cast<uint32_t>(text.size()) * 2 + 4);
        EXPECT_FALSE(session.typingProgress().active());
        return recorder.presses;
    }
};

// All cases are typed as one text, so press i belongs to case i. This needs one press for each
// character. Neighbours on the same key, such as A and a, also show that the key is let go in
// between.
TEST_F(TypedThroughTheSession, EachCharacterPressesItsKeyAndShiftByTheLegends) {
    struct Case {
        const char* character;
        const char* key;
        bool shift;
    };
    const Case cases[] = {
        {"A", "A", false},
        {"a", "A", false},
        {"Z", "Z", false},
        {"z", "Z", false},
        {"0", "0", false},
        {"9", "9", false},
        {" ", "SPACE", false},
        {"\n", "\u300D", false},
        {"\t", "SPACE", false},
        {",", ",", false},
        {";", ";", false},
        {".", ".", false},
        {"/", "/", false},
        {"*", "*", false},
        {"-", "-", false},
        {"+", "+", false},
        {"(", "(", false},
        {")", ")", false},
        {"=", "=", false},
        {"^", "yx", false},
        // The legends above the top row of letters, and the colon above the semicolon.
        {"!", "Q", true},
        {"\"", "W", true},
        {"#", "E", true},
        {"$", "R", true},
        {"%", "T", true},
        {"&", "Y", true},
        {"?", "U", true},
        {"<", "I", true},
        {">", "O", true},
        {"@", "P", true},
        {":", ";", true},
    };
    std::string text;
    for (const Case& c : cases) text += c.character;
    const std::vector<std::set<uint8_t>> presses = type(text);
    // Fatal on purpose: the loop indexes presses by case, and a shorter list would be read past
    // its end.
    ASSERT_EQ(presses.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].character);
        // The whole held set is compared, so SHIFT must be down together with its key, and an
        // unshifted case fails if SHIFT is held too.
        std::set<uint8_t> expected{keyCodeFromName(cases[i].key)};
        if (cases[i].shift) expected.insert(keyShift);
        EXPECT_EQ(presses[i], expected);
    }
}

TEST_F(TypedThroughTheSession, ABasicLineWithQuotesIsTypedWhole) {
    const std::string line = "10 PRINT \"A$\";B:IF X<>Y THEN 20\n";
    const TypingPlan plan = planTyping(line);
    EXPECT_EQ(plan.skipped, 0u) << plan.skippedText;
    // One planned key for each character, the newline included. SHIFT is a flag of the planned key
    // and takes no entry of its own.
    EXPECT_EQ(plan.keys.size(), line.size());
    const std::vector<std::set<uint8_t>> presses = type(line);
    // With equal sizes, presses can be indexed like the line: 10, a space, PRINT and a space fill
    // 0 to 8, the first quote is 9, A is 10 and the dollar is 11.
    ASSERT_EQ(presses.size(), line.size());
    // The quote is SHIFT with W, the dollar SHIFT with R.
    EXPECT_EQ(presses[9], (std::set<uint8_t>{keyShift, keyCodeFromName("W")}));
    EXPECT_EQ(presses[11], (std::set<uint8_t>{keyShift, keyCodeFromName("R")}));
}

TEST(KeyMapFile, TheBuiltInMapReadsWithoutErrors) {
    KeyMap map;
    std::vector<std::string> errors;
    EXPECT_TRUE(map.apply(KeyMap::builtInText(), errors));
    // The message is only evaluated when the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
    // Every printable ASCII character it types, and the ones it leaves out.
    std::string missing;
    // Runs from the space to the tilde and stops before DEL (7F). As it goes upwards, missing
    // comes out in ASCII order.
    for (char32_t c = 0x20; c < 0x7F; ++c) {
        TypedKey key;
        if (!KeyMap::builtIn().keyFor(c, key)) missing += static_cast<char>(c);
    }
    EXPECT_EQ(missing, "'[\\]_`{|}~");
    EXPECT_EQ(KeyMap::builtIn().shiftedLegend(keyCodeFromName("Q")), "!");
    EXPECT_EQ(KeyMap::builtIn().shiftedLegend(keyCodeFromName(";")), ":");
    EXPECT_EQ(KeyMap::builtIn().shiftedLegend(keyCodeFromName("A")), "");  // a small letter is no legend
}

// Starts from a copy of the built-in map. One bad line makes apply return false, yet the good
// lines before it still take effect and each bad line adds its own error.
TEST(KeyMapFile, AnOverrideChangesSingleMappingsAndNamesItsBadLines) {
    KeyMap map = KeyMap::builtIn();
    std::vector<std::string> errors;
    const std::string overrides =
        "# mine\n"
        "~  Q  SHIFT     # the tilde where the exclamation mark was\n"
        "!  none\n"
        "U+005B  (  SHIFT\n"
        "key F1 = MENU\n"
        "key Page Up = none\n"
        "xy Q\n"
        "~ NOSUCHKEY\n"
        "? U CTRL\n";
    EXPECT_FALSE(map.apply(overrides, errors));
    EXPECT_EQ(errors, (std::vector<std::string>{"line 7: 'xy' is not one character or U+XXXX",
                                                "line 8: no pocket key 'NOSUCHKEY'",
                                                "line 9: 'CTRL': only SHIFT may follow the key"}));
    TypedKey key;
    ASSERT_TRUE(map.keyFor('~', key));
    EXPECT_EQ(key, (TypedKey{keyCodeFromName("Q"), true}));
    EXPECT_FALSE(map.keyFor('!', key));
    ASSERT_TRUE(map.keyFor('[', key));
    EXPECT_EQ(key, (TypedKey{keyCodeFromName("("), true}));
    ASSERT_TRUE(map.keyFor('?', key));  // the bad line left it alone
    EXPECT_EQ(key, (TypedKey{keyCodeFromName("U"), true}));
    // The entries keep the order of the lines, and the count of 2 shows that the built-in map
    // brings none of its own. A "none" stays in the list as an entry with noKey, and a key's name
    // may contain a space.
    ASSERT_EQ(map.pcKeys().size(), 2u);
    EXPECT_EQ(map.pcKeys()[0].pcKey, "F1");
    EXPECT_EQ(map.pcKeys()[0].code, keyCodeFromName("MENU"));
    EXPECT_EQ(map.pcKeys()[1].pcKey, "Page Up");
    EXPECT_EQ(map.pcKeys()[1].code, noKey);
    // The legend above Q follows.
    EXPECT_EQ(map.shiftedLegend(keyCodeFromName("Q")), "~");
}

TEST_F(TypedThroughTheSession, AnOverrideChangesWhatTheSessionTypes) {
    KeyMap map = KeyMap::builtIn();
    std::vector<std::string> errors;
    ASSERT_TRUE(map.apply("~ Q SHIFT\n! none\n", errors));
    // Has to come before the text is typed, so that its characters are looked up in the new map.
    session.setKeyMap(map);
    const std::vector<std::set<uint8_t>> presses = type("~!");
    // The exclamation mark has lost its key, so it presses nothing and shows up only in the log's
    // skipped count.
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0], (std::set<uint8_t>{keyShift, keyCodeFromName("Q")}));
    bool logged = false;
    for (const std::string& line : capture.logLines())
        logged = logged || line.find("typed 1 characters, skipped 1: !") != std::string::npos;
    EXPECT_TRUE(logged);
}

TEST(TypingPlan, ManyDistinctUntypableCharactersAreCountedAndNamedShortly) {
    // 150,000 distinct characters none of which has a key, each twice.
    std::string text;
    for (char32_t c = 0x4E00; c < 0x4E00 + 150000; ++c) {
        // Moving everything from D800 up by 800 (hex) jumps over the surrogates, which UTF-8 may
        // not encode, and keeps the characters distinct: D800 becomes E000.
        const char32_t code = c < 0xD800 ? c : c + 0x800;  // no surrogates
        for (int twice = 0; twice < 2; ++twice) {
            // Below 10000 (hex) UTF-8 takes three bytes, above it four; the last two are added in
            // common. 4E00 becomes E4 B8 80.
            if (code < 0x10000) {
                text += static_cast<char>(0xE0 | (code >> 12));
            } else {
                text += static_cast<char>(0xF0 | (code >> 18));
                text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            }
            text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    text += "OK";
    const TypingPlan plan = planTyping(text);
    EXPECT_EQ(plan.keys.size(), 2u);
    // skipped counts every occurrence, 2 times 150,000, while skippedDistinct counts each
    // character once.
    EXPECT_EQ(plan.skipped, 300000u);
    EXPECT_EQ(plan.skippedDistinct, 150000u);
    // Seven bytes are two characters of three bytes each and the space between them, in the order
    // of their first appearance.
    EXPECT_EQ(plan.skippedText.substr(0, 7), "\u4E00 \u4E01");
    // 150,000 less 149,960 leaves 40 characters named. At three bytes each with spaces between
    // they take 159 bytes, well below the limit checked next.
    EXPECT_NE(plan.skippedText.find(" and 149960 more"), std::string::npos);
    EXPECT_LT(plan.skippedText.size(), 400u);
}

// Counts the presses it sees: it scans the whole matrix about every 20 ms
// of emulated time and counts in (11H) each time a key went down.
constexpr const char* scanningProgram = R"(
        ORG 80000H
start:  MV (10H),00H
        MV (11H),00H
loop:   MV I,3000
dly:    DEC I
        JRNZ dly
        MV (0F1H),0FH
        MV (0F0H),0FFH
        MV A,(0F2H)
        CMP A,00H
        JRZ up
        CMP (10H),00H
        JRNZ loop
        MV (10H),01H
        INC (11H)
        JR loop
up:     MV (10H),00H
        JR loop
)";

// Each press must last long enough for one scan to see it. The program counts a press only while
// (10H) is 0 and clears it when no key is down, so a key held over several scans counts once.
TEST_F(SessionFixture, ATapShorterThanTheScanReachesTheMachineOnce) {
    const Assembly program = assemble(scanningProgram);
    ASSERT_TRUE(program.ok) << (program.errors.empty() ? "" : program.errors.front());
    // The assembled bytes go straight into the memory array, each segment at its own address,
    // before the emulation is resumed.
    for (const Segment& segment : program.segments)
        for (size_t k = 0; k < segment.bytes.size(); ++k) memory.bytes[segment.address + k] = segment.bytes[k];
    cpu.PC = programPage;
    session.options.turbo = true;
    resumeEmulation();
    // Gives the program time to clear its counter first; a tap counted before that would be wiped
    // out.
    ASSERT_TRUE(waitForSlices(4));
    const uint8_t a = keyCodeFromName("A");
    for (int tap = 0; tap < 3; ++tap) {
        // Down and up at once: far shorter than the program's scan.
        session.pocketKey(a, true);
        session.pocketKey(a, false);
    }
    // The target is an absolute slice number, hence the slices already run are added. Three taps
    // with a down and an up each make six times the minimum, and 8 are spare.
    ASSERT_TRUE(waitForSlices(session.slicesRun() + 6 * KeyPresses::minimumSlices + 8));
    // The emulation is paused so that the counter and the key lines stand still while they are
    // read.
    suspendEmulation();
    // Exactly 3: fewer would mean a tap was lost or merged with the next, more that one was
    // counted twice.
    EXPECT_EQ(readImem(0x11), 3);
    EXPECT_EQ(keyboard.pressedLines[a / 8].load(), 0);
    resumeEmulation();
}

}  // namespace
}  // namespace vorna::test
