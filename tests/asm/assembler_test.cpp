// The assembler library: pseudo-instructions, expressions, labels, images,
// listing and error lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "asm/assembler.h"

namespace vorna {
namespace {

// Feeds short source texts to assemble() and compares what comes back: bytes, symbols, listing and
// the exact wording of error lines. Each test builds its own Assembly, so the tests share no state
// and do not depend on their order. bytesOf serves the cases where the image with its default fill
// is enough; tests that need a base address, another fill byte, symbols or errors work on the
// Assembly directly.
std::vector<uint8_t> bytesOf(const std::string& source) {
    const Assembly a = assemble(source);
    EXPECT_TRUE(a.ok) << (a.errors.empty() ? "" : a.errors.front());
    return a.image();
}

// START is 100H. The DB stores 11 bytes, the two words of the DW take 4 and the DS reserves 3, so
// HERE falls at 100H + 18 = 112H and SIZE is the difference, 12H. The line after END would fail if
// it were read, so ok also shows that END stops the assembly.
TEST(Assembler, PseudoInstructions) {
    const Assembly a = assemble(
        "\tCPU SC62015\n"
        "\torg 100h           ; comment\n"
        "start:\tdb 1, 'Ab', -1, 'it''s', \"x;y\"\n"
        "\tdw 1234H, -2\n"
        "\tds 3\n"
        "here:\tnop\n"
        "size\tequ here-start\n"
        "\tEND\n"
        "\tthis line is not assembled\n");
    ASSERT_TRUE(a.ok) << a.errors.front();
    EXPECT_EQ(a.lowest(), 0x100u);
    // The doubled quote yields one apostrophe, and the semicolon inside double quotes is data, not
    // a comment. Words are stored low byte first. The three FF before the final NOP are the
    // default fill of image() for the DS gap.
    const std::vector<uint8_t> expected = {1,   'A',  'b',  0xFF, 'i',  't',  '\'', 's',  'x', ';',
                                           'y', 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    EXPECT_EQ(a.image(), expected);
    EXPECT_EQ(a.segments.size(), 2u);  // DS leaves a gap
    EXPECT_EQ(a.symbols.at("START"), 0x100);
    EXPECT_EQ(a.symbols.at("HERE"), 0x112);
    EXPECT_EQ(a.symbols.at("SIZE"), 0x12);
}

TEST(Assembler, NumbersAndExpressions) {
    EXPECT_EQ(bytesOf("MV A,0FFH\nMV A,0x7f\nMV A,10\nMV A,-1\nMV A,'A'+1\n"),
              (std::vector<uint8_t>{0x08, 0xFF, 0x08, 0x7F, 0x08, 10, 0x08, 0xFF, 0x08, 'B'}));
    // Division drops the remainder, so the first value is 14 - 3 = 11. As a 16-bit operand -2
    // becomes FE FF, low byte first.
    EXPECT_EQ(bytesOf("MV BA,2*(3+4)-10/3\nMV BA,-(2)\nMV BA,--3\n"),
              (std::vector<uint8_t>{0x0A, 11, 0, 0x0A, 0xFE, 0xFF, 0x0A, 3, 0}));
    // $ is the address of the line; labels may be used before they are defined.
    EXPECT_EQ(bytesOf("ORG 20H\nJP $\nJP later+1\nlater: DW later\n"),
              (std::vector<uint8_t>{0x02, 0x20, 0x00, 0x02, 0x27, 0x00, 0x26, 0x00}));
    // EQU may refer forward; names are case-insensitive.
    EXPECT_EQ(bytesOf("two equ One+1\nONE equ 1\nMV A,TWO\nmv a,(bp+two)\n"), (std::vector<uint8_t>{0x08, 2, 0x80, 2}));
    int64_t v = 0;
    EXPECT_TRUE(parseNumber("0C0000H", v));
    EXPECT_EQ(v, 0xC0000);
    EXPECT_TRUE(parseNumber("0x40000", v));
    EXPECT_EQ(v, 0x40000);
    // A number with the H suffix must start with a digit, since FFH would look like a name; 0FFH
    // is the accepted spelling.
    EXPECT_FALSE(parseNumber("FFH", v));
    EXPECT_FALSE(parseNumber("12G", v));
}

TEST(Assembler, InternalRamFormsAndRanges) {
    // Offsets are kept modulo 256: -10H is stored as F0 and -0FFH as 01.
    EXPECT_EQ(bytesOf("MV (BP-10H),A\nMV (BP+0FFH),A\nMV (BP-0FFH),A\nMV (PX-1),A\n"),
              (std::vector<uint8_t>{0xA0, 0xF0, 0xA0, 0xFF, 0xA0, 0x01, 0x34, 0xA0, 0xFF}));
    // The sign is part of the encoding even when the displacement is zero: [X-0] gives C4 and
    // [X+0] gives 84, each followed by the 0 byte.
    EXPECT_EQ(bytesOf("MV A,[X-0]\nMV A,[X+0]\nMV A,[ x ++ ]\nMV A,[ -- x]\n"),
              (std::vector<uint8_t>{0x90, 0xC4, 0x00, 0x90, 0x84, 0x00, 0x90, 0x24, 0x90, 0x34}));
}

TEST(Assembler, RelativeJumpsPickTheirDirection) {
    // The opcode holds the direction, the operand the distance from the end of the two-byte jump.
    // JR back ends at 3 and goes 3 back (13 03); JR fwd ends at 5 and skips one byte (12 01); JRZ
    // to itself goes 2 back (19 02).
    EXPECT_EQ(bytesOf("back: NOP\nJR back\nJR fwd\nNOP\nfwd: JRZ fwd\n"),
              (std::vector<uint8_t>{0x00, 0x13, 0x03, 0x12, 0x01, 0x00, 0x19, 0x02}));
    // The longest jumps either way.
    EXPECT_EQ(assemble("JR end\nDS 255\nend: NOP\n").image(0, 2), (std::vector<uint8_t>{0x12, 0xFF}));
    // The jump at 253 ends at 255, so 255 back reaches 0. One more reserved byte makes the
    // distance 256, which the operand byte cannot hold.
    EXPECT_EQ(assemble("back: DS 253\nJR back\n").image(253, 2), (std::vector<uint8_t>{0x13, 0xFF}));
    EXPECT_FALSE(assemble("JR end\nDS 256\nend: NOP\n").ok);
    EXPECT_FALSE(assemble("back: DS 254\nJR back\n").ok);
}

TEST(Assembler, ImagesAndWindow) {
    const Assembly a = assemble("ORG 0C0002H\nDB 1,2\nORG 0C0006H\nDB 3\n");
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.image(0x00), (std::vector<uint8_t>{1, 2, 0, 0, 3}));
    // With a base and a size the result has exactly that many bytes, so the fill also covers the
    // two addresses before the data and the one after it.
    EXPECT_EQ(a.image(0xC0000, 8, 0xFF), (std::vector<uint8_t>{0xFF, 0xFF, 1, 2, 0xFF, 0xFF, 3, 0xFF}));

    AssemblyOptions window;
    window.fileName = "rom.s";
    window.window = true;
    window.base = 0xC0000;
    window.size = 0x40000;
    // The end of the window is exclusive: 0C0000H + 40000H = 100000H, so 0FFFFFH is the last
    // address inside.
    EXPECT_TRUE(assemble("ORG 0FFFFFH\nDB 1\n", window).ok);
    const Assembly outside = assemble("ORG 0BFFFFH\nDB 1,2\n", window);
    ASSERT_FALSE(outside.ok);
    EXPECT_EQ(outside.errors.front(), "rom.s:2: address 0BFFFFH lies outside the image");
}

TEST(Assembler, ListingShowsAddressBytesAndSource) {
    const Assembly a = assemble("; test\nORG 0C0000H\nstart: MV A,[(10H)-3]\nN EQU 5\nDB 1,2,3,4,5,6,7\n");
    ASSERT_TRUE(a.ok);
    // The comparison is exact, so blanks and column widths count. A row holds at most six bytes:
    // the seventh of the DB goes to a second row with its own address, C0005 + 6 = C000B. An EQU
    // shows its value in place of an address.
    EXPECT_EQ(a.listing,
              "                                      ; test\n"
              "C0000                                 ORG 0C0000H\n"
              "C0000  30 98 C0 10 03    12           start: MV A,[(10H)-3]\n"
              "       = 5                            N EQU 5\n"
              "C0005  01 02 03 04 05 06              DB 1,2,3,4,5,6,7\n"
              "C000B  07\n");
}

TEST(Assembler, DtStoresThreeBytesLowFirst) {
    // DT takes unsigned values up to 0FFFFFFH and signed ones down to -800000H, so 0FFFFFFH and -1
    // both give FF FF FF.
    const int64_t values[] = {0x12345, 0xC0010, 0xFFFFF, 0xFFFFFF, -1, -0x800000};
    std::string source = "\tORG 0C0010H\nstart:\tDT start";
    std::vector<uint8_t> expected = {0x10, 0x00, 0x0C};
    for (int64_t v : values) {
        source += ", " + std::to_string(v);
        // Converting to uint64_t first makes the shift work on the two's complement bits of a
        // negative value. 12345H gives 45 23 01.
        for (int k = 0; k < 3; ++k) expected.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * k)));
    }
    const Assembly a = assemble(source + "\n\tdt 1\n");
    ASSERT_TRUE(a.ok) << a.errors.front();
    expected.insert(expected.end(), {1, 0, 0});
    EXPECT_EQ(a.image(), expected);
    EXPECT_EQ(a.lowest(), 0xC0010u);

    // Just outside what three bytes hold, either way.
    for (const int64_t bad : {int64_t{1} << 24, -(int64_t{1} << 23) - 1}) {
        SCOPED_TRACE(bad);
        const Assembly b = assemble("DT " + std::to_string(bad) + "\n");
        ASSERT_FALSE(b.ok);
        EXPECT_EQ(b.errors.front(), "source:1: value " + std::to_string(bad) + " out of range for DT");
    }
}

