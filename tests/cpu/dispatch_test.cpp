#include <gtest/gtest.h>

#include <vector>

#include "cpu/disassembler.h"
#include "cpu_fixture.h"

namespace vorna {
namespace {

class Dispatch : public test::MachineTest {
protected:
    // Places bytes at a RAM address and points PC there.
    void place(uint32_t address, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) memory.bytes[address++] = b;
    }
};

TEST_F(Dispatch, BudgetStopsExecution) {
    place(0x80000, {0x20});
    cpu.PC = 0x80000;
    timers.cycleCount = timers.budget();
    EXPECT_FALSE(executeInstruction());
    EXPECT_EQ(cpu.PC, 0x80000u);
    timers.cycleCount = timers.budget() - 1;
    EXPECT_TRUE(executeInstruction());
    EXPECT_EQ(cpu.PC, 0x80001u);
}

TEST_F(Dispatch, UndefinedOpcodeLogsAndCostsOneCycle) {
    place(0x80000, {0x20});
    cpu.PC = 0x80000;
    EXPECT_TRUE(executeInstruction());
    EXPECT_EQ(cpu.PC, 0x80001u);
    EXPECT_EQ(timers.cycleCount, 1u);
    EXPECT_EQ(timers.timerCycles, 1u);
    // The message has no line end of its own: it completes with the next one.
    machine.logPrintf("\n");
    ASSERT_EQ(host.logLines().size(), 1u);
    EXPECT_EQ(host.logLines()[0], "Undefined Code !!(pc=80001)");
}

TEST_F(Dispatch, OpcodeFetchIgnoresBanksAndStaysInsideTheArray) {
    cpu.imem.bytes[InternalRam::EOL] = 0x20;  // bank 1
    memory.bytes[0x10000] = 0x20;             // fetched unbanked
    memory.bytes[0x160000] = 0x00;
    cpu.PC = 0x10000;
    executeInstruction();
    EXPECT_EQ(cpu.PC, 0x10001u);
    machine.logPrintf("\n");
    EXPECT_EQ(host.logLines().at(0), "Undefined Code !!(pc=10001)");

    // A PC beyond the array fetches 0xFF and never reads outside it.
    cpu.PC = 0x7FFFFFFF;
    EXPECT_EQ(processor.fetchOpcode(), 0xFF);
}

TEST_F(Dispatch, OpcodeAtTheEndOfAPageWrapsInThePage) {
    place(0x8FFFF, {0x20});
    cpu.PC = 0x8FFFF;
    executeInstruction();
    EXPECT_EQ(cpu.PC, 0x80000u);
}

// Every PRE prefix: its mode pair for the next instruction, 1 extra cycle,
// and the resting modes afterwards.
TEST_F(Dispatch, PrefixTable) {
    struct Case {
        uint8_t opcode;
        uint8_t first, second;
    };
    const Case cases[] = {
        {0x21, BpOffset, BpIndex},    {0x22, BpOffset, Direct},    {0x23, BpOffset, IndexOffset},
        {0x24, BpIndex, BpOffset},    {0x25, BpIndex, BpIndex},    {0x26, BpIndex, Direct},
        {0x27, BpIndex, IndexOffset}, {0x30, Direct, BpOffset},    {0x31, Direct, BpIndex},
        {0x32, Direct, Direct},       {0x33, Direct, IndexOffset}, {0x34, IndexOffset, BpOffset},
        {0x35, IndexOffset, BpIndex}, {0x36, IndexOffset, Direct}, {0x37, IndexOffset, IndexOffset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "PRE 0x" << int(c.opcode));
        cpu.PC = 0x80000;
        place(0x80000, {0x20});
        timers.cycleCount = 0;
        timers.timerCycles = 0;
        opcodeTable[c.opcode](processor);
        EXPECT_EQ(timers.cycleCount, 2u);  // prefix + the undefined opcode
        EXPECT_EQ(timers.timerCycles, 2u);
        EXPECT_EQ(cpu.PC, 0x80001u);
        EXPECT_EQ(cpu.imemModes[0], BpOffset);
        EXPECT_EQ(cpu.imemModes[1], BpOffset);
    }
}

TEST_F(Dispatch, ImemAddressModes) {
    cpu.imem.bytes[InternalRam::BP] = 0xF0;
    cpu.imem.bytes[InternalRam::PX] = 0x11;
    cpu.imem.bytes[InternalRam::PY] = 0x22;
    struct Case {
        uint8_t mode;
        uint32_t operandIndex;
        uint32_t n;
        uint32_t address;
    };
    const Case cases[] = {
        {Direct, 0, 0x20, 0x20},   {Direct, 1, 0x20, 0x20},      {BpOffset, 0, 0x20, 0x10},
        {BpOffset, 1, 0x0F, 0xFF}, {IndexOffset, 0, 0xF0, 0x01}, {IndexOffset, 1, 0x01, 0x23},
        {BpIndex, 0, 0x99, 0x01},  {BpIndex, 1, 0x00, 0x12},
    };
    for (const Case& c : cases) {
        cpu.imemModes[c.operandIndex] = c.mode;
        EXPECT_EQ(processor.imemAddress(c.n, c.operandIndex), c.address)
            << "mode " << int(c.mode) << " operand " << c.operandIndex;
    }
}

TEST_F(Dispatch, OperandAccessWrapsAndNotes) {
    cpu.imemModes[0] = Direct;
    cpu.imem.bytes[0xFF] = 0x34;
    cpu.imem.bytes[0x00] = 0x12;
    EXPECT_EQ(access.readImem(width<Width16>, 0xFF, 0), 0x1234u);
    access.writeImem(width<Width20>, 0xFF, 0xABCDE, 0);
    EXPECT_EQ(cpu.imem.bytes[0xFF], 0xDE);
    EXPECT_EQ(cpu.imem.bytes[0x00], 0xBC);
    EXPECT_EQ(cpu.imem.bytes[0x01], 0x0A);
    access.writeImem(width<Width24>, 0x10, 0xABCDEF, 0);
    EXPECT_EQ(access.readImem(width<Width24>, 0x10, 0), 0xABCDEFu);
    EXPECT_EQ(access.readImem(width<Width20>, 0x10, 0), 0xBCDEFu);
    EXPECT_FALSE(cpu.keyScanPending || cpu.rxdAccessed || cpu.txdAccessed);

    // A 3-byte access from 0xF8 touches RXD and TXD.
    access.readImem(width<Width24>, 0xF8, 0);
    EXPECT_TRUE(cpu.rxdAccessed);
    EXPECT_TRUE(cpu.txdAccessed);
    EXPECT_FALSE(cpu.keyScanPending);

    access.writeImem(width<Width8>, InternalRam::KOL, 1, 0);
    EXPECT_TRUE(cpu.keyScanPending);
}

TEST_F(Dispatch, DirectImemAccessHasNoSideEffects) {
    processor.writeImem(InternalRam::KOL, 1);
    processor.writeImem(InternalRam::TXD, 1);
    processor.readImem(InternalRam::RXD);
    EXPECT_FALSE(cpu.keyScanPending || cpu.rxdAccessed || cpu.txdAccessed);
}

TEST_F(Dispatch, NoteImemAccessTable) {
    struct Case {
        uint32_t address, count;
        bool key, rxd, txd;
    };
    const Case cases[] = {
        {0xEF, 1, false, false, false}, {0xF0, 1, true, false, false},  {0xF1, 1, true, false, false},
        {0xEF, 2, true, false, false},  {0xF9, 1, false, true, false},  {0xFA, 1, false, false, true},
        {0xF3, 7, false, true, false},  {0xFB, 5, false, false, false}, {0xFE, 3, false, false, false},
    };
    for (const Case& c : cases) {
        cpu.keyScanPending = cpu.rxdAccessed = cpu.txdAccessed = false;
        access.noteImemAccess(c.address, c.count);
        EXPECT_EQ(cpu.keyScanPending, c.key) << std::hex << c.address;
        EXPECT_EQ(cpu.rxdAccessed, c.rxd) << std::hex << c.address;
        EXPECT_EQ(cpu.txdAccessed, c.txd) << std::hex << c.address;
    }
}

// A read asks for the services only where it sets a mark (KOL, KOH, RXD,
// TXD); any access to 0xF0-0xFF that may write asks always.
TEST_F(Dispatch, OnlyReadsThatSetAMarkAskForTheServices) {
    struct Case {
        uint32_t address, count;
        bool service;
    };
    const Case cases[] = {
        {0xEF, 1, false}, {0xF0, 1, true},  {0xF1, 1, true},  {0xF2, 1, false},  {0xF8, 1, false}, {0xF9, 1, true},
        {0xFA, 1, true},  {0xFB, 1, false}, {0xFC, 1, false}, {0xFF, 1, false},  {0xEE, 3, true},  {0xED, 3, false},
        {0xF7, 2, false}, {0xF8, 2, true},  {0xFA, 2, true},  {0xFB, 3, false},  {0xFE, 3, false}, {0xFF, 3, false},
        {0xF2, 7, false}, {0xF2, 8, true},  {0x1F0, 1, true}, {0x1FC, 1, false},
    };
    for (const Case& c : cases) {
        cpu.keyScanPending = cpu.rxdAccessed = cpu.txdAccessed = false;
        processor.serviceLimit = 1000;
        access.noteImemRead(c.address, c.count);
        EXPECT_EQ(processor.serviceLimit == 0, c.service) << std::hex << c.address << " " << c.count;
        const bool marked = cpu.keyScanPending || cpu.rxdAccessed || cpu.txdAccessed;
        EXPECT_EQ(marked, c.service) << std::hex << c.address << " " << c.count;

        processor.serviceLimit = 1000;
        access.noteImemAccess(c.address, c.count);
        EXPECT_EQ(processor.serviceLimit == 0, (c.address & 0xFF) + c.count > 0xF0) << std::hex << c.address;
    }
}

// The instructions that only read their internal-RAM operand leave ISR and
// IMR reads in the run; those that write it ask for the services.
TEST_F(Dispatch, ReadsOfIsrAndImrKeepTheRunGoing) {
    struct Case {
        std::initializer_list<uint8_t> code;
        bool service;
    };
    const Case cases[] = {
        {{0x80, 0xFC}, false},        // MV A,(ISR)
        {{0x65, 0xFB, 0x80}, false},  // TEST (IMR),80
        {{0x61, 0xFC, 0x01}, false},  // CMP (ISR),1
        {{0x67, 0xFC}, false},        // TEST (ISR),A
        {{0x69, 0xFC, 0x01}, true},   // XOR (ISR),1
        {{0x80, 0xF9}, true},         // MV A,(RXD)
        {{0x6D, 0xFC}, true},         // INC (ISR)
        {{0xA0, 0xFB}, true},         // MV (IMR),A
        {{0x75}, false},              // MV B,A
    };
    for (const Case& c : cases) {
        place(0x80000, c.code);
        cpu.PC = 0x80000;
        cpu.imem.bytes[InternalRam::BP] = 0;
        processor.serviceLimit = 1000;
        executeInstruction();
        EXPECT_EQ(processor.serviceLimit == 0, c.service) << std::hex << int(*c.code.begin());
    }
}

// Code that runs straight on moves PC by at most one byte per cycle: the
// debugger lets the run loop go on from a page without a breakpoint for half
// a page's cycles, in which such code reaches at most the next page. Every
// opcode, alone and after a PRE prefix, with random operands, registers and
// flags: where PC ends right after the instruction (as the disassembler
// reads it), it cost a cycle a byte.
TEST_F(Dispatch, StraightLineCodeCostsAtLeastACyclePerByte) {
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    const auto random = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return static_cast<uint32_t>(seed);
    };
    constexpr uint32_t start = 0x85000;
    int ranOn = 0;
    for (uint32_t form = 0; form < 512; ++form) {
        const bool prefixed = form >= 256;
        for (int trial = 0; trial < 8; ++trial) {
            processor.powerOn();
            std::vector<uint8_t> code;
            if (prefixed) code.push_back(0x32);  // PRE (n),(n)
            code.push_back(static_cast<uint8_t>(form));
            // Small operand bytes on every other trial: 20-bit immediates
            // that the disassembler takes, plain [r] and [(n)] post-bytes.
            for (int k = 0; k < 6; ++k) code.push_back(static_cast<uint8_t>(random() & (trial % 2 ? 0xFF : 0x0F)));
            for (size_t k = 0; k < code.size(); ++k) memory.bytes[start + k] = code[k];
            // The instruction after the prefix, with the prefix's byte.
            const Disassembly d =
                disassemble(start + (prefixed ? 1 : 0), [this](uint32_t a) { return memory.bytes[a & 0xFFFFF]; });
            const uint32_t length = d.length + (prefixed ? 1u : 0u);
            cpu.PC = start;
            cpu.F = static_cast<uint8_t>(random() & 3);
            cpu.I = static_cast<uint16_t>(random() & 0x1F);
            cpu.X = 0x80000 + (random() & 0xFFFF);
            cpu.Y = 0x90000 + (random() & 0xFFFF);
            cpu.U = 0xBE000;
            cpu.S = 0xBFF00;
            executeInstruction();
            if (cpu.PC != start + length) continue;
            ++ranOn;
            EXPECT_GE(timers.cycleCount, length) << d.text << (prefixed ? ", prefixed" : "");
        }
    }
    EXPECT_GT(ranOn, 512 * 8 / 2) << "most instructions run on";
}

}  // namespace
}  // namespace vorna
