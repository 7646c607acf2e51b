// A second, independent pass over opcodes 0x00-0xBF: the corners where a
// misread rule would still pass the family tests (operand index under a
// prefix, which width sets which flag, what IL and the 20-bit registers keep,
// stack wrap, pointer-update order, which accesses raise the I/O flags).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "cpu/timers.h"
#include "cpu_fixture.h"

namespace vorna::test {
namespace {

constexpr uint8_t CZ = FlagC | FlagZ;
// Near jumps and calls keep the page of this address, so their expected targets start with C:
// operand ABCD lands on CABCD.
constexpr uint32_t B = 0xC1000;  // CpuTest::codeBase
constexpr uint8_t BP = InternalRam::BP, PX = InternalRam::PX, PY = InternalRam::PY;

// One instruction: state before, its bytes and where they stand, where PC
// lands, what it costs, and what it must leave behind.
struct Scenario {
    // Goes into the failure trace, which is the only thing that tells rows of one test apart.
    const char* name;
    // May be left empty. The lambdas capture nothing, so they can only use state and helpers that
    // need no fixture object.
    std::function<void()> setup;
    std::vector<uint8_t> code;
    // Total for the step, including any prefixes in front of the instruction.
    uint32_t cycles;
    // Called without a test for emptiness, and calling an empty std::function throws. A row with
    // nothing more to check therefore passes an empty lambda.
    std::function<void()> check;
    // Because 0 is the marker, a row cannot use this field to expect a landing at address 0.
    uint32_t pcAfter = 0;  // 0: right after the code
    uint32_t at = B;       // where the code stands
};

// Runs tables of single instructions on a freshly prepared machine. The checks common to every row
// (cycles, PC and prefix state) live in the runner, so the rows hold only what is special to them.
class Review00BfTest : public CpuTest {
protected:
    void runScenarios(const std::vector<Scenario>& cases) {
        for (const Scenario& c : cases) {
            SCOPED_TRACE(c.name);
            // GoogleTest prepares the fixture once per test, not once per row. Repeating it here
            // keeps registers, memory and I/O flags of one row from leaking into the next.
            SetUp();
            if (c.setup) c.setup();
            for (size_t j = 0; j < c.code.size(); ++j) {
                // The offset wraps at 16 bits while the page stays, so code placed at a page end
                // continues at the start of the same page. Code is stored after setup has run and
                // wins where the two overlap.
                const uint32_t a = c.at + static_cast<uint32_t>(j);
                memory.bytes[(c.at & ~0xFFFFu) | (a & 0xFFFF)] = c.code[j];
            }
            // Set after setup, so a row chooses its start through the at field and not by
            // assigning PC.
            cpu.PC = c.at;
            EXPECT_EQ(step(), c.cycles);
            // The default landing point wraps the same way as the code bytes: two bytes at CFFFE
            // would be followed by C0000, not D0000.
            const uint32_t next = (c.at & ~0xFFFFu) | ((c.at + c.code.size()) & 0xFFFF);
            EXPECT_EQ(cpu.PC, c.pcAfter ? c.pcAfter : next);
            // A prefix lasts for one instruction. Whatever modes the row selected, both must be
            // back at the default after the step, or the next instruction would resolve its
            // operands wrongly.
            EXPECT_EQ(cpu.imemModes[0], BpOffset);
            EXPECT_EQ(cpu.imemModes[1], BpOffset);
            c.check();
        }
    }
};

// Gives a reference to the stored byte itself, so set-up and checks that go through it do not
// raise the I/O flags that some rows test for.
uint8_t& io(uint8_t address) { return cpu.imem.bytes[address]; }
// The address is used as it stands, with no wrap to 20 bits.
uint8_t& ram(uint32_t address) { return memory.bytes[address]; }

// ---------------------------------------------------------------- 0x00-0x3F

TEST_F(Review00BfTest, ReturnsCallsAndJumps) {
    // Covers the address limits of control flow. Relative jumps count from the end of the
    // instruction and wrap inside the page: JR -10 at D0003 goes from offset 0005 to FFF5, so PC
    // becomes DFFF5, and JRC +5 at CFFFC goes from FFFE to 0003. A branch that is not taken costs
    // one cycle less.
    runScenarios({
        {"RETI takes IMR, F and PC from S, S+1, S+2..S+4",
         [] {
             cpu.S = 0x80400;
             // Frame order upwards from S is IMR, F, then PC low byte first. The last byte FD
             // loses its top nibble, so PC is D3456, and S ends five bytes higher.
             poke(0x80400, {0x85, 0xFC, 0x56, 0x34, 0xFD});
         },
         {0x01}, 7,
         [] {
             EXPECT_EQ(io(InternalRam::IMR), 0x85);
             EXPECT_EQ(cpu.F, 0xFC);
             EXPECT_EQ(cpu.S, 0x80405u);
         },
         0xD3456},
        {"RETI frame running past 0xFFFFF, S wraps",
         [] {
             // The frame is read straight on past FFFFF, while S itself is masked: FFFFD + 5 =
             // 100002, which is stored as 00002.
             cpu.S = 0xFFFFD;
             poke(0xFFFFD, {0x81, 0x03, 0x21, 0x43, 0x05});  // 0xFFFFF, 0x100000, 0x100001
         },
         {0x01}, 7,
         [] {
             EXPECT_EQ(io(InternalRam::IMR), 0x81);
             EXPECT_EQ(cpu.F, 0x03);
             EXPECT_EQ(cpu.S, 0x00002u);
         },
         0x54321},
        {"CALL with S = 1 wraps S to 0xFFFFF and drops the read-only pushes",
         [] { cpu.S = 0x00001; }, {0x04, 0x34, 0x12}, 6,
         [] {
             // S goes from 1 to -1, which masks to FFFFF. The two return bytes would go to FFFFF
             // and 100000, and both still read FF afterwards.
             EXPECT_EQ(cpu.S, 0xFFFFFu);
             EXPECT_EQ(peek(0xFFFFF), 0xFF);
             EXPECT_EQ(peek(0x100000), 0xFF);
         },
         0xC1234},
        {"CALLF with S = 2 wraps S to 0xFFFFF",
         [] { cpu.S = 0x00002; }, {0x05, 0x56, 0x34, 0x08}, 8,
         [] { EXPECT_EQ(cpu.S, 0xFFFFFu); }, 0x83456},
        {"RET at S = 0xFFFFF reads 0xFFFFF and 0x100000, S wraps to 1",
         [] {
             cpu.S = 0xFFFFF;
             // RET takes only the 16-bit offset, 5678, from the stack and keeps the current page,
             // giving C5678.
             poke(0xFFFFF, {0x78, 0x56});
         },
         {0x06}, 4, [] { EXPECT_EQ(cpu.S, 0x00001u); }, 0xC5678},
        {"RETF at S = 0xFFFFE wraps S to 1, top nibble of the third byte dropped",
         [] {
             cpu.S = 0xFFFFE;
             // RETF takes three bytes, so the page comes from the stack too: 9A 78 F5 gives 5789A
             // after the top nibble is dropped.
             poke(0xFFFFE, {0x9A, 0x78, 0xF5});
         },
         {0x07}, 5, [] { EXPECT_EQ(cpu.S, 0x00001u); }, 0x5789A},
        {"JP (n) under PRE (PX+n) reads three bytes at PX+n and raises RXD and TXD",
         [] {
             // E8 + 10 = F8, so the three-byte read covers F8 to FA and passes over both serial
             // registers. The key registers are outside that range, hence the flag that must stay
             // false.
             io(PX) = 0x10;
             cpu.imem.bytes[0xF8] = 0x34;
             cpu.imem.bytes[0xF9] = 0x12;
             cpu.imem.bytes[0xFA] = 0xFB;
         },
         {0x36, 0x10, 0xE8}, 7,
         [] {
             EXPECT_TRUE(serial.rxdAccessed);
             EXPECT_TRUE(serial.txdAccessed);
             EXPECT_FALSE(keyboard.keyScanPending);
         },
         0xB1234},
        {"JP r with code 1 jumps to IL in page 0, IH not part of it",
         [] { cpu.I = 0x12F0; }, {0x11, 0xF9}, 4, [] {}, 0x000F0},
        {"JP r with code 7 loads the whole PC from S",
         [] { cpu.S = 0xABCDE; }, {0x11, 0x07}, 4, [] {}, 0xABCDE},
        {"JR -n below offset 0 stays in the page",
         [] {}, {0x13, 0x10}, 3, [] {}, 0xDFFF5, 0xD0003},
        {"JRC +n taken across the page end stays in the page",
         [] { cpu.F = FlagC; }, {0x1C, 0x05}, 3, [] {}, 0xC0003, 0xCFFFC},
        {"JRNZ -n not taken with Z = 1",
         [] { cpu.F = FlagZ; }, {0x1B, 0x05}, 2, [] {}},
        {"JPNC mn taken keeps the page",
         [] { cpu.F = FlagZ; }, {0x17, 0xCD, 0xAB}, 4, [] {}, 0xCABCD},
        {"JPC mn not taken",
         [] { cpu.F = FlagZ; }, {0x16, 0xCD, 0xAB}, 3, [] {}},
    });
}

// User-stack pushes lower U by the size of the value and store from the new U upwards, low byte
// first; pops undo that. Loads and pops into IL clear the upper half of I, while those into A
// leave the upper half of BA alone.
TEST_F(Review00BfTest, ImmediateLoadsAndUserStack) {
    runScenarios({
        {"MV IL,n clears IH", [] { cpu.I = 0xAB00; }, {0x09, 0x5A}, 3,
         [] { EXPECT_EQ(cpu.I, 0x005A); }},
        {"MV A,n keeps B", [] { cpu.BA = 0xAB00; }, {0x08, 0x5A}, 2,
         [] { EXPECT_EQ(cpu.BA, 0xAB5A); }},
        {"MV X,lmn drops the top nibble", [] {}, {0x0C, 0x56, 0x34, 0xF7}, 4,
         [] { EXPECT_EQ(cpu.X, 0x73456u); }},
        {"MV S,lmn", [] {}, {0x0F, 0x01, 0x02, 0x0B}, 4, [] { EXPECT_EQ(cpu.S, 0xB0201u); }},
        {"PUSHU IMR pushes the old enable bit, then clears bit 7",
         [] {
             cpu.U = 0x80100;
             io(InternalRam::IMR) = 0x85;
         },
         {0x2F}, 3,
         [] {
             // The push has to come before the clearing of bit 7. In the other order the saved
             // byte would be 05, and the matching POPU could not turn interrupts on again.
             EXPECT_EQ(cpu.U, 0x800FFu);
             EXPECT_EQ(ram(0x800FF), 0x85);
             EXPECT_EQ(io(InternalRam::IMR), 0x05);
         }},
        {"POPU IMR restores all eight bits",
         [] {
             cpu.U = 0x800FF;
             ram(0x800FF) = 0x85;
         },
         {0x3F}, 2,
         [] {
             EXPECT_EQ(io(InternalRam::IMR), 0x85);
             EXPECT_EQ(cpu.U, 0x80100u);
         }},
        {"PUSHU BA at U = 1 wraps U and stores low byte first",
         [] {
             cpu.U = 0x80001;
             cpu.BA = 0x1234;
         },
         {0x2A}, 4,
         [] {
             // 80001 - 2 = 7FFFF, so the word straddles 80000 with its low byte at the lower
             // address.
             EXPECT_EQ(cpu.U, 0x7FFFFu);
             EXPECT_EQ(ram(0x7FFFF), 0x34);
             EXPECT_EQ(ram(0x80000), 0x12);
         }},
        {"PUSHU IL pushes one byte",
         [] {
             cpu.U = 0x80100;
             cpu.I = 0xABCD;
             ram(0x800FE) = 0x77;
         },
         {0x29}, 3,
         [] {
             EXPECT_EQ(cpu.U, 0x800FFu);
             EXPECT_EQ(ram(0x800FF), 0xCD);
             EXPECT_EQ(ram(0x800FE), 0x77);
         }},
        {"POPU IL clears IH",
         [] {
             cpu.U = 0x80100;
             cpu.I = 0xABCD;
             ram(0x80100) = 0x12;
         },
         {0x39}, 3,
         [] {
             EXPECT_EQ(cpu.I, 0x0012);
             EXPECT_EQ(cpu.U, 0x80101u);
         }},
        {"POPU A keeps B",
         [] {
             cpu.U = 0x80100;
             cpu.BA = 0xABCD;
             ram(0x80100) = 0x12;
         },
         {0x38}, 2, [] { EXPECT_EQ(cpu.BA, 0xAB12); }},
        {"POPU Y at U = 0xFFFFE wraps U to 1 and masks to 20 bits",
         [] {
             cpu.U = 0xFFFFE;
             // The third byte F3 contributes only its low nibble, giving 32211. U advances by
             // three, from FFFFE to 100001, and is stored as 00001.
             poke(0xFFFFE, {0x11, 0x22, 0xF3});
         },
         {0x3D}, 4,
         [] {
             EXPECT_EQ(cpu.Y, 0x32211u);
             EXPECT_EQ(cpu.U, 0x00001u);
         }},
        {"PUSHU X writes 20 bits, the third byte's upper nibble 0",
         [] {
             cpu.U = 0x80100;
             cpu.X = 0xABCDE;
         },
         {0x2C}, 5,
         [] {
             // Three bytes are used for a 20-bit register: DE, BC and 0A.
             EXPECT_EQ(cpu.U, 0x800FDu);
             EXPECT_EQ(peek24(0x800FD), 0x0ABCDEu);
         }},
        {"POPU F restores all eight bits",
         [] {
             cpu.U = 0x80100;
             ram(0x80100) = 0xF1;
         },
         {0x3E}, 2, [] { EXPECT_EQ(cpu.F, 0xF1); }},
        {"PRE after PRE: only the inner pair is in force, each costs 1",
         [] {
             // The inner prefix selects (n), so operand 10 reads 99. With BP = 40 still applied it
             // would read the 11 at address 50. The cost is 1 + 1 for the prefixes and 3 for the
             // load.
             io(BP) = 0x40;
             cpu.imem.bytes[0x10] = 0x99;
             cpu.imem.bytes[0x50] = 0x11;
         },
         {0x22, 0x30, 0x80, 0x10}, 5, [] { EXPECT_EQ(cpu.A(), 0x99); }},
    });
}

// An accepted interrupt and the RETI that unwinds it leave the machine as it
// was, with interrupts enabled again.
TEST_F(Review00BfTest, RetiUnwindsTheFrameOfInterruptAcceptance) {
    // Acceptance pushes five bytes, so S drops from 80405 to 80400, the amount RETI gives back.
    cpu.S = 0x80405;
    cpu.F = 0xA3;
    cpu.PC = B;
    // Bit 7 is the overall enable and bit 1 enables the source whose request is set in ISR on the
    // next line. Acceptance clears bit 7 only, leaving 02.
    io(InternalRam::IMR) = 0x82;
    io(InternalRam::ISR) = 0x02;
    serial.rxdAccessed = true;  // keep the receive request out of it
    // The vector, low byte first, points to C2000, where the next line puts a lone RETI.
    poke(0xFFFFA, {0x00, 0x20, 0x0C});
    poke(0xC2000, {0x01});
    timerStep();
    ASSERT_EQ(cpu.PC, 0xC2000u);
    ASSERT_EQ(cpu.S, 0x80400u);
    ASSERT_EQ(io(InternalRam::IMR), 0x02);
    // F is wiped between acceptance and return, so the A3 checked below can only have come from
    // the stack frame.
    cpu.F = 0;
    EXPECT_EQ(step(), 7u);
    EXPECT_EQ(cpu.PC, B);
    EXPECT_EQ(cpu.F, 0xA3);
    EXPECT_EQ(cpu.S, 0x80405u);
    EXPECT_EQ(io(InternalRam::IMR), 0x82);
}

// ---------------------------------------------------------------- 0x40-0x7F

TEST_F(Review00BfTest, EightBitArithmeticAndLogic) {
    // The subtracting forms compute first operand minus second operand, minus C for SBC, and set C
    // on a borrow. The order matters most in the (n),A forms, where A is the value subtracted. The
    // compare and test forms set flags but write nothing back.
    runScenarios({
        {"SBC (m),n with C = 1 reaching zero clears C",
         [] {
             // 10 - 0F - 1 = 00, so the incoming C is used up and comes out clear, with Z set.
             cpu.F = FlagC;
             cpu.imem.bytes[0x10] = 0x10;
         },
         {0x59, 0x10, 0x0F}, 4,
         [] {
             EXPECT_EQ(cpu.imem.bytes[0x10], 0x00);
             EXPECT_EQ(cpu.F, FlagZ);
         }},
        {"SBC A,(n): 0 - C - 0xFF is 0 with a borrow",
         [] {
             // 00 - FF - 1 = -100 hex: the low byte is 00, so Z is set, and the borrow sets C in
             // the same step.
             cpu.F = FlagC;
             cpu.BA = 0x1200;
             cpu.imem.bytes[0x10] = 0xFF;
         },
         {0x5A, 0x10}, 4,
         [] {
             EXPECT_EQ(cpu.BA, 0x1200);
             EXPECT_EQ(cpu.F, CZ);
         }},
        {"ADC (n),A carries into bit 8",
         [] {
             // 7F + 80 alone is FF. Only the incoming carry takes the sum to 100, which sets both
             // flags.
             cpu.F = FlagC;
             cpu.BA = 0x007F;
             cpu.imem.bytes[0x10] = 0x80;
         },
         {0x53, 0x10}, 4,
         [] {
             EXPECT_EQ(cpu.imem.bytes[0x10], 0x00);
             EXPECT_EQ(cpu.F, CZ);
         }},
        {"CMP (n),A compares (n) against A and stores nothing",
         [] {
             cpu.BA = 0x0020;
             cpu.imem.bytes[0x10] = 0x10;
         },
         {0x63, 0x10}, 4,
         [] {
             // 10 - 20 borrows, so C is set. The reverse subtraction would leave C clear.
             EXPECT_EQ(cpu.imem.bytes[0x10], 0x10);
             EXPECT_EQ(cpu.A(), 0x20);
             EXPECT_EQ(cpu.F, FlagC);
         }},
        {"SUB (n),A stores (n) - A",
         [] {
             cpu.BA = 0x0001;
             cpu.imem.bytes[0x10] = 0x00;
         },
         {0x4B, 0x10}, 4,
         [] {
             EXPECT_EQ(cpu.imem.bytes[0x10], 0xFF);
             EXPECT_EQ(cpu.F, FlagC);
         }},
        {"TEST (n),A keeps C and both operands",
         [] {
             // F0 and 0F share no bits, so Z is set, and C stays as it was since the logic
             // operation only decides Z.
             cpu.F = FlagC;
             cpu.BA = 0x000F;
             cpu.imem.bytes[0x10] = 0xF0;
         },
         {0x67, 0x10}, 4,
         [] {
             EXPECT_EQ(cpu.imem.bytes[0x10], 0xF0);
             EXPECT_EQ(cpu.A(), 0x0F);
             EXPECT_EQ(cpu.F, CZ);
         }},
        {"AND (m),(n) under PRE (BP+n),(PY+n): m by BP, n by PY, result to m",
         [] {
             io(BP) = 0x40;
             io(PY) = 0x08;
             // F3 AND 3C = 30. The operands are 10 + 40 = 50 and 20 + 08 = 28; resolving the
             // second one through BP would read the 00 at 60 and give 0.
             cpu.imem.bytes[0x50] = 0xF3;
             cpu.imem.bytes[0x28] = 0x3C;
             cpu.imem.bytes[0x60] = 0x00;  // (BP+n) for the second byte: not used
         },
         {0x23, 0x76, 0x10, 0x20}, 7,
         [] {
             EXPECT_EQ(cpu.imem.bytes[0x50], 0x30);
             EXPECT_EQ(cpu.imem.bytes[0x28], 0x3C);
             EXPECT_EQ(cpu.F, 0);
         }},
        {"OR (m),(n) under PRE (PX+n),(n)",
         [] {
             // 10 + 04 = 14 for the first operand, while the second byte 20 is used as it is. The
             // result 01 OR 80 = 81 goes to the first.
             io(PX) = 0x04;
             cpu.imem.bytes[0x14] = 0x01;
             cpu.imem.bytes[0x20] = 0x80;
         },
         {0x36, 0x7E, 0x10, 0x20}, 7, [] { EXPECT_EQ(cpu.imem.bytes[0x14], 0x81); }},
        {"XOR A,(n) under PRE (n),(BP+n) uses the first mode",
         [] {
             io(BP) = 0x40;
             cpu.BA = 0x00FF;
             // The right address gives FF XOR FF = 00. Resolving the operand through BP would read
             // the 0F at 50 and give F0.
             cpu.imem.bytes[0x10] = 0xFF;
             cpu.imem.bytes[0x50] = 0x0F;
         },
         {0x30, 0x6F, 0x10}, 5,
         [] {
             EXPECT_EQ(cpu.A(), 0x00);
             EXPECT_EQ(cpu.F, FlagZ);
         }},
        {"CMP [klm],n stores nothing", [] { ram(0x80010) = 0x05; },
         {0x62, 0x10, 0x00, 0x08, 0x06}, 6,
         [] {
             EXPECT_EQ(ram(0x80010), 0x05);
             EXPECT_EQ(cpu.F, FlagC);
         }},
        {"OR [klm],n writes back to RAM", [] { ram(0x80010) = 0x05; },
         {0x7A, 0x10, 0x00, 0x08, 0x50}, 7, [] { EXPECT_EQ(ram(0x80010), 0x55); }},
        {"ADD (m),n on KOL raises the key scan", [] {}, {0x41, 0xF0 - 0x00, 0x01}, 4,
         [] { EXPECT_TRUE(keyboard.keyScanPending); }},
        {"CMP (m),n on TXD raises the transmit flag though it only reads", [] {},
         {0x61, 0xFA, 0x01}, 4, [] { EXPECT_TRUE(serial.txdAccessed); }},
        {"PMDF (n),A wraps without touching F",
         [] {
             cpu.F = 0x00;
             cpu.BA = 0x0002;
             cpu.imem.bytes[0x10] = 0xFF;
         },
         {0x57, 0x10}, 4,
         [] {
             // FF + 02 = 101 is cut to 01. An ADD would set C here, but this instruction leaves F
             // at 0.
             EXPECT_EQ(cpu.imem.bytes[0x10], 0x01);
             EXPECT_EQ(cpu.F, 0x00);
         }},
        {"MV B,A and MV A,B", [] { cpu.BA = 0x1234; }, {0x75}, 1,
         [] { EXPECT_EQ(cpu.BA, 0x3434); }},
    });
}

// The operand byte names the destination in bits 4-6 and the source in bits 0-2. The opcode fixes
// the width at which flags are taken, whereas the register written decides which upper bits are
// kept or cleared.
TEST_F(Review00BfTest, RegisterAdditionIncrementAndDecrement) {
    runScenarios({
        {"ADD X,Y at 20 bits carries at bit 20",
         [] {
             cpu.X = 0xFFFFF;
             cpu.Y = 0x00001;
         },
         {0x45, 0x45}, 7,
         [] {
             EXPECT_EQ(cpu.X, 0x00000u);
             EXPECT_EQ(cpu.F, CZ);
         }},
        {"SUB X,Y at 20 bits borrows at bit 20",
         [] {
             cpu.X = 0x00000;
             cpu.Y = 0x00001;
         },
         {0x4D, 0x45}, 7,
         [] {
             EXPECT_EQ(cpu.X, 0xFFFFFu);
             EXPECT_EQ(cpu.F, FlagC);
         }},
        {"SUB BA,I at 16 bits borrows",
         [] {
             // 1 - 2 wraps to FFFF at 16 bits. Byte 23 names code 2, BA, as destination and code
             // 3, I, as source.
             cpu.BA = 0x0001;
             cpu.I = 0x0002;
         },
         {0x4C, 0x23}, 5,
         [] {
             EXPECT_EQ(cpu.BA, 0xFFFF);
             EXPECT_EQ(cpu.F, FlagC);
         }},
        {"ADD X,I at 16 bits: X masked first, 17-bit sum stored into X",
         [] {
             // X is cut to FFFF before the addition, and FFFF + 1 = 10000. The flags are judged at
             // 16 bits and see zero with carry, but X is a 20-bit register and keeps bit 16.
             cpu.X = 0x1FFFF;
             cpu.I = 0x0001;
         },
         {0x44, 0x43}, 5,
         [] {
             EXPECT_EQ(cpu.X, 0x10000u);
             EXPECT_EQ(cpu.F, CZ);
         }},
        {"ADD IL,A at 8 bits clears IH",
         [] {
             cpu.I = 0xAB80;
             cpu.BA = 0x1280;
         },
         {0x46, 0x10}, 3,
         [] {
             EXPECT_EQ(cpu.I, 0x0000);
             EXPECT_EQ(cpu.F, CZ);
         }},
        {"SUB A,IL at 8 bits keeps B",
         [] {
             // 00 - 01 = FF with a borrow. The borrow goes into C and must not reach the 12 in B.
             cpu.BA = 0x1200;
             cpu.I = 0x0001;
         },
         {0x4E, 0x01}, 3,
         [] {
             EXPECT_EQ(cpu.BA, 0x12FF);
             EXPECT_EQ(cpu.F, FlagC);
         }},
        {"ADD r,r' ignores bits 3 and 7 of its byte (0xAB: BA += I)",
         [] {
             // AB is 1010 1011 in binary: bits 4-6 give 2 for BA and bits 0-2 give 3 for I, so
             // 1000 + 0234 = 1234.
             cpu.BA = 0x1000;
             cpu.I = 0x0234;
         },
         {0x44, 0xAB}, 5, [] { EXPECT_EQ(cpu.BA, 0x1234); }},
        {"INC r reads only bits 0-2 (0xFC: X); Z at 20 bits, C kept",
         [] {
             // FC AND 7 = 4, which is X. FFFFF + 1 wraps to 0 and sets Z, yet the C seen
             // afterwards is the one set here, not a carry from the increment.
             cpu.X = 0xFFFFF;
             cpu.F = FlagC;
         },
         {0x6C, 0xFC}, 3,
         [] {
             EXPECT_EQ(cpu.X, 0u);
             EXPECT_EQ(cpu.F, CZ);
         }},
        {"INC BA at 0xFFFF gives Z = 1",
         [] { cpu.BA = 0xFFFF; }, {0x6C, 0x02}, 3,
         [] {
             EXPECT_EQ(cpu.BA, 0);
             EXPECT_EQ(cpu.F, FlagZ);
         }},
        {"INC A at 0xFF: Z at 8 bits, B kept",
         [] { cpu.BA = 0x12FF; }, {0x6C, 0x00}, 3,
         [] {
             EXPECT_EQ(cpu.BA, 0x1200);
             EXPECT_EQ(cpu.F, FlagZ);
         }},
        {"DEC IL clears IH",
         [] { cpu.I = 0x1200; }, {0x7C, 0x01}, 3,
         [] {
             // Only the low byte 00 is decremented, giving FF. A 16-bit decrement of 1200 would
             // give 11FF instead.
             EXPECT_EQ(cpu.I, 0x00FF);
             EXPECT_EQ(cpu.F, 0);
         }},
        {"DEC U at 0 wraps to 0xFFFFF, C kept",
         [] {
             // Both flags start set to show that they are treated differently: Z is recomputed and
             // drops out, C is left alone.
             cpu.U = 0;
             cpu.F = FlagC | FlagZ;
         },
         {0x7C, 0x06}, 3,
         [] {
             EXPECT_EQ(cpu.U, 0xFFFFFu);
             EXPECT_EQ(cpu.F, FlagC);
         }},
        {"DEC (n) under PRE (PX+n) at 0 gives 0xFF, C kept",
         [] {
             io(PX) = 0x08;
             cpu.imem.bytes[0x18] = 0x00;
             cpu.F = FlagC;
         },
         {0x34, 0x7D, 0x10}, 4,
         [] {
             EXPECT_EQ(cpu.imem.bytes[0x18], 0xFF);
             EXPECT_EQ(cpu.F, FlagC);
         }},
    });
}

// S wraps at 20 bits in both directions. The push at 0 moves S to FFFFF, where the write is
// dropped, and the pop at FFFFF reads that byte before S becomes 0.
TEST_F(Review00BfTest, SystemStackFlags) {
    runScenarios({
        {"PUSHS F at S = 0 wraps S to 0xFFFFF", [] { cpu.S = 0; cpu.F = 0x5A; }, {0x4F}, 3,
         [] {
             EXPECT_EQ(cpu.S, 0xFFFFFu);
             EXPECT_EQ(peek(0xFFFFF), 0xFF);  // ROM: dropped
         }},
        {"POPS F at S = 0xFFFFF wraps S to 0",
         [] {
             cpu.S = 0xFFFFF;
             poke(0xFFFFF, {0xC3});
         },
         {0x5F}, 2,
         [] {
             EXPECT_EQ(cpu.F, 0xC3);
             EXPECT_EQ(cpu.S, 0u);
         }},
    });
}

TEST_F(Review00BfTest, MultiByteArithmeticAndBlockMoves) {
    runScenarios({
        {"ADCL (m),(n) under PRE (BP+PX),(BP+PY): carry in ignored, carried between bytes",
         [] {
             // The selected modes use BP + PX = 50 and BP + PY = 60, so the operand bytes 99 are
             // fetched but play no part in the addresses.
             io(BP) = 0x40;
             io(PX) = 0x10;
             io(PY) = 0x20;
             cpu.I = 2;
             // C is set beforehand to show that it is ignored: FF + 01 = 00 carry 1, then 00 + 00
             // + 1 = 01. Had it been added, the first byte would be 01.
             cpu.F = FlagC;
             setImem(0x50, {0xFF, 0x00});
             setImem(0x60, {0x01, 0x00});
         },
         {0x25, 0x54, 0x99, 0x99}, 1 + 2 * 2 + 5,
         [] {
             EXPECT_EQ(cpu.imem.bytes[0x50], 0x00);
             EXPECT_EQ(cpu.imem.bytes[0x51], 0x01);
             EXPECT_EQ(cpu.imem.bytes[0x60], 0x01);
             EXPECT_EQ(cpu.F, 0);
             EXPECT_EQ(cpu.I, 0);
         }},
        {"SBCL (n),A: A for the first byte, then the borrow only",
         [] {
             cpu.I = 3;
             cpu.BA = 0x0001;
             // 00 - 01 = FF with a borrow, 00 - 1 = FF with a borrow, 01 - 1 = 00 without one. F
             // ends at 0 although the last byte is zero, because Z needs every byte of the run to
             // be zero.
             setImem(0x10, {0x00, 0x00, 0x01});
         },
         {0x5D, 0x10}, 3 + 4,
         [] {
             EXPECT_EQ(cpu.imem.bytes[0x10], 0xFF);
             EXPECT_EQ(cpu.imem.bytes[0x11], 0xFF);
             EXPECT_EQ(cpu.imem.bytes[0x12], 0x00);
             EXPECT_EQ(cpu.F, 0);
             EXPECT_EQ(cpu.I, 0);
         }},
        {"SBCL (m),(n) all zero: Z from every byte, borrow out of the last",
         [] {
             cpu.I = 2;
             setImem(0x10, {0x00, 0x00});
             // The first byte gives 00 and the second 00 - 01 = FF. So Z is clear, and the borrow
             // out of the last byte sets C.
             setImem(0x20, {0x00, 0x01});
         },
         {0x5C, 0x10, 0x20}, 2 * 2 + 5,
         [] {
             EXPECT_EQ(cpu.imem.bytes[0x11], 0xFF);
             EXPECT_EQ(cpu.F, FlagC);
         }},
        {"ADCL (n),A over KOL..KIL raises no I/O flag",
         [] {
             // Four bytes starting at EF reach F2, so the run passes over the key registers. A is
             // added to the first byte only.
             cpu.I = 4;
             cpu.BA = 0x0001;
         },
         {0x55, 0xEF}, 4 + 4,
         [] {
             EXPECT_FALSE(keyboard.keyScanPending);
             EXPECT_EQ(cpu.imem.bytes[0xEF], 0x01);
         }},
        {"ADCL (m),(n) from RXD, TXD raises no I/O flag",
         [] {
             cpu.I = 2;
             setImem(0xF9, {0x01, 0x02});
         },
         {0x54, 0x10, 0xF9}, 2 * 2 + 5,
         [] {
             EXPECT_FALSE(serial.rxdAccessed);
             EXPECT_FALSE(serial.txdAccessed);
             EXPECT_EQ(cpu.imem.bytes[0x10], 0x01);
             EXPECT_EQ(cpu.imem.bytes[0x11], 0x02);
         }},
        {"MVL (n),[--X]: X moves by 1 once, bytes ascending from the new X, no I/O flags",
         [] {
             cpu.I = 3;
             // The pre-decrement moves X by one for the whole block, not by the count, and the
             // three bytes are then read upwards from 80102. The form adds one cycle.
             cpu.X = 0x80103;
             poke(0x80102, {0x11, 0x22, 0x33});
         },
         {0x56, 0x34, 0xF8}, 2 * 3 + 5 + 1,
         [] {
             EXPECT_EQ(cpu.X, 0x80102u);
             EXPECT_EQ(cpu.imem.bytes[0xF8], 0x11);
             EXPECT_EQ(cpu.imem.bytes[0xF9], 0x22);
             EXPECT_EQ(cpu.imem.bytes[0xFA], 0x33);
             EXPECT_FALSE(serial.rxdAccessed);
             EXPECT_FALSE(serial.txdAccessed);
             EXPECT_EQ(cpu.I, 0);
         }},
        {"MVL [Y+n],(n) under PRE (PX+n): displacement after n, d by PX",
         [] {
             cpu.I = 2;
             cpu.Y = 0x80100;
             // n is 10 + 20 = 30 through PX, and the displacement 08 is added to Y. Swapping the
             // two trailing bytes would read from 28 and write to 80110.
             io(PX) = 0x20;
             setImem(0x30, {0xAA, 0xBB});
         },
         {0x34, 0x5E, 0x85, 0x10, 0x08}, 1 + 2 * 2 + 5 + 2,
         [] {
             EXPECT_EQ(cpu.Y, 0x80100u);
             EXPECT_EQ(ram(0x80108), 0xAA);
             EXPECT_EQ(ram(0x80109), 0xBB);
         }},
        {"MVL [X++],(n) with I = 8 moves X by 1",
         [] {
             cpu.I = 8;
             cpu.X = 0x80100;
             for (uint32_t k = 0; k < 8; ++k) cpu.imem.bytes[0x10 + k] = static_cast<uint8_t>(k + 1);
         },
         {0x5E, 0x24, 0x10}, 2 * 8 + 5,
         [] {
             // Eight bytes go to 80100 through 80107, but X advances by one only. Code that walks
             // through memory with this form must not expect X to point behind the block.
             EXPECT_EQ(cpu.X, 0x80101u);
             EXPECT_EQ(ram(0x80100), 1);
             EXPECT_EQ(ram(0x80107), 8);
         }},
    });
}

// ---------------------------------------------------------------- 0x80-0xBF

TEST_F(Review00BfTest, LoadsAndStores) {
    // The register sets the size: one byte for A and IL, two for BA, three for the 20-bit
    // registers. The same size is the step of the ++ and -- forms. I/O flags follow the bytes
    // touched, so BA at EF reaches F0 and raises the key scan, while A at EF does not.
    runScenarios({
        {"MV IL,[lmn] clears IH", [] { cpu.I = 0xFFFF; ram(0x80010) = 0x42; },
         {0x89, 0x10, 0x00, 0x08}, 6, [] { EXPECT_EQ(cpu.I, 0x0042); }},
        {"MV IL,[X++] steps by 1 and clears IH",
         [] {
             cpu.I = 0xFFFF;
             cpu.X = 0x80010;
             ram(0x80010) = 0x42;
         },
         {0x91, 0x24}, 5,
         [] {
             EXPECT_EQ(cpu.I, 0x0042);
             EXPECT_EQ(cpu.X, 0x80011u);
         }},
        {"MV IL,[(n)] clears IH",
         [] {
             cpu.I = 0xFFFF;
             setImem(0x20, {0x10, 0x00, 0x08});
             ram(0x80010) = 0x42;
         },
         {0x99, 0x00, 0x20}, 10, [] { EXPECT_EQ(cpu.I, 0x0042); }},
        {"MV BA,[--X] moves X by 2 first and reads there",
         [] {
             cpu.X = 0x80012;
             poke(0x80010, {0x34, 0x12});
         },
         {0x92, 0x34}, 6,
         [] {
             // Both loaded bytes come from the address after the decrement, 80012 - 2, and X keeps
             // that address.
             EXPECT_EQ(cpu.X, 0x80010u);
             EXPECT_EQ(cpu.BA, 0x1234);
         }},
        {"MV Y,[Y++] keeps the loaded value",
         [] {
             // Pointer and destination are the same register. The increment would leave 80013, but
             // the loaded value is stored later and wins.
             cpu.Y = 0x80010;
             poke(0x80010, {0x56, 0x34, 0xF9});
         },
         {0x95, 0x25}, 6, [] { EXPECT_EQ(cpu.Y, 0x93456u); }},
        {"MV U,(n) under PRE (PX+n) uses PX for the single operand",
         [] {
             // 30 + 05 = 35. An instruction with a single internal-RAM operand takes the first
             // mode of the prefix.
             io(PX) = 0x30;
             setImem(0x35, {0x01, 0x02, 0xF3});
         },
         {0x36, 0x86, 0x05}, 6, [] { EXPECT_EQ(cpu.U, 0x30201u); }},
        {"MV BA,(n) at 0xEF touches KOL", [] {}, {0x82, 0xEF}, 4,
         [] { EXPECT_TRUE(keyboard.keyScanPending); }},
        {"MV A,(n) at 0xEF does not", [] {}, {0x80, 0xEF}, 3,
         [] { EXPECT_FALSE(keyboard.keyScanPending); }},
        {"MV U,[(n)] pointer read from 0xF8 notes three bytes; top nibble dropped",
         [] {
             // The pointer F80010 is masked to 80010. Fetching its three bytes from F8 to FA is
             // itself an access to the serial registers, so the flags rise although the data comes
             // from the bus.
             setImem(0xF8, {0x10, 0x00, 0xF8});
             poke(0x80010, {0x01, 0x02, 0x03});
         },
         {0x9E, 0x00, 0xF8}, 11,
         [] {
             EXPECT_EQ(cpu.U, 0x30201u);
             EXPECT_TRUE(serial.rxdAccessed);
             EXPECT_TRUE(serial.txdAccessed);
         }},
        {"MV (n),IL writes one byte, the low byte of I",
         [] {
             cpu.I = 0xABCD;
             setImem(0x20, {0x00, 0x77});
         },
         {0xA1, 0x20}, 3,
         [] {
             EXPECT_EQ(cpu.imem.bytes[0x20], 0xCD);
             EXPECT_EQ(cpu.imem.bytes[0x21], 0x77);
         }},
        {"MV (n),S wraps past 0xFF, upper nibble 0",
         [] {
             // With BP = 0 the operand FE is the address itself, and the three bytes go to FE, FF
             // and 00. The internal address wraps at eight bits, and the FF planted at 00 is
             // replaced by the top nibble 0A.
             io(BP) = 0;
             cpu.S = 0xABCDE;
             cpu.imem.bytes[0x00] = 0xFF;
         },
         {0xA7, 0xFE}, 5,
         [] {
             EXPECT_EQ(cpu.imem.bytes[0xFE], 0xDE);
             EXPECT_EQ(cpu.imem.bytes[0xFF], 0xBC);
             EXPECT_EQ(cpu.imem.bytes[0x00], 0x0A);
         }},
        {"MV [lmn],IL writes one byte",
         [] {
             cpu.I = 0xABCD;
             poke(0x80010, {0x00, 0x77});
         },
         {0xA9, 0x10, 0x00, 0x08}, 5,
         [] {
             EXPECT_EQ(ram(0x80010), 0xCD);
             EXPECT_EQ(ram(0x80011), 0x77);
         }},
        {"MV [lmn],X at the end of RAM: the ROM byte is dropped",
         [] { cpu.X = 0xABCDE; }, {0xAC, 0xFE, 0xFF, 0x0B}, 7,
         [] {
             // Each byte is stored on its own account: the two that still fall in RAM are kept,
             // and only the one at C0000 is dropped.
             EXPECT_EQ(ram(0xBFFFE), 0xDE);
             EXPECT_EQ(ram(0xBFFFF), 0xBC);
             EXPECT_EQ(ram(0xC0000), 0xFF);
         }},
        {"MV [X++],X stores X + 3 at the old X",
         [] { cpu.X = 0x80010; }, {0xB4, 0x24}, 6,
         [] {
             // The pointer is updated before the source register is read, so the value stored is
             // the new X, at the address X had before.
             EXPECT_EQ(cpu.X, 0x80013u);
             EXPECT_EQ(peek24(0x80010), 0x80013u);
         }},
        {"MV [--Y],Y stores Y - 3 at Y - 3",
         [] { cpu.Y = 0x80013; }, {0xB5, 0x35}, 7,
         [] {
             // The decrement comes first for both uses, so Y - 3 serves as the address and as the
             // stored value.
             EXPECT_EQ(cpu.Y, 0x80010u);
             EXPECT_EQ(peek24(0x80010), 0x80010u);
         }},
        {"MV [BA++],BA stores BA + 2 in page 0 (read-only, dropped) and moves BA",
         [] { cpu.BA = 0x0800; }, {0xB2, 0x22}, 5, [] { EXPECT_EQ(cpu.BA, 0x0802); }},
        {"MV [X-n],A leaves X, costs 2 more",
         [] {
             cpu.X = 0x80010;
             cpu.BA = 0x0042;
         },
         {0xB0, 0xC4, 0x05}, 6,
         [] {
             // 80010 - 5 = 8000B. The displacement forms only compute an address and do not write
             // it back.
             EXPECT_EQ(cpu.X, 0x80010u);
             EXPECT_EQ(ram(0x8000B), 0x42);
         }},
        {"MV [(n)+m],BA under PRE (n),(n)",
         [] {
             cpu.BA = 0x1234;
             // A decoy for the default mode: with BP added, the pointer would be fetched from 60
             // instead of 20. The right pointer 80010 plus 4 gives 80014.
             io(BP) = 0x40;
             setImem(0x20, {0x10, 0x00, 0x08});
         },
         {0x32, 0xBA, 0x80, 0x20, 0x04}, 1 + 10 + 2,
         [] { EXPECT_EQ(peek16(0x80014), 0x1234u); }},
        {"MV Y,[(n)-m]",
         [] { setImem(0x20, {0x10, 0x00, 0x08}); poke(0x8000E, {1, 2, 3}); },
         {0x9D, 0xC0, 0x20, 0x02}, 13, [] { EXPECT_EQ(cpu.Y, 0x30201u); }},
        {"MV X,[lmn] drops the top nibble", [] { poke(0x80010, {1, 2, 0xF3}); },
         {0x8C, 0x10, 0x00, 0x08}, 8, [] { EXPECT_EQ(cpu.X, 0x30201u); }},
    });
}

// CMP computes (m) - (n): smaller gives C, equal gives Z, larger gives neither, and flags left
// from before are overwritten in both directions. SC and RC touch bit 0 of F alone.
TEST_F(Review00BfTest, CarryAndByteCompare) {
    runScenarios({
        {"CMP (m),(n) under PRE (BP+PX),(BP+n): P < Q",
         [] {
             io(BP) = 0x40;
             io(PX) = 0x05;
             // 45 is BP + PX, without the operand byte 99, and 60 is BP plus the second operand
             // byte 20. 10 - 20 borrows, so only C is set.
             cpu.imem.bytes[0x45] = 0x10;
             cpu.imem.bytes[0x60] = 0x20;
         },
         {0x24, 0xB7, 0x99, 0x20}, 7,
         [] {
             EXPECT_EQ(cpu.F, FlagC);
             EXPECT_EQ(cpu.imem.bytes[0x45], 0x10);
             EXPECT_EQ(cpu.imem.bytes[0x60], 0x20);
         }},
        {"CMP (m),(n) equal", [] { setImem(0x10, {0x33}); setImem(0x20, {0x33}); cpu.F = FlagC; },
         {0xB7, 0x10, 0x20}, 6, [] { EXPECT_EQ(cpu.F, FlagZ); }},
        {"CMP (m),(n) P > Q", [] { setImem(0x10, {0x34}); setImem(0x20, {0x33}); cpu.F = CZ; },
         {0xB7, 0x10, 0x20}, 6, [] { EXPECT_EQ(cpu.F, 0); }},
        {"SC keeps Z and the upper bits", [] { cpu.F = 0xF2; }, {0x97}, 1,
         [] { EXPECT_EQ(cpu.F, 0xF3); }},
        {"RC keeps Z and the upper bits", [] { cpu.F = 0xF3; }, {0x9F}, 1,
         [] { EXPECT_EQ(cpu.F, 0xF2); }},
    });
}

}  // namespace
}  // namespace vorna::test
