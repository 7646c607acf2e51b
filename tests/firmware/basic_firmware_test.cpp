// The built-in firmware, VORNA BASIC (firmware/basic/*.asm), run by vorna-cli
// on a copy of the built image in a temporary folder. Programs are typed on
// the pocket keys (--type-file) or come in through the serial port (--si);
// what they LPRINT arrives in the SO file, and the screen is read back as
// text through the firmware's own font.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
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

const std::string title = screenLine("VORNA BASIC");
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
        return runIn(folder, arguments, time);
    }
    DemoScreen runIn(TempFolder& where, const std::string& arguments, const std::string& time = startTime) {
        last = runCli(where, "--turbo --lcd-text --time " + time + " " + arguments);
        EXPECT_EQ(last.status, 0) << last.err;
        DemoScreen screen = readScreen(last.out, demoFont());
        EXPECT_TRUE(screen.found) << last.out;
        EXPECT_TRUE(screen.unknownCells.empty()) << screen.unknownCells.front() << "\n" << last.out;
        return screen;
    }

    // Types `text` from 300 ms on (keys typed while the firmware starts may
    // come before its first scan) and runs `seconds`; the SO file's bytes.
    // A line end is Enter.
    std::string typed(const std::string& text, double seconds, DemoScreen* screen = nullptr,
                      const std::string& more = "--no-save") {
        TempFolder io;
        io.write("in.txt", std::vector<unsigned char>(text.begin(), text.end()));
        // Characters that no key types without SHIFT yet come as typed
        // through the serial port.
        const bool keys = text.find_first_of(":\"<>^$") == std::string::npos;
        const DemoScreen shown = run("--seconds " + std::to_string(seconds) + " " + more +
                                     (keys ? " --type-at 300 --type-file '" : " --si '") + io.file("in.txt") +
                                     "' --so '" + io.file("out") + "'");
        if (screen) *screen = shown;
        return io.exists("out") ? slurp(io.file("out")) : std::string();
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

TEST_F(DemoFirmware, StartsWithTitleClockWhereTheRomGoesAndThePrompt) {
    for (const std::string start : {"2024-02-29T23:59:58", "2007-03-27T13:05:09"}) {
        SCOPED_TRACE(start);
        const DemoScreen screen = run("--seconds 1 --no-save", start);
        EXPECT_EQ(screen.lines[0], title);
        EXPECT_GE(secondsShown(screen.lines[1], start, 1), 0) << "clock line '" << screen.lines[1] << "'";
        EXPECT_EQ(screen.lines[2], hint);
        EXPECT_EQ(screen.lines[3], screenLine(">"));
        EXPECT_EQ(screen.indicators, "");
    }
}

// Programs typed on the keys and run: what they LPRINT, CR LF a line.
struct ProgramCase {
    const char* name;
    const char* text;
    const char* printed;
};

const ProgramCase programCases[] = {
    {"decimal arithmetic keeps 12 digits and shows 10", "LPRINT 1/3*3;0.1+0.2;SQR(2);1/7\n",
     " 1 0.3 1.414213562 0.1428571429\r\n"},
    {"exponents, rounding and the forms of numbers", "LPRINT 1E50*1E49;123456789012;-2.5*4;1E-5;0.001;100000;10/4\n",
     " 1E+99 1.23456789E+11-10 0.00001 0.001 100000 2.5\r\n"},
    {"precedence, powers of ten and SQR", "LPRINT 2+3*4-6/2;(2+3)*4;-3*-3;SQR(16);SQR(1E10);1E-99/10\n",
     " 11 20 9 4 100000 0\r\n"},
    {"INT, ABS, SGN, comparisons and logic",
     "LPRINT INT(2.7);INT(-2.5);ABS(-4);SGN(-3);SGN(0);2=2;1=2;(2=2)AND(3=3);NOT 0\n", " 2-3 4-1 0-1 0-1-1\r\n"},
    {"a FOR loop with a step down", "10 FOR I=10 TO 1 STEP -3\n20 LPRINT I;\n30 NEXT I\n40 LPRINT\nRUN\n",
     " 10 7 4 1\r\n"},
    {"a STEP given by a power or a root keeps the loop's limit",
     "FOR I=1 TO 10 STEP 2^1:LPRINT I;:NEXT:LPRINT\nFOR I=1 TO 10 STEP SQR(4):LPRINT I;:NEXT:LPRINT\n",
     " 1 3 5 7 9\r\n 1 3 5 7 9\r\n"},
    {"nested loops", "10 FOR I=1 TO 3\n20 FOR J=1 TO I\n30 LPRINT J;\n40 NEXT J\n50 LPRINT\n60 NEXT I\nRUN\n",
     " 1\r\n 1 2\r\n 1 2 3\r\n"},
    {"GOSUB 50 deep and back",
     "10 N=0\n20 GOSUB 100\n30 LPRINT N;D\n40 END\n100 N=N+1\n110 IF N=50 THEN RETURN\n"
     "120 GOSUB 100\n130 D=D+1:RETURN\nRUN\n",
     " 50 49\r\n"},
    {"IF THEN ELSE and several statements",
     "10 FOR I=1 TO 4:IF I=2 THEN LPRINT 20 ELSE LPRINT I;:LPRINT\n20 NEXT\nRUN\n", " 1\r\n 20\r\n 3\r\n 4\r\n"},
    {"GOTO and IF with a line number", "10 I=0\n20 I=I+1\n30 IF I=5 THEN 50\n40 GOTO 20\n50 LPRINT I\nRUN\n", " 5\r\n"},
    {"jumps remembered by a run still find their lines after the lines moved (GOTO typed keeps the variables)",
     "10 GOTO 30\n20 LPRINT 2\n30 LPRINT 3\nRUN\n20 LPRINT 22222\nGOTO 10\n10 GOSUB 40:LPRINT 1:END\n"
     "40 LPRINT 4:RETURN\nGOTO 10\n",
     " 3\r\n 3\r\n 4\r\n 1\r\n"},
    {"lines replaced and deleted, kept in order", "30 LPRINT 3\n10 LPRINT 1\n20 LPRINT 2\n10 LPRINT 11\n20\nRUN\n",
     " 11\r\n 3\r\n"},
    {"LLIST shows the lines as typed", "20 lprint a,b\n10 FOR I=1 TO 3:LPRINT I:NEXT\nLLIST\n",
     "10 FOR I=1 TO 3:LPRINT I:NEXT\r\n20 LPRINT A,B\r\n"},
    {"two-letter names, commas and MEM", "AB=2:AC=3:A=4\nLPRINT AB;AC;A,AB*AC\nLPRINT MEM\n",
     " 2 3 4     6\r\n 65280\r\n"},
    {"RUN from a line, END and a direct GOTO", "10 LPRINT 1\n20 LPRINT 2:END\n30 LPRINT 3\nRUN 20\nGOTO 30\n",
     " 2\r\n 3\r\n"},
    {"numbers stored with their values list as typed; names with digits; a line of many numbers",
     "10 A1=0:B=1E3:C=.5:D=2E2:E=-0:F=1E-3\n20 LPRINT A1;B;C;D;E;F;0.0;A1+1\n30 LPRINT "
     "1+2+3+4+5+6+7+8+9+10+11+12+13+14+15+16+17+18+19+20+21+22+23+24+25+26+27+28+29+30+31+32+33+34+35+36+37+38+39+"
     "40\nLLIST 10-20\nRUN\n",
     "10 A1=0:B=1E3:C=.5:D=2E2:E=-0:F=1E-3\r\n20 LPRINT A1;B;C;D;E;F;0.0;A1+1\r\n"
     " 0 1000 0.5 200 0 0.001 0 1\r\n 820\r\n"},
    {"string variables, joining and the string functions",
     "A$=\"HELLO\":B$=\" WORLD\"\nLPRINT A$+B$;LEN(A$+B$)\n"
     "LPRINT LEFT$(A$,2);\"|\";RIGHT$(A$,3);\"|\";MID$(A$,2,3);\"|\";MID$(A$,4);\"|\";MID$(A$,9);LEFT$(A$,99)\n"
     "LPRINT CHR$(65);ASC(\"B\");ASC(\"\");VAL(\" -12.5E1X\");VAL(\"Q\");STR$(42);\"|\";STR$(-3);\"|\";STR$(1/4)\n"
     "LPRINT A$<B$;A$=\"HELLO\";\"AB\"<\"ABC\";\"B\">\"ABC\";A$<>LEFT$(A$,4)+\"O\"\n"
     "C$=A$:A$=MID$(A$,2)+LEFT$(A$,1):LPRINT A$;\" \";C$\n",
     "HELLO WORLD 11\r\nHE|LLO|ELL|LO|HELLO\r\nA 66 0-125 042|-3|0.25\r\n 0-1-1-1 0\r\nELLOH HELLO\r\n"},
    {"arrays of numbers and strings, one and two dimensions, used before DIM",
     "DIM C(3),D$(2,2)*5\nFOR I=0 TO 3:C(I)=I*I:NEXT:LPRINT C(3);C(0);C(C(2)-2)\n"
     "D$(1,2)=\"XY\":D$(2,1)=D$(1,2)+\"Z\":LPRINT D$(1,2);D$(2,1);LEN(D$(0,0))\n"
     "E(5)=7:F(2,3)=8:LPRINT E(5);E(10);F(2,3);F(10,10)\nA=1:B=2:A=B:LPRINT A;B\n",
     " 9 0 4\r\nXYXYZ 0\r\n 7 0 8 0\r\n 2 2\r\n"},
    {"DATA, READ and RESTORE",
     "10 DATA 1,-2.5E1, \"A,B\" ,XY Z\n20 DATA 7:REM 8\n30 READ A,B,C$,D$,E\n40 LPRINT A;B;C$;\"|\";D$;\"|\";E\n"
     "50 RESTORE 20:READ F:LPRINT F\n60 RESTORE:READ G:LPRINT G\nRUN\n",
     " 1-25A,B|XY Z| 7\r\n 7\r\n 1\r\n"},
    {"LN, LOG, EXP and powers that are not whole, to 10 digits",
     "LPRINT LN(1);LN(10);LN(2);LN(9.99);LOG(1000);LOG(2);LOG(0.001)\n"
     "LPRINT EXP(1);EXP(0);EXP(-1);EXP(0.5);EXP(230);EXP(-227);EXP(-230);EXP(LN(123.456));LN(1E-50)\n"
     "LPRINT 2^0.5;8^(1/3);10^-0.5;2^10;(-2)^3;1E10^1.5;0^0.5\n",
     " 0 2.302585093 0.6931471806 2.301584593 3 0.3010299957-3\r\n"
     " 2.718281828 1 0.3678794412 1.648721271 7.7220185E+99 2.601073401E-99 0 123.456-115.1292547\r\n"
     " 1.414213562 2 0.316227766 1024-8 1E+15 0\r\n"},
    {"SIN COS TAN ATN in degrees, radians and grads",
     "LPRINT SIN(30);COS(60);TAN(45);SIN(180);COS(90);ATN(1);SIN(-30);SIN(390);COS(-120)\n"
     "RAD:LPRINT SIN(PI/6);COS(PI);ATN(1)*4;SIN(1);TAN(1);ATN(0.5);ATN(-2);COS(0)\n"
     "GRAD:LPRINT SIN(100);ATN(1);COS(200):DEG:LPRINT ATN(1E20)\n",
     " 0.5 0.5 1 0 0 45-0.5 0.5-0.5\r\n"
     " 0.5-1 3.141592654 0.8414709848 1.557407725 0.463647609-1.107148718 1\r\n"
     " 1 50-1\r\n 90\r\n"},
    {"RND below 1 and whole from 1 to n",
     "10 FOR I=1 TO 200:R=RND(1):N=RND(6)\n20 IF R<0 OR R>=1 OR N<1 OR N>6 OR N<>INT(N) THEN LPRINT \"BAD\";R;N\n"
     "30 C(N)=C(N)+1:NEXT\n40 FOR N=1 TO 6:IF C(N)=0 THEN LPRINT \"NONE\";N\n50 NEXT:LPRINT \"DONE\"\nRUN\n",
     "DONE\r\n"},
    {"RENUM with the numbers after GOTO, THEN, ELSE, GOSUB lists and RESTORE; DELETE of a range",
     "10 REM GOTO 10\n20 A=1:IF A=1 THEN 40 ELSE 30\n30 PRINT \"GOTO 30\"\n40 ON A GOSUB 60,70:GOTO 80\n"
     "60 LPRINT \"SIXTY\";:RETURN\n70 RETURN\n80 RESTORE 90:READ B:LPRINT B:END\n90 DATA 5:GOTO 999\n"
     "RENUM 100,20,5\nLLIST\nRUN\nDELETE 115-125\nLLIST 100-110\n",
     "10 REM GOTO 10\r\n100 A=1:IF A=1 THEN 110 ELSE 105\r\n105 PRINT \"GOTO 30\"\r\n"
     "110 ON A GOSUB 115,120:GOTO 125\r\n115 LPRINT \"SIXTY\";:RETURN\r\n120 RETURN\r\n"
     "125 RESTORE 130:READ B:LPRINT B:END\r\n130 DATA 5:GOTO 999\r\nSIXTY 5\r\n"
     "100 A=1:IF A=1 THEN 110 ELSE 105\r\n105 PRINT \"GOTO 30\"\r\n110 ON A GOSUB 115,120:GOTO 125\r\n"},
    {"ON GOTO and ON GOSUB, and a number past the list",
     "10 FOR I=0 TO 4:ON I GOSUB 100,200,300:NEXT\n20 ON 2 GOTO 30,40\n30 LPRINT \"NO\"\n40 LPRINT \"OK\":END\n"
     "100 LPRINT \"A\";:RETURN\n200 LPRINT \"B\";:RETURN\n300 LPRINT \"C\":RETURN\nRUN\n",
     "ABC\r\nOK\r\n"},
};

TEST_F(DemoFirmware, TypedProgramsPrintTheirResultsThroughTheSerialPort) {
    for (const ProgramCase& c : programCases) {
        SCOPED_TRACE(c.name);
        DemoScreen screen;
        EXPECT_EQ(typed(c.text, 25, &screen), c.printed) << screen.lines[0] << "\n"
                                                         << screen.lines[1] << "\n"
                                                         << screen.lines[2] << "\n"
                                                         << screen.lines[3];
    }
}

// The functions against values computed apart from the firmware (Python's
// decimal module at 50 digits, rounded to the 12 digits the firmware keeps
// and then to the 10 it shows): near 1, near whole quarters, small, large
// and negative arguments, in each angle unit.
struct FunctionCase {
    const char* unit;
    const char* expression;
    const char* printed;
};

const FunctionCase functionCases[] = {
    {"DEG", "LN(2)", " 0.6931471806"},
    {"DEG", "LN(1E50)", " 115.1292547"},
    {"DEG", "LN(1.0005)", " 4.998750417E-04"},
    {"DEG", "LN(0.9999999)", "-1.00000005E-07"},
    {"DEG", "LN(7.77E-30)", "-67.02728263"},
    {"DEG", "LN(123456.789)", " 11.72364649"},
    {"DEG", "LOG(0.02)", "-1.698970004"},
    {"DEG", "LOG(5E-20)", "-19.30103"},
    {"DEG", "LOG(123.456)", " 2.091512202"},
    {"DEG", "LOG(1.002)", " 8.677215312E-04"},
    {"DEG", "EXP(0.001)", " 1.0010005"},
    {"DEG", "EXP(-7.3)", " 6.755387752E-04"},
    {"DEG", "EXP(100)", " 2.688117142E+43"},
    {"DEG", "EXP(-100)", " 3.720075976E-44"},
    {"DEG", "EXP(230)", " 7.7220185E+99"},
    {"DEG", "EXP(1E-8)", " 1.00000001"},
    {"DEG", "SIN(1)", " 1.745240644E-02"},
    {"DEG", "SIN(89)", " 0.9998476952"},
    {"DEG", "SIN(179.5)", " 8.726535498E-03"},
    {"DEG", "SIN(-33)", "-0.544639035"},
    {"DEG", "SIN(359.9)", "-1.745328366E-03"},
    {"DEG", "SIN(720.25)", " 4.363309285E-03"},
    {"DEG", "SIN(12345.678)", " 0.9627955786"},
    {"DEG", "SIN(0.0001)", " 1.745329252E-06"},
    {"DEG", "SIN(1E10)", "-0.984807753"},
    {"DEG", "SIN(3E15)", " 0.8660254038"},
    {"DEG", "COS(89.9)", " 1.745328366E-03"},
    {"DEG", "COS(200)", "-0.9396926208"},
    {"DEG", "COS(1E5)", " 0.1736481777"},
    {"DEG", "TAN(44)", " 0.9656887748"},
    {"DEG", "TAN(46)", " 1.035530314"},
    {"DEG", "TAN(135)", "-1"},
    {"DEG", "TAN(-60)", "-1.732050808"},
    {"DEG", "TAN(89.9)", " 572.9572134"},
    {"RAD", "COS(-2)", "-0.4161468365"},
    {"RAD", "SIN(3.14)", " 1.592652916E-03"},
    {"RAD", "COS(3.14)", "-0.9999987317"},
    {"RAD", "TAN(3.14)", "-1.592654936E-03"},
    {"RAD", "SIN(3.14159265359)", "-2.067615374E-13"},
    {"RAD", "COS(1.57079632679)", " 4.896619231E-12"},
    {"RAD", "COS(1E-5)", " 1"},
    {"RAD", "SIN(100.5)", "-3.095996678E-02"},
    {"RAD", "TAN(100.5)", "-3.097481533E-02"},
    {"RAD", "SIN(-1234.5678)", "-0.0780334492"},
    {"RAD", "TAN(-1234.5678)", " 7.827212114E-02"},
    {"RAD", "SIN(0.00099453823)", " 9.94538066E-04"},
    {"RAD", "TAN(0.00099453823)", " 9.945385579E-04"},
    {"DEG", "ATN(0.3)", " 16.69924423"},
    {"DEG", "ATN(-2)", "-63.43494882"},
    {"RAD", "ATN(1000)", " 1.569796327"},
    {"RAD", "ATN(0.001)", " 9.999996667E-04"},
    {"RAD", "ATN(1E-7)", " 0.0000001"},
    {"GRAD", "ATN(0.75)", " 40.96655294"},
    {"GRAD", "SIN(150)", " 0.7071067812"},
    {"GRAD", "SIN(399)", "-1.570731731E-02"},
    {"GRAD", "COS(399)", " 0.9998766325"},
    {"GRAD", "SIN(1E6)", " 0"},
    {"GRAD", "COS(1E6)", " 1"},
};

TEST_F(DemoFirmware, FunctionsAgreeWithValuesComputedApart) {
    std::string program;
    int line = 10;
    for (const FunctionCase& c : functionCases) {
        program += std::to_string(line) + " " + c.unit + ":LPRINT " + c.expression + "\n";
        line += 10;
    }
    const std::string printed = typed(program + "RUN\n", 30);
    size_t at = 0;
    for (const FunctionCase& c : functionCases) {
        const size_t end = printed.find("\r\n", at);
        const std::string shown = end == std::string::npos ? std::string("(nothing)") : printed.substr(at, end - at);
        EXPECT_EQ(shown, c.printed) << c.unit << " " << c.expression;
        at = end == std::string::npos ? printed.size() : end + 2;
    }
}

// Errors: their message and the line they happened in, on the screen.
struct ErrorCase {
    const char* name;
    const char* text;
    const char* shown;  // the line above the prompt
};

const ErrorCase errorCases[] = {
    {"division by zero in a line", "10 A=1\n20 LPRINT A/0\nRUN\n", "DIVISION BY ZERO IN 20"},
    {"overflow", "LPRINT 1E99*10\n", "OVERFLOW"},
    {"a missing line", "10 GOTO 99\nRUN\n", "NO SUCH LINE IN 10"},
    {"RETURN without GOSUB", "10 RETURN\nRUN\n", "RETURN WITHOUT GOSUB IN 10"},
    {"NEXT without FOR", "5 A=1\n7 NEXT\nRUN\n", "NEXT WITHOUT FOR IN 7"},
    {"syntax", "10 LPRINT 2*\nRUN\n", "SYNTAX ERROR IN 10"},
    {"GOSUB too deep", "10 GOSUB 10\nRUN\n", "NESTING TOO DEEP IN 10"},
    {"a subscript past the array", "10 DIM A(2)\n20 A(3)=1\nRUN\n", "BAD SUBSCRIPT IN 20"},
    {"two subscripts for one dimension", "10 DIM A(2)\n20 A(1,1)=1\nRUN\n", "BAD SUBSCRIPT IN 20"},
    {"an array dimensioned twice", "10 DIM A(2)\n20 DIM A(3)\nRUN\n", "ARRAY ALREADY DIMENSIONED IN 20"},
    {"READ after the last DATA", "10 DATA 1\n20 READ A,B\nRUN\n", "OUT OF DATA IN 20"},
    {"a string into a number", "10 A=\"X\"\nRUN\n", "TYPE MISMATCH IN 10"},
    {"a coordinate beyond 1000", "10 LINE (0,0)-(5000,0)\nRUN\n", "BAD ARGUMENT IN 10"},
    {"a file other than COM:", "SAVE \"A:X\"\n", "NO FILE"},
    {"a string longer than its element", "10 DIM A$(1)*3\n20 A$(1)=\"ABCD\"\nRUN\n", "STRING TOO LONG IN 20"},
};

TEST_F(DemoFirmware, ErrorsShowTheirMessageAndLine) {
    for (const ErrorCase& c : errorCases) {
        SCOPED_TRACE(c.name);
        DemoScreen screen;
        typed(c.text, 15, &screen);
        EXPECT_EQ(screen.lines[2], screenLine(c.shown));
        EXPECT_EQ(screen.lines[3], screenLine(">"));
    }
}

// The editor's keys, seen on the screen: the line and the cursor under it
// (each key held 100 ms).
struct EditCase {
    const char* name;
    const char* keys;
    const char* line;  // the prompt line
    int cursor;        // the cursor's column
};

const EditCase editCases[] = {
    {"typing", "--type ABC", ">ABC", 4},
    {"left and overtyping", "--type ABC --key left@1500+100 --key left@1700+100 --key x@1900+100", ">AXC", 3},
    {"right stops at the end",
     "--type AB --key left@1500+100 --key right@1700+100 --key right@1900+100 --key c@2100+100", ">ABC", 4},
    {"BS takes the one before", "--type ABC --key left@1500+100 --key bs@1700+100", ">AC", 2},
    {"DEL takes the one under", "--type ABC --key left@1500+100 --key left@1700+100 --key del@1900+100", ">AC", 2},
    {"INS opens a blank", "--type ABC --key left@1500+100 --key left@1700+100 --key ins@1900+100 --key z@2100+100",
     ">AZBC", 3},
    {"the same key twice with the default hold", "--type ABC --key left@1500 --key left@1700 --key x@1900", ">AXC", 3},
};

TEST_F(DemoFirmware, TheEditorsKeysChangeTheLineAndMoveTheCursor) {
    for (const EditCase& c : editCases) {
        SCOPED_TRACE(c.name);
        // The cursor blinks; two ends half a second apart see it in both phases.
        bool cursorSeen = false;
        for (const char* seconds : {"2.9", "3.15", "3.4"}) {
            const DemoScreen screen = run(std::string("--seconds ") + seconds + " --no-save --type-at 300 " + c.keys);
            EXPECT_EQ(screen.lines[3], screenLine(c.line));
            if (screen.cursorLine >= 0) {
                cursorSeen = true;
                EXPECT_EQ(screen.cursorLine, 3);
                EXPECT_EQ(screen.cursorColumn, c.cursor);
            }
        }
        EXPECT_TRUE(cursorSeen);
    }
}

// Keys typed from the first millisecond on, quickly, all arrive.
TEST_F(DemoFirmware, KeysTypedWhileTheFirmwareStartsAreNotLost) {
    const DemoScreen screen = run("--seconds 2 --no-save --type-at 0 --type-rate 20/20 --type ABCDEFGHIJKLMNOP");
    EXPECT_EQ(screen.lines[3], screenLine(">ABCDEFGHIJKLMNOP"));
}

// A line of the longest length (120 characters: three rows and one cell
// after the prompt) typed on the keys at the default rate: 40 ms down and
// 40 ms up are two 25 ms slices each, so the keys take 12.0 emulated seconds
// from 0.3 s on; 0.2 s more are given. The whole line is on the LCD then.
TEST_F(DemoFirmware, ALongLineTypedAtTheDefaultRateKeepsUpWithTheKeys) {
    std::string text;
    for (int k = 0; k < 120; ++k) text += char('A' + k % 26);
    const DemoScreen screen = run("--seconds 12.5 --no-save --type-at 300 --type " + text);
    EXPECT_EQ(screen.lines[0], screenLine(">" + text.substr(0, 39)));
    EXPECT_EQ(screen.lines[1], screenLine(text.substr(39, 40)));
    EXPECT_EQ(screen.lines[2], screenLine(text.substr(79, 40)));
    EXPECT_EQ(screen.lines[3], screenLine(text.substr(119)));
}

// A three-row line through the serial port, which is read as fast as the
// editor takes it: each character draws the line again only from its cell
// on, so the line runs within 3 emulated seconds of the start (it arrives by
// 2.1 s; drawing the whole line for each character took 6 s).
TEST_F(DemoFirmware, ALongLineThroughTheSerialPortIsTakenQuickly) {
    std::string text;
    for (int k = 0; k < 110; ++k) text += char('A' + k % 26);
    EXPECT_EQ(typed("LPRINT \"" + text + "\"\n", 3), text + "\r\n");
}

// INPUT: the program comes through the serial port, the answers are typed
// on the keys; a line with too few items asks for more, a number that is
// none asks again.
TEST_F(DemoFirmware, InputTakesTheLinesTyped) {
    TempFolder io;
    const std::string text = "10 INPUT \"NAME\";N$\n20 INPUT \"A,B\";A,B\n30 INPUT C,D\n40 LPRINT N$;A+B;C;D\nRUN\n";
    io.write("in.txt", std::vector<unsigned char>(text.begin(), text.end()));
    const DemoScreen screen = run("--seconds 12 --no-save --si '" + io.file("in.txt") + "' --so '" + io.file("out") +
                                  "' --type-at 5000 --type 'ANN\n3,4\nX\n5\n6\n'");
    EXPECT_EQ(slurp(io.file("out")), "ANN 7 5 6\r\n");
    EXPECT_EQ(screen.lines[0], screenLine("?REDO"));
    EXPECT_EQ(screen.lines[1], screenLine("? 5"));
    EXPECT_EQ(screen.lines[2], screenLine("? 6"));
    EXPECT_EQ(screen.lines[3], screenLine(">"));
}

// SAVE "COM:" sends the program as text with an end of file; LOAD "COM:"
// in another machine reads it back (after NEW) up to that end, and what
// follows the end is typed again.
TEST_F(DemoFirmware, SaveAndLoadMoveTheProgramAsTextOverTheSerialPort) {
    TempFolder io;
    const std::string program = "10 FOR I=1 TO 3:LPRINT MID$(\"ABC\",I,1);:NEXT\n20 LPRINT \" \";I\n";
    const std::string text = program + "SAVE \"COM:\"\n";
    io.write("in.txt", std::vector<unsigned char>(text.begin(), text.end()));
    run("--seconds 12 --no-save --si '" + io.file("in.txt") + "' --so '" + io.file("saved") + "'");
    const std::string saved = slurp(io.file("saved"));
    EXPECT_EQ(saved, "10 FOR I=1 TO 3:LPRINT MID$(\"ABC\",I,1);:NEXT\r\n20 LPRINT \" \";I\r\n\x1a");

    TempFolder other;
    other.write("s3.rom", readFile(demoRom));
    const std::string load = "10 LPRINT \"OLD\"\nLOAD \"COM:\"\n" + saved + "RUN\nLOAD \"LPT:\"\n";
    io.write("load.txt", std::vector<unsigned char>(load.begin(), load.end()));
    const DemoScreen screen =
        runIn(other, "--seconds 12 --no-save --si '" + io.file("load.txt") + "' --so '" + io.file("out") + "'");
    EXPECT_EQ(slurp(io.file("out")), "ABC  4\r\n");
    EXPECT_EQ(screen.lines[2], screenLine("NO FILE"));
}

// PSET, PRESET, LINE and its boxes draw on the LCD (the dots seen there),
// and POINT reads them back.
TEST_F(DemoFirmware, GraphicsDrawOnTheLcdAndPointReadsThem) {
    TempFolder io;
    const std::string text =
        "10 CLS:LINE (0,31)-(239,0):LINE (10,2)-(60,20),B:LINE (70,5)-(90,25),BF\n"
        "20 PSET (120,16):PSET (300,5):PRESET (80,10):PSET (200,30):PRESET (200,30):LINE (100,30)-(110,30)\n"
        "30 LPRINT POINT(120,16);POINT(121,22);POINT(80,10);POINT(80,11);POINT(-1,0);POINT(10,10);POINT(35,2);"
        "POINT(35,3)\nRUN\n";
    io.write("in.txt", std::vector<unsigned char>(text.begin(), text.end()));
    last = runCli(folder, std::string("--turbo --lcd-text --no-save --time ") + startTime + " --seconds 20 --si '" +
                              io.file("in.txt") + "' --so '" + io.file("out") + "'");
    ASSERT_EQ(last.status, 0) << last.err;
    EXPECT_EQ(slurp(io.file("out")), " 1 0 0 1 0 1 1 0\r\n");
    std::vector<std::string> rows;
    std::size_t at = 0;
    while (at < last.out.size() && rows.size() < 32) {
        std::size_t end = last.out.find('\n', at);
        if (end == std::string::npos) end = last.out.size();
        const std::string line = last.out.substr(at, end - at);
        if (line.size() == 240 && line.find_first_not_of("#.") == std::string::npos) rows.push_back(line);
        at = end + 1;
    }
    ASSERT_EQ(rows.size(), 32u) << last.out;
    auto dot = [&rows](int x, int y) { return rows[y][x] == '#'; };
    EXPECT_TRUE(dot(120, 16));
    EXPECT_FALSE(dot(80, 10));
    EXPECT_TRUE(dot(80, 11));
    EXPECT_FALSE(dot(200, 30));
    for (int y = 5; y <= 25; ++y)
        for (int x = 70; x <= 90; ++x)
            if (x != 80 || y != 10) {
                EXPECT_TRUE(dot(x, y)) << x << "," << y;
            }
    for (int y = 2; y <= 20; ++y) EXPECT_TRUE(dot(10, y) && dot(60, y)) << y;
    for (int x = 10; x <= 60; ++x) EXPECT_TRUE(dot(x, 2) && dot(x, 20)) << x;
    EXPECT_FALSE(dot(35, 3));
    for (int x = 100; x <= 110; ++x) EXPECT_TRUE(dot(x, 30)) << x;
    // The diagonal: a dot in every column, at most one row from the ideal.
    for (int x = 8; x < 240; ++x) {
        const int ideal = 31 - (x * 31 + 119) / 239;
        bool near = false;
        for (int y = std::max(0, ideal - 1); y <= std::min(31, ideal + 1); ++y) near = near || dot(x, y);
        EXPECT_TRUE(near) << x;
    }
}

// The Rugg/Feldman benchmarks BM1-BM8 (with LPRINT for PRINT) run to their
// end. Their times are measured in emulated seconds and reported in the
// README, not asserted here.
struct Benchmark {
    const char* name;
    const char* lines;  // between 100 LPRINT "S" and 700 LPRINT "E";K
    int seconds;        // emulated seconds to run: its time and 40 % more
};

const Benchmark benchmarks[] = {
    {"BM1", "200 FOR K=1 TO 1000\n300 NEXT K\n", 5},
    {"BM2", "200 K=0\n300 K=K+1\n500 IF K<1000 THEN 300\n", 10},
    {"BM3", "200 K=0\n300 K=K+1\n400 A=K/K*K+K-K\n500 IF K<1000 THEN 300\n", 21},
    {"BM4", "200 K=0\n300 K=K+1\n400 A=K/2*3+4-5\n500 IF K<1000 THEN 300\n", 20},
    {"BM5", "200 K=0\n300 K=K+1\n400 A=K/2*3+4-5\n450 GOSUB 820\n500 IF K<1000 THEN 300\n820 RETURN\n", 23},
    {"BM6",
     "200 K=0\n250 DIM M(5)\n300 K=K+1\n400 A=K/2*3+4-5\n450 GOSUB 820\n460 FOR L=1 TO 5\n480 NEXT L\n"
     "500 IF K<1000 THEN 300\n820 RETURN\n",
     39},
    {"BM7",
     "200 K=0\n250 DIM M(5)\n300 K=K+1\n400 A=K/2*3+4-5\n450 GOSUB 820\n460 FOR L=1 TO 5\n470 M(L)=A\n"
     "480 NEXT L\n500 IF K<1000 THEN 300\n820 RETURN\n",
     61},
    {"BM8", "200 K=0\n300 K=K+1\n400 A=K^2\n410 B=LOG(K)\n420 C=SIN(K)\n500 IF K<1000 THEN 300\n", 71},
};

TEST_F(DemoFirmware, TheRuggFeldmanBenchmarksRunToTheirEnd) {
    for (const Benchmark& b : benchmarks) {
        SCOPED_TRACE(b.name);
        TempFolder io;
        const std::string text = std::string("100 LPRINT \"S\"\n") + b.lines + "700 LPRINT \"E\";K\n800 END\nRUN\n";
        io.write("in.txt", std::vector<unsigned char>(text.begin(), text.end()));
        run("--seconds " + std::to_string(b.seconds) + " --no-save --si '" + io.file("in.txt") + "' --so '" +
            io.file("out") + "'");
        EXPECT_EQ(slurp(io.file("out")),
                  std::string("S\r\nE ") + (b.name == std::string("BM1") ? "1001" : "1000") + "\r\n");
    }
}

// TIME$ and DATE$ read the clock chip.
TEST_F(DemoFirmware, TimeAndDateComeFromTheClock) {
    TempFolder io;
    const std::string text = "LPRINT DATE$;\" \";LEFT$(TIME$,5);LEN(TIME$)\n";
    io.write("in.txt", std::vector<unsigned char>(text.begin(), text.end()));
    run("--seconds 5 --no-save --si '" + io.file("in.txt") + "' --so '" + io.file("out") + "'", "2031-05-06T07:08:09");
    EXPECT_EQ(slurp(io.file("out")), "2031-05-06 07:08 8\r\n");
}

// CAPS switches the letters to small ones and back; the LCD's CAPS symbol
// (indicator 7) shows while it is on.
TEST_F(DemoFirmware, TheCapsSymbolShowsWhileCapsIsOn) {
    const DemoScreen on = run("--seconds 2.5 --no-save --key caps@1000+100 --key a@1800+100");
    EXPECT_EQ(on.indicators, " 7");
    EXPECT_EQ(on.lines[3], screenLine(">a"));
    const DemoScreen off = run("--seconds 2.5 --no-save --key caps@1000+100 --key caps@1500+100 --key a@1800+100");
    EXPECT_EQ(off.indicators, "");
    EXPECT_EQ(off.lines[3], screenLine(">A"));
}

TEST_F(DemoFirmware, CceClearsTheScreenAndTheLine) {
    const DemoScreen screen = run("--seconds 3 --no-save --type-at 300 --type ABC --key cce@1500+100 --key d@1700+100");
    EXPECT_EQ(screen.lines[0], screenLine("D"));
    EXPECT_EQ(screen.lines[1], blankLine);
    EXPECT_EQ(screen.lines[3], blankLine);
}

TEST_F(DemoFirmware, TheScreenScrollsAndALongLineRunsOn) {
    std::string text;
    for (int k = 0; k < 3; ++k) text += "LPRINT " + std::to_string(k) + "\n";
    DemoScreen screen;
    typed(text + "1234567890123456789012345678901234567890123", 15, &screen);
    EXPECT_EQ(screen.lines[1], screenLine(">LPRINT 2"));
    EXPECT_EQ(screen.lines[2], screenLine(">123456789012345678901234567890123456789"));
    EXPECT_EQ(screen.lines[3], screenLine("0123"));
}

// What a running program prints shows while it runs.
TEST_F(DemoFirmware, TheScreenIsDrawnWhileAProgramRuns) {
    TempFolder io;
    const std::string text = "10 CLS:PRINT \"RUNNING\";N\n20 N=N+1:GOTO 20\nRUN\n";
    io.write("in.txt", std::vector<unsigned char>(text.begin(), text.end()));
    const DemoScreen screen = run("--seconds 5 --no-save --si '" + io.file("in.txt") + "'");
    EXPECT_EQ(screen.lines[0], screenLine("RUNNING 0"));
    EXPECT_EQ(screen.lines[1], blankLine);
}

TEST_F(DemoFirmware, OnBreaksARunningProgram) {
    TempFolder io;
    const std::string text = "10 I=I+1:GOTO 10\nRUN\n";
    io.write("in.txt", std::vector<unsigned char>(text.begin(), text.end()));
    const DemoScreen screen = run("--seconds 6 --no-save --si '" + io.file("in.txt") + "' --key on@4000+100");
    EXPECT_EQ(screen.lines[2], screenLine("BREAK IN 10"));
    EXPECT_EQ(screen.lines[3], screenLine(">"));
}

// A program typed in one run is there in the next (the RAM card is kept).
TEST_F(DemoFirmware, TheProgramIsStillThereAfterARestart) {
    TempFolder io;
    const std::string text = "10 FOR I=1 TO 3:LPRINT I*I;:NEXT\n20 LPRINT\n";
    io.write("in.txt", std::vector<unsigned char>(text.begin(), text.end()));
    run("--seconds 6 --si '" + io.file("in.txt") + "'");
    ASSERT_TRUE(folder.exists("s1.ram"));
    run("--seconds 3 --type-at 300 --type 'RUN\n' --so '" + io.file("out") + "'");
    EXPECT_EQ(slurp(io.file("out")), " 1 4 9\r\n");
}

// Bytes of an SI file are typed into the editor: all of ASCII, and quotes.
TEST_F(DemoFirmware, SerialInputIsTypedLikeKeys) {
    TempFolder io;
    const std::string text = "10 LPRINT \"N=\";N;\n20 N=N+1:IF N<3 THEN 10\r\nRUN\r\nLPRINT \"<>\"\r";
    io.write("in", std::vector<unsigned char>(text.begin(), text.end()));
    const DemoScreen screen = run("--seconds 4 --no-save --si '" + io.file("in") + "' --so '" + io.file("out") + "'");
    EXPECT_EQ(slurp(io.file("out")), "N= 0N= 1N= 2<>\r\n");
}

TEST_F(DemoFirmware, OffSavesTheMachineWhichWakesOnOnWithItsScreenRedrawn) {
    const DemoScreen off = run("--seconds 5 --until-off --state --type-at 300 --type AB --key off@800");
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
    EXPECT_EQ(woken.lines[2], hint);
    EXPECT_EQ(woken.lines[3], screenLine(">AB"));
    EXPECT_EQ(woken.indicators, "");
    EXPECT_FALSE(folder.exists("vorna.sta"));  // running at the stop: nothing to restore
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
    EXPECT_EQ(screen.lines[3], screenLine(">ABCD"));
}

}  // namespace
}  // namespace vorna::test

