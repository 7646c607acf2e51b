// Starting and stopping the PLINK server from the user-interface thread while
// the emulation thread runs: the server's state is what the thread reaches
// through the serial port, so the session parks the thread meanwhile.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "plink/plink_server.h"
#include "session/emulation_fixture.h"

namespace vorna::test {
namespace {

// Notes PC at every log line once told which CPU to look at. The start and
// the stop log several lines; a thread left running would move PC between
// them.
class PcAtLogLine : public CaptureHost {
public:
    void logLine(const std::string& line) override {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (cpu != nullptr) pcs.push_back(cpu->PC);
        }
        CaptureHost::logLine(line);
    }
    void watch(const Cpu* watched) {
        std::lock_guard<std::mutex> guard(lock);
        cpu = watched;
        pcs.clear();
    }
    std::vector<uint32_t> takePcs() {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<uint32_t> taken;
        taken.swap(pcs);
        return taken;
    }

private:
    std::mutex lock;
    const Cpu* cpu = nullptr;
    std::vector<uint32_t> pcs;
};

using PlinkWhileRunning = BasicSessionFixture<PcAtLogLine>;

TEST_F(PlinkWhileRunning, StartAndStopParkTheEmulationThread) {
    // One-cycle instructions round the page: PC moves at every step.
    memory.bytes[programPage + 0xFFFD] = 0x02;  // JP to the page start
    memory.bytes[programPage + 0xFFFE] = 0x00;
    memory.bytes[programPage + 0xFFFF] = 0x00;
    session.options.turbo = true;
    resumeEmulation();
    ASSERT_TRUE(waitForSlices(2));

    capture.watch(&cpu);
    ASSERT_TRUE(session.startPlink({}));
    const std::vector<uint32_t> atStart = capture.takePcs();
    EXPECT_TRUE(plink.isRunning());
    EXPECT_TRUE(serial.plinkActive());
    ASSERT_TRUE(waitForSlices(session.slicesRun() + 2)) << "the thread did not run on after the start";
    capture.takePcs();
    ASSERT_TRUE(session.stopPlink());
    const std::vector<uint32_t> atStop = capture.takePcs();
    capture.watch(nullptr);
    ASSERT_TRUE(waitForSlices(session.slicesRun() + 2)) << "the thread did not run on after the stop";

    ASSERT_GE(atStart.size(), 2u);
    ASSERT_GE(atStop.size(), 2u);
    for (uint32_t pc : atStart) EXPECT_EQ(pc, atStart.front()) << "an instruction ran during the start";
    for (uint32_t pc : atStop) EXPECT_EQ(pc, atStop.front()) << "an instruction ran during the stop";
    EXPECT_FALSE(plink.isRunning());
    EXPECT_FALSE(serial.plinkActive());
    // A second stop has nothing to stop.
    EXPECT_FALSE(session.stopPlink());
}

}  // namespace
}  // namespace vorna::test
