// The built-in firmware, VORNA BASIC: a system ROM image of its own for the
// emulator to run when the program folder has no s3.rom. It starts with a
// title, the clock chip's date and time and where the user's own ROM goes,
// then runs a BASIC with a line editor (source: firmware/basic/*.asm).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vorna {

// The image covers 0xC0000-0xFFFFF, as s3.rom does.
constexpr uint32_t demoFirmwareBase = 0xC0000;
constexpr size_t demoFirmwareSize = 0x40000;

// The image's bytes, demoFirmwareSize of them, living as long as the program.
std::span<const uint8_t> demoFirmwareImage();

}  // namespace vorna
