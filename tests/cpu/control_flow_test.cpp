// Jumps, calls, returns, the stacks, and the machine-control instructions.
#include <gtest/gtest.h>

#include <vector>

#include "cpu_fixture.h"

namespace vorna::test {
namespace {

class ControlFlowTest : public CpuTest {};

// The three code bytes end at 0xCFFFF, so the return offset wraps from 0x10000 to 0. CALL pushes
// just these 16 bits, and RET takes the page from the current PC.
TEST_F(ControlFlowTest, CallAtTheEndOfAPageReturnsToOffsetZero) {
    cpu.S = 0xBFC00;
    poke(0xCFFFD, {0x04, 0x34, 0x12});  // CALL 1234, operand at CFFFE-CFFFF
    poke(0xC1234, {0x06});              // RET
    cpu.PC = 0xCFFFD;
    EXPECT_EQ(step(), 6u);
    EXPECT_EQ(cpu.PC, 0xC1234u);
    EXPECT_EQ(cpu.S, 0xBFBFEu);
    EXPECT_EQ(peek16(0xBFBFE), 0x0000u);
    EXPECT_EQ(step(), 4u);
    EXPECT_EQ(cpu.PC, 0xC0000u);
    EXPECT_EQ(cpu.S, 0xBFC00u);
}

// The operand 0xFD3456 is masked to 0xD3456. Three bytes go on the stack, so RETF can get back
// from page 0xD to page 0xC, which a two-byte RET could not.
TEST_F(ControlFlowTest, FarCallPushesTwentyBitsAndFarReturnRestoresThePage) {
    cpu.S = 0xBFC00;
    poke(0xD3456, {0x07});                         // RETF
    EXPECT_EQ(run({0x05, 0x56, 0x34, 0xFD}), 8u);  // CALLF, top nibble dropped
    EXPECT_EQ(cpu.PC, 0xD3456u);
    EXPECT_EQ(cpu.S, 0xBFBFDu);
    EXPECT_EQ(peek24(0xBFBFD), 0x0C1004u);
    EXPECT_EQ(step(), 5u);
    EXPECT_EQ(cpu.PC, 0xC1004u);
    EXPECT_EQ(cpu.S, 0xBFC00u);
}

TEST_F(ControlFlowTest, JumpsReplaceTheOffsetOrTheWholeAddress) {
    EXPECT_EQ(run({0x02, 0x78, 0x56}), 4u);  // JP mn
    EXPECT_EQ(cpu.PC, 0xC5678u);
    EXPECT_EQ(run({0x03, 0x78, 0x56, 0x04}), 5u);  // JPF lmn
    EXPECT_EQ(cpu.PC, 0x45678u);
    // BA holds 16 bits but replaces the whole PC, so the page becomes 0 instead of staying 0xC.
    cpu.BA = 0x1234;
    EXPECT_EQ(run({0x11, 0x02}), 4u);  // JP BA leads into page 0
    EXPECT_EQ(cpu.PC, 0x01234u);
    cpu.Y = 0x87654;
    run({0x11, 0x05});  // JP Y
    EXPECT_EQ(cpu.PC, 0x87654u);
    // With BP at 0x40 the operand 5 means 0x45 by default and 0x05 under the prefix. The two
    // places hold different targets, so a wrong addressing mode shows in PC. The prefix adds one
    // cycle.
    imem(0xEC) = 0x40;  // BP
    setImem(0x45, {0x21, 0x43, 0x0B});
    setImem(0x05, {0x99, 0x88, 0x07});
    EXPECT_EQ(run({0x10, 0x05}), 6u);  // JP (BP+5)
    EXPECT_EQ(cpu.PC, 0xB4321u);
    EXPECT_EQ(run({0x32, 0x10, 0x05}), 7u);  // PRE (n) + JP (5)
    EXPECT_EQ(cpu.PC, 0x78899u);
}

// The displacement counts from the end of the two-byte instruction and changes the low 16 bits
// alone: 0xFFF0 + 2 + 0x20 wraps to 0x0012, and 0x0000 + 2 - 5 wraps to 0xFFFD.
TEST_F(ControlFlowTest, RelativeJumpsStayInTheirPage) {
    poke(0xCFFF0, {0x12, 0x20});  // JR +20
    cpu.PC = 0xCFFF0;
    EXPECT_EQ(step(), 3u);
    EXPECT_EQ(cpu.PC, 0xC0012u);
    poke(0xC0000, {0x13, 0x05});  // JR -5
    cpu.PC = 0xC0000;
    step();
    EXPECT_EQ(cpu.PC, 0xCFFFDu);
}

TEST_F(ControlFlowTest, ConditionalJumpsTestTheirFlagAndCostOneMoreWhenTaken) {
    struct Case {
        uint8_t opcode;
        uint8_t flags;
        bool taken;
    };
    // Opcodes 0x14 to 0x17 are absolute jumps and 0x18 to 0x1F relative ones, where an odd opcode
    // jumps back. The false rows often set the other flag, so a jump that tested the wrong one
    // would be caught.
    const Case cases[] = {
        {0x14, FlagZ, true},  {0x14, FlagC, false}, {0x15, FlagC, true},  {0x15, FlagZ, false}, {0x16, FlagC, true},
        {0x16, FlagZ, false}, {0x17, FlagZ, true},  {0x17, FlagC, false}, {0x18, FlagZ, true},  {0x18, 0, false},
        {0x19, FlagZ, true},  {0x19, FlagC, false}, {0x1A, 0, true},      {0x1A, FlagZ, false}, {0x1B, FlagC, true},
        {0x1B, FlagZ, false}, {0x1C, FlagC, true},  {0x1C, FlagZ, false}, {0x1D, FlagC, true},  {0x1D, 0, false},
        {0x1E, FlagZ, true},  {0x1E, FlagC, false}, {0x1F, 0, true},      {0x1F, FlagC, false},
    };
    for (const Case& c : cases) {
        const bool absolute = c.opcode < 0x18;
        const bool back = !absolute && (c.opcode & 1);
        cpu.F = c.flags;
        // The same three bytes serve both forms. An absolute jump reads 0x0210 as its offset; a
        // relative one uses 0x10 and leaves the last byte unread.
        const uint32_t cycles = run({c.opcode, 0x10, 0x02});
        const uint32_t base = absolute ? 3 : 2;
        uint32_t target;
        if (absolute) target = c.taken ? 0xC0210 : codeBase + 3;
        else target = codeBase + 2 + (c.taken ? (back ? -0x10 : 0x10) : 0);
        EXPECT_EQ(cycles, base + (c.taken ? 1 : 0)) << int(c.opcode) << " F=" << int(c.flags);
        EXPECT_EQ(cpu.PC, target) << int(c.opcode) << " F=" << int(c.flags);
        EXPECT_EQ(cpu.F, c.flags);
    }
}

TEST_F(ControlFlowTest, ImmediateLoadsFollowTheRegisterRules) {
    // The upper half is set first to show the difference: loading A keeps B, while loading IL
    // clears the upper byte of I.
    cpu.BA = 0x1200;
    run({0x08, 0x34});  // MV A,n
    EXPECT_EQ(cpu.BA, 0x1234);
    cpu.I = 0xABCD;
    run({0x09, 0x56});  // MV IL,n
    EXPECT_EQ(cpu.I, 0x0056);
    run({0x0A, 0x34, 0x12});
    EXPECT_EQ(cpu.BA, 0x1234);
    run({0x0B, 0x78, 0x56});
    EXPECT_EQ(cpu.I, 0x5678);
    // The order matches opcodes 0x0C to 0x0F. For k = 1 the last byte is 0xF3, its upper nibble is
    // dropped, and Y becomes 0x33456.
    const uint32_t* regs[] = {&cpu.X, &cpu.Y, &cpu.U, &cpu.S};
    for (uint8_t k = 0; k < 4; ++k) {
        run({static_cast<uint8_t>(0x0C + k), 0x56, 0x34, static_cast<uint8_t>(0xF2 + k)});
        EXPECT_EQ(*regs[k], 0x23456u + 0x10000u * k) << int(k);
        EXPECT_EQ(pcAdvance(), 4u);
    }
}

// The seven pushes take 13 bytes, moving U from 0x80100 down to 0x800F3. The pops must run in the
// reverse order, since each one takes its own width from the current U.
TEST_F(ControlFlowTest, UserStackRoundTripKeepsEveryRegister) {
    cpu.U = 0x80100;
    cpu.BA = 0x1234;
    cpu.I = 0x5678;
    cpu.X = 0xABCDE;
    cpu.Y = 0x13579;
    cpu.F = 0xA5;
    // PUSHU A, IL, BA, I, X, Y, F
    for (uint8_t op = 0x28; op <= 0x2E; ++op) run({op});
    EXPECT_EQ(cpu.U, 0x80100u - (1 + 1 + 2 + 2 + 3 + 3 + 1));
    EXPECT_EQ(peek(0x800FF), 0x34);         // A
    EXPECT_EQ(peek(0x800FE), 0x78);         // IL
    EXPECT_EQ(peek16(0x800FC), 0x1234u);    // BA
    EXPECT_EQ(peek16(0x800FA), 0x5678u);    // I
    EXPECT_EQ(peek24(0x800F7), 0x0ABCDEu);  // X
    EXPECT_EQ(peek24(0x800F4), 0x013579u);  // Y
    EXPECT_EQ(peek(0x800F3), 0xA5);         // F
    // Cleared so that the values checked below can have come from the stack alone.
    cpu.BA = cpu.I = 0;
    cpu.X = cpu.Y = 0;
    cpu.F = 0;
    for (uint8_t op = 0x3E; op >= 0x3A; --op) run({op});  // POPU F, Y, X, I, BA
    EXPECT_EQ(cpu.F, 0xA5);
    EXPECT_EQ(cpu.Y, 0x13579u);
    EXPECT_EQ(cpu.X, 0xABCDEu);
    EXPECT_EQ(cpu.I, 0x5678);
    EXPECT_EQ(cpu.BA, 0x1234);
    cpu.I = 0xFF00;
    run({0x39});  // POPU IL clears IH
    EXPECT_EQ(cpu.I, 0x0078);
    cpu.BA = 0xEE00;
    run({0x38});  // POPU A leaves B
    EXPECT_EQ(cpu.BA, 0xEE34);
    EXPECT_EQ(cpu.U, 0x80100u);
}

// The old mask is stored before bit 7 is cleared, so the stack gets 0x85 while IMR drops to 0x05.
// Popping the saved byte therefore sets bit 7 again.
TEST_F(ControlFlowTest, PushuImrDisablesInterruptsAndPopuImrRestoresThem) {
    cpu.U = 0x80100;
    imem(InternalRam::IMR) = 0x85;
    EXPECT_EQ(run({0x2F}), 3u);
    EXPECT_EQ(peek(0x800FF), 0x85);
    EXPECT_EQ(imem(InternalRam::IMR), 0x05);
    EXPECT_EQ(run({0x3F}), 2u);
    EXPECT_EQ(imem(InternalRam::IMR), 0x85);
    EXPECT_EQ(cpu.U, 0x80100u);
}

TEST_F(ControlFlowTest, StackPointersWrapAtTwentyBitsAndReadOnlyPushesAreDropped) {
    // 2 - 3 wraps to 0xFFFFF, but the bytes of the push run on to 0x100000 and 0x100001 instead of
    // wrapping to page 0. The later pop brings U from 0xFFFFF + 3 back to 2.
    cpu.U = 0x00002;
    cpu.X = 0x12345;
    run({0x2C});  // PUSHU X
    EXPECT_EQ(cpu.U, 0xFFFFFu);
    EXPECT_EQ(peek(0xFFFFF), 0xFF);
    EXPECT_EQ(peek(0x100000), 0xFF);
    EXPECT_EQ(peek(0x100001), 0xFF);
    run({0x3C});  // POPU X reads back the unchanged bytes
    EXPECT_EQ(cpu.X, 0xFFFFFu);
    EXPECT_EQ(cpu.U, 0x00002u);

    // The pointer still moves by two although neither return byte is stored, so a RET from here
    // would read 0xFFFF.
    cpu.S = 0xC0010;  // into the ROM
    run({0x04, 0x00, 0x20});
    EXPECT_EQ(cpu.S, 0xC000Eu);
    EXPECT_EQ(peek16(0xC000E), 0xFFFFu);

    cpu.S = 0x00000;
    cpu.F = 0x03;
    run({0x4F});  // PUSHS F
    EXPECT_EQ(cpu.S, 0xFFFFFu);
    cpu.F = 0;
    run({0x5F});  // POPS F
    EXPECT_EQ(cpu.S, 0x00000u);
    EXPECT_EQ(cpu.F, 0xFF);  // the ROM byte, the push was dropped
}

TEST_F(ControlFlowTest, PushsAndPopsFKeepAllEightBits) {
    cpu.S = 0x80010;
    // Bits 6 and 7 are set along with C and Z, so a push or pop that kept just the two flags would
    // fail.
    cpu.F = 0xC3;
    EXPECT_EQ(run({0x4F}), 3u);
    EXPECT_EQ(peek(0x8000F), 0xC3);
    cpu.F = 0;
    EXPECT_EQ(run({0x5F}), 2u);
    EXPECT_EQ(cpu.F, 0xC3);
    EXPECT_EQ(cpu.S, 0x80010u);
}

// An accepted interrupt and the RETI that unwinds it leave the machine as it
// was, with interrupts enabled again.
TEST_F(ControlFlowTest, AcceptedInterruptIsUnwoundByReti) {
    struct Case {
        uint32_t s, pc, handler;
        uint8_t f, fInHandler;
        bool receiveQuiet;  // RXD marked: no receive request on the way
    };
    const Case cases[] = {
        {0xBFC05, 0xC1234, 0xC5000, 0x02, 0x01, false},
        {0x80405, codeBase, 0xC2000, 0xA3, 0x00, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "F " << int(c.f));
        cpu.S = c.s;
        cpu.F = c.f;
        cpu.PC = c.pc;
        cpu.rxdAccessed = c.receiveQuiet;
        // Bit 7 enables interrupts as a whole and bit 1 enables the source that ISR shows as
        // pending, so the next timer step accepts it.
        imem(InternalRam::IMR) = 0x82;
        imem(InternalRam::ISR) = 0x02;
        // The vector holds the handler address low byte first, so the handler 0xC5000 is stored as
        // 00 50 0C.
        poke(0xFFFFA, {static_cast<uint8_t>(c.handler), static_cast<uint8_t>(c.handler >> 8),
                       static_cast<uint8_t>(c.handler >> 16)});
        poke(c.handler, {0x01});  // RETI
        timerStep();
        // These are assertions because the RETI step means nothing unless the handler was entered
        // with a complete frame. The frame takes five bytes: one for IMR, one for F and three for
        // PC. Acceptance also clears bit 7 of IMR.
        ASSERT_EQ(cpu.PC, c.handler);
        ASSERT_EQ(cpu.S, c.s - 5);
        ASSERT_EQ(imem(InternalRam::IMR), 0x02);
        // The handler leaves other flags behind, so the old F can return only from the frame.
        cpu.F = c.fInHandler;
        EXPECT_EQ(step(), 7u);
        EXPECT_EQ(cpu.PC, c.pc);
        EXPECT_EQ(cpu.F, c.f);
        EXPECT_EQ(imem(InternalRam::IMR), 0x82);
        EXPECT_EQ(cpu.S, c.s);
    }
}

// The frame holds IMR at S, F at S+1 and PC from S+2 on, the layout RETI unwinds. The saved PC is
// that of the IR opcode itself, so returning runs IR again unless the handler changes the frame.
TEST_F(ControlFlowTest, IrBuildsTheInterruptFrameWithItsOwnAddress) {
    cpu.S = 0xBFC05;
    cpu.F = 0xA1;
    imem(InternalRam::IMR) = 0x83;
    poke(0xFFFFA, {0x00, 0x50, 0x0C});
    poke(0xC5000, {0x01});  // RETI
    EXPECT_EQ(run({0xFE}), 1u);
    EXPECT_EQ(cpu.PC, 0xC5000u);
    EXPECT_EQ(cpu.S, 0xBFC00u);
    EXPECT_EQ(peek(0xBFC00), 0x83);
    EXPECT_EQ(peek(0xBFC01), 0xA1);
    EXPECT_EQ(peek24(0xBFC02), codeBase);
    // Unlike an accepted interrupt, IR leaves bit 7 of IMR set.
    EXPECT_EQ(imem(InternalRam::IMR), 0x83);
    cpu.F = 0;
    step();
    EXPECT_EQ(cpu.PC, codeBase);  // back at the IR opcode
    EXPECT_EQ(cpu.F, 0xA1);
    EXPECT_EQ(cpu.S, 0xBFC05u);
}

// An address taken after the fetch would have wrapped to 0xC0000, so the end of the page tells the
// two apart. The vector is not set here, and just the frame is checked.
TEST_F(ControlFlowTest, IrAtTheEndOfAPagePushesItsOwnAddress) {
    cpu.S = 0xBFC05;
    poke(0xCFFFF, {0xFE});
    cpu.PC = 0xCFFFF;
    step();
    EXPECT_EQ(peek24(0xBFC02), 0x0CFFFFu);
}

// S moves by five even when all the bytes are refused. From S = 2 it wraps to 0xFFFFD, since 2 - 5
// is taken modulo 0x100000.
TEST_F(ControlFlowTest, IrWritesThroughTheWriteCheckingBus) {
    cpu.S = 0x00005;  // read-only page-0 bytes
    poke(0xFFFFA, {0x00, 0x50, 0x0C});
    run({0xFE});
    EXPECT_EQ(cpu.S, 0x00000u);
    for (uint32_t a = 0; a < 5; ++a) EXPECT_EQ(peek(a), 0xFF) << a;
    cpu.S = 0x00002;
    run({0xFE});
    EXPECT_EQ(cpu.S, 0xFFFFDu);
}

// PC starts at 0, where the 0xFF fill is itself the RESET opcode, so the first step needs no code
// placed. The vector bytes read 0xFC3000 and are masked to 0xC3000.
TEST_F(ControlFlowTest, PowerOnRunsResetThroughItsVector) {
    poke(0xFFFFD, {0x00, 0x30, 0xFC});
    ASSERT_EQ(cpu.PC, 0u);
    EXPECT_EQ(step(), 1u);
    EXPECT_EQ(cpu.PC, 0xC3000u);
}

TEST_F(ControlFlowTest, HaltOffAndWait) {
    EXPECT_EQ(run({0xDE}), 2u);
    EXPECT_TRUE(cpu.haltFlag);
    EXPECT_FALSE(cpu.offFlag);

    // The flag is cleared by hand so that the check after OFF shows that OFF does not set it.
    cpu.haltFlag = false;
    // OFF wipes the pending requests in ISR but must leave the enable mask in IMR alone, hence the
    // nonzero start values for both.
    imem(InternalRam::ISR) = 0xFF;
    imem(InternalRam::IMR) = 0x8F;
    EXPECT_EQ(run({0xDF}), 2u);
    EXPECT_TRUE(cpu.offFlag);
    EXPECT_FALSE(cpu.haltFlag);
    EXPECT_EQ(imem(InternalRam::ISR), 0x00);
    EXPECT_EQ(imem(InternalRam::IMR), 0x8F);

    cpu.I = 100;
    EXPECT_EQ(run({0xEF}), 101u);
    EXPECT_EQ(cpu.I, 0);
    EXPECT_EQ(run({0xEF}), 1u);
}

TEST_F(ControlFlowTest, NopAndTheCarryInstructions) {
    cpu.F = 0xF2;
    EXPECT_EQ(run({0x00}), 1u);
    EXPECT_EQ(cpu.F, 0xF2);
    // C is clear in both start values and Z differs, so RC must bring back exactly the value that
    // SC started from.
    for (uint8_t f : {0xF0, 0xF2}) {
        cpu.F = f;
        run({0x97});  // SC
        EXPECT_EQ(cpu.F, f | FlagC);
        run({0x9F});  // RC
        EXPECT_EQ(cpu.F, f);
    }
}

// ---- One instruction per row, each on a fresh machine ----

constexpr uint8_t BP = InternalRam::BP, PX = InternalRam::PX;

// The corners of the jumps, calls and returns: stack wrap, page wrap, what
// JP r and JP (n) read.
const std::vector<Scenario> returnsCallsAndJumps = {
    {"RETI takes IMR, F and PC from S, S+1, S+2..S+4",
     [](CpuTest& t) {
         // The five bytes are read upwards from S. The PC bytes form 0xFD3456, and the upper
         // nibble is dropped to give 0xD3456.
         t.cpu.S = 0x80400;
         t.poke(0x80400, {0x85, 0xFC, 0x56, 0x34, 0xFD});
     },
     {0x01},
     7,
     [](CpuTest& t) {
         EXPECT_EQ(t.imem(InternalRam::IMR), 0x85);
         EXPECT_EQ(t.cpu.F, 0xFC);
         EXPECT_EQ(t.cpu.S, 0x80405u);
     },
     0xD3456},
    {"RETI frame running past 0xFFFFF, S wraps",
     [](CpuTest& t) {
         // The read runs on linearly past 0xFFFFF and only S wraps: 0xFFFFD + 5 becomes 2.
         t.cpu.S = 0xFFFFD;
         t.poke(0xFFFFD, {0x81, 0x03, 0x21, 0x43, 0x05});  // 0xFFFFF, 0x100000, 0x100001
     },
     {0x01},
     7,
     [](CpuTest& t) {
         EXPECT_EQ(t.imem(InternalRam::IMR), 0x81);
         EXPECT_EQ(t.cpu.F, 0x03);
         EXPECT_EQ(t.cpu.S, 0x00002u);
     },
     0x54321},
    {"CALL with S = 1 wraps S to 0xFFFFF and drops the read-only pushes",
     [](CpuTest& t) { t.cpu.S = 0x00001; },
     {0x04, 0x34, 0x12},
     6,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.S, 0xFFFFFu);
         EXPECT_EQ(t.peek(0xFFFFF), 0xFF);
         EXPECT_EQ(t.peek(0x100000), 0xFF);
     },
     0xC1234},
    {"CALLF with S = 2 wraps S to 0xFFFFF",
     [](CpuTest& t) { t.cpu.S = 0x00002; },
     {0x05, 0x56, 0x34, 0x08},
     8,
     [](CpuTest& t) { EXPECT_EQ(t.cpu.S, 0xFFFFFu); },
     0x83456},
    {"RET at S = 0xFFFFF reads 0xFFFFF and 0x100000, S wraps to 1",
     [](CpuTest& t) {
         // The two bytes give offset 0x5678, and the page comes from where RET stands, so PC ends
         // at 0xC5678.
         t.cpu.S = 0xFFFFF;
         t.poke(0xFFFFF, {0x78, 0x56});
     },
     {0x06},
     4,
     [](CpuTest& t) { EXPECT_EQ(t.cpu.S, 0x00001u); },
     0xC5678},
    {"RETF at S = 0xFFFFE wraps S to 1, top nibble of the third byte dropped",
     [](CpuTest& t) {
         t.cpu.S = 0xFFFFE;
         t.poke(0xFFFFE, {0x9A, 0x78, 0xF5});
     },
     {0x07},
     5,
     [](CpuTest& t) { EXPECT_EQ(t.cpu.S, 0x00001u); },
     0x5789A},
    {"JP (n) under PRE (PX+n) reads three bytes at PX+n and raises RXD and TXD",
     [](CpuTest& t) {
         // 0x10 + 0xE8 is 0xF8, so the pointer is read from 0xF8 to 0xFA. Its bytes form 0xFB1234,
         // which is masked to 0xB1234.
         t.imem(PX) = 0x10;
         t.cpu.imem.bytes[0xF8] = 0x34;
         t.cpu.imem.bytes[0xF9] = 0x12;
         t.cpu.imem.bytes[0xFA] = 0xFB;
     },
     {0x36, 0x10, 0xE8},
     7,
     [](CpuTest& t) {
         // Reading the pointer counts as an access to both serial registers, but it must not leave
         // a key scan pending.
         EXPECT_TRUE(t.cpu.rxdAccessed);
         EXPECT_TRUE(t.cpu.txdAccessed);
         EXPECT_FALSE(t.cpu.keyScanPending);
     },
     0xB1234},
    {"JP r with code 1 jumps to IL in page 0, IH not part of it",
     [](CpuTest& t) { t.cpu.I = 0x12F0; },
     {0x11, 0xF9},
     4,
     {},
     0x000F0},
    {"JP r with code 7 loads the whole PC from S", [](CpuTest& t) { t.cpu.S = 0xABCDE; }, {0x11, 0x07}, 4, {}, 0xABCDE},
    {"JR -n below offset 0 stays in the page", {}, {0x13, 0x10}, 3, {}, 0xDFFF5, 0xD0003},
    {"JRC +n taken across the page end stays in the page",
     [](CpuTest& t) { t.cpu.F = FlagC; },
     {0x1C, 0x05},
     3,
     {},
     0xC0003,
     0xCFFFC},
    {"JRNZ -n not taken with Z = 1", [](CpuTest& t) { t.cpu.F = FlagZ; }, {0x1B, 0x05}, 2, {}},
    {"JPNC mn taken keeps the page", [](CpuTest& t) { t.cpu.F = FlagZ; }, {0x17, 0xCD, 0xAB}, 4, {}, 0xCABCD},
    {"JPC mn not taken", [](CpuTest& t) { t.cpu.F = FlagZ; }, {0x16, 0xCD, 0xAB}, 3, {}},
};

