// Starting and stopping the PLINK server from the user-interface thread while
// the emulation thread runs: the server's state is what the thread reaches
// through the serial port, so the thread is parked meanwhile.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/emulation_fixture.h"
#include "plink/plink_server.h"

namespace vorna::test {
namespace {

// Notes PC at every log line. The start and the stop log several lines; a
// thread left running would move PC between them.
class PcAtLogLine : public Host {
public:
    void logLine(const std::string&) override { pcs.push_back(cpu.PC); }
    std::vector<uint32_t> pcs;
};

// Installs a host for its lifetime, swapped while the emulation thread is
// parked, since that thread reaches the host too.
class InstalledHost {
public:
    InstalledHost(Host& host, Host& previous) : previous(previous) { swapTo(host); }
    ~InstalledHost() { swapTo(previous); }

private:
    static void swapTo(Host& host) {
        suspendEmulation();
        setHost(&host);
        resumeEmulation();
    }
    Host& previous;
};

using PlinkWhileRunning = EmulationFixture;

TEST_F(PlinkWhileRunning, StartAndStopParkTheEmulationThread) {
    // One-cycle instructions round the page: PC moves at every step.
    memory.bytes[programPage + 0xFFFD] = 0x02;  // JP to the page start
    memory.bytes[programPage + 0xFFFE] = 0x00;
    memory.bytes[programPage + 0xFFFF] = 0x00;
    PcAtLogLine recorder;
    const InstalledHost installed(recorder, capture);
    emulationHost.options.turbo = true;
    resumeEmulation();
    ASSERT_TRUE(waitForSlices(2));

    ASSERT_EQ(plink.plinkStart({}), 0);
    const std::vector<uint32_t> atStart = recorder.pcs;
    ASSERT_TRUE(waitForSlices(emulationHost.slicesRun() + 2)) << "the thread did not run on after the start";
    recorder.pcs.clear();
    ASSERT_EQ(plink.plinkStop(), 0);
    const std::vector<uint32_t> atStop = recorder.pcs;
    ASSERT_TRUE(waitForSlices(emulationHost.slicesRun() + 2)) << "the thread did not run on after the stop";

    ASSERT_GE(atStart.size(), 2u);
    ASSERT_GE(atStop.size(), 2u);
    for (uint32_t pc : atStart) EXPECT_EQ(pc, atStart.front()) << "an instruction ran during the start";
    for (uint32_t pc : atStop) EXPECT_EQ(pc, atStop.front()) << "an instruction ran during the stop";
    EXPECT_FALSE(plink.isRunning());
}

}  // namespace
}  // namespace vorna::test
