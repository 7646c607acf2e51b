// Two machines in one process: two sessions on two folders with two ROMs,
// run at the same time on their own threads, each ending with its own
// result in its own RAM and its own folder; and one folder to one session.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "asm/assembler.h"
#include "machine/images.h"
#include "session/session.h"
#include "support/capture_host.h"
#include "support/temp_folder.h"

namespace vorna::test {
namespace {

constexpr uint32_t romBase = 0xC0000;
constexpr uint32_t resultAddress = 0xB0000;  // in the RAM card of s1.ram

// Adds step to A 255 x 255 times (two nested counters in internal RAM),
// stores A and a marker in RAM, then turns the machine OFF. The cold start's
// RESET at 0 jumps to start through the reset vector.
std::string romSource(int step, int marker) {
    return R"(
        ORG 0C0000H
start:  MV S,0BFF00H
        MV A,1
        MV (12H),A
        MV A,0
        MV (11H),A
outer:  MV A,1
        MV (10H),A
        MV A,(11H)
inner:  ADD A,)" +
           std::to_string(step) + R"(
        INC (10H)
        JRNZ inner
        MV (11H),A
        INC (12H)
        JRNZ outer
        MV [0B0000H],A
        MV A,)" +
           std::to_string(marker) + R"(
        MV [0B0001H],A
        OFF
        JP start

        ORG 0FFFF0H
        DB 1,0
        ORG 0FFFFDH
        DB 00H,00H,0CH
)";
}

// 255 additions of step per round, 255 rounds, modulo 256.
uint8_t expectedSum(int step) { return static_cast<uint8_t>(255u * 255u * static_cast<unsigned>(step)); }

struct Machine2 {
    int step, marker;
    TempFolder folder;
    CaptureHost host;
    std::unique_ptr<Session> session;
};

TEST(TwoMachines, RunAtTheSameTimeEachWithItsOwnRomRamAndFolder) {
    Machine2 machines[2] = {{3, 0xA1, {}, {}, nullptr}, {7, 0xB2, {}, {}, nullptr}};
    // Distinct sums, so that a result in the wrong RAM shows.
    ASSERT_NE(expectedSum(machines[0].step), expectedSum(machines[1].step));
    for (Machine2& m : machines) {
        const Assembly rom = assemble(romSource(m.step, m.marker));
        ASSERT_TRUE(rom.ok) << (rom.errors.empty() ? "" : rom.errors.front());
        m.folder.write("s3.rom", rom.image(romBase, imageSizeKb[RomImage] * 1024));
        m.session = std::make_unique<Session>(m.host);
        m.session->setProgramFolder(m.folder.folder());
        m.session->machine().statusFileEnabled = false;
        m.session->options.turbo = true;
        m.session->options.endOnOff = true;
        m.session->options.sliceLimit = 2000;  // a bound for a run that never turns off
        std::string error;
        ASSERT_TRUE(m.session->start(error)) << error;
    }
    // Both threads run at once: each is let go before either is waited for.
    for (Machine2& m : machines) m.session->run();
    for (Machine2& m : machines) ASSERT_TRUE(m.session->waitForEmulationEnd(60000)) << m.step;

    for (Machine2& m : machines) {
        SCOPED_TRACE(m.step);
        Session& s = *m.session;
        EXPECT_EQ(s.emulationEnd(), EmulationEnd::Off);
        const uint8_t* ram = s.machine().memory.bytes;
        EXPECT_EQ(ram[resultAddress], expectedSum(m.step));
        EXPECT_EQ(ram[resultAddress + 1], m.marker);
        EXPECT_TRUE(s.machine().cpu.offFlag);
        EXPECT_TRUE(s.stop().ok());
        // The stop saved this machine's RAM card into this machine's folder.
        const std::vector<unsigned char> card = m.folder.read("s1.ram");
        ASSERT_EQ(card.size(), imageSizeKb[Slot1Image] * 1024u);
        EXPECT_EQ(card[resultAddress - imageBase[Slot1Image]], expectedSum(m.step));
        EXPECT_EQ(card[resultAddress - imageBase[Slot1Image] + 1], m.marker);
        EXPECT_FALSE(m.folder.exists("vorna.sta"));
    }
}

