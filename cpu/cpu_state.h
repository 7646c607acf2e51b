// What the CPU keeps in a save state and in the status file, each field
// named once for both directions.
//
// Every part of the machine has one `serialize(archive, part)` that lists its
// fields in file order; the archive writes them, counts them, checks them or
// loads them (machine/state_archive.h). The calls a part makes:
//   ar.field(value, name[, largest])  an unsigned field, stored little-endian
//       in the width of its type (bool 1 byte); returns the value as saved or
//       as read; a value above largest (all ones of the width when not given)
//       refuses the file, naming the field.
//   ar.flags(name, flag...)           bools packed into one byte, the first in
//       bit 0; a bit above the last refuses the file.
//   ar.bytes(data, count, name[, largest])  a block of bytes; data may be null
//       (a part without that memory): saved as zeros, read into nothing.
//   ar.require(fits, message)         refuses the file with message() when
//       fits is false.
#pragma once

#include <concepts>
#include <type_traits>

#include "cpu/cpu_core.h"

namespace vorna {

// Self is Part, const when saving.
template <class Self, class Part>
concept StateOf = std::same_as<std::remove_const_t<Self>, Part>;

// The register file in the order and widths of the status file's 25-byte
// register block: BA, I (2 bytes), PC, X, Y, U, S (4), F (1). The 20-bit
// registers hold no more.
template <class Archive, StateOf<Cpu> Self>
void serializeRegisters(Archive& ar, Self& cpu) {
    ar.field(cpu.BA, "BA");
    ar.field(cpu.I, "I");
    ar.field(cpu.PC, "PC", 0xFFFFF);
    ar.field(cpu.X, "X", 0xFFFFF);
    ar.field(cpu.Y, "Y", 0xFFFFF);
    ar.field(cpu.U, "U", 0xFFFFF);
    ar.field(cpu.S, "S", 0xFFFFF);
    ar.field(cpu.F, "F");
}

// The whole CPU between two instructions: the register block, the PRE modes
// of the next instruction, internal RAM and the wait and service flags.
template <class Archive, StateOf<Cpu> Self>
void serialize(Archive& ar, Self& cpu) {
    serializeRegisters(ar, cpu);
    for (auto& mode : cpu.imemModes) ar.field(mode, "an internal-RAM mode", BpIndex);
    ar.bytes(cpu.imem.bytes, sizeof cpu.imem.bytes, "the internal RAM");
    ar.flags("the flags", cpu.haltFlag, cpu.offFlag, cpu.keyScanPending, cpu.rxdAccessed, cpu.txdAccessed);
}

// The largest cycle counts a state may carry: a slice ends once its budget
// (at most 999 % of full speed) is spent, the last instruction adding a few
// cycles more, and carries the rest into the next. A larger count would keep
// the machine from running until it had worked off, tens of minutes for a
// count near the wrap.
constexpr uint32_t cycleCountLimit = 1u << 18;
static_assert(cycleCountLimit > 999 * fullSpeedBudget / 100 + 0x1000);
// The slice counter at which the next sub-timer deadline or a per-second
// deadline would wrap around.
constexpr uint32_t sliceCountLimit = 0xFFFF0000u;

// The counters and the timers' progress. The budget, the battery state and
// the PLINK gate are settings of the front end, not of the machine.
template <class Archive, StateOf<TimerUnit> Self>
void serialize(Archive& ar, Self& timers) {
    ar.field(timers.cycleCount, "the cycle count", cycleCountLimit);
    ar.field(timers.timerCycles, "the main-timer cycles", cycleCountLimit);
    const uint32_t slice = ar.field(timers.sliceCount, "the slice count", sliceCountLimit);
    ar.field(timers.mainTimerTicks, "the main-timer ticks", 7);
    ar.field(timers.subTimerDeadline, "the sub-timer deadline", uint64_t{slice} + subTimerPeriod);
    ar.field(timers.subTimerTicks, "the sub-timer ticks", 3);
}

}  // namespace vorna
