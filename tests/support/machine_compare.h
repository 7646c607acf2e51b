// Two machines' CPU state and timer counters compared field by field, one
// expectation a field, so that a failure names what differs.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "cpu/cpu.h"

namespace vorna::test {

inline void expectSameCpu(const Cpu& a, const Cpu& b) {
    EXPECT_EQ(a.BA, b.BA);
    EXPECT_EQ(a.I, b.I);
    EXPECT_EQ(a.PC, b.PC);
    EXPECT_EQ(a.X, b.X);
    EXPECT_EQ(a.Y, b.Y);
    EXPECT_EQ(a.U, b.U);
    EXPECT_EQ(a.S, b.S);
    EXPECT_EQ(a.F, b.F);
    EXPECT_EQ(a.imemModes[0], b.imemModes[0]);
    EXPECT_EQ(a.imemModes[1], b.imemModes[1]);
    EXPECT_EQ(0, std::memcmp(a.imem.bytes, b.imem.bytes, sizeof a.imem.bytes)) << "internal RAM differs";
    EXPECT_EQ(a.haltFlag, b.haltFlag);
    EXPECT_EQ(a.offFlag, b.offFlag);
    EXPECT_EQ(a.keyScanPending, b.keyScanPending);
    EXPECT_EQ(a.rxdAccessed, b.rxdAccessed);
    EXPECT_EQ(a.txdAccessed, b.txdAccessed);
}

// The counters that move with every instruction and timer step.
inline void expectSameTimerCounts(const TimerUnit& a, const TimerUnit& b) {
    EXPECT_EQ(a.cycleCount, b.cycleCount);
    EXPECT_EQ(a.timerCycles, b.timerCycles);
    EXPECT_EQ(a.mainTimerTicks, b.mainTimerTicks);
    EXPECT_EQ(a.subTimerDeadline, b.subTimerDeadline);
    EXPECT_EQ(a.subTimerTicks, b.subTimerTicks);
}

}  // namespace vorna::test