TEST(Assembler, AByteOrderMarkStartingTheSourceIsSkipped) {
    const std::string source = "start:\tMV A,1\n\tDB 'x'\n";
    const Assembly plain = assemble(source);
    const Assembly marked = assemble("\xEF\xBB\xBF" + source);
    ASSERT_TRUE(marked.ok) << marked.errors.front();
    EXPECT_EQ(marked.image(), plain.image());
    EXPECT_EQ(marked.listing, plain.listing);
    EXPECT_EQ(marked.symbols, plain.symbols);
    // Anywhere else it is no part of the syntax.
    EXPECT_FALSE(assemble("\tNOP\n\xEF\xBB\xBF\tNOP\n").ok);
    // Only one mark is skipped; a second one directly behind it counts as source text.
    EXPECT_FALSE(assemble("\xEF\xBB\xBF\xEF\xBB\xBF\tNOP\n").ok);
}

TEST(Assembler, SymbolTableListsAddressesInOrder) {
    const Assembly a = assemble(
        "\tORG 0C0010H\n"
        "zeta:\tNOP\n"
        "alpha:\tNOP\n"
        "same\tEQU zeta\n"
        "low\tEQU 5\n"
        "top\tEQU 0FFFFFH\n"
        "negative\tEQU -1\n"
        "beyond\tEQU 100000H\n");
    ASSERT_TRUE(a.ok) << a.errors.front();
    // Rows are sorted by value, then by name, so SAME precedes ZETA at C0010. Values outside 0 to
    // 0FFFFFH are left out, which drops NEGATIVE and BEYOND.
    EXPECT_EQ(a.symbolTable(),
              "LOW 00005\n"
              "SAME C0010\n"
              "ZETA C0010\n"
              "ALPHA C0011\n"
              "TOP FFFFF\n");
}

