/*
 * Turns source text into names, numbers and 64-bit values. evaluateExpression builds an Expression
 * for one text and runs a recursive descent over it: binary works through the precedence levels,
 * unary takes the prefix operators and primary the operands, going back into binary for
 * parentheses and out to the caller's lookup for symbols. These steps share the index i, which
 * moves forward through the text, and error, whose first message sticks and makes the descent
 * unwind. The syntax helpers and parseNumber keep no state and can be used on their own.
 */
#include "asm/expression.h"

#include <cctype>
#include <string>

namespace vorna {

namespace syntax {

std::string upper(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char is needed where char is signed: toupper is undefined for the
    // negative values that bytes above 7FH would have.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool isIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '?' || c == '@';
}
bool isIdentChar(char c) { return isIdentStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '#'; }

std::string_view leadingIdent(std::string_view s) {
    // i starts behind the $$ of a temporary label, as isIdentChar refuses '$'. A lone $, or $$
    // before a digit, gives an empty name.
    size_t i = 0;
    // $$NAME: a temporary label
    if (s.size() > 2 && s[0] == '$' && s[1] == '$' && isIdentStart(s[2])) i = 2;
    else if (s.empty() || !isIdentStart(s[0])) return {};
    while (i < s.size() && isIdentChar(s[i])) ++i;
    return s.substr(0, i);
}

std::optional<isa::Reg> registerByName(std::string_view name) {
    const std::string u = upper(name);
    // Relies on the registers being numbered without gaps from 0 with IMR as the last; one added
    // after IMR would not be found.
    for (int r = 0; r <= static_cast<int>(isa::Reg::IMR); ++r)
        if (u == isa::registerName(static_cast<isa::Reg>(r))) return static_cast<isa::Reg>(r);
    return std::nullopt;
}

bool isReservedName(std::string_view name) {
    const std::string u = upper(name);
    return registerByName(u) || u == "BP" || u == "PX" || u == "PY";
}

}  // namespace syntax

using namespace syntax;

namespace {

class Expression {
public:
    Expression(std::string_view text, const SymbolLookup& lookup, int64_t dollar)
        : s(text), lookup(lookup), dollar(dollar) {}

    bool evaluate(int64_t& value, std::string& err) {
        skip();
        // Blank text fails here with value left untouched; after any later error value has been
        // written but means nothing.
        if (i >= s.size()) return fail(err, "missing expression");
        value = binary(0);
        skip();
        // binary stops at the first thing that is not an operator. In "1 2" it returns 1 with the
        // 2 left over, and without this test the text would pass as 1.
        if (error.empty() && i < s.size()) error = "bad expression '" + std::string(s) + "'";
        err = error;
        return error.empty();
    }

private:
    std::string_view s;
    // A reference, as s is a view: the object must not outlive the arguments it was built from.
    const SymbolLookup& lookup;
    int64_t dollar;
    size_t i = 0;
    int depth = 0;
    std::string error;

    bool fail(std::string& err, const std::string& message) {
        err = message;
        return false;
    }
    void skip() {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    }
    void setError(const std::string& message) {
        // Later messages are dropped, since they may just follow from the first failure.
        if (error.empty()) error = message;
    }
    // Arithmetic is done unsigned because signed overflow is undefined; cast back,
    // 7FFFFFFFFFFFFFFFH + 1 becomes the lowest int64_t.
    static int64_t wrap(uint64_t v) { return static_cast<int64_t>(v); }

    enum class Op {
        LogicalOr,
        LogicalAnd,
        Or,
        Xor,
        And,
        Equal,
        NotEqual,
        Less,
        LessEqual,
        Greater,
        GreaterEqual,
        ShiftLeft,
        ShiftRight,
        Add,
        Subtract,
        Multiply,
        Divide,
        Remainder,
    };
    // Must match the cases of operatorAt, 0 to 9; binary hands over to unary at this level.
    static constexpr int levels = 10;