// The two threads use no shared state: one machine paused leaves the other
// running, and pausing the other changes nothing in the first.
TEST(TwoMachines, PausingOneLeavesTheOtherRunning) {
    TempFolder folders[2];
    CaptureHost hosts[2];
    Session a(hosts[0]), b(hosts[1]);
    Session* sessions[2] = {&a, &b};
    for (int k = 0; k < 2; ++k) {
        Session& s = *sessions[k];
        s.setProgramFolder(folders[k].folder());
        s.machine().statusFileEnabled = false;
        s.setSaveOnStop(false);
        s.options.turbo = true;
        ASSERT_TRUE(s.start());
        // NOPs over the whole page of the RAM card, with a jump back.
        uint8_t* page = s.machine().memory.bytes + 0x80000;
        std::fill(page, page + 0x10000, 0x00);
        page[0xFFFD] = 0x02, page[0xFFFE] = 0x00, page[0xFFFF] = 0x00;
        s.machine().cpu.PC = 0x80000;
    }
    a.run();
    b.run();
    a.pause();
    const uint32_t pcA = a.machine().cpu.PC;
    const uint32_t slicesA = a.slicesRun();
    const uint32_t target = b.slicesRun() + 3;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (b.slicesRun() < target && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(b.slicesRun(), target) << "the other machine stopped with the first";
    b.pause();
    EXPECT_EQ(a.machine().cpu.PC, pcA);
    EXPECT_EQ(a.slicesRun(), slicesA);
    a.stop();
    b.stop();
}

TEST(FolderLockTest, SecondSessionOnTheSameFolderFailsWithAClearError) {
    TempFolder shared, other;
    CaptureHost host;
    Session first(host), second(host), third(host);
    for (Session* s : {&first, &second, &third}) {
        s->setSaveOnStop(false);
        s->machine().statusFileEnabled = false;
    }
    first.setProgramFolder(shared.folder());
    second.setProgramFolder(shared.folder());
    third.setProgramFolder(other.folder());

    std::string error;
    ASSERT_TRUE(first.start(error)) << error;
    error.clear();
    EXPECT_FALSE(second.start(error));
    EXPECT_EQ(error, "the program folder " + shared.folder() + " is in use by another VORNA");
    EXPECT_FALSE(second.started());
    EXPECT_FALSE(second.machineReady()) << "the refused start loaded the machine";

    error.clear();
    EXPECT_TRUE(third.start(error)) << error;
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(third.started());

    // The stop releases the folder.
    first.stop();
    EXPECT_TRUE(second.start(error)) << error;
    second.stop();
    third.stop();
}

TEST(FolderLockTest, LockIsPerFolderAndReleased) {
    TempFolder folder, other;
    FolderLock one, two;
    std::string error;
    ASSERT_TRUE(one.acquire(folder.folder(), error)) << error;
    EXPECT_TRUE(one.held());
    EXPECT_FALSE(two.acquire(folder.folder(), error));
    EXPECT_FALSE(two.held());
    EXPECT_NE(error.find("is in use by another VORNA"), std::string::npos) << error;
    EXPECT_TRUE(two.acquire(other.folder(), error)) << error;
    one.release();
    EXPECT_FALSE(one.held());
    EXPECT_TRUE(one.acquire(folder.folder(), error)) << error;
}

TEST(FolderLockTest, MissingFolderIsNamedInTheError) {
    TempFolder folder;
    const std::string missing = folder.folder() + "missing/";
    FolderLock lock;
    std::string error;
    EXPECT_FALSE(lock.acquire(missing, error));
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(error.rfind("cannot open the program folder " + missing + ": ", 0), 0u) << error;

    CaptureHost host;
    Session session(host);
    session.setProgramFolder(missing);
    error.clear();
    EXPECT_FALSE(session.start(error));
    EXPECT_FALSE(session.started());
    EXPECT_EQ(error.rfind("cannot open the program folder " + missing, 0), 0u) << error;
}

}  // namespace
}  // namespace vorna::test
