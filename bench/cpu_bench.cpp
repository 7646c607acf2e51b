// Emulated cycles per host second of a CPU-bound instruction mix, placed in
// the ROM area and run in slices of one cycle budget each.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include <memory>

#include "cpu/cpu.h"
#include "machine/machine.h"

#include "instruction_mix.h"

namespace {

using namespace vorna;

constexpr double realTimeCyclesPerSecond = 768000.0;

// A fresh machine (memory 0xFF, CPU at power-on) with the mix in place.
struct MixMachine {
    MixMachine() {
        machine.processor.powerOn();
        machine.processor.resetTimers();
        bench::placeMix(machine);
    }
    Host host;
    std::unique_ptr<Machine> owned = std::make_unique<Machine>(host);
    Machine& machine = *owned;
    Sc62015& processor = machine.processor;
    Cpu& cpu = machine.cpu;
    TimerUnit& timers = machine.timers;
};

void reportRate(benchmark::State& state, const Cpu& cpu, uint64_t cycles) {
    if (!bench::mixStillLooping(cpu)) state.SkipWithError("the instruction mix left its loop");
    state.counters["cycles/s"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
    state.counters["x real time"] =
        benchmark::Counter(static_cast<double>(cycles) / realTimeCyclesPerSecond, benchmark::Counter::kIsRate);
}

// One slice per iteration: instructions until the budget is used up.
void CpuInstructionMix(benchmark::State& state) {
    MixMachine m;
    uint64_t cycles = 0;
    for (auto _ : state) {
        m.timers.cycleCount = 0;
        while (m.processor.executeInstruction()) {}
        cycles += m.timers.cycleCount;
        benchmark::DoNotOptimize(m.cpu.BA);
    }
    reportRate(state, m.cpu, cycles);
}
BENCHMARK(CpuInstructionMix);

// The same with the timer step after every instruction, as the emulation
// thread runs it (interrupts stay masked).
void CpuInstructionMixWithTimerStep(benchmark::State& state) {
    MixMachine m;
    uint64_t cycles = 0;
    for (auto _ : state) {
        m.timers.cycleCount = 0;
        while (m.processor.executeInstruction()) m.processor.timerStep();
        cycles += m.timers.cycleCount;
        m.cpu.imem.bytes[InternalRam::ISR] = 0;
        benchmark::DoNotOptimize(m.cpu.BA);
    }
    reportRate(state, m.cpu, cycles);
}
BENCHMARK(CpuInstructionMixWithTimerStep);

}  // namespace
