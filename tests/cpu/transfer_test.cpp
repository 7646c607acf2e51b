// Register loads and stores, moves and exchanges between internal RAM,
// memory and registers, the block moves and the PRE addressing modes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cpu_fixture.h"

namespace vorna::test {
namespace {

class TransferTest : public CpuTest {
protected:
    // Register values with distinct bytes; IL is the low byte of I.
    void loadRegisters() {
        cpu.BA = 0xBEEF;
        cpu.I = 0xCAFE;
        cpu.X = 0xABCDE;
        cpu.Y = 0x13579;
        cpu.U = 0x2468A;
        cpu.S = 0xFEDCB;
    }
    uint32_t expectedValue(uint32_t code) {
        const uint32_t values[] = {0xEF, 0xFE, 0xBEEF, 0xCAFE, 0xABCDE, 0x13579, 0x2468A, 0xFEDCB};
        return values[code];
    }
    uint32_t widthBytes(uint32_t code) { return code < 2 ? 1 : code < 4 ? 2 : 3; }
};

// The four forms of register load and store: (n), [lmn], [r], [(n)].
enum Form { Imem, Absolute, RegisterIndirect, ImemIndirect };
struct RoundTrip {
    Form form;
    uint32_t code;  // register field: A, IL, BA, I, X, Y, U, S
};
std::vector<RoundTrip> everyRoundTrip() {
    std::vector<RoundTrip> trips;
    for (Form form : {Imem, Absolute, RegisterIndirect, ImemIndirect}) {
        // The pointer forms have no S.
        const uint32_t codes = form == Imem || form == Absolute ? 8 : 7;
        for (uint32_t code = 0; code < codes; ++code) trips.push_back({form, code});
    }
    return trips;
}
std::string roundTripName(const ::testing::TestParamInfo<RoundTrip>& info) {
    const char* forms[] = {"Imem", "Absolute", "RegisterIndirect", "ImemIndirect"};
    const char* registers[] = {"A", "IL", "BA", "I", "X", "Y", "U", "S"};
    return std::string(forms[info.param.form]) + "_" + registers[info.param.code];
}

class RegisterRoundTrip : public TransferTest, public ::testing::WithParamInterface<RoundTrip> {};

// Every register out through each form and back in again: the width, the
// bytes and the load rules (A keeps B, IL clears IH) of each opcode.
TEST_P(RegisterRoundTrip, StoresItsWidthAndLoadsByTheRegisterRules) {
    const int form = GetParam().form;
    const uint32_t code = GetParam().code;
    loadRegisters();
    const uint32_t pointerCode = code == 5 ? 4 : 5;
    const uint32_t pointerAddress = 0x81000;
    std::vector<uint8_t> operands;
    switch (form) {
        case Imem: operands = {0x30}; break;
        case Absolute: operands = {0x00, 0x10, 0x08}; break;
        case RegisterIndirect:
            reg20(pointerCode) = pointerAddress;
            operands = {static_cast<uint8_t>(pointerCode)};
            break;
        case ImemIndirect:
            setImem(0x60, {0x00, 0x10, 0x08});
            operands = {0x00, 0x60};
            break;
    }
    const uint8_t store = static_cast<uint8_t>(0xA0 + 8 * form + code);
    const uint8_t load = static_cast<uint8_t>(0x80 + 8 * form + code);
    poke(codeBase, {store});
    for (size_t j = 0; j < operands.size(); ++j) memory.bytes[codeBase + 1 + j] = operands[j];
    cpu.PC = codeBase;
    step();
    const uint32_t value = expectedValue(code);
    uint32_t stored = 0;
    for (uint32_t k = 0; k < widthBytes(code); ++k) {
        const uint8_t b = form == Imem ? imem(0x30 + k) : peek(pointerAddress + k);
        stored |= static_cast<uint32_t>(b) << (8 * k);
    }
    EXPECT_EQ(stored, value) << "store " << int(store);
    // The byte after the operand is untouched.
    EXPECT_EQ(form == Imem ? imem(0x30 + widthBytes(code)) : peek(pointerAddress + widthBytes(code)),
              form == Imem ? 0x00 : 0xFF)
        << "store " << int(store);

    // Clear the register (A: keep B; IL: set IH to see it cleared).
    if (code == 0) cpu.BA = 0x7700;
    else if (code == 1) cpu.I = 0x5500;
    else if (code == 2) cpu.BA = 0;
    else if (code == 3) cpu.I = 0;
    else reg20(code) = 0;
    memory.bytes[codeBase] = load;
    cpu.PC = codeBase;
    step();
    if (code == 0) EXPECT_EQ(cpu.BA, 0x7700 | value) << "load " << int(load);
    else if (code == 1) EXPECT_EQ(cpu.I, value) << "load " << int(load);
    else if (code == 2) EXPECT_EQ(cpu.BA, value) << "load " << int(load);
    else if (code == 3) EXPECT_EQ(cpu.I, value) << "load " << int(load);
    else EXPECT_EQ(reg20(code), value) << "load " << int(load);
    EXPECT_EQ(pcAdvance(), 1 + operands.size()) << "load " << int(load);
}
INSTANTIATE_TEST_SUITE_P(EveryRegisterThroughEveryForm, RegisterRoundTrip, ::testing::ValuesIn(everyRoundTrip()),
                         roundTripName);

TEST_F(TransferTest, TwentyBitTransfersDropAndClearTheTopNibble) {
    setImem(0x10, {0xFF, 0xFF, 0xFF});
    run({0x84, 0x10});  // MV X,(n)
    EXPECT_EQ(cpu.X, 0xFFFFFu);
    poke(0x81000, {0x56, 0x34, 0xF2});
    run({0x8D, 0x00, 0x10, 0x08});  // MV Y,[lmn]
    EXPECT_EQ(cpu.Y, 0x23456u);
    // A loaded 20-bit value with nibble F stored back has nibble 0.
    cpu.X = 0xABCDE;
    imem(InternalRam::BP) = 0x00;
    run({0xA4, 0xFE});  // MV (FE),X wraps to 0x00
    EXPECT_EQ(imem(0xFE), 0xDE);
    EXPECT_EQ(imem(0xFF), 0xBC);
    EXPECT_EQ(imem(0x00), 0x0A);
}

TEST_F(TransferTest, SixteenBitInternalRamOperandWrapsAtFF) {
    imem(0xFF) = 0x34;
    imem(0x00) = 0x12;
    run({0x82, 0xFF});  // MV BA,(FF)
    EXPECT_EQ(cpu.BA, 0x1234);
    // (BP+n) wraps too.
    imem(InternalRam::BP) = 0xF0;
    imem(0x10) = 0x99;
    run({0x80, 0x20});
    EXPECT_EQ(cpu.A(), 0x99);
}

TEST_F(TransferTest, PointerUpdatesAreSeenByTheSameInstruction) {
    poke(0x81000, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
    cpu.X = 0x81001;
    EXPECT_EQ(run({0x90, 0x34}), 5u);  // MV A,[--X]
    EXPECT_EQ(cpu.A(), 0x11);
    EXPECT_EQ(cpu.X, 0x81000u);
    EXPECT_EQ(run({0x90, 0x84, 0x05}), 6u);  // MV A,[X+5]
    EXPECT_EQ(cpu.A(), 0x66);
    EXPECT_EQ(pcAdvance(), 3u);
    cpu.X = 0x81002;
    run({0x90, 0xC4, 0x02});  // MV A,[X-2]
    EXPECT_EQ(cpu.A(), 0x11);
    EXPECT_EQ(cpu.X, 0x81002u);
    cpu.X = 0x81000;
    run({0x92, 0x24});  // MV BA,[X++]
    EXPECT_EQ(cpu.BA, 0x2211);
    EXPECT_EQ(cpu.X, 0x81002u);

    // MV X,[X++] leaves the loaded value.
    cpu.X = 0x81000;
    run({0x94, 0x24});
    EXPECT_EQ(cpu.X, 0x032211u);
    // MV [X++],X stores X+3 at the old X; MV [--X],X stores X-3 at X-3.
    cpu.X = 0x82000;
    run({0xB4, 0x24});
    EXPECT_EQ(peek24(0x82000), 0x082003u);
    EXPECT_EQ(cpu.X, 0x82003u);
    cpu.X = 0x82010;
    run({0xB4, 0x34});
    EXPECT_EQ(peek24(0x8200D), 0x08200Du);
    EXPECT_EQ(cpu.X, 0x8200Du);
    // [r++] at the top of the address space wraps the register.
    cpu.Y = 0xFFFFF;
    run({0x90, 0x25});
    EXPECT_EQ(cpu.Y, 0x00000u);
}

TEST_F(TransferTest, ImemIndirectFormsTakeTheirPointerFromInternalRam) {
    imem(InternalRam::BP) = 0x40;
    setImem(0x50, {0x00, 0x20, 0x08});  // (BP+10) -> 0x82000
    poke(0x82000, {0xAA, 0xBB});
    poke(0x82005, {0xCC});
    run({0x98, 0x00, 0x10});  // MV A,[(10)]
    EXPECT_EQ(cpu.A(), 0xAA);
    EXPECT_EQ(run({0x98, 0x80, 0x10, 0x05}), 11u);  // MV A,[(10)+5]
    EXPECT_EQ(cpu.A(), 0xCC);
    EXPECT_EQ(pcAdvance(), 4u);
    cpu.BA = 0x1234;
    run({0xBA, 0xC0, 0x10, 0x02});  // MV [(10)-2],BA
    EXPECT_EQ(peek16(0x81FFE), 0x1234u);
    // With PRE (n) the pointer is read at 0x10 itself.
    setImem(0x10, {0x01, 0x20, 0x08});
    run({0x32, 0x98, 0x00, 0x10});
    EXPECT_EQ(cpu.A(), 0xBB);
}

TEST_F(TransferTest, StoresToReadOnlyMemoryCostTheirCyclesAndAdvancePc) {
    cpu.BA = 0x1234;
    EXPECT_EQ(run({0xA8, 0x00, 0x20, 0x0C}), 5u);  // MV [C2000],A
    EXPECT_EQ(peek(0xC2000), 0xFF);
    EXPECT_EQ(pcAdvance(), 4u);
    EXPECT_EQ(run({0xD9, 0x00, 0x20, 0x0C, 0x10}), 7u);  // MVW [C2000],(n)
    EXPECT_EQ(peek16(0xC2000), 0xFFFFu);
    EXPECT_EQ(pcAdvance(), 5u);
    // A write into the RAM card is stored.
    run({0xAA, 0x00, 0x20, 0x08});
    EXPECT_EQ(peek16(0x82000), 0x1234u);
}

TEST_F(TransferTest, BankedWindowsFollowKohAndEol) {
    imem(InternalRam::KOH) = 0x80;  // bank 2
    memory.bytes[0x121234] = 0x5A;
    memory.bytes[0x21234] = 0xA5;
    run({0x88, 0x34, 0x12, 0x02});  // MV A,[21234]
    EXPECT_EQ(cpu.A(), 0x5A);
    imem(InternalRam::KOH) = 0x00;
    run({0x88, 0x34, 0x12, 0x02});
    EXPECT_EQ(cpu.A(), 0xA5);
}

TEST_F(TransferTest, OperandBytesWrapWithinThePage) {
    poke(0xCFFFF, {0x08});  // MV A,n with n at CFFFF+1 -> C0000
    poke(0xC0000, {0x42});
    cpu.PC = 0xCFFFF;
    step();
    EXPECT_EQ(cpu.A(), 0x42);
    EXPECT_EQ(cpu.PC, 0xC0001u);
}

TEST_F(TransferTest, ExchangesAndMovesBetweenInternalRamOperands) {
    setImem(0x10, {0x11, 0x22, 0x33, 0x44});
    setImem(0x20, {0xAA, 0xBB, 0xCC, 0xDD});
    EXPECT_EQ(run({0xC1, 0x10, 0x20}), 10u);  // EXW
    EXPECT_EQ(imem(0x10), 0xAA);
    EXPECT_EQ(imem(0x11), 0xBB);
    EXPECT_EQ(imem(0x12), 0x33);
    EXPECT_EQ(imem(0x20), 0x11);
    EXPECT_EQ(imem(0x21), 0x22);
    EXPECT_EQ(imem(0x22), 0xCC);
    run({0xC2, 0x10, 0x20});  // EXP
    EXPECT_EQ(imem(0x10), 0x11);
    EXPECT_EQ(imem(0x12), 0xCC);
    EXPECT_EQ(imem(0x13), 0x44);
    EXPECT_EQ(imem(0x22), 0x33);
    run({0xC0, 0x10, 0x20});  // EX: one byte each
    EXPECT_EQ(imem(0x10), 0xAA);
    EXPECT_EQ(imem(0x20), 0x11);
    EXPECT_EQ(imem(0x11), 0x22);
    EXPECT_EQ(imem(0x21), 0xBB);
    run({0xC0, 0x15, 0x15});  // the same byte stays
    EXPECT_EQ(imem(0x15), 0x00);
    imem(0x15) = 0x77;
    run({0xC0, 0x15, 0x15});
    EXPECT_EQ(imem(0x15), 0x77);

    setImem(0x30, {0x01, 0x02, 0xF5, 0x04});
    EXPECT_EQ(run({0xCA, 0x40, 0x30}), 10u);  // MVP keeps all 24 bits
    EXPECT_EQ(imem(0x42), 0xF5);
    EXPECT_EQ(imem(0x43), 0x00);
    run({0xC9, 0x50, 0x30});  // MVW
    EXPECT_EQ(imem(0x50), 0x01);
    EXPECT_EQ(imem(0x51), 0x02);
    EXPECT_EQ(imem(0x52), 0x00);
    run({0xC8, 0x60, 0x32});  // MV
    EXPECT_EQ(imem(0x60), 0xF5);
    EXPECT_EQ(imem(0x61), 0x00);
}

TEST_F(TransferTest, ImmediateLoadsOfInternalRamSkipTheirImmediates) {
    poke(codeBase + 5, {0x00});
    EXPECT_EQ(run({0xCD, 0x10, 0x34, 0x12}), 4u);
    EXPECT_EQ(imem(0x10), 0x34);
    EXPECT_EQ(imem(0x11), 0x12);
    EXPECT_EQ(pcAdvance(), 4u);
    EXPECT_EQ(run({0xDC, 0x20, 0x56, 0x34, 0xF2}), 5u);
    EXPECT_EQ(imem(0x20), 0x56);
    EXPECT_EQ(imem(0x21), 0x34);
    EXPECT_EQ(imem(0x22), 0xF2);
    EXPECT_EQ(pcAdvance(), 5u);
    run({0xCC, 0x30, 0x99});
    EXPECT_EQ(imem(0x30), 0x99);
}

TEST_F(TransferTest, AbsoluteTransfersAtEachWidth) {
    poke(0x83000, {0x11, 0x22, 0xF3, 0x44});
    run({0xD2, 0x10, 0x00, 0x30, 0x08});  // MVP (10),[83000]
    EXPECT_EQ(imem(0x10), 0x11);
    EXPECT_EQ(imem(0x11), 0x22);
    EXPECT_EQ(imem(0x12), 0xF3);
    EXPECT_EQ(imem(0x13), 0x00);
    run({0xD1, 0x20, 0x01, 0x30, 0x08});  // MVW (20),[83001]
    EXPECT_EQ(imem(0x20), 0x22);
    EXPECT_EQ(imem(0x21), 0xF3);
    EXPECT_EQ(imem(0x22), 0x00);
    run({0xD0, 0x30, 0x03, 0x30, 0x08});  // MV (30),[83003]
    EXPECT_EQ(imem(0x30), 0x44);
    EXPECT_EQ(imem(0x31), 0x00);
    run({0xDA, 0x00, 0x40, 0x08, 0x10});  // MVP [84000],(10)
    EXPECT_EQ(peek24(0x84000), 0xF32211u);
    EXPECT_EQ(peek(0x84003), 0xFF);
    run({0xD9, 0x10, 0x40, 0x08, 0x20});  // MVW [84010],(20)
    EXPECT_EQ(peek16(0x84010), 0xF322u);
    EXPECT_EQ(peek(0x84012), 0xFF);
    run({0xD8, 0x20, 0x40, 0x08, 0x30});  // MV [84020],(30)
    EXPECT_EQ(peek(0x84020), 0x44);
    EXPECT_EQ(peek(0x84021), 0xFF);
}

TEST_F(TransferTest, RegisterIndirectTransfersWithInternalRam) {
    poke(0x85000, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
    cpu.X = 0x85000;
    EXPECT_EQ(run({0xE2, 0x24, 0x10}), 8u);  // MVP (10),[X++]
    EXPECT_EQ(cpu.X, 0x85003u);
    EXPECT_EQ(imem(0x12), 0x30);
    EXPECT_EQ(run({0xE0, 0x84, 0x20, 0x02}), 8u);  // MV (20),[X+2]
    EXPECT_EQ(imem(0x20), 0x60);
    EXPECT_EQ(pcAdvance(), 4u);
    EXPECT_EQ(run({0xE0, 0x34, 0x21}), 7u);  // MV (21),[--X]
    EXPECT_EQ(imem(0x21), 0x30);
    EXPECT_EQ(cpu.X, 0x85002u);
    EXPECT_EQ(run({0xE1, 0x04, 0x22}), 7u);  // MVW (22),[X]
    EXPECT_EQ(imem(0x22), 0x30);
    EXPECT_EQ(imem(0x23), 0x40);
    EXPECT_EQ(imem(0x24), 0x00);
    cpu.Y = 0x86004;
    EXPECT_EQ(run({0xE9, 0x35, 0x10}), 8u);  // MVW [--Y],(10)
    EXPECT_EQ(cpu.Y, 0x86002u);
    EXPECT_EQ(peek16(0x86002), 0x2010u);
    run({0xEA, 0xC5, 0x10, 0x02});  // MVP [Y-2],(10)
    EXPECT_EQ(peek24(0x86000), 0x302010u);
    run({0xE8, 0x25, 0x20});  // MV [Y++],(20)
    EXPECT_EQ(peek(0x86002), 0x60);
    EXPECT_EQ(cpu.Y, 0x86003u);
}

TEST_F(TransferTest, PairIndirectFormsTakeThePointerFromTheBracketedOperand) {
    // PRE (n),(BP+n): the first operand direct, the second through BP.
    imem(InternalRam::BP) = 0x40;
    setImem(0x50, {0x00, 0x70, 0x08});  // (BP+10): pointer 0x87000
    setImem(0x10, {0x10, 0x70, 0x08});  // (10): pointer 0x87010
    poke(0x87000, {0xA1, 0xA2, 0xA3});
    poke(0x87010, {0xB1, 0xB2, 0xB3});
    // MV (m),[(n)]: pointer from (n) under the second mode.
    run({0x30, 0xF0, 0x00, 0x20, 0x10});
    EXPECT_EQ(imem(0x20), 0xA1);  // m = 20 direct
    // MVW (m),[(n)+1] without prefix: (BP+m), pointer (BP+n).
    run({0xF1, 0x80, 0x20, 0x10, 0x01});
    EXPECT_EQ(imem(0x60), 0xA2);
    EXPECT_EQ(imem(0x61), 0xA3);
    // MV [(m)],(n): pointer from (m) under the first mode, data (n) second.
    imem(0x55) = 0xC5;
    run({0x30, 0xF8, 0x00, 0x10, 0x15});
    EXPECT_EQ(peek(0x87010), 0xC5);
    EXPECT_EQ(run({0xFA, 0xC0, 0x10, 0x15, 0x03}), 15u);  // MVP [(BP+10)-3],(BP+15)
    EXPECT_EQ(peek(0x86FFD), 0xC5);
    EXPECT_EQ(pcAdvance(), 5u);
}

class PairIndirectWidth : public TransferTest, public ::testing::WithParamInterface<uint32_t> {};

// MV, MVW and MVP through [(n)] move exactly 1, 2 and 3 bytes.
TEST_P(PairIndirectWidth, MovesExactlyItsBytes) {
    const uint8_t loads[] = {0xF0, 0xF1, 0xF2};
    const uint8_t stores[] = {0xF8, 0xF9, 0xFA};
    const uint32_t w = GetParam();      // bytes - 1
    setImem(0x10, {0x00, 0x70, 0x08});  // pointer 0x87000
    poke(0x87000, {0xA1, 0xA2, 0xF3, 0xA4});
    run({loads[w], 0x00, 0x20, 0x10});
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(imem(0x20 + k), k <= w ? peek(0x87000 + k) : 0x00) << int(loads[w]) << " " << k;
    }
    setImem(0x30, {0xB1, 0xB2, 0xC3, 0xB4});
    run({stores[w], 0x00, 0x10, 0x30});
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(peek(0x87000 + k), k <= w ? imem(0x30 + k)
                                            : (k == 3   ? 0xA4
                                               : k == 2 ? 0xF3
                                                        : 0xA2))
            << int(stores[w]) << " " << k;
    }
}
INSTANTIATE_TEST_SUITE_P(MvMvwMvp, PairIndirectWidth, ::testing::Range(0u, 3u));

TEST_F(TransferTest, RegisterMovesAndExchangesUseTheWideFields) {
    cpu.BA = 0x1234;
    cpu.X = 0xABCDE;
    run({0xFD, 0x04});  // MV A,X: low byte of X into BA, B cleared
    EXPECT_EQ(cpu.BA, 0x00DE);
    cpu.BA = 0x1234;
    run({0xFD, 0x42});  // MV X,BA zero-extends
    EXPECT_EQ(cpu.X, 0x01234u);
    cpu.I = 0x5678;
    run({0xFD, 0x13});  // MV IL,I: I = low byte
    EXPECT_EQ(cpu.I, 0x0078);
    cpu.I = 0x5678;
    run({0xFD, 0x30});  // MV I,A reads all of BA
    EXPECT_EQ(cpu.I, 0x1234);
    cpu.S = 0xFFFFF;
    run({0xFD, 0x37});  // MV I,S keeps 16 bits
    EXPECT_EQ(cpu.I, 0xFFFF);

    cpu.BA = 0x1234;
    cpu.I = 0x5678;
    EXPECT_EQ(run({0xED, 0x32}), 4u);  // EX BA,I
    EXPECT_EQ(cpu.BA, 0x5678);
    EXPECT_EQ(cpu.I, 0x1234);
    cpu.X = 0x11111;
    cpu.Y = 0x22222;
    run({0xED, 0xD4});  // bits 3 and 7 ignored: EX X,Y
    EXPECT_EQ(cpu.X, 0x22222u);
    EXPECT_EQ(cpu.Y, 0x11111u);
    cpu.BA = 0x1234;
    cpu.I = 0x5678;
    run({0xED, 0x10});  // EX A,IL: each side keeps only a byte
    EXPECT_EQ(cpu.BA, 0x0078);
    EXPECT_EQ(cpu.I, 0x0034);
}

struct PrefixCase {
    uint8_t prefix;
    uint8_t first, second;  // ImemMode
};
void PrintTo(const PrefixCase& c, std::ostream* out) { *out << "PRE 0x" << std::hex << int(c.prefix); }
const PrefixCase prefixCases[] = {
    {0x21, 1, 3}, {0x22, 1, 0}, {0x23, 1, 2}, {0x24, 3, 1}, {0x25, 3, 3}, {0x26, 3, 0}, {0x27, 3, 2}, {0x30, 0, 1},
    {0x31, 0, 3}, {0x32, 0, 0}, {0x33, 0, 2}, {0x34, 2, 1}, {0x35, 2, 3}, {0x36, 2, 0}, {0x37, 2, 2},
};

class EveryPrefix : public TransferTest, public ::testing::WithParamInterface<PrefixCase> {};

// MV (m),(n) after each prefix, with (BP) = 40, (PX) = 08, (PY) = 10,
// m = 03, n = 05.
TEST_P(EveryPrefix, AddressesBothOperandsByItsModes) {
    const uint8_t firstAddress[] = {0x03, 0x43, 0x0B, 0x48};  // by ImemMode
    const uint8_t secondAddress[] = {0x05, 0x45, 0x15, 0x50};
    const PrefixCase& c = GetParam();
    for (uint32_t k = 0; k < 0xEC; ++k) imem(k) = static_cast<uint8_t>(k ^ 0xA5);
    setImem(InternalRam::BP, {0x40, 0x08, 0x10});
    const uint32_t cycles = run({c.prefix, 0xC8, 0x03, 0x05, 0xC8, 0x03, 0x05});
    EXPECT_EQ(cycles, 1u + 6u) << int(c.prefix);
    EXPECT_EQ(imem(firstAddress[c.first]), secondAddress[c.second] ^ 0xA5) << int(c.prefix);
    for (uint32_t k = 0; k < 0xEC; ++k) {
        if (k != firstAddress[c.first]) {
            EXPECT_EQ(imem(k), k ^ 0xA5) << int(c.prefix) << " " << k;
        }
    }
    EXPECT_EQ(pcAdvance(), 4u);
    // The modes are back at rest: the next MV (m),(n) uses (BP+n) twice.
    step();
    EXPECT_EQ(imem(0x43), 0x45 ^ 0xA5) << int(c.prefix);
    EXPECT_EQ(cpu.imemModes[0], BpOffset);
    EXPECT_EQ(cpu.imemModes[1], BpOffset);
}
INSTANTIATE_TEST_SUITE_P(MvBetweenInternalRamOperands, EveryPrefix, ::testing::ValuesIn(prefixCases),
                         [](const ::testing::TestParamInfo<PrefixCase>& info) {
                             char name[8];
                             std::snprintf(name, sizeof name, "Pre%02X", info.param.prefix);
                             return std::string(name);
                         });

TEST_F(TransferTest, SingleAccessesToIoRegistersRaiseTheirFlags) {
    run({0x32, 0xC8, 0xF0, 0x10});  // MV (KOL),(10)
    EXPECT_TRUE(cpu.keyScanPending);
    EXPECT_FALSE(cpu.txdAccessed);
    run({0x32, 0xCC, 0xFA, 0x41});  // MV (TXD),41
    EXPECT_TRUE(cpu.txdAccessed);
    EXPECT_EQ(imem(0xFA), 0x41);
    EXPECT_FALSE(cpu.rxdAccessed);
    run({0x32, 0x84, 0xF8});  // MV X,(USR): 3 bytes F8-FA reach RXD
    EXPECT_TRUE(cpu.rxdAccessed);
}

TEST_F(TransferTest, BlockMovesDoNotRaiseTheIoFlags) {
    cpu.I = 0x20;
    run({0x32, 0xCB, 0xE0, 0x10});  // MVL (E0),(10) covers KOL..TXD
    EXPECT_FALSE(cpu.keyScanPending);
    EXPECT_FALSE(cpu.rxdAccessed);
    EXPECT_FALSE(cpu.txdAccessed);
    cpu.I = 0x10;
    cpu.X = 0x80000;
    run({0x32, 0xE3, 0x04, 0xF0});              // MVL (KOL),[X]
    run({0x32, 0xD3, 0xF0, 0x00, 0x00, 0x08});  // MVL (KOL),[lmn]
    EXPECT_FALSE(cpu.keyScanPending);
    EXPECT_FALSE(cpu.txdAccessed);
}

TEST_F(TransferTest, InternalRamBlockMovesWrapAndOverlap) {
    for (uint32_t k = 0; k < 256; ++k) imem(k) = static_cast<uint8_t>(k);
    cpu.I = 3;
    EXPECT_EQ(run({0x32, 0xCB, 0xFE, 0x10}), 1u + 11u);  // MVL (FE),(10)
    EXPECT_EQ(imem(0xFE), 0x10);
    EXPECT_EQ(imem(0xFF), 0x11);
    EXPECT_EQ(imem(0x00), 0x12);
    EXPECT_EQ(imem(0x01), 0x01);
    EXPECT_EQ(cpu.I, 0);

    for (uint32_t k = 0; k < 256; ++k) imem(k) = static_cast<uint8_t>(k);
    cpu.I = 2;
    run({0x32, 0xCF, 0x01, 0x80});  // MVLD (01),(80)
    EXPECT_EQ(imem(0x01), 0x80);
    EXPECT_EQ(imem(0x00), 0x7F);
    EXPECT_EQ(imem(0xFF), 0xFF);

    for (uint32_t k = 0; k < 256; ++k) imem(k) = static_cast<uint8_t>(k);
    cpu.I = 4;
    run({0x32, 0xCB, 0x21, 0x20});  // destination one above the source
    for (uint32_t k = 0x20; k <= 0x24; ++k) EXPECT_EQ(imem(k), 0x20) << k;
    EXPECT_EQ(imem(0x25), 0x25);

    for (uint32_t k = 0; k < 256; ++k) imem(k) = static_cast<uint8_t>(k);
    cpu.I = 3;
    EXPECT_EQ(run({0x32, 0xC3, 0x10, 0xFF}), 1u + 14u);  // EXL (10),(FF)
    EXPECT_EQ(imem(0x10), 0xFF);
    EXPECT_EQ(imem(0x11), 0x00);
    EXPECT_EQ(imem(0x12), 0x01);
    EXPECT_EQ(imem(0xFF), 0x10);
    EXPECT_EQ(imem(0x00), 0x11);
    EXPECT_EQ(imem(0x01), 0x12);
}

TEST_F(TransferTest, BlockMoveWithIZeroMoves65536Bytes) {
    for (uint32_t k = 0; k < 256; ++k) imem(k) = static_cast<uint8_t>(k);
    cpu.I = 0;
    EXPECT_EQ(run({0x32, 0xCB, 0x01, 0x00}), 1u + 5u);
    for (uint32_t k = 0; k < 256; ++k) EXPECT_EQ(imem(k), 0x00) << k;
    EXPECT_EQ(cpu.I, 0);
}

TEST_F(TransferTest, BlockMovesWithTheBusStepPast0xFFFFF) {
    poke(0xFFFFE, {0x01, 0x02});
    memory.bytes[0x100000] = 0x03;
    memory.bytes[0x100001] = 0x04;
    cpu.I = 4;
    run({0x32, 0xD3, 0x10, 0xFE, 0xFF, 0x0F});  // MVL (10),[FFFFE]
    EXPECT_EQ(imem(0x10), 0x01);
    EXPECT_EQ(imem(0x11), 0x02);
    EXPECT_EQ(imem(0x12), 0x03);
    EXPECT_EQ(imem(0x13), 0x04);

    // MVL [BFFFE],(10): two bytes into RAM, two dropped by the ROM.
    cpu.I = 4;
    setImem(0x10, {0xA1, 0xA2, 0xA3, 0xA4});
    run({0x32, 0xDB, 0xFE, 0xFF, 0x0B, 0x10});
    EXPECT_EQ(peek16(0xBFFFE), 0xA2A1u);
    EXPECT_EQ(peek16(0xC0000), 0xFFFFu);

    // MVL (n),[r3] of 0x56 steps the same way and moves [X++] only once.
    cpu.X = 0xFFFFE;
    cpu.I = 4;
    setImem(0x20, {0, 0, 0, 0});
    EXPECT_EQ(run({0x32, 0x56, 0x24, 0x20}), 1u + 13u);
    EXPECT_EQ(imem(0x23), 0x04);
    EXPECT_EQ(cpu.X, 0xFFFFFu);
}

TEST_F(TransferTest, RegisterIndirectBlockMovesFromMemory) {
    for (uint32_t k = 0; k < 16; ++k) memory.bytes[0x88000 + k] = static_cast<uint8_t>(0x80 + k);
    cpu.X = 0x88000;
    cpu.I = 8;
    EXPECT_EQ(run({0x32, 0x56, 0x24, 0x40}), 1u + 21u);  // MVL (40),[X++]
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(imem(0x40 + k), 0x80 + k) << k;
    EXPECT_EQ(cpu.X, 0x88001u);
    EXPECT_EQ(cpu.I, 0);

    cpu.X = 0x88008;
    cpu.I = 2;
    EXPECT_EQ(run({0x32, 0x56, 0x84, 0x50, 0x02}), 1u + 11u);  // MVL (50),[X+2]
    EXPECT_EQ(imem(0x50), 0x8A);
    EXPECT_EQ(imem(0x51), 0x8B);
    EXPECT_EQ(cpu.X, 0x88008u);

    setImem(0x60, {0x11, 0x22, 0x33});
    cpu.Y = 0x89003;
    cpu.I = 3;
    EXPECT_EQ(run({0x32, 0x5E, 0x35, 0x60}), 1u + 12u);  // MVL [--Y],(60)
    EXPECT_EQ(peek24(0x89002), 0x332211u);
    EXPECT_EQ(cpu.Y, 0x89002u);
}

TEST_F(TransferTest, RegisterPointerBlockMovesChooseTheirDirectionByBit4) {
    for (uint32_t k = 0; k < 16; ++k) memory.bytes[0x88000 + k] = static_cast<uint8_t>(0x80 + k);
    cpu.X = 0x88004;
    cpu.I = 3;
    EXPECT_EQ(run({0x32, 0xE3, 0x24, 0x40}), 1u + 16u);  // ascending
    EXPECT_EQ(imem(0x40), 0x84);
    EXPECT_EQ(imem(0x41), 0x85);
    EXPECT_EQ(imem(0x42), 0x86);
    EXPECT_EQ(cpu.X, 0x88007u);

    cpu.X = 0x88004;
    cpu.I = 3;
    run({0x32, 0xE3, 0x34, 0x50});  // descending
    EXPECT_EQ(imem(0x50), 0x83);
    EXPECT_EQ(imem(0x4F), 0x82);
    EXPECT_EQ(imem(0x4E), 0x81);
    EXPECT_EQ(cpu.X, 0x88001u);

    cpu.X = 0x88000;
    cpu.I = 2;
    EXPECT_EQ(run({0x32, 0xE3, 0x84, 0x60, 0x00}), 1u + 14u);  // ascends, no displacement
    EXPECT_EQ(imem(0x60), 0x80);
    EXPECT_EQ(imem(0x61), 0x81);
    EXPECT_EQ(pcAdvance(), 4u);  // the 0x00 after it is the next opcode (NOP)

    setImem(0x70, {0xC1, 0xC2, 0xC3});
    cpu.Y = 0x89000;
    cpu.I = 3;
    run({0x32, 0xEB, 0x05, 0x70});  // MVL [Y],(70) ascending
    EXPECT_EQ(peek24(0x89000), 0xC3C2C1u);
    EXPECT_EQ(cpu.Y, 0x89003u);
    cpu.Y = 0x89013;
    cpu.I = 3;
    run({0x32, 0xEB, 0x15, 0x72});  // descending from (72)
    EXPECT_EQ(peek(0x89012), 0xC3);
    EXPECT_EQ(peek(0x89011), 0xC2);
    EXPECT_EQ(peek(0x89010), 0xC1);
    EXPECT_EQ(cpu.Y, 0x89010u);

    // A descending move below 0x00000 reads the spare bytes and wraps X.
    cpu.X = 0x00001;
    cpu.I = 3;
    run({0x32, 0xE3, 0x14, 0x40});
    EXPECT_EQ(imem(0x40), 0xFF);
    EXPECT_EQ(imem(0x3F), 0xFF);
    EXPECT_EQ(cpu.X, 0xFFFFEu);
}

TEST_F(TransferTest, PairIndirectBlockMoves) {
    setImem(0x10, {0x00, 0x80, 0x08});  // pointer 0x88000
    for (uint32_t k = 0; k < 8; ++k) memory.bytes[0x88000 + k] = static_cast<uint8_t>(0x90 + k);
    cpu.I = 3;
    EXPECT_EQ(run({0x32, 0xF3, 0x80, 0x20, 0x10, 0x02}), 1u + 18u);  // MVL (20),[(10)+2]
    EXPECT_EQ(imem(0x20), 0x92);
    EXPECT_EQ(imem(0x21), 0x93);
    EXPECT_EQ(imem(0x22), 0x94);
    setImem(0x30, {0xD1, 0xD2});
    cpu.I = 2;
    EXPECT_EQ(run({0x32, 0xFB, 0x00, 0x10, 0x30}), 1u + 14u);  // MVL [(10)],(30)
    EXPECT_EQ(peek16(0x88000), 0xD2D1u);

    // PRE (n),(BP+n): the pointer (m) is direct, the data (n) through BP,
    // and the destination of MVL (m),[(n)] is (m) under the first mode.
    imem(InternalRam::BP) = 0x40;
    setImem(0x70, {0xE1, 0xE2});
    cpu.I = 2;
    run({0x30, 0xFB, 0x00, 0x10, 0x30});
    EXPECT_EQ(peek16(0x88000), 0xE2E1u);
    setImem(0x50, {0x04, 0x80, 0x08});  // (BP+10): pointer 0x88004
    cpu.I = 2;
    run({0x30, 0xF3, 0x00, 0x20, 0x10});
    EXPECT_EQ(imem(0x20), 0x94);
    EXPECT_EQ(imem(0x21), 0x95);
}

// ---- One instruction per row, each on a fresh machine ----

constexpr uint8_t BP = InternalRam::BP, PX = InternalRam::PX;

// What IL, A and the 20-bit registers keep, pointer-update order, and which
// accesses raise the I/O flags.
const std::vector<Scenario> loadsAndStores = {
    {"MV IL,[lmn] clears IH",
     [](CpuTest& t) {
         t.cpu.I = 0xFFFF;
         t.ram(0x80010) = 0x42;
     },
     {0x89, 0x10, 0x00, 0x08},
     6,
     [](CpuTest& t) { EXPECT_EQ(t.cpu.I, 0x0042); }},
    {"MV IL,[X++] steps by 1 and clears IH",
     [](CpuTest& t) {
         t.cpu.I = 0xFFFF;
         t.cpu.X = 0x80010;
         t.ram(0x80010) = 0x42;
     },
     {0x91, 0x24},
     5,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.I, 0x0042);
         EXPECT_EQ(t.cpu.X, 0x80011u);
     }},
    {"MV IL,[(n)] clears IH",
     [](CpuTest& t) {
         t.cpu.I = 0xFFFF;
         t.setImem(0x20, {0x10, 0x00, 0x08});
         t.ram(0x80010) = 0x42;
     },
     {0x99, 0x00, 0x20},
     10,
     [](CpuTest& t) { EXPECT_EQ(t.cpu.I, 0x0042); }},
    {"MV BA,[--X] moves X by 2 first and reads there",
     [](CpuTest& t) {
         t.cpu.X = 0x80012;
         t.poke(0x80010, {0x34, 0x12});
     },
     {0x92, 0x34},
     6,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.X, 0x80010u);
         EXPECT_EQ(t.cpu.BA, 0x1234);
     }},
    {"MV Y,[Y++] keeps the loaded value",
     [](CpuTest& t) {
         t.cpu.Y = 0x80010;
         t.poke(0x80010, {0x56, 0x34, 0xF9});
     },
     {0x95, 0x25},
     6,
     [](CpuTest& t) { EXPECT_EQ(t.cpu.Y, 0x93456u); }},
    {"MV U,(n) under PRE (PX+n) uses PX for the single operand",
     [](CpuTest& t) {
         t.imem(PX) = 0x30;
         t.setImem(0x35, {0x01, 0x02, 0xF3});
     },
     {0x36, 0x86, 0x05},
     6,
     [](CpuTest& t) { EXPECT_EQ(t.cpu.U, 0x30201u); }},
    {"MV BA,(n) at 0xEF touches KOL", {}, {0x82, 0xEF}, 4, [](CpuTest& t) { EXPECT_TRUE(t.cpu.keyScanPending); }},
    {"MV A,(n) at 0xEF does not", {}, {0x80, 0xEF}, 3, [](CpuTest& t) { EXPECT_FALSE(t.cpu.keyScanPending); }},
    {"MV U,[(n)] pointer read from 0xF8 notes three bytes; top nibble dropped",
     [](CpuTest& t) {
         t.setImem(0xF8, {0x10, 0x00, 0xF8});
         t.poke(0x80010, {0x01, 0x02, 0x03});
     },
     {0x9E, 0x00, 0xF8},
     11,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.U, 0x30201u);
         EXPECT_TRUE(t.cpu.rxdAccessed);
         EXPECT_TRUE(t.cpu.txdAccessed);
     }},
    {"MV (n),IL writes one byte, the low byte of I",
     [](CpuTest& t) {
         t.cpu.I = 0xABCD;
         t.setImem(0x20, {0x00, 0x77});
     },
     {0xA1, 0x20},
     3,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.imem.bytes[0x20], 0xCD);
         EXPECT_EQ(t.cpu.imem.bytes[0x21], 0x77);
     }},
    {"MV (n),S wraps past 0xFF, upper nibble 0",
     [](CpuTest& t) {
         t.imem(BP) = 0;
         t.cpu.S = 0xABCDE;
         t.cpu.imem.bytes[0x00] = 0xFF;
     },
     {0xA7, 0xFE},
     5,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.imem.bytes[0xFE], 0xDE);
         EXPECT_EQ(t.cpu.imem.bytes[0xFF], 0xBC);
         EXPECT_EQ(t.cpu.imem.bytes[0x00], 0x0A);
     }},
    {"MV [lmn],IL writes one byte",
     [](CpuTest& t) {
         t.cpu.I = 0xABCD;
         t.poke(0x80010, {0x00, 0x77});
     },
     {0xA9, 0x10, 0x00, 0x08},
     5,
     [](CpuTest& t) {
         EXPECT_EQ(t.ram(0x80010), 0xCD);
         EXPECT_EQ(t.ram(0x80011), 0x77);
     }},
    {"MV [lmn],X at the end of RAM: the ROM byte is dropped",
     [](CpuTest& t) { t.cpu.X = 0xABCDE; },
     {0xAC, 0xFE, 0xFF, 0x0B},
     7,
     [](CpuTest& t) {
         EXPECT_EQ(t.ram(0xBFFFE), 0xDE);
         EXPECT_EQ(t.ram(0xBFFFF), 0xBC);
         EXPECT_EQ(t.ram(0xC0000), 0xFF);
     }},
    {"MV [X++],X stores X + 3 at the old X",
     [](CpuTest& t) { t.cpu.X = 0x80010; },
     {0xB4, 0x24},
     6,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.X, 0x80013u);
         EXPECT_EQ(t.peek24(0x80010), 0x80013u);
     }},
    {"MV [--Y],Y stores Y - 3 at Y - 3",
     [](CpuTest& t) { t.cpu.Y = 0x80013; },
     {0xB5, 0x35},
     7,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.Y, 0x80010u);
         EXPECT_EQ(t.peek24(0x80010), 0x80010u);
     }},
    {"MV [BA++],BA stores BA + 2 in page 0 (read-only, dropped) and moves BA",
     [](CpuTest& t) { t.cpu.BA = 0x0800; },
     {0xB2, 0x22},
     5,
     [](CpuTest& t) { EXPECT_EQ(t.cpu.BA, 0x0802); }},
    {"MV [X-n],A leaves X, costs 2 more",
     [](CpuTest& t) {
         t.cpu.X = 0x80010;
         t.cpu.BA = 0x0042;
     },
     {0xB0, 0xC4, 0x05},
     6,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.X, 0x80010u);
         EXPECT_EQ(t.ram(0x8000B), 0x42);
     }},
    {"MV [(n)+m],BA under PRE (n),(n)",
     [](CpuTest& t) {
         t.cpu.BA = 0x1234;
         t.imem(BP) = 0x40;
         t.setImem(0x20, {0x10, 0x00, 0x08});
     },
     {0x32, 0xBA, 0x80, 0x20, 0x04},
     1 + 10 + 2,
     [](CpuTest& t) { EXPECT_EQ(t.peek16(0x80014), 0x1234u); }},
    {"MV Y,[(n)-m]",
     [](CpuTest& t) {
         t.setImem(0x20, {0x10, 0x00, 0x08});
         t.poke(0x8000E, {1, 2, 3});
     },
     {0x9D, 0xC0, 0x20, 0x02},
     13,
     [](CpuTest& t) { EXPECT_EQ(t.cpu.Y, 0x30201u); }},
    {"MV X,[lmn] drops the top nibble",
     [](CpuTest& t) {
         t.poke(0x80010, {1, 2, 0xF3});
     },
     {0x8C, 0x10, 0x00, 0x08},
     8,
     [](CpuTest& t) { EXPECT_EQ(t.cpu.X, 0x30201u); }},
};

