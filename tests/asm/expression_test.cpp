// Expressions: C's operators and precedence, and their errors.
#include <gtest/gtest.h>

#include <string>

#include "asm/assembler.h"
#include "asm/expression.h"

namespace vorna {
namespace {

// Evaluates text at the fixed position 0x1000, which is the value of $, so "$ | 0FH" gives 0x100F.
// The lookup knows SEVEN in capitals alone, so the row "seven % 4" passes just because names reach
// it in upper case.
bool evaluate(const std::string& text, int64_t& value, std::string& error) {
    const SymbolLookup lookup = [](const std::string& name, int64_t& v, std::string& e) {
        if (name == "SEVEN") {
            v = 7;
            return true;
        }
        // The Errors test expects this wording back unchanged, so the evaluator has to hand on the
        // message of a lookup as it is.
        e = "undefined label '" + name + "'";
        return false;
    };
    return evaluateExpression(text, lookup, 0x1000, value, error);
}

struct Case {
    const char* text;
    int64_t value;
};

// Each expression is also C++, so the compiler gives the value it must have
// (without the parentheses it suggests: precedence is what is tested).
#pragma GCC diagnostic ignored "-Wparentheses"
#define SAME_AS_CPP(e) \
    Case { #e, static_cast < int64_t>(e) }

TEST(Expression, OperatorsAndPrecedenceAsInC) {
    // Many rows change value if two precedence levels are swapped: 1 << 2 + 1 is 1 << 3 = 8, not 4
    // + 1 = 5, and 1 | 2 ^ 3 is 1 | 1 = 1, not 3 ^ 3 = 0. Negative operands pin rounding towards
    // zero: -7 / 2 is -3 and -7 % 3 is -1.
    const Case cases[] = {
        SAME_AS_CPP(1 + 2 * 3),
        SAME_AS_CPP(10 - 4 - 3),
        SAME_AS_CPP(100 / 10 / 5),
        SAME_AS_CPP(17 % 5 * 3),
        SAME_AS_CPP(2 * 17 % 5),
        SAME_AS_CPP(-7 / 2),
        SAME_AS_CPP(-7 % 3),
        SAME_AS_CPP(7 % -3),
        SAME_AS_CPP(1 << 2 + 1),
        SAME_AS_CPP(256 >> 1 + 1),
        SAME_AS_CPP(1 << 4 >> 2),
        SAME_AS_CPP(-16 >> 2),
        SAME_AS_CPP(0xF0 >> 4 & 3),
        SAME_AS_CPP(6 & 3 << 1),
        SAME_AS_CPP(1 | 2 ^ 3),
        SAME_AS_CPP(5 ^ 6 & 3),
        SAME_AS_CPP(1 | 6 & 3),
        SAME_AS_CPP(12 & 10 | 1 ^ 3),
        SAME_AS_CPP(~0 & 0xFF),
        SAME_AS_CPP(~5 + 1),
        SAME_AS_CPP(-~5),
        SAME_AS_CPP(~-1),
        SAME_AS_CPP(-3 * -4),
        SAME_AS_CPP(- -3),
        SAME_AS_CPP(+3 - +2),
        SAME_AS_CPP((1 | 2) << 3),
        SAME_AS_CPP((5 ^ 6) & 3),
        SAME_AS_CPP(~(1 << 3) & 0x0F),
        SAME_AS_CPP(0x12345 >> 16 & 0x0F | 0xC0),
        // Comparisons and logic as in C, 1 for true.
        SAME_AS_CPP(1 + 2 << 1),
        SAME_AS_CPP((6 & 3) == 2),
        SAME_AS_CPP(6 & (3 == 2)),
        SAME_AS_CPP(1 < 2 == 1),
        SAME_AS_CPP(3 <= 3 && 4 >= 5 || 2 > 1),
        SAME_AS_CPP(1 | 2 && 0),
        SAME_AS_CPP(!0 + !5),
        SAME_AS_CPP(5 != 4),
        SAME_AS_CPP(1 << 2 < 5),
    };
    for (const Case& c : cases) {
        // Names the expression in a failure message, as the expectations below are shared by the
        // rows and do not end the loop.
        SCOPED_TRACE(c.text);
        int64_t v = 0;
        std::string error;
        EXPECT_TRUE(evaluate(c.text, v, error)) << error;
        EXPECT_EQ(v, c.value);
    }
}

TEST(Expression, OperandsAndSpacing) {
    // Forms such as 0FH, $ and <> are not C++, so the expected values are spelled out here instead
    // of coming from SAME_AS_CPP.
    const struct {
        const char* text;
        int64_t value;
    } cases[] = {
        {"SEVEN<<1", 7 << 1},
        {"seven % 4", 7 % 4},
        {"$ | 0FH", 0x1000 | 0x0F},
        {"'A' ^ ' '", 'A' ^ ' '},
        {" ( 0C0000H >> 16 ) & 0FH ", (0xC0000 >> 16) & 0x0F},
        {"10H<<4|1", (0x10 << 4) | 1},
        {"1 << 63 >> 63", static_cast<int64_t>(uint64_t{1} << 63) >> 63},  // >> keeps the sign
        // = and <> compare as the established assembler writes them.
        {"SEVEN = 7", 1},
        {"SEVEN <> 7", 0},
        {"1<>2", 1},
        {"$==1000H", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int64_t v = 0;
        std::string error;
        EXPECT_TRUE(evaluate(c.text, v, error)) << error;
        EXPECT_EQ(v, c.value);
    }
}

TEST(Expression, Errors) {
    // The messages are compared whole. Where one quotes the expression, it does so as given, down
    // to the trailing space of '1 & '. The row "1 / (2 - 2)" has a divisor that becomes zero only
    // once it is computed.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"1 % 0", "division by zero"},
        {"1 / (2 - 2)", "division by zero"},
        {"1 << 64", "shift count 64 out of range (0-63)"},
        {"1 >> -1", "shift count -1 out of range (0-63)"},
        {"1 |", "missing operand in expression '1 |'"},
        {"1 & ", "missing operand in expression '1 & '"},
        {"~", "missing operand in expression '~'"},
        {"1 <", "missing operand in expression '1 <'"},
        {"1 === 2", "bad expression '1 === 2'"},
        {"1 <<< 2", "bad expression '1 <<< 2'"},
        {"(1 | 2", "missing ')' in expression"},
        {"NOWHERE | 1", "undefined label 'NOWHERE'"},
        {"", "missing expression"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int64_t v = 0;
        std::string error;
        EXPECT_FALSE(evaluate(c.text, v, error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(Expression, OperatorsInInstructionsAndData) {
    const Assembly a = assemble("base EQU 0C0000H\nMV A,base>>16&0FFH\nDB ~1&0FFH, 9%4, 1<<7|1\n");
    ASSERT_TRUE(a.ok) << a.errors.front();
    // 0x08 is the MV A opcode, followed by 0xC0000 >> 16 = 0x0C. The DB line then gives ~1 & 0xFF
    // = 0xFE, 9 % 4 = 1 and 0x80 | 1 = 0x81, so a comma ends one expression and starts the next.
    EXPECT_EQ(a.image(), (std::vector<uint8_t>{0x08, (0xC0000 >> 16) & 0xFF, ~1 & 0xFF, 9 % 4, 1 << 7 | 1}));
}

}  // namespace
}  // namespace vorna