// What the immediate loads keep of the rest of their register; the user
// stack by register width and at its wrap; prefixes in a row.
const std::vector<Scenario> immediateLoadsAndUserStack = {
    {"MV IL,n clears IH",
     [](CpuTest& t) { t.cpu.I = 0xAB00; },
     {0x09, 0x5A},
     3,
     [](CpuTest& t) { EXPECT_EQ(t.cpu.I, 0x005A); }},
    {"MV A,n keeps B",
     [](CpuTest& t) { t.cpu.BA = 0xAB00; },
     {0x08, 0x5A},
     2,
     [](CpuTest& t) { EXPECT_EQ(t.cpu.BA, 0xAB5A); }},
    {"MV X,lmn drops the top nibble",
     {},
     {0x0C, 0x56, 0x34, 0xF7},
     4,
     [](CpuTest& t) { EXPECT_EQ(t.cpu.X, 0x73456u); }},
    {"MV S,lmn", {}, {0x0F, 0x01, 0x02, 0x0B}, 4, [](CpuTest& t) { EXPECT_EQ(t.cpu.S, 0xB0201u); }},
    {"PUSHU IMR pushes the old enable bit, then clears bit 7",
     [](CpuTest& t) {
         t.cpu.U = 0x80100;
         t.imem(InternalRam::IMR) = 0x85;
     },
     {0x2F},
     3,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.U, 0x800FFu);
         EXPECT_EQ(t.ram(0x800FF), 0x85);
         EXPECT_EQ(t.imem(InternalRam::IMR), 0x05);
     }},
    {"POPU IMR restores all eight bits",
     [](CpuTest& t) {
         t.cpu.U = 0x800FF;
         t.ram(0x800FF) = 0x85;
     },
     {0x3F},
     2,
     [](CpuTest& t) {
         EXPECT_EQ(t.imem(InternalRam::IMR), 0x85);
         EXPECT_EQ(t.cpu.U, 0x80100u);
     }},
    {"PUSHU BA at U = 1 wraps U and stores low byte first",
     [](CpuTest& t) {
         // U starts at 0x80001, so the two bytes straddle the 0x80000 boundary; both sides are
         // writable, and each byte can be checked.
         t.cpu.U = 0x80001;
         t.cpu.BA = 0x1234;
     },
     {0x2A},
     4,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.U, 0x7FFFFu);
         EXPECT_EQ(t.ram(0x7FFFF), 0x34);
         EXPECT_EQ(t.ram(0x80000), 0x12);
     }},
    {"PUSHU IL pushes one byte",
     [](CpuTest& t) {
         t.cpu.U = 0x80100;
         t.cpu.I = 0xABCD;
         // A guard byte just below the pushed one; a two-byte push would overwrite it.
         t.ram(0x800FE) = 0x77;
     },
     {0x29},
     3,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.U, 0x800FFu);
         EXPECT_EQ(t.ram(0x800FF), 0xCD);
         EXPECT_EQ(t.ram(0x800FE), 0x77);
     }},
    {"POPU IL clears IH",
     [](CpuTest& t) {
         t.cpu.U = 0x80100;
         t.cpu.I = 0xABCD;
         t.ram(0x80100) = 0x12;
     },
     {0x39},
     3,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.I, 0x0012);
         EXPECT_EQ(t.cpu.U, 0x80101u);
     }},
    {"POPU A keeps B",
     [](CpuTest& t) {
         t.cpu.U = 0x80100;
         t.cpu.BA = 0xABCD;
         t.ram(0x80100) = 0x12;
     },
     {0x38},
     2,
     [](CpuTest& t) { EXPECT_EQ(t.cpu.BA, 0xAB12); }},
    {"POPU Y at U = 0xFFFFE wraps U to 1 and masks to 20 bits",
     [](CpuTest& t) {
         // The bytes form 0xF32211, masked to 0x32211, and 0xFFFFE + 3 wraps to 1.
         t.cpu.U = 0xFFFFE;
         t.poke(0xFFFFE, {0x11, 0x22, 0xF3});
     },
     {0x3D},
     4,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.Y, 0x32211u);
         EXPECT_EQ(t.cpu.U, 0x00001u);
     }},
    {"PUSHU X writes 20 bits, the third byte's upper nibble 0",
     [](CpuTest& t) {
         // The target bytes hold 0xFF beforehand, so reading 0x0ABCDE shows that the upper nibble
         // was written as 0.
         t.cpu.U = 0x80100;
         t.cpu.X = 0xABCDE;
     },
     {0x2C},
     5,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.U, 0x800FDu);
         EXPECT_EQ(t.peek24(0x800FD), 0x0ABCDEu);
     }},
    {"POPU F restores all eight bits",
     [](CpuTest& t) {
         t.cpu.U = 0x80100;
         t.ram(0x80100) = 0xF1;
     },
     {0x3E},
     2,
     [](CpuTest& t) { EXPECT_EQ(t.cpu.F, 0xF1); }},
    {"PRE after PRE: only the inner pair is in force, each costs 1",
     [](CpuTest& t) {
         // The two candidate operands hold different bytes: 0x10 alone leads to 0x99, BP + 0x10 to
         // 0x11. The second prefix selects the address without BP.
         t.imem(BP) = 0x40;
         t.cpu.imem.bytes[0x10] = 0x99;
         t.cpu.imem.bytes[0x50] = 0x11;
     },
     {0x22, 0x30, 0x80, 0x10},
     5,
     [](CpuTest& t) { EXPECT_EQ(t.cpu.A(), 0x99); }},
};

