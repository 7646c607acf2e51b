// Typing: characters to pocket keys, and the presses paced in emulated slices.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/emulation_fixture.h"
#include "session/typing.h"

namespace vorna::test {
namespace {

// Checks typing in two stages: first the plan made from a text without a machine, then the presses
// a session makes from such a text. The plan test compares keys, the skipped count and the skipped
// text for each case. The pace test hangs a hook on the session that copies all key lines at each
// slice, then compares single keys with a pattern of one digit a slice. The hook must be set
// before the slices run.
TEST(TypingPlan, CharactersBecomeTheirKeysSmallLettersTheirLettersKeys) {
    struct Case {
        const char* text;
        std::vector<TypedKey> keys;
        // Counts each occurrence, while skippedText names a character once: two tildes, an
        // accented e and a control character give 4 skipped but three names.
        uint32_t skipped;
        const char* skippedText;
    };
    const uint8_t a = keyCodeFromName("A"), z = keyCodeFromName("Z"), one = keyCodeFromName("1");
    const uint8_t space = keyCodeFromName("SPACE"), enter = keyCodeFromName("\u300D");
    // A carriage return with a line feed presses Enter once, and a lone carriage return does so
    // too. A byte that is not UTF-8 is skipped by itself, and the A after it is still typed.
    const Case cases[] = {
        {"A", {{a, false}}, 0, ""},
        {"a", {{a, false}}, 0, ""},
        {"!", {{keyCodeFromName("Q"), true}}, 0, ""},
        {"Z1 ", {{z, false}, {one, false}, {space, false}}, 0, ""},
        {"\t", {{space, false}}, 0, ""},
        {"A\nA", {{a, false}, {enter, false}, {a, false}}, 0, ""},
        {"A\r\nA\rA", {{a, false}, {enter, false}, {a, false}, {enter, false}, {a, false}}, 0, ""},
        {"+-*/=().,;",
         {{keyCodeFromName("+"), false},
          {keyCodeFromName("-"), false},
          {keyCodeFromName("*"), false},
          {keyCodeFromName("/"), false},
          {keyCodeFromName("="), false},
          {keyCodeFromName("("), false},
          {keyCodeFromName(")"), false},
          {keyCodeFromName("."), false},
          {keyCodeFromName(","), false},
          {keyCodeFromName(";"), false}},
         0,
         ""},
        {"A~~\u00E9\x01", {{a, false}}, 4, "~ \u00E9 U+0001"},
        {"\xFF"
         "A",
         {{a, false}},
         1,
         "(not UTF-8)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const TypingPlan plan = planTyping(c.text);
        EXPECT_EQ(plan.keys, c.keys);
        EXPECT_EQ(plan.skipped, c.skipped);
        EXPECT_EQ(plan.skippedText, c.skippedText);
    }
}

// The key lines seen at the start of each slice.
struct Recorder {
    Keyboard* keyboard = nullptr;
    // The outer index is the slice, the inner one the key line.
    std::vector<std::vector<uint8_t>> lines;
};

void record(uint32_t, void* context) {
    Recorder& r = *static_cast<Recorder*>(context);
    std::vector<uint8_t> now;
    // Each line is read by its own atomic load and copied, so later slices cannot change what was
    // recorded.
    for (const auto& line : r.keyboard->pressedLines) now.push_back(line.load());
    r.lines.push_back(now);
}

using TypingPace = SessionFixture;

TEST_F(TypingPace, EachKeyIsHeldAndReleasedForWholeSlicesAtAnySpeed) {
    Recorder recorder{&keyboard, {}};
    session.options.sliceHook = record;
    session.options.hookContext = &recorder;
    session.setTypingRate(40, 60);  // 2 slices down, 3 up
    session.typeText("!B");         // ! is SHIFT with Q
    // Two characters of 2 slices down and 3 up need 10 slices; the other 4 show that nothing is
    // pressed afterwards.
    runSlices(14);
    const uint8_t q = keyCodeFromName("Q"), b = keyCodeFromName("B");
    const auto held = [&](size_t slice, uint8_t code) { return (recorder.lines[slice][code / 8] >> (code % 8)) & 1; };
    // The typing acts before the hook of the same slice.
    const std::string expectQ = "11000000000000", expectShift = "11000000000000", expectB = "00000110000000";
    for (size_t s = 0; s < 14; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(held(s, q), expectQ[s] == '1');
        EXPECT_EQ(held(s, keyShift), expectShift[s] == '1');
        EXPECT_EQ(held(s, b), expectB[s] == '1');
    }
    EXPECT_FALSE(session.typingProgress().active());
    const auto lines = capture.logLines();
    bool logged = false;
    // The log counts characters, not keys: SHIFT with Q is one.
    for (const std::string& line : lines)
        logged = logged || line.find("typed 2 characters, skipped 0") != std::string::npos;
    EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace vorna::test