namespace vorna::test {
namespace {

// A folder without s3.rom: the built-in image runs (the same screen as the
// built demo/s3.rom); its RAM images go into builtin/ of the folder, and
// nothing else is written there.
TEST(BuiltInDemoFirmware, RunsWhereThereIsNoRomAndKeepsItsImagesInASubfolder) {
    TempFolder empty;
    const CliResult result = runCli(empty, "--turbo --seconds 2 --lcd-text --time 2030-01-02T03:04:05");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("file not found(s3.rom)."), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("running the built-in firmware (its images are kept in builtin/)"), std::string::npos)
        << result.err;
    const DemoScreen screen = readScreen(result.out, demoFont());
    ASSERT_TRUE(screen.found) << result.out;
    EXPECT_EQ(screen.lines[0], title);
    EXPECT_GE(secondsShown(screen.lines[1], "2030-01-02T03:04:05", 2), 0) << screen.lines[1];
    EXPECT_EQ(screen.lines[2], hint);
    // Only the captured output of the run itself and builtin/ are in the folder.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(empty.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"builtin", "cli.err", "cli.out"}));
    EXPECT_TRUE(empty.exists("builtin/s1.ram"));
    EXPECT_TRUE(empty.exists("builtin/s2.ram"));
}

// With no s3.rom the program typed is there at the next start; a ROM put
// into the folder afterwards starts on its own, without the built-in
// firmware's RAM (its program is not there), and the built-in firmware
// finds its program again when the ROM is gone.
TEST(BuiltInDemoFirmware, KeepsTheProgramAcrossRestartsApartFromAUsersRom) {
    TempFolder folder, io;
    const std::string text = "10 FOR I=1 TO 3:LPRINT I*I;:NEXT\n20 LPRINT\n";
    io.write("in.txt", std::vector<unsigned char>(text.begin(), text.end()));
    const std::string common = "--turbo --time 2030-01-02T03:04:05 --seconds 4 ";
    CliResult result = runCli(folder, common + "--si '" + io.file("in.txt") + "'");
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_TRUE(folder.exists("builtin/s1.ram"));
    EXPECT_FALSE(folder.exists("s1.ram"));

    result = runCli(folder, common + "--type-at 300 --type 'RUN\n' --so '" + io.file("out") + "'");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(slurp(io.file("out")), " 1 4 9\r\n");

    // A ROM of the user's (here a copy of the same firmware) in the folder.
    const std::string rom = slurp(demoRom);
    folder.write("s3.rom", std::vector<unsigned char>(rom.begin(), rom.end()));
    result = runCli(folder, common + "--type-at 300 --type 'RUN\n' --so '" + io.file("out2") + "'");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("file not found(s1.ram)."), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("running the built-in firmware"), std::string::npos) << result.err;
    EXPECT_FALSE(io.exists("out2") && !slurp(io.file("out2")).empty()) << slurp(io.file("out2"));
    EXPECT_TRUE(folder.exists("s1.ram"));

    std::filesystem::remove(folder.path() / "s3.rom");
    result = runCli(folder, common + "--type-at 300 --type 'RUN\n' --so '" + io.file("out3") + "'");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(slurp(io.file("out3")), " 1 4 9\r\n");
}

}  // namespace
}  // namespace vorna::test
