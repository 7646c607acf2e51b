// Links attached and let go of from the user-interface thread while the
// emulation thread answers bytes through them: the session parks the thread
// for each change, so no step ever uses a link that is gone, and each link
// only gets back its own bytes or the one the machine held from the link
// before.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "asm/assembler.h"
#include "session/emulation_fixture.h"
#include "support/far_end.h"

namespace vorna::test {
namespace {

// What came back through one link; outlives the link, so that the port
// alone holds the link and destroys it when it lets go.
class Returned {
public:
    void add(uint8_t byte) {
        std::lock_guard<std::mutex> guard(lock);
        bytes.push_back(byte);
    }
    std::vector<uint8_t> received() {
        std::lock_guard<std::mutex> guard(lock);
        return bytes;
    }

private:
    std::mutex lock;
    std::vector<uint8_t> bytes;
};

// Gives count copies of one byte and keeps what comes back.
class CountingLink : public SerialLink {
public:
    CountingLink(uint8_t value, int count, std::shared_ptr<Returned> back)
        : value(value), left(count), back(std::move(back)) {}
    int receiveByte() override {
        if (left.load() == 0) return -1;
        --left;
        return value;
    }
    void sendByte(uint8_t byte) override { back->add(byte); }
    bool canDeliver() const override { return true; }

private:
    const uint8_t value;
    std::atomic<int> left;
    std::shared_ptr<Returned> back;
};

using LinkWhileRunning = BasicSessionFixture<CaptureHost>;

TEST_F(LinkWhileRunning, LinksChangeSafelyWhileTheMachineEchoes) {
    AssemblyOptions options;
    options.fileName = "echo.s";
    options.window = true;
    options.base = programPage;
    options.size = 0x100;
    const Assembly assembly = assemble(answerProgram("80000H"), options);
    ASSERT_TRUE(assembly.ok) << assembly.errors.front();
    const std::vector<uint8_t> code = assembly.image(programPage, 0x100);
    std::copy(code.begin(), code.end(), memory.bytes + programPage);
    session.options.turbo = true;
    resumeEmulation();

    constexpr int links = 40;
    constexpr int perLink = 20;
    std::vector<std::shared_ptr<Returned>> returned;
    for (int i = 0; i < links; ++i) {
        returned.push_back(std::make_shared<Returned>());
        // The port alone holds the link: replacing it destroys it.
        session.attachSerialLink(std::make_shared<CountingLink>(static_cast<uint8_t>(i + 1), perLink, returned.back()));
        // A few of its bytes back, or a while; either way on to the next.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (returned.back()->received().size() < perLink / 2 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (i % 3 == 0) session.attachSerialLink(nullptr);
    }
    auto last = std::make_shared<Returned>();
    session.attachSerialLink(std::make_shared<CountingLink>(0xEE, 3, last));
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto echoes = [&] {
        const std::vector<uint8_t> got = last->received();
        return std::count(got.begin(), got.end(), 0xEF);
    };
    while (echoes() < 3 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    session.attachSerialLink(nullptr);
    // Perhaps first the byte the machine held from the link before.
    const std::vector<uint8_t> got = last->received();
    EXPECT_EQ(echoes(), 3);
    EXPECT_LE(got.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(got.end() - std::min<size_t>(3, got.size()), got.end()),
              (std::vector<uint8_t>{0xEF, 0xEF, 0xEF}));

    size_t total = 0;
    for (int i = 0; i < links; ++i) {
        SCOPED_TRACE("link " + std::to_string(i + 1));
        const std::vector<uint8_t> back = returned[i]->received();
        for (const uint8_t b : back) EXPECT_TRUE(b == i + 2 || b == i + 1) << int(b);
        total += back.size();
    }
    EXPECT_GE(total, static_cast<size_t>(links * perLink / 2 - links));
}

}  // namespace
}  // namespace vorna::test
