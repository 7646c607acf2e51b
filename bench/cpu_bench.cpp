// Emulated cycles per host second of a CPU-bound instruction mix, placed in
// the ROM area and run in slices of one cycle budget each.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "cpu/bus.h"
#include "cpu/cpu.h"
#include "cpu/dispatch.h"
#include "cpu/timers.h"
#include "machine/machine.h"

#include "instruction_mix.h"

namespace {

using namespace vorna;

constexpr double realTimeCyclesPerSecond = 768000.0;

void loadMix() {
    clearAddressSpace();
    powerOnCpu();
    resetTimers();
    machine.haltFlag = false;
    machine.offFlag = false;
    bench::placeMix();
}

void reportRate(benchmark::State& state, uint64_t cycles) {
    if (!bench::mixStillLooping()) state.SkipWithError("the instruction mix left its loop");
    state.counters["cycles/s"] = benchmark::Counter(static_cast<double>(cycles), benchmark::Counter::kIsRate);
    state.counters["x real time"] =
        benchmark::Counter(static_cast<double>(cycles) / realTimeCyclesPerSecond, benchmark::Counter::kIsRate);
}

// One slice per iteration: instructions until the budget is used up.
void CpuInstructionMix(benchmark::State& state) {
    loadMix();
    uint64_t cycles = 0;
    for (auto _ : state) {
        timers.cycleCount = 0;
        while (executeInstruction()) {
        }
        cycles += timers.cycleCount;
        benchmark::DoNotOptimize(cpu.BA);
    }
    reportRate(state, cycles);
}
BENCHMARK(CpuInstructionMix);

// The same with the timer step after every instruction, as the emulation
// thread runs it (interrupts stay masked).
void CpuInstructionMixWithTimerStep(benchmark::State& state) {
    loadMix();
    uint64_t cycles = 0;
    for (auto _ : state) {
        timers.cycleCount = 0;
        while (executeInstruction()) timerStep();
        cycles += timers.cycleCount;
        cpu.imem.bytes[InternalRam::ISR] = 0;
        benchmark::DoNotOptimize(cpu.BA);
    }
    reportRate(state, cycles);
}
BENCHMARK(CpuInstructionMixWithTimerStep);

}  // namespace