struct ErrorCase {
    const char* source;
    const char* error;  // "line: message"
};

// Only the first message of each case is compared. An error inside a macro or REPT gives the line
// in the body, then the way there from the innermost call outwards: B called at t.s:5 comes before
// A called at t.s:8.
TEST(Assembler, ErrorLines) {
    // In the relative jump cases the JR at 1000H ends at 1002H, so 1000H+258 lies 256 ahead and
    // 1000H-254 lies 256 back, one more than the operand byte holds. ORG, IF and REPT need their
    // value at once and accept only labels defined earlier, whereas an ordinary operand may refer
    // forward.
    const ErrorCase cases[] = {
        {"NOP\nFOO A\n", "2: unknown mnemonic 'FOO'"},
        {"MV A,B,C\n", "1: invalid operands for MV"},
        {"MV B,5\n", "1: invalid operands for MV"},
        {"ADD B,A\n", "1: invalid operands for ADD"},
        {"MV A,[F]\n", "1: bad operand '[F]'"},
        {"MV A,(BP)\n", "1: bad operand '(BP)'"},
        {"MV A,\n", "1: empty operand"},
        {"MV A,(PY+1)\n", "1: (PX..) can only be the first and (PY..) only the second internal-RAM operand"},
        {"MV (PY+1),(BP+2)\n", "1: (PX..) can only be the first and (PY..) only the second internal-RAM operand"},
        {"MV (BP+1),(PX+2)\n", "1: (PX..) can only be the first and (PY..) only the second internal-RAM operand"},
        {"MVL (10H),[X+300]\n", "1: displacement out of range (0-255)"},
        {"MV A,256\n", "1: value out of range"},
        {"MV A,-129\n", "1: value out of range"},
        {"MV BA,10000H\n", "1: value out of range"},
        {"MV X,100000H\n", "1: value out of range"},
        {"MV A,(100H)\n", "1: value out of range"},
        {"MV A,(BP+256)\n", "1: value out of range"},
        {"MV A,[100000H]\n", "1: value out of range"},
        {"DB 256\n", "1: value 256 out of range for DB"},
        {"DW 10000H\n", "1: value 65536 out of range for DW"},
        {"DT\n", "1: DT needs at least one value"},
        {"DT 'abc'\n", "1: bad character constant 'abc'"},
        {"JR 200H\n", "1: jump target out of range"},
        {"ORG 1000H\nJR 1000H+258\n", "2: jump target out of range"},
        {"ORG 1000H\nJR 1000H-254\n", "2: jump target out of range"},
        {"ORG 10000H\nJP 0FFFFH\n", "2: jump target outside the current 64 KB page"},
        {"MV A,nowhere\n", "1: undefined label 'NOWHERE'"},
        {"ORG later\nlater: NOP\n", "1: undefined label 'LATER' (it must be defined before this line)"},
        {"p equ q\nq equ p\n", "1: circular definition of 'P'"},
        {"lbl: NOP\nLBL: NOP\n", "2: 'LBL' defined twice (first at t.s:1)"},
        {"BA: NOP\n", "1: 'BA' is a register name"},
        {"MV A,1/0\n", "1: division by zero"},
        {"MV A,1+\n", "1: missing operand in expression '1+'"},
        {"MV A,12G\n", "1: bad number '12G'"},
        {"MV A,X+1\n", "1: register X in an expression"},
        {"DB 'ab'+1\n", "1: bad character constant 'ab'+1"},
        {"ORG 100000H\n", "1: ORG address 1048576 out of range"},
        {"ORG 0FFFFFH\nMV A,1\n", "2: code runs past address 0FFFFFH"},
        {"ORG 10H\nNOP\nORG 10H\nNOP\n", "4: address 10H assembled twice"},
        {"CPU Z80\n", "1: unsupported CPU 'Z80'"},
        {"EQU 5\n", "1: EQU needs a name"},
        {"DB\n", "1: DB needs at least one value"},
        {"ORG\n", "1: ORG takes 1 operand"},
        {"123\n", "1: expected a mnemonic: '123'"},
        // Macros, REPT, conditions, SET and files: the line and the way there.
        {"M MACRO\n NOP\n BAD\n ENDM\n M\n", "3: unknown mnemonic 'BAD' (in macro M called at t.s:5)"},
        {"B MACRO\n DB 300\n ENDM\nA MACRO\n B\n ENDM\n NOP\n A\n",
         "2: value 300 out of range for DB (in macro B called at t.s:5, in macro A called at t.s:8)"},
        {" REPT 2\n MV A,nowhere\n ENDM\n", "2: undefined label 'NOWHERE' (in REPT at t.s:1)"},
        {" ERROR \"stop here\"\n", "1: stop here"},
        {" IF 1\n NOP\n", "1: IF without ENDIF"},
        {" NOP\n ENDIF\n", "2: ENDIF without IF"},
        {" ELSE\n", "1: ELSE without IF"},
        {" IF 1\n ELSE\n ELSE\n ENDIF\n", "3: ELSE after ELSE (the IF at t.s:1)"},
        {"M MACRO\n NOP\n", "1: MACRO without ENDM"},
        {" REPT 3\n NOP\n", "1: REPT without ENDM"},
        {" ENDM\n", "1: ENDM without MACRO or REPT"},
        {" EXITM\n", "1: EXITM outside a macro or REPT"},
        {" IF later\n ENDIF\nlater: NOP\n", "1: undefined label 'LATER' (it must be defined before this line)"},
        {" REPT n\n ENDM\nn EQU 2\n", "1: undefined label 'N' (it must be defined before this line)"},
        {"k EQU 1\nk SET 2\n", "2: 'K' is not a SET name (defined at t.s:1)"},
        {"k SET 1\nk EQU 2\n", "2: 'K' defined twice (first at t.s:1)"},
        {"M MACRO a\n ENDM\n M 1,2\n", "3: macro M takes 1 argument"},
        {"M MACRO a\n ENDM\nM MACRO\n ENDM\n", "3: macro M defined twice (first at t.s:1)"},
        {"IF MACRO\n ENDM\n", "1: 'IF' is a directive; a macro cannot take its name"},
        {"M MACRO a_b\n ENDM\n", "1: bad macro parameter 'a_b' (letters and digits only)"},
        {"M MACRO\nl: NOP\n ENDM\n M\n JR l\n", "5: undefined label 'L'"},
        {" WARNING careful\n", "1: WARNING needs a text in quotes"},
        {" INCLUDE \"missing.inc\"\n", "1: cannot read missing.inc: no such file"},
        {"p2: NOP\n.x: NOP\n.x: NOP\n", "3: 'P2.X' defined twice (first at t.s:2)"},
        {"- NOP\n JR --\n", "2: no nameless label -- before this line"},
        {" JR +\n", "1: undefined label '__FWD#0'"},
        {" REPT 2000000\n NOP\n ENDM\n", "1: REPT count 2000000 is more than 1048576"},
        {" IRP v,1,300\n DB v\n ENDM\n", "2: value 300 out of range for DB (in IRP at t.s:1)"},
        {" IRPC\n ENDM\n", "1: IRPC needs a name (letters and digits) and values"},
        {" IRP v,1\n", "1: IRP without ENDM"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.source);
        AssemblyOptions options;
        options.fileName = "t.s";
        const Assembly a = assemble(c.source, options);
        EXPECT_FALSE(a.ok);
        ASSERT_FALSE(a.errors.empty());
        EXPECT_EQ(a.errors.front(), std::string("t.s:") + c.error);
        // A failed assembly yields no segments, even when some lines were valid, such as the NOP
        // before FOO.
        EXPECT_TRUE(a.segments.empty());
    }
}

