// Fixtures for the CPU tests: a fresh machine per test (CPU at power-on,
// timers at their start values, address space filled with 0xFF), with
// helpers that place code in the ROM area and step it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <vector>

#include "cpu/access.h"
#include "cpu/cpu.h"
#include "cpu/sc62015.h"
#include "machine/machine.h"
#include "support/capture_host.h"

namespace vorna::test {

// The machine under test, its parts under the names the tests use.
class MachineTest : public ::testing::Test {
public:
    MachineTest() {
        processor.powerOn();
        processor.resetTimers();
    }

    CaptureHost host;
    std::unique_ptr<Machine> owned = std::make_unique<Machine>(host);
    Machine& machine = *owned;
    Sc62015& processor = machine.processor;
    Cpu& cpu = machine.cpu;
    TimerUnit& timers = machine.timers;
    AddressSpace& memory = machine.memory;
    // The operand rules on the CPU's own PC and counters.
    TableAccess access{processor};

    bool executeInstruction() { return processor.executeInstruction(); }
    void timerStep() { processor.timerStep(); }

    // Raw bytes into the host array (also into read-only areas).
    void poke(uint32_t address, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) memory.bytes[address++] = b;
    }
    uint8_t& ram(uint32_t address) { return memory.bytes[address]; }
    uint8_t peek(uint32_t address) const { return memory.bytes[address]; }
    uint32_t peek16(uint32_t address) const { return peek(address) | peek(address + 1) << 8; }
    uint32_t peek24(uint32_t address) const { return peek16(address) | peek(address + 2) << 16; }

    uint8_t& imem(uint32_t address) { return cpu.imem.bytes[address & 0xFF]; }
    void setImem(uint32_t address, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) imem(address++) = b;
    }
};

class CpuTest : public MachineTest {
public:
    static constexpr uint32_t codeBase = 0xC1000;

    // X, Y, U or S by register-field code 4-7.
    uint32_t& reg20(uint32_t code) {
        switch (code) {
            case 4: return cpu.X;
            case 5: return cpu.Y;
            case 6: return cpu.U;
            default: return cpu.S;
        }
    }

    // The two ways the CPU runs an instruction: through the opcode table (a
    // step of the general loop) and in the run loop without a step hook.
    enum class Path { Table, RunLoop };

    // Executes one instruction (with its prefixes) at PC; returns its cycles.
    // The run loop stops once the cycle count reaches serviceLimit, so with
    // the limit at 1 it runs one instruction (in a banked or device window
    // too, reading the operand bytes through the bus there).
    uint32_t step(Path path = Path::Table) {
        timers.cycleCount = 0;
        const uint32_t before = timers.timerCycles;
        if (path == Path::Table) {
            EXPECT_TRUE(executeInstruction());
        } else {
            processor.serviceLimit = 1;
            processor.runToServiceLimit();
        }
        EXPECT_EQ(timers.cycleCount, timers.timerCycles - before);
        return timers.cycleCount;
    }

    // Places one instruction at codeBase and executes it; returns its cycles.
    uint32_t run(std::initializer_list<uint8_t> code) {
        poke(codeBase, code);
        cpu.PC = codeBase;
        return step();
    }

    // The offset of PC past codeBase.
    uint32_t pcAdvance() const { return cpu.PC - codeBase; }
};

// One instruction as a table row: the state before, its bytes and where they
// stand, where PC lands, what it costs, and what it must leave behind.
struct Scenario {
    const char* name;
    std::function<void(CpuTest&)> setup;
    std::vector<uint8_t> code;
    uint32_t cycles;
    std::function<void(CpuTest&)> check;
    uint32_t pcAfter = 0;             // 0: right after the code
    uint32_t at = CpuTest::codeBase;  // where the code stands
};

inline void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

// Runs one scenario on the machine of t along the path.
inline void runScenarioOn(CpuTest& t, const Scenario& c, CpuTest::Path path) {
    if (c.setup) c.setup(t);
    // The code stays in its page, as the fetch does.
    for (size_t j = 0; j < c.code.size(); ++j) {
        const uint32_t a = c.at + static_cast<uint32_t>(j);
        t.memory.bytes[(c.at & ~0xFFFFu) | (a & 0xFFFF)] = c.code[j];
    }
    t.cpu.PC = c.at;
    EXPECT_EQ(t.step(path), c.cycles);
    const uint32_t next = (c.at & ~0xFFFFu) | ((c.at + c.code.size()) & 0xFFFF);
    EXPECT_EQ(t.cpu.PC, c.pcAfter ? c.pcAfter : next);
    EXPECT_EQ(t.cpu.imemModes[0], BpOffset);
    EXPECT_EQ(t.cpu.imemModes[1], BpOffset);
    if (c.check) c.check(t);
}

// A machine of its own for one run of a scenario.
struct FreshMachine : CpuTest {
    void TestBody() override {}
};

// Runs the scenario of its parameter through each path, on a fresh machine
// each time.
class ScenarioTest : public CpuTest, public ::testing::WithParamInterface<Scenario> {
public:
    void runScenario(const Scenario& c) {
        SCOPED_TRACE(c.name);
        for (const Path path : {Path::Table, Path::RunLoop}) {
            SCOPED_TRACE(path == Path::Table ? "through the opcode table" : "in the run loop");
            FreshMachine fresh;
            runScenarioOn(fresh, c, path);
        }
    }
};

}  // namespace vorna::test
