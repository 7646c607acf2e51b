// Save states: the whole machine, whatever it is doing, in one file (the
// format is described in machine/machine_state.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vorna {

class Machine;

// Why a state was refused.
enum class StateError : uint8_t {
    None,
    Unreadable,    // the file could not be read
    BadMagic,      // not a state file
    BadVersion,    // a format version this program does not know
    Truncated,     // shorter than its header says
    BadCrc,        // damaged
    BadSection,    // a section missing, repeated, or of the wrong size
    BadField,      // a field holds a value the machine cannot hold
    OtherRom,      // made with another ROM (loadable when allowed)
    OtherMachine,  // made with another EMS configuration
};

struct StateResult {
    StateError error = StateError::None;
    std::string message;  // one line for the user; empty when loaded
    bool ok() const { return error == StateError::None; }
};

// The ROM the machine runs: its size in bytes and CRC-32.
struct RomIdentity {
    uint32_t size = 0;
    uint32_t crc = 0;
    bool operator==(const RomIdentity&) const = default;
};
RomIdentity romIdentity(const Machine& machine);

constexpr uint32_t stateFormatVersion = 1;
// Larger files are refused before they are read.
constexpr uint64_t stateFileLimit = 16u << 20;

// The state of the machine, between two instructions.
std::vector<uint8_t> encodeState(const Machine& machine);
// Checks the whole state first and only then puts it into the machine, so a
// refused state changes nothing. With allowOtherRom a state made with
// another ROM is loaded too (the machine keeps its own ROM).
StateResult decodeState(Machine& machine, std::span<const uint8_t> bytes, bool allowOtherRom);

// encodeState written through the replacing-file rule; false with the reason.
bool writeStateFile(const Machine& machine, const std::string& path, std::string& error);
// Reads path and decodes it into the machine.
StateResult readStateFile(Machine& machine, const std::string& path, bool allowOtherRom);

}  // namespace vorna