    // The binary operator of the precedence level (0 the lowest) at i, if any.
    bool operatorAt(int level, Op& op, size_t& length) {
        skip();
        if (i >= s.size()) return false;
        const char c = s[i];
        const char next = i + 1 < s.size() ? s[i + 1] : '\0';
        // length and op may be changed even when the answer is false, so binary reads them only
        // after true.
        length = 1;
        switch (level) {
            case 0:
                length = 2;
                op = Op::LogicalOr;
                return c == '|' && next == '|';
            case 1:
                length = 2;
                op = Op::LogicalAnd;
                return c == '&' && next == '&';
            // The deeper levels look at the text first, so this one meets || before level 0 does
            // and must decline it; otherwise 1||0 would become 1 | with a stray | as its operand.
            // Level 4 does the same for &&.
            case 2: op = Op::Or; return c == '|' && next != '|';
            case 3: op = Op::Xor; return c == '^';
            case 4: op = Op::And; return c == '&' && next != '&';
            case 5:
                // == and !=; = and <> as the established assembler writes them
                if ((c == '=' || c == '!') && next == '=') {
                    length = 2;
                    op = c == '=' ? Op::Equal : Op::NotEqual;
                    return true;
                }
                if (c == '<' && next == '>') {
                    length = 2;
                    op = Op::NotEqual;
                    return true;
                }
                op = Op::Equal;
                return c == '=';
            case 6:
                if ((c == '<' || c == '>') && next == '=') {
                    length = 2;
                    op = c == '<' ? Op::LessEqual : Op::GreaterEqual;
                    return true;
                }
                op = c == '<' ? Op::Less : Op::Greater;
                // <> is declined here because it belongs to level 5, which gets to look only after
                // this level has returned.
                return (c == '<' && next != '<' && next != '>') || (c == '>' && next != '>');
            case 7:
                length = 2;
                op = c == '<' ? Op::ShiftLeft : Op::ShiftRight;
                return (c == '<' || c == '>') && next == c;
            case 8: op = c == '+' ? Op::Add : Op::Subtract; return c == '+' || c == '-';
            default:
                op = c == '*' ? Op::Multiply : c == '/' ? Op::Divide : Op::Remainder;
                return c == '*' || c == '/' || c == '%';
        }
    }

    int64_t apply(Op op, int64_t v, int64_t w) {
        const auto u = static_cast<uint64_t>(v), x = static_cast<uint64_t>(w);
        switch (op) {
            case Op::LogicalOr: return v != 0 || w != 0;
            case Op::LogicalAnd: return v != 0 && w != 0;
            case Op::Equal: return v == w;
            case Op::NotEqual: return v != w;
            case Op::Less: return v < w;
            case Op::LessEqual: return v <= w;
            case Op::Greater: return v > w;
            case Op::GreaterEqual: return v >= w;
            case Op::Or: return v | w;
            case Op::Xor: return v ^ w;
            case Op::And: return v & w;
            case Op::ShiftLeft:
            case Op::ShiftRight:
                if (w < 0 || w > 63) {
                    setError("shift count " + std::to_string(w) + " out of range (0-63)");
                    return 0;
                }
                // The left shift works on the unsigned copy, so bits may move into or past the
                // sign bit.
                return op == Op::ShiftLeft ? wrap(u << w) : v >> w;  // >> keeps the sign
            case Op::Add: return wrap(u + x);
            case Op::Subtract: return wrap(u - x);
            case Op::Multiply: return wrap(u * x);
            case Op::Divide:
            case Op::Remainder:
                if (w == 0) {
                    setError("division by zero");
                    return 0;
                }
                // The lowest int64_t divided by -1 does not fit and is undefined in C++, for % as
                // well. The unsigned negation wraps instead, and a remainder by -1 is 0 for any
                // value.
                if (w == -1) return op == Op::Divide ? wrap(0 - u) : 0;
                return op == Op::Divide ? v / w : v % w;
        }
        return 0;
    }

