// Save states: encoding and decoding the whole machine in memory, and saving
// and loading it through a file.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/host.h"
#include "machine/machine.h"
#include "machine/machine_state.h"

namespace vorna {
namespace {

// Drops log lines so that writing them adds nothing to the measured times.
class QuietHost : public Host {
public:
    void logLine(const std::string&) override {}
};

// The host is declared before the machine because members are built in that order and the
// machine's constructor takes the host.
struct BenchMachine {
    QuietHost host;
    Machine machine{host};
    BenchMachine() {
        machine.lcd.initLcd();
        // Multiplying by 13 alone would repeat every 256 bytes; the shifted term moves the pattern
        // on by one every 512, so byte 0 is 0 and byte 512 is 1.
        for (uint32_t k = 0; k < AddressSpace::size; ++k)
            machine.memory.bytes[k] = static_cast<uint8_t>(k * 13 + (k >> 9));
    }
};

void EncodeState(benchmark::State& state) {
    BenchMachine m;
    for (auto _ : state) benchmark::DoNotOptimize(encodeState(m.machine));
}
BENCHMARK(EncodeState)->Unit(benchmark::kMillisecond);

void DecodeState(benchmark::State& state) {
    BenchMachine m;
    // Encoded once outside the loop, so only decoding is timed.
    const std::vector<uint8_t> bytes = encodeState(m.machine);
    for (auto _ : state) {
        const StateResult result = decodeState(m.machine, bytes, false);
        if (!result.ok()) state.SkipWithError(result.message.c_str());
    }
}
BENCHMARK(DecodeState)->Unit(benchmark::kMillisecond);

// A temporary file in the system's temporary folder.
std::string temporaryStatePath() {
    // A writable array, since mkstemp replaces the X characters in place.
    char pattern[] = "/tmp/vorna-bench-XXXXXX";
    const int fd = mkstemp(pattern);
    // Only the name is needed. The empty file stays behind, and the benchmarks remove it when they
    // finish.
    if (fd >= 0) close(fd);
    return pattern;
}

void SaveStateFile(benchmark::State& state) {
    BenchMachine m;
    const std::string path = temporaryStatePath();
    std::string error;
    for (auto _ : state)
        if (!writeStateFile(m.machine, path, error)) state.SkipWithError(error.c_str());
    std::remove(path.c_str());
}
// Wall-clock time is used because waiting for the disk costs no CPU time.
BENCHMARK(SaveStateFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void LoadStateFile(benchmark::State& state) {
    BenchMachine m;
    const std::string path = temporaryStatePath();
    std::string error;
    // Written before the loop, so the timing covers reading alone.
    if (!writeStateFile(m.machine, path, error)) state.SkipWithError(error.c_str());
    for (auto _ : state) {
        const StateResult result = readStateFile(m.machine, path, false);
        if (!result.ok()) state.SkipWithError(result.message.c_str());
    }
    std::remove(path.c_str());
}
BENCHMARK(LoadStateFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vorna