// PUSHS F and POPS F at the wrap of S.
const std::vector<Scenario> systemStackFlags = {
    {"PUSHS F at S = 0 wraps S to 0xFFFFF",
     [](CpuTest& t) {
         // The pointer wraps before the store, so the byte is aimed at read-only 0xFFFFF and lost.
         t.cpu.S = 0;
         t.cpu.F = 0x5A;
     },
     {0x4F},
     3,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.S, 0xFFFFFu);
         EXPECT_EQ(t.peek(0xFFFFF), 0xFF);  // ROM: dropped
     }},
    {"POPS F at S = 0xFFFFF wraps S to 0",
     [](CpuTest& t) {
         t.cpu.S = 0xFFFFF;
         // Placed directly in the array, since a push could not store it in this read-only area.
         t.poke(0xFFFFF, {0xC3});
     },
     {0x5F},
     2,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.F, 0xC3);
         EXPECT_EQ(t.cpu.S, 0u);
     }},
};

// SC and RC change C alone.
const std::vector<Scenario> carryFlag = {
    {"SC keeps Z and the upper bits",
     [](CpuTest& t) { t.cpu.F = 0xF2; },
     {0x97},
     1,
     [](CpuTest& t) { EXPECT_EQ(t.cpu.F, 0xF3); }},
    {"RC keeps Z and the upper bits",
     [](CpuTest& t) { t.cpu.F = 0xF3; },
     {0x9F},
     1,
     [](CpuTest& t) { EXPECT_EQ(t.cpu.F, 0xF2); }},
};

