// The emulation thread's throughput with turbo, and its CPU use at Speed 100 %.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/run.h"
#include "cpu/cpu.h"
#include "host/host.h"
#include "host/output_file.h"
#include "machine/machine.h"
#include "session/session.h"

#include "instruction_mix.h"

namespace vorna {
namespace {

constexpr uint32_t programPage = 0x80000;
constexpr uint8_t nop = 0x00;

// A program folder without images, removed at exit.
struct BenchFolder {
    BenchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorna-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~BenchFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

enum class Program { Nops, Mix, Busy, BankedMix, PrefixedMix, BuiltInFirmware };

// Starts a session on the folder with PC on a page of NOPs or on the
// instruction mix, halted or not; its thread is stopped until run(). Null
// when the start failed.
std::unique_ptr<Session> startSession(Host& host, const BenchFolder& folder, bool halted, bool turbo, uint32_t slices,
                                      Program program = Program::Nops) {
    auto session = std::make_unique<Session>(host);
    session->setProgramFolder(folder.path);
    session->machine().statusFileEnabled = false;
    session->setSaveOnStop(false);
    session->options.turbo = turbo;
    session->options.sliceLimit = slices;
    session->options.endOnOff = false;
    session->options.sliceHook = nullptr;
    if (!session->start()) return nullptr;
    if (program == Program::BuiltInFirmware) return session;  // from its reset, as a start without s3.rom
    {
        const EmulationPause pause(*session);
        Machine& machine = session->machine();
        for (uint32_t k = 0; k < 0x10000; ++k) machine.memory.bytes[programPage + k] = nop;
        machine.cpu.PC = programPage;
        if (program == Program::Mix) bench::placeMix(machine);
        if (program == Program::BankedMix) bench::placeMix(machine, bench::bankedMixBase);
        if (program == Program::Busy) bench::placeBusy(machine);
        if (program == Program::PrefixedMix) bench::placePrefixed(machine);
        machine.cpu.haltFlag = halted;
        machine.cpu.offFlag = false;
    }
    return session;
}

bool stillLooping(const Cpu& cpu, bool halted, Program program) {
    if (halted) return true;
    switch (program) {
        case Program::Mix: return bench::mixStillLooping(cpu);
        case Program::BankedMix: return bench::mixStillLooping(cpu, bench::bankedMixBase);
        case Program::Busy: return bench::busyStillLooping(cpu);
        case Program::PrefixedMix: return bench::prefixedStillLooping(cpu);
        default: return true;
    }
}

// What a trace hook reads around each instruction, without the file.
void peekingStepHook(bool after, void* context) {
    Machine& machine = *static_cast<Machine*>(context);
    if (!after) benchmark::DoNotOptimize(machine.processor.peek8(machine.cpu.PC));
}

// vorna-cli's trace writer around each instruction, into /dev/null.
struct TraceToNull {
    OutputFile file;
    cli::TraceWriter writer;
    explicit TraceToNull(const Sc62015& processor) {
        (void)file.open("/dev/null");
        writer.processor = &processor;
        writer.file = &file;
        writer.limit = ~uint64_t{0};
    }
};
void tracingStepHook(bool after, void* context) {
    cli::TraceWriter& writer = static_cast<TraceToNull*>(context)->writer;
    if (after) {
        writer.after();
    } else {
        writer.before();
    }
}

// What the debugger watches during the run: nothing (the plain loop), a
// breakpoint that is never reached, or a four-byte watchpoint.
enum class Debugging { None, Breakpoint, Watchpoint };
// What runs around each instruction: nothing, a hook that only reads, or
// the trace writer.
enum class Hook { None, Peek, Trace };

// Turbo: slices back to back, as fast as the host allows. Reports emulated
// cycles per host second (the slices' budgets) and the ratio to real time
// (768,000 cycles per second).
void turboRun(benchmark::State& state, uint32_t slices, bool halted, Program program, Hook hook = Hook::None,
              Debugging debugging = Debugging::None) {
    BenchFolder folder;
    Host quiet;
    double emulated = 0, host = 0;
    for (auto _ : state) {
        const std::unique_ptr<Session> session = startSession(quiet, folder, halted, true, slices, program);
        if (!session) {
            state.SkipWithError("start failed");
            return;
        }
        std::unique_ptr<TraceToNull> trace;
        if (hook == Hook::Peek) {
            session->options.stepHook = peekingStepHook;
            session->options.stepContext = &session->machine();
        }
        if (hook == Hook::Trace) {
            trace = std::make_unique<TraceToNull>(session->machine().processor);
            session->options.stepHook = tracingStepHook;
            session->options.stepContext = trace.get();
        }
        session->whileParked([&] {
            if (debugging == Debugging::Breakpoint) session->debugger().addBreakpoint(0x7FFFF);
            if (debugging == Debugging::Watchpoint) session->debugger().addWatchpoint(0x70000, 4);
        });
        const auto begin = std::chrono::steady_clock::now();
        session->run();
        session->waitForEmulationEnd();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        const bool looping = stillLooping(session->machine().cpu, halted, program);
        session->stop();
        if (!looping) {
            state.SkipWithError("the program left its loop");
            return;
        }
        emulated += slices / double(slicesPerSecond);
        host += took.count();
    }
    state.counters["cycles_per_s"] = emulated * fullSpeedBudget * slicesPerSecond / host;
    state.counters["x_real_time"] = emulated / host;
}

// A page of one-cycle NOPs: the worst case for cycles per host second, every
// cycle is a whole step. 10 emulated seconds.
void TurboNopStream(benchmark::State& state) { turboRun(state, 400, false, Program::Nops); }
// The instruction mix of the CPU benchmark: a busy machine. 100 emulated seconds.
void TurboInstructionMix(benchmark::State& state) { turboRun(state, 4000, false, Program::Mix); }
// Indirect loads and stores, internal-RAM arithmetic, compares, conditional
// jumps and a far call. 100 emulated seconds.
void TurboBusyMix(benchmark::State& state) { turboRun(state, 4000, false, Program::Busy); }
// The instruction mix in a banked window: operands through the decoder.
void TurboBankedMix(benchmark::State& state) { turboRun(state, 400, false, Program::BankedMix); }
// The instruction mix with a step hook set, as --trace runs (no file).
void TurboTracePath(benchmark::State& state) { turboRun(state, 400, false, Program::Mix, Hook::Peek); }
// The instruction mix traced as --trace writes it (into /dev/null): the
// disassembly and the line of each instruction. 1 emulated second.
void TurboTraceWriter(benchmark::State& state) { turboRun(state, 40, false, Program::Mix, Hook::Trace); }
// The same with the debugger's hooked steps: a breakpoint, a watchpoint.
void TurboInstructionMixBreakpoint(benchmark::State& state) {
    turboRun(state, 4000, false, Program::Mix, Hook::None, Debugging::Breakpoint);
}
void TurboInstructionMixWatchpoint(benchmark::State& state) {
    turboRun(state, 4000, false, Program::Mix, Hook::None, Debugging::Watchpoint);
}
// Every internal-RAM operand under a PRE prefix. 100 emulated seconds.
void TurboPrefixedMix(benchmark::State& state) { turboRun(state, 4000, false, Program::PrefixedMix); }
// The built-in firmware from its start: it draws its screen, then polls
// with the serial receiver open and nothing to receive. 60 emulated seconds.
void TurboBuiltInFirmware(benchmark::State& state) { turboRun(state, 2400, false, Program::BuiltInFirmware); }
// A halted machine: the cost of the slices themselves.
void TurboHalted(benchmark::State& state) { turboRun(state, 40000, true, Program::Nops); }
BENCHMARK(TurboNopStream)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(TurboInstructionMix)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(TurboBusyMix)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(TurboBankedMix)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(TurboTracePath)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(TurboTraceWriter)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(TurboPrefixedMix)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(TurboBuiltInFirmware)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(TurboInstructionMixBreakpoint)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(TurboInstructionMixWatchpoint)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(TurboHalted)->Unit(benchmark::kMillisecond)->UseRealTime();

// Speed 100 %, paced, 10 emulated seconds of a halted machine, of one
// running the instruction mix or of the built-in firmware: the process CPU
// time as a share of one core.
void pacedCpuShare(benchmark::State& state, bool halted, Program program = Program::Mix) {
    BenchFolder folder;
    Host quiet;
    const uint32_t slices = 400;
    double cpuSeconds = 0, host = 0;
    for (auto _ : state) {
        const std::unique_ptr<Session> session = startSession(quiet, folder, halted, false, slices, program);
        if (!session) {
            state.SkipWithError("start failed");
            return;
        }
        const double cpuBegin = processCpuSeconds();
        const auto begin = std::chrono::steady_clock::now();
        session->run();
        session->waitForEmulationEnd();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        cpuSeconds += processCpuSeconds() - cpuBegin;
        host += took.count();
        session->stop();
    }
    state.counters["cpu_percent"] = 100 * cpuSeconds / host;
    state.counters["host_s"] = host / state.iterations();
}
void PacedHaltedCpuShare(benchmark::State& state) { pacedCpuShare(state, true); }
void PacedBusyCpuShare(benchmark::State& state) { pacedCpuShare(state, false); }
BENCHMARK(PacedHaltedCpuShare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
void PacedBuiltInFirmwareCpuShare(benchmark::State& state) { pacedCpuShare(state, false, Program::BuiltInFirmware); }
BENCHMARK(PacedBusyCpuShare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(PacedBuiltInFirmwareCpuShare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace vorna