TEST(Assembler, ReportsEveryErrorInLineOrder) {
    // An undefined label is certain only once the whole source has been read, while FOO can be
    // rejected on its own line. The messages must still come out by line number, and one error
    // must not hide the later ones.
    const Assembly a = assemble("FOO\nNOP\nMV A,nowhere\nORG -1\n");
    ASSERT_EQ(a.errors.size(), 3u);
    EXPECT_EQ(a.errors[0], "source:1: unknown mnemonic 'FOO'");
    EXPECT_EQ(a.errors[1], "source:3: undefined label 'NOWHERE'");
    EXPECT_EQ(a.errors[2], "source:4: ORG address -1 out of range");
}

TEST(Assembler, HostileInputDoesNotCrash) {
    // Both expressions are well formed, with matched parentheses and an operand after the signs,
    // so it is their depth that must end in an error and not in a stack overflow.
    std::string deep = "MV A," + std::string(5000, '(') + "1" + std::string(5000, ')') + "\n";
    EXPECT_FALSE(assemble(deep).ok);
    std::string unary = "MV A," + std::string(5000, '-') + "1\n";
    EXPECT_FALSE(assemble(unary).ok);
    // A long chain of EQUs written bottom up resolves (no depth limit).
    std::string chain;
    // Each name refers to the next line, so no value is known until S1000 = 1 is read. The
    // thousand additions then make S0 = 1001.
    for (int i = 0; i < 1000; ++i) chain += "s" + std::to_string(i) + " EQU s" + std::to_string(i + 1) + "+1\n";
    chain += "s1000 EQU 1\n";
    const Assembly long_chain = assemble(chain);
    ASSERT_TRUE(long_chain.ok) << long_chain.errors.front();
    EXPECT_EQ(long_chain.symbols.at("S0"), 1001);
    EXPECT_FALSE(assemble("MV A,99999999999999999999\n").ok);
    EXPECT_FALSE(assemble("DB '\n").ok);
    EXPECT_FALSE(assemble("MV A,[(10H\n").ok);
    // The explicit length keeps both zero bytes; built from the literal alone, the string would
    // end at the first one and be empty.
    EXPECT_FALSE(assemble(std::string("\0\0", 2)).ok);
}

}  // namespace
}  // namespace vorna
