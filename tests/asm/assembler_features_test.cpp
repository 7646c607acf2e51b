// The assembler's features for larger programs: macros, REPT, conditional
// assembly, SET, local and temporary labels, INCLUDE and BINCLUDE; errors
// with the way to the line; limits; the listing's cycles.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "cpu/cpu.h"
#include "machine/machine.h"
#include "support/capture_host.h"
#include "support/temp_folder.h"

namespace vorna {
namespace {

struct BytesCase {
    const char* what;
    const char* source;  // assembled from 0C0000H
    std::vector<uint8_t> bytes;
};

// The bytes the established assembler gives for the same sources (those that
// use only its syntax), kept here.
TEST(AssemblerFeatures, SourcesGiveTheirBytes) {
    // The bytes can be checked by hand. "m2 ,1" leaves n at its default and gives 03 01. JR to
    // itself is 13 02, back over its own two bytes. JP holds the low 16 bits of its target, so a
    // jump to C0000H is 02 00 00. Among the nameless labels, / counts in both directions: JR ++
    // passes over it to the + behind it (12 03), and the later JR - goes back to it (13 03).
    const BytesCase cases[] = {
        {"macro parameters", "ld macro reg,val\n mv reg,val\n endm\n ld a,5\n ld il,7\n", {0x08, 0x05, 0x09, 0x07}},
        {"defaults, empty and keyword arguments",
         "m2 macro n=3,k\n db n,k\n endm\n m2 ,1\n m2 k=9\n m2 4,5\n",
         {0x03, 0x01, 0x03, 0x09, 0x04, 0x05}},
        {"labels of their own in each expansion",
         "loop2 macro c\nl: mv a,c\n jrnz l\n endm\n loop2 1\n loop2 2\n",
         {0x08, 0x01, 0x1B, 0x04, 0x08, 0x02, 0x1B, 0x04}},
        {"a macro calling a macro",
         "inner macro x\n db x+1\n endm\nouter macro y\n inner y\n inner y*2\n endm\n outer 3\n",
         {0x04, 0x07}},
        {"EXITM inside IF", "ex macro v\n if v==0\n exitm\n endif\n db v\n endm\n ex 0\n ex 7\n", {0x07}},
        {"ARGCOUNT", "cnt macro a,b,c\n db ARGCOUNT\n endm\n cnt 1\n", {0x01}},
        {"an underscore joins parameters", "cat macro p1,p2\n db p1_p2\n endm\nmod_fn equ 42h\n cat mod,fn\n", {0x42}},
        {"! reaches the instruction a macro hides", "nop macro\n db 0eeh\n endm\n nop\n !nop\n", {0xEE, 0x00}},
        {"a macro calling itself to an end",
         "down macro n\n if n>0\n db n\n down n-1\n endif\n endm\n down 3\n",
         {0x03, 0x02, 0x01}},
        {"REPT and REPT 0", " rept 3\n nop\n endm\n rept 0\n db 1\n endm\n", {0x00, 0x00, 0x00}},
        {"REPT with SET", "k set 0\n rept 4\n db k*k\nk set k+1\n endm\n", {0x00, 0x01, 0x04, 0x09}},
        {"labels of their own in each pass", " rept 2\nx: jr x\n endm\n", {0x13, 0x02, 0x13, 0x02}},
        {"REPT inside REPT", " rept 2\n rept 3\n db 1\n endm\n db 2\n endm\n", {1, 1, 1, 2, 1, 1, 1, 2}},
        {"EXITM leaves the innermost REPT",
         "k set 0\n rept 5\nk set k+1\n if k==3\n exitm\n endif\n db k\n endm\n",
         {0x01, 0x02}},
        {"IF ELSEIF ELSE nested",
         "v equ 2\n if v==1\n db 1\n elseif v==2\n db 2\n else\n db 3\n endif\n"
         " if v>1\n if v>5\n db 4\n else\n db 5\n endif\n endif\n",
         {0x02, 0x05}},
        {"a skipped branch holds IFs of its own",
         " if 0\n if 1\n db 1\n else\n db 2\n endif\n elseif 1\n db 3\n else\n db 4\n endif\n",
         {0x03}},
        {"ELSEIF without a value is ELSE", " if 0\n db 1\n elseif\n db 2\n endif\n", {0x02}},
        {"IFDEF and IFNDEF",
         "sym equ 1\n ifdef sym\n db 1\n endif\n ifndef sym\n db 2\n endif\n ifndef nosym\n db 3\n endif\n",
         {0x01, 0x03}},
        {"SET and EQU", "v set 1\n db v\nv set v*10\n db v\nw equ v+1\n db w\n", {0x01, 0x0A, 0x0B}},
        {"SET ahead of its line takes the value at the line",
         "v := 5\n db v\nv := 6\n db v\nlater equ v\n db later\n",
         {0x05, 0x06, 0x06}},
        {"= for EQU", "five = 5\n db five\n", {0x05}},
        {"labels without a colon at the start of the line",
         "start nop\nloop jr loop\n jp start\n",
         {0x00, 0x13, 0x02, 0x02, 0x00, 0x00}},
        {"labels of a routine and temporary labels",
         "p1: nop\n.l: jr .l\np2: nop\n.l: jr .l\n jp p1.l\n$$t: jr $$t\nq:\n$$t: jr $$t\n",
         {0x00, 0x13, 0x02, 0x00, 0x13, 0x02, 0x02, 0x01, 0x00, 0x13, 0x02, 0x13, 0x02}},
        {"IFB and IFNB on a macro argument",
         "opt macro a,b\n db a\n ifnb b\n db b\n endif\n endm\n opt 1\n opt 2,3\n",
         {0x01, 0x02, 0x03}},
        {"nameless labels - + /",
         "- nop\n- jr -\n jrz --\n jrnz +\n nop\n+ jr ++\n/ nop\n jr -\n+ jr +\n+ nop\n",
         {0x00, 0x13, 0x02, 0x19, 0x05, 0x1A, 0x01, 0x00, 0x12, 0x03, 0x00, 0x13, 0x03, 0x12, 0x00, 0x00}},
        {"IRP and IRPC",
         " irp r,a,il,ba\n pushu r\n endm\n irpc c,\"Hi!\"\n db 'c'\n endm\n irp v,1,2\nx: jr x\n db v\n endm\n",
         {0x28, 0x29, 0x2A, 'H', 'i', '!', 0x13, 0x02, 0x01, 0x13, 0x02, 0x02}},
        {"a comparison in an IF", " if (2+2==4) && !(1>2)\n db 1\n endif\n", {0x01}},
        {"WARNING and MESSAGE leave the bytes", " warning \"careful\"\n message \"note\"\n db 9\n", {0x09}},
    };
    for (const BytesCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Assembly a = assemble(std::string("\tORG 0C0000H\n") + c.source);
        // ASSERT ends the whole test at the first source that fails, and errors.front() is
        // evaluated only then.
        ASSERT_TRUE(a.ok) << a.errors.front();
        EXPECT_EQ(a.lowest(), 0xC0000u);
        EXPECT_EQ(a.image(), c.bytes);
    }
}

TEST(AssemblerFeatures, ExpansionLabelsStayOutOfTheSymbolTable) {
    const Assembly a = assemble("\tORG 0C0000H\nm macro\nl: nop\n endm\n m\nmain: m\n");
    ASSERT_TRUE(a.ok) << a.errors.front();
    // Names are stored in upper case, and a label inside a macro gets # and the number of its
    // expansion, so two calls do not define it twice. symbolTable() lists only MAIN, at C0001
    // because the first call's NOP fills C0000.
    EXPECT_EQ(a.symbols.count("L#1"), 1u);
    EXPECT_EQ(a.symbols.count("L#2"), 1u);
    EXPECT_EQ(a.symbolTable(), "MAIN C0001\n");
}

TEST(AssemblerFeatures, WarningsDoNotFail) {
    AssemblyOptions options;
    options.fileName = "w.s";
    const Assembly a = assemble(" NOP\n WARNING \"careful, \"\"x\"\"\"\n MESSAGE \"said\"\n", options);
    ASSERT_TRUE(a.ok);
    // Both directives land in warnings in source order, but only WARNING adds the word "warning:".
    // A doubled quote inside the string stands for one.
    EXPECT_EQ(a.warnings, (std::vector<std::string>{"w.s:2: warning: careful, \"x\"", "w.s:3: said"}));
}

TEST(AssemblerFeatures, RunawayExpansionsStopWithAnError) {
    // A macro that calls itself without end: an error at the depth limit,
    // the way there shortened.
    AssemblyOptions named;
    named.fileName = "t.s";
    Assembly a = assemble("M MACRO\n M\n ENDM\n M\n", named);
    ASSERT_FALSE(a.ok);
    const std::string deep =
        "t.s:2: macro calls and REPT nested more than 256 deep (a macro that calls itself without end?) (in macro M "
        "called at t.s:2, in macro M called at t.s:2, ";
    // Only the start is compared, because the chain of calls follows it. The next check looks for
    // the ", ...)" with which that chain is cut short.
    EXPECT_EQ(a.errors.front().substr(0, deep.size()), deep);
    EXPECT_NE(a.errors.front().find(", ...)"), std::string::npos) << a.errors.front();
    // A macro that calls itself twice: every path ends at the depth limit,
    // and the errors stop at a thousand.
    a = assemble("M MACRO\n M\n M\n ENDM\n M\n");
    ASSERT_FALSE(a.ok);
    // A thousand errors plus the one that says the assembly stops. Each call makes two more, so
    // without that stop there would be about 2^256 paths to the depth limit.
    ASSERT_EQ(a.errors.size(), 1001u);
    EXPECT_EQ(a.errors.back().substr(0, 52), "source:3: more than 1000 errors; the assembly stops ");
    // REPT inside REPT beyond the lines expansions may make.
    AssemblyOptions options;
    options.expandedLineLimit = 5000;
    a = assemble(" REPT 1000\n REPT 1000\n NOP\n ENDM\n ENDM\n", options);
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.errors.back().substr(0, 51), "source:3: macro calls and REPT make more than 5000 ");
}

// Builds the same chain in both orders: in down, e0 depends on 200000 later lines; in up, each
// name is defined before its use. No check measures time: a resolver that walked the rest of the
// chain for each link would take about 2 * 10^10 steps and show only as a very slow test.
TEST(AssemblerFeatures, ChainsOfEquatesResolveInLinearTime) {
    constexpr int count = 200000;
    std::string down, up;
    for (int i = 0; i < count; ++i) {
        down += "e" + std::to_string(i) + " EQU e" + std::to_string(i + 1) + "+1\n";  // each needs the next
        up += "e" + std::to_string(i + 1) + " EQU e" + std::to_string(i) + "+1\n";    // each needs the one before
    }
    down += "e" + std::to_string(count) + " EQU 0\n DT e0\n";
    up = "e0 EQU 0\n" + up + " DT e" + std::to_string(count) + "\n";
    for (const std::string* source : {&down, &up}) {
        AssemblyOptions options;
        options.listing = false;
        const Assembly a = assemble(*source, options);
        ASSERT_TRUE(a.ok) << a.errors.front();
        // DT stores three bytes, low byte first: 200000 is 30D40H, so 40 0D 03. The braces take
        // these ints as uint8_t only because count is constexpr and each value fits a byte.
        EXPECT_EQ(a.image(), (std::vector<uint8_t>{count & 0xFF, (count >> 8) & 0xFF, count >> 16}));
    }
    const Assembly loop = assemble("p EQU q+1\nq EQU r+1\nr EQU p+1\n DB p\n");
    ASSERT_FALSE(loop.ok);
    EXPECT_EQ(loop.errors.front().find("source:"), 0u);
    EXPECT_NE(loop.errors.front().find("circular definition of 'P'"), std::string::npos) << loop.errors.front();
}

// Gives each test a temporary folder of source files. A test writes the files first, then
// assembles one by name, and builds the paths it expects in messages with at.
class AssemblerFiles : public ::testing::Test {
protected:
    test::TempFolder folder;