// The fixture's own machine stays unused here: each row runs on two fresh machines, one through
// the opcode table and one in the run loop. Both must give the same cycles, PC and state.
class ControlFlowScenario : public ScenarioTest {};

TEST_P(ControlFlowScenario, LeavesTheStateOfItsRow) { runScenario(GetParam()); }

INSTANTIATE_TEST_SUITE_P(ReturnsCallsAndJumps, ControlFlowScenario, ::testing::ValuesIn(returnsCallsAndJumps));
INSTANTIATE_TEST_SUITE_P(ImmediateLoadsAndUserStack, ControlFlowScenario,
                         ::testing::ValuesIn(immediateLoadsAndUserStack));
INSTANTIATE_TEST_SUITE_P(SystemStackFlags, ControlFlowScenario, ::testing::ValuesIn(systemStackFlags));
INSTANTIATE_TEST_SUITE_P(CarryFlag, ControlFlowScenario, ::testing::ValuesIn(carryFlag));

// RESET loads PC from the vector and nothing else.
TEST_F(ControlFlowTest, ResetChangesOnlyPc) {
    poke(0xFFFFD, {0x21, 0x43, 0x0C});
    // Since 7 is odd, k * 7 modulo 256 gives 256 different values, so a cleared, changed or
    // swapped byte would show below.
    for (uint32_t k = 0; k < 256; ++k) imem(k) = static_cast<uint8_t>(k * 7);
    cpu.BA = 0x1234;
    cpu.I = 0x5678;
    cpu.X = 0x11111;
    cpu.Y = 0x22222;
    cpu.U = 0x33333;
    cpu.S = 0x44444;
    cpu.F = 0xA3;
    EXPECT_EQ(run({0xFF}), 1u);
    EXPECT_EQ(cpu.PC, 0xC4321u);
    EXPECT_EQ(cpu.BA, 0x1234);
    EXPECT_EQ(cpu.I, 0x5678);
    EXPECT_EQ(cpu.X, 0x11111u);
    EXPECT_EQ(cpu.Y, 0x22222u);
    EXPECT_EQ(cpu.U, 0x33333u);
    EXPECT_EQ(cpu.S, 0x44444u);
    EXPECT_EQ(cpu.F, 0xA3);
    for (uint32_t k = 0; k < 256; ++k) EXPECT_EQ(imem(k), static_cast<uint8_t>(k * 7)) << k;
    EXPECT_FALSE(cpu.haltFlag);
    EXPECT_FALSE(cpu.offFlag);
}

}  // namespace
}  // namespace vorna::test