// MVL with a register pointer: one pointer update, the displacement byte
// after n, no I/O flags.
const std::vector<Scenario> blockMoves = {
    {"MVL (n),[--X]: X moves by 1 once, bytes ascending from the new X, no I/O flags",
     [](CpuTest& t) {
         t.cpu.I = 3;
         t.cpu.X = 0x80103;
         t.poke(0x80102, {0x11, 0x22, 0x33});
     },
     {0x56, 0x34, 0xF8},
     2 * 3 + 5 + 1,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.X, 0x80102u);
         EXPECT_EQ(t.cpu.imem.bytes[0xF8], 0x11);
         EXPECT_EQ(t.cpu.imem.bytes[0xF9], 0x22);
         EXPECT_EQ(t.cpu.imem.bytes[0xFA], 0x33);
         EXPECT_FALSE(t.cpu.rxdAccessed);
         EXPECT_FALSE(t.cpu.txdAccessed);
         EXPECT_EQ(t.cpu.I, 0);
     }},
    {"MVL [Y+n],(n) under PRE (PX+n): displacement after n, d by PX",
     [](CpuTest& t) {
         t.cpu.I = 2;
         t.cpu.Y = 0x80100;
         t.imem(PX) = 0x20;
         t.setImem(0x30, {0xAA, 0xBB});
     },
     {0x34, 0x5E, 0x85, 0x10, 0x08},
     1 + 2 * 2 + 5 + 2,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.Y, 0x80100u);
         EXPECT_EQ(t.ram(0x80108), 0xAA);
         EXPECT_EQ(t.ram(0x80109), 0xBB);
     }},
    {"MVL [X++],(n) with I = 8 moves X by 1",
     [](CpuTest& t) {
         t.cpu.I = 8;
         t.cpu.X = 0x80100;
         for (uint32_t k = 0; k < 8; ++k) t.cpu.imem.bytes[0x10 + k] = static_cast<uint8_t>(k + 1);
     },
     {0x5E, 0x24, 0x10},
     2 * 8 + 5,
     [](CpuTest& t) {
         EXPECT_EQ(t.cpu.X, 0x80101u);
         EXPECT_EQ(t.ram(0x80100), 1);
         EXPECT_EQ(t.ram(0x80107), 8);
     }},
};

