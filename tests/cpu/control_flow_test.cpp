// Jumps, calls, returns, the stacks, and the machine-control instructions.
#include <gtest/gtest.h>

#include "cpu/timers.h"
#include "cpu_fixture.h"

namespace vorna::test {
namespace {

class ControlFlowTest : public CpuTest {};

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

TEST_F(ControlFlowTest, FarCallPushesTwentyBitsAndFarReturnRestoresThePage) {
    cpu.S = 0xBFC00;
    poke(0xD3456, {0x07});  // RETF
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
    cpu.BA = 0x1234;
    EXPECT_EQ(run({0x11, 0x02}), 4u);  // JP BA leads into page 0
    EXPECT_EQ(cpu.PC, 0x01234u);
    cpu.Y = 0x87654;
    run({0x11, 0x05});  // JP Y
    EXPECT_EQ(cpu.PC, 0x87654u);
    imem(0xEC) = 0x40;  // BP
    setImem(0x45, {0x21, 0x43, 0x0B});
    setImem(0x05, {0x99, 0x88, 0x07});
    EXPECT_EQ(run({0x10, 0x05}), 6u);  // JP (BP+5)
    EXPECT_EQ(cpu.PC, 0xB4321u);
    EXPECT_EQ(run({0x32, 0x10, 0x05}), 7u);  // PRE (n) + JP (5)
    EXPECT_EQ(cpu.PC, 0x78899u);
}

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
    const Case cases[] = {
        {0x14, FlagZ, true},  {0x14, FlagC, false}, {0x15, FlagC, true},  {0x15, FlagZ, false},
        {0x16, FlagC, true},  {0x16, FlagZ, false}, {0x17, FlagZ, true},  {0x17, FlagC, false},
        {0x18, FlagZ, true},  {0x18, 0, false},     {0x19, FlagZ, true},  {0x19, FlagC, false},
        {0x1A, 0, true},      {0x1A, FlagZ, false}, {0x1B, FlagC, true},  {0x1B, FlagZ, false},
        {0x1C, FlagC, true},  {0x1C, FlagZ, false}, {0x1D, FlagC, true},  {0x1D, 0, false},
        {0x1E, FlagZ, true},  {0x1E, FlagC, false}, {0x1F, 0, true},      {0x1F, FlagC, false},
    };
    for (const Case& c : cases) {
        const bool absolute = c.opcode < 0x18;
        const bool back = !absolute && (c.opcode & 1);
        cpu.F = c.flags;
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
    const uint32_t* regs[] = {&cpu.X, &cpu.Y, &cpu.U, &cpu.S};
    for (uint8_t k = 0; k < 4; ++k) {
        run({static_cast<uint8_t>(0x0C + k), 0x56, 0x34, static_cast<uint8_t>(0xF2 + k)});
        EXPECT_EQ(*regs[k], 0x23456u + 0x10000u * k) << int(k);
        EXPECT_EQ(pcAdvance(), 4u);
    }
}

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
    EXPECT_EQ(peek(0x800FF), 0x34);           // A
    EXPECT_EQ(peek(0x800FE), 0x78);           // IL
    EXPECT_EQ(peek16(0x800FC), 0x1234u);      // BA
    EXPECT_EQ(peek16(0x800FA), 0x5678u);      // I
    EXPECT_EQ(peek24(0x800F7), 0x0ABCDEu);    // X
    EXPECT_EQ(peek24(0x800F4), 0x013579u);    // Y
    EXPECT_EQ(peek(0x800F3), 0xA5);           // F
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
    cpu.F = 0xC3;
    EXPECT_EQ(run({0x4F}), 3u);
    EXPECT_EQ(peek(0x8000F), 0xC3);
    cpu.F = 0;
    EXPECT_EQ(run({0x5F}), 2u);
    EXPECT_EQ(cpu.F, 0xC3);
    EXPECT_EQ(cpu.S, 0x80010u);
}

TEST_F(ControlFlowTest, AcceptedInterruptIsUnwoundByReti) {
    cpu.S = 0xBFC05;
    cpu.F = 0x02;
    imem(InternalRam::IMR) = 0x82;
    imem(InternalRam::ISR) = 0x02;
    poke(0xFFFFA, {0x00, 0x50, 0x0C});
    poke(0xC5000, {0x01});  // RETI
    cpu.PC = 0xC1234;
    timerStep();
    ASSERT_EQ(cpu.PC, 0xC5000u);
    EXPECT_EQ(imem(InternalRam::IMR), 0x02);
    cpu.F = 0x01;
    EXPECT_EQ(step(), 7u);
    EXPECT_EQ(cpu.PC, 0xC1234u);
    EXPECT_EQ(cpu.F, 0x02);
    EXPECT_EQ(imem(InternalRam::IMR), 0x82);
    EXPECT_EQ(cpu.S, 0xBFC05u);
}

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
    EXPECT_EQ(imem(InternalRam::IMR), 0x83);
    cpu.F = 0;
    step();
    EXPECT_EQ(cpu.PC, codeBase);  // back at the IR opcode
    EXPECT_EQ(cpu.F, 0xA1);
    EXPECT_EQ(cpu.S, 0xBFC05u);
}

TEST_F(ControlFlowTest, IrAtTheEndOfAPagePushesItsOwnAddress) {
    cpu.S = 0xBFC05;
    poke(0xCFFFF, {0xFE});
    cpu.PC = 0xCFFFF;
    step();
    EXPECT_EQ(peek24(0xBFC02), 0x0CFFFFu);
}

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

TEST_F(ControlFlowTest, PowerOnRunsResetThroughItsVector) {
    poke(0xFFFFD, {0x00, 0x30, 0xFC});
    ASSERT_EQ(cpu.PC, 0u);
    EXPECT_EQ(step(), 1u);
    EXPECT_EQ(cpu.PC, 0xC3000u);
}

TEST_F(ControlFlowTest, HaltOffAndWait) {
    EXPECT_EQ(run({0xDE}), 2u);
    EXPECT_TRUE(machine.haltFlag);
    EXPECT_FALSE(machine.offFlag);

    machine.haltFlag = false;
    imem(InternalRam::ISR) = 0xFF;
    imem(InternalRam::IMR) = 0x8F;
    EXPECT_EQ(run({0xDF}), 2u);
    EXPECT_TRUE(machine.offFlag);
    EXPECT_FALSE(machine.haltFlag);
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
    for (uint8_t f : {0xF0, 0xF2}) {
        cpu.F = f;
        run({0x97});  // SC
        EXPECT_EQ(cpu.F, f | FlagC);
        run({0x9F});  // RC
        EXPECT_EQ(cpu.F, f);
    }
}

}  // namespace
}  // namespace vorna::test