    void write(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(folder.file(name)).parent_path());
        // Binary mode keeps line ends and byte counts as written on each platform. The temporary
        // stream closes at the end of the statement, so the file is complete before it is read.
        std::ofstream(folder.file(name), std::ios::binary) << text;
    }
    Assembly assembleFile(const std::string& name) {
        std::ifstream in(folder.file(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        AssemblyOptions options;
        // assemble gets the text rather than the file, so the full path and the identity go along
        // with it. The loop test needs this main file to be recognised when b.s includes it again.
        options.fileName = folder.file(name);
        FileIdentity id;
        EXPECT_TRUE(identifyFile(options.fileName, id));
        options.identity = id;
        return assemble(text.str(), options);
    }
    std::string at(const std::string& name) const { return folder.file(name); }
};

TEST_F(AssemblerFiles, IncludeAndBincludeRelativeToTheIncludingFile) {
    write("main.s",
          "\tORG 0C0000H\n\tINCLUDE \"sub/defs.inc\"\n\tINCLUDE sub/more\n\tDB K\n"
          "\tBINCLUDE \"sub/data.bin\",1,2\n\tBINCLUDE sub/data.bin\n");
    write("sub/defs.inc", "K EQU 33H\n\tINCLUDE \"inner.s\"\n");
    write("sub/inner.s", "\tDB 44H\n");
    write("sub/more.inc", "\tDB 55H\n");
    write("sub/data.bin", "ABCD");
    const Assembly a = assembleFile("main.s");
    ASSERT_TRUE(a.ok) << a.errors.front();
    // In order: inner.s gives 44, found beside defs.inc in sub; sub/more is found as more.inc and
    // gives 55; K is 33; offset 1 and length 2 of ABCD give BC; then comes the whole file.
    EXPECT_EQ(a.image(), (std::vector<uint8_t>{0x44, 0x55, 0x33, 'B', 'C', 'A', 'B', 'C', 'D'}));
    // These are defs.inc, inner.s, more.inc and data.bin, the last listed once although two
    // BINCLUDEs read it.
    ASSERT_EQ(a.included.size(), 4u);
    EXPECT_EQ(a.included[0].path, at("sub/defs.inc"));
    EXPECT_EQ(a.included[3].path, at("sub/data.bin"));
    // The listing shows the include nesting.
    EXPECT_NE(a.listing.find("C0000  44                      (2)    \tDB 44H\n"), std::string::npos) << a.listing;
}

TEST_F(AssemblerFiles, ErrorsInIncludedFilesAndTheirMacros) {
    write("main.s", "\tINCLUDE \"lib.inc\"\n\tNOP\n\tTWICE 300\n");
    write("lib.inc", "TWICE MACRO v\n\tDB v\n\tDB v\n\tENDM\n\tDB 1,\n");
    const Assembly a = assembleFile("main.s");
    // One error comes from lib.inc itself and two from the call in main.s, as each DB of the macro
    // body rejects 300, which is over a byte's 255. ASSERT, because the lines below index the
    // list.
    ASSERT_EQ(a.errors.size(), 3u);
    EXPECT_EQ(a.errors[0], at("lib.inc") + ":5: empty operand (included from " + at("main.s") + ":1)");
    EXPECT_EQ(a.errors[1],
              at("lib.inc") + ":2: value 300 out of range for DB (in macro TWICE called at " + at("main.s") + ":3)");
    EXPECT_EQ(a.errors[2],
              at("lib.inc") + ":3: value 300 out of range for DB (in macro TWICE called at " + at("main.s") + ":3)");
}

TEST_F(AssemblerFiles, IncludeLoopsAndDepthAreErrors) {
    write("a.s", "\tINCLUDE \"b.s\"\n");
    write("b.s", "\tNOP\n\tINCLUDE \"a.s\"\n");
    Assembly a = assembleFile("a.s");
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.errors.front(), at("b.s") + ":2: INCLUDE loop: " + at("a.s") + " -> " + at("b.s") + " -> " + at("a.s") +
                                    " (included from " + at("a.s") + ":1)");
    // A file including itself.
    write("self.s", "\tINCLUDE \"self.s\"\n");
    a = assembleFile("self.s");
    ASSERT_FALSE(a.ok);
    EXPECT_NE(a.errors.front().find("INCLUDE loop"), std::string::npos) << a.errors.front();
    // Forty files, each including the next.
    for (int i = 0; i < 40; ++i)
        write("d" + std::to_string(i) + ".s", "\tINCLUDE \"d" + std::to_string(i + 1) + ".s\"\n");
    write("d40.s", "\tNOP\n");
    // d1.s is one level deep and d32.s is 32 deep, so the INCLUDE of d33.s is the first one over
    // the limit.
    a = assembleFile("d0.s");
    ASSERT_FALSE(a.ok);
    const std::string deep =
        at("d32.s") + ":1: INCLUDE nested more than 32 deep (included from " + at("d31.s") + ":1, ";
    EXPECT_EQ(a.errors.front().substr(0, deep.size()), deep);
    // A BINCLUDE beyond its file.
    write("bin.s", "\tBINCLUDE \"four.bin\",2,3\n");
    write("four.bin", "1234");
    a = assembleFile("bin.s");
    ASSERT_FALSE(a.ok);
    // Offset 2 plus length 3 would end at 5 in a file of 4 bytes.
    EXPECT_EQ(a.errors.front(),
              at("bin.s") + ":1: BINCLUDE offset and length lie outside " + at("four.bin") + " (4 bytes)");
}

// ---------------------------------------------------------------- cycles

struct CycleCase {
    // Both assembled and searched for in the listing, so it must match the listed source text.
    const char* instruction;
    // nullptr leaves out the fixed figure; the listing is then checked only against the cycles the
    // CPU takes.
    const char* cycles;  // as the listing shows them, from the opcode map
};

// The listing's cycle column of the one instruction in a listing.
std::string listedCycles(const std::string& listing, const std::string& instruction) {
    std::istringstream in(listing);
    for (std::string row; std::getline(in, row);) {
        // The source text starts at column 38, so the address and byte columns cannot match by
        // chance. The length test comes first because substr throws when its start lies beyond the
        // end.
        if (row.size() <= 38 || row.substr(38).find(instruction) == std::string::npos) continue;
        std::string c = row.substr(25, 6);
        while (!c.empty() && c.back() == ' ') c.pop_back();
        return c;
    }
    return "(not listed)";
}

TEST(AssemblerListing, CyclesAgreeWithTheOpcodeMapAndTheCpu) {
    // 2/3 means 2 cycles without the jump and 3 with it; 5+2I means 5 and 2 more for each count in
    // I.
    const CycleCase cases[] = {
        {"NOP", "1"},
        {"RET", "4"},
        {"MV A,12H", "2"},
        {"MV X,12345H", "4"},
        {"PUSHU BA", "4"},
        {"CALL 41234H", "6"},
        {"ADD A,5", "3"},
        {"JR $", "3"},
        {"JRZ $", "2/3"},
        {"JRNC $", "2/3"},
        {"JPNZ 40000H", "3/4"},
        // (n) needs a PRE byte: 1 more.
        {"MVW (BP+10H),[(BP+20H)]", "12"},
        {"MVW (10H),[(20H)]", "13"},
        {"MVW (BP+10H),[(BP+20H)+3]", "14"},
        {"MV A,[X]", nullptr},
        {"MV A,[X+5]", nullptr},
        {"MV A,[--X]", nullptr},
        {"MV A,[X++]", nullptr},
        {"MV A,(10H)", nullptr},
        {"MV A,(PX+10H)", nullptr},
        {"MV (10H),(20H)", nullptr},
        {"MV A,[(10H)-3]", nullptr},
        {"MVL (BP+10H),(BP+20H)", "5+2I"},
        {"MVL (10H),(20H)", "6+2I"},
        {"MVL (BP+10H),[X++]", "10+2I"},
        {"DADL (BP+10H),A", "4+1I"},
        {"DSLL (10H)", "5+1I"},
        {"WAIT", "1+1I"},
    };
    test::CaptureHost host;
    const auto owned = std::make_unique<Machine>(host);
    Machine& machine = *owned;
    Cpu& cpu = machine.cpu;
    constexpr uint32_t codeAddress = 0x40000;  // a RAM card: no translation
    // The cycles one run of bytes takes with the given I and flags.
    auto run = [&](const std::vector<uint8_t>& bytes, uint32_t i, uint8_t flags) {
        // Each run starts from cleared memory and a powered-on processor, so that it does not
        // depend on the run before. The registers are set after powerOn so that these values are
        // the ones the instruction sees.
        machine.memory.clear();
        machine.processor.powerOn();
        machine.processor.resetTimers();
        for (size_t k = 0; k < bytes.size(); ++k) machine.memory.bytes[codeAddress + k] = bytes[k];
        cpu.I = i;
        cpu.F = flags;
        cpu.X = cpu.Y = cpu.U = 0x50000;
        cpu.S = 0x60000;
        cpu.PC = codeAddress;
        const uint32_t before = machine.processor.timers.cycleCount;
        // EXPECT rather than ASSERT, which returns no value and would not compile in a lambda that
        // returns one. A repeated instruction has to finish all its counts in this single call.
        EXPECT_TRUE(machine.processor.executeInstruction());
        return machine.processor.timers.cycleCount - before;
    };
    for (const CycleCase& c : cases) {
        SCOPED_TRACE(c.instruction);
        // The origin is codeAddress again; the two must change together so that the code runs
        // where it was assembled for.
        const Assembly a = assemble(std::string("\tORG 40000H\n\t") + c.instruction + "\n");
        ASSERT_TRUE(a.ok) << a.errors.front();
        const std::string listed = listedCycles(a.listing, c.instruction);
        if (c.cycles) {
            EXPECT_EQ(listed, c.cycles);
        }
        // What the CPU takes: I = 0 and 3; flags 0 and Z+C for the two ways of a conditional jump.
        const std::vector<uint8_t> bytes = a.image();
        // JRZ jumps with the second set of flags and JRNC with the first, so plain may be the
        // larger; min and max below put the shorter time first, as the listing does.
        const uint32_t plain = run(bytes, 0, 0), flagged = run(bytes, 0, FlagZ | FlagC), repeated = run(bytes, 3, 0);
        std::string measured = std::to_string(std::min(plain, flagged));
        if (plain != flagged) measured += "/" + std::to_string(std::max(plain, flagged));
        // I = 0 gives the fixed part and I = 3 adds three counts: DADL takes 4 and 7, and (7 - 4)
        // / 3 = 1 gives 4+1I.
        if (repeated != plain) measured += "+" + std::to_string((repeated - plain) / 3) + "I";
        EXPECT_EQ(listed, measured);
    }
}

}  // namespace
}  // namespace vorna