class TransferScenario : public ScenarioTest {};

TEST_P(TransferScenario, LeavesTheStateOfItsRow) { runScenario(GetParam()); }

INSTANTIATE_TEST_SUITE_P(LoadsAndStores, TransferScenario, ::testing::ValuesIn(loadsAndStores));
INSTANTIATE_TEST_SUITE_P(BlockMoves, TransferScenario, ::testing::ValuesIn(blockMoves));

// MVL (n),[r] reads its pointer and its count once at the start and writes
// the pointer back at the end, so with I (or IL) as the pointer the register
// ends one past the last byte, not at 0.
TEST_F(TransferTest, RegisterPointerBlockMoveWithIAsItsPointer) {
    poke(0x00004, {0x41, 0x42, 0x43, 0x44, 0x45});
    cpu.I = 0x0004;
    EXPECT_EQ(run({0x32, 0xE3, 0x03, 0x20}), 1u + 2 * 4 + 10);  // MVL (20),[I]
    EXPECT_EQ(imem(0x20), 0x41);
    EXPECT_EQ(imem(0x23), 0x44);
    EXPECT_EQ(imem(0x24), 0x00);
    EXPECT_EQ(cpu.I, 0x0008);

    // IL as the pointer: 0x203 bytes from bus address 3; the write-back of
    // 3 + 0x203 through code 1 keeps its low byte and clears IH.
    cpu.I = 0x0203;
    EXPECT_EQ(run({0x32, 0xE3, 0x01, 0x30}), 1u + 2 * 0x203 + 10);
    EXPECT_EQ(cpu.I, 0x0006);
}

}  // namespace
}  // namespace vorna::test