    int64_t binary(int level) {
        if (level == levels) return unary();
        // Operands come from the next higher level and the loop folds them in from the left:
        // 10-4-3 gives 6, then 3. Recursing at the same level on the right would give 10-(4-3),
        // which is 9.
        int64_t v = binary(level + 1);
        for (;;) {
            Op op;
            size_t length;
            if (!error.empty() || !operatorAt(level, op, length)) return v;
            i += length;
            // The right side is evaluated whatever the left one is, also for && and ||, so 0 &&
            // 1/0 fails with a division by zero.
            const int64_t w = binary(level + 1);
            if (!error.empty()) return v;
            v = apply(op, v, w);
        }
    }
    int64_t unary() {
        skip();
        if (i < s.size() &&
            (s[i] == '-' || s[i] == '+' || s[i] == '~' || (s[i] == '!' && (i + 1 >= s.size() || s[i + 1] != '=')))) {
            const char c = s[i++];
            // The counter is shared with the parentheses in primary: 200 prefixes and parentheses
            // may be open together and the next is refused, which bounds the recursion on long
            // input. The error paths need not count down, as an error ends the evaluation.
            if (++depth > 200) {
                setError("expression too deeply nested");
                return 0;
            }
            const int64_t v = unary();
            --depth;
            return c == '-' ? wrap(0 - static_cast<uint64_t>(v)) : c == '~' ? ~v : c == '!' ? (v == 0) : v;
        }
        return primary();
    }
    int64_t primary() {
        skip();
        if (i >= s.size()) {
            setError("missing operand in expression '" + std::string(s) + "'");
            return 0;
        }
        const char c = s[i];
        if (c == '(') {
            ++i;
            if (++depth > 200) {
                setError("expression too deeply nested");
                return 0;
            }
            const int64_t v = binary(0);
            --depth;
            skip();
            if (i >= s.size() || s[i] != ')') {
                setError("missing ')' in expression");
                return 0;
            }
            ++i;
            return v;
        }
        // Only $$ followed by a name start is a temporary label, read further down. Any other $ is
        // the line's address and takes one character, so $-4 works.
        if (c == '$' && !(i + 2 < s.size() && s[i + 1] == '$' && isIdentStart(s[i + 2]))) {
            ++i;
            return dollar;
        }
        if (c == '\'' || c == '"') {
            // A character constant: 'A', or '''' for the quote itself.
            const size_t start = i;
            ++i;
            std::string chars;
            while (i < s.size()) {
                if (s[i] == c) {
                    // A doubled quote stands for one. In '''' the middle two add a single quote to
                    // chars, and the fourth ends the constant with the value 39.
                    if (i + 1 < s.size() && s[i + 1] == c) {
                        chars += c;
                        i += 2;
                        continue;
                    }
                    break;
                }
                chars += s[i++];
            }
            // Catches a missing closing quote as well as '' and 'AB', which hold no or two
            // characters.
            if (i >= s.size() || chars.size() != 1) {
                setError("bad character constant " + std::string(s.substr(start)));
                return 0;
            }
            ++i;
            // Through unsigned char, a byte above 7FH gives 128-255 and not a negative value.
            return static_cast<unsigned char>(chars[0]);
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            const size_t start = i;
            while (i < s.size() && std::isalnum(static_cast<unsigned char>(s[i]))) ++i;
            // The whole run of letters and digits is judged at once, so 12AB is a bad number and
            // not 12 followed by a name.
            int64_t v = 0;
            if (!parseNumber(s.substr(start, i - start), v))
                setError("bad number '" + std::string(s.substr(start, i - start)) + "'");
            return v;
        }
        if (isIdentStart(c) || c == '$') {
            const size_t start = i;
            if (c == '$') i += 2;
            while (i < s.size() && isIdentChar(s[i])) ++i;
            const std::string name = upper(s.substr(start, i - start));
            if (isReservedName(name)) {
                setError("register " + name + " in an expression");
                return 0;
            }
            int64_t v = 0;
            std::string err;
            if (!lookup(name, v, err)) setError(err);
            return v;
        }
        setError("bad expression '" + std::string(s) + "'");
        return 0;
    }
};

}  // namespace

bool parseNumber(std::string_view text, int64_t& value) {
    text = trim(text);
    // The leading digit tells a number from a name: FFH is a symbol, 0FFH is 255.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    int base = 10;
    // 0x is tested before the H suffix, so in 0x12H the H stays in the text and is refused as a
    // digit.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.back() == 'h' || text.back() == 'H') {
        base = 16;
        text.remove_suffix(1);
    }
    if (text.empty()) return false;
    uint64_t v = 0;
    for (char c : text) {
        int d;
        if (std::isdigit(static_cast<unsigned char>(c))) d = c - '0';
        else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
            d = std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        else return false;
        // Tested before the multiplication: v is at most 2^40 here, so v * 16 + 15 stays far below
        // 64 bits. The result may therefore be somewhat above 2^40.
        if (v > (uint64_t{1} << 40)) return false;  // far beyond any value the machine takes
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    // Written on success alone; primary relies on that to return 0 for a bad number.
    value = static_cast<int64_t>(v);
    return true;
}

bool evaluateExpression(std::string_view text, const SymbolLookup& lookup, int64_t dollar, int64_t& value,
                        std::string& error) {
    Expression e(text, lookup, dollar);
    return e.evaluate(value, error);
}

}  // namespace vorna
