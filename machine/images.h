// Memory images and the status file: their places and sizes (the
// loading and saving are Machine's, in machine/images.cpp).
#pragma once

#include <cstdint>

namespace vorna {

// Image table by image index: 0 s1.ram, 1 s2.ram, 2 s3.rom, 3 ems.ram in EMS
// layout 1, 4 the second part of an extended s3.rom.
constexpr uint32_t imageBase[5] = {0x80000, 0x40000, 0xC0000, 0x10000, 0x20000};
constexpr uint32_t imageSizeKb[5] = {256, 256, 256, 192, 128};

// One block of ems.ram: where it goes in the AddressSpace and its length.
struct EmsBlock {
    uint32_t offset;
    uint32_t lengthKb;
};

// The blocks of ems.ram in file order, by EMS layout (emsConfig bits 0-2).
// Layouts 6 and 7 are not defined and have no blocks.
struct EmsLayout {
    uint32_t count;
    EmsBlock blocks[8];
};

constexpr EmsLayout emsLayouts[8] = {
    {0, {}},
    {1, {{0x10000, 192}}},
    {2, {{0x100000, 128}, {0x20000, 128}}},
    {4, {{0x140000, 128}, {0x120000, 128}, {0x100000, 128}, {0x20000, 128}}},
    {4, {{0x180000, 64}, {0x170000, 64}, {0x160000, 64}, {0x10000, 64}}},
    {8,
     {{0x180000, 64},
      {0x140000, 128},
      {0x170000, 64},
      {0x120000, 128},
      {0x160000, 64},
      {0x100000, 128},
      {0x10000, 64},
      {0x20000, 128}}},
    {0, {}},
    {0, {}},
};
constexpr uint32_t emsFileSizeKb[8] = {0, 192, 256, 512, 256, 768, 0, 0};

// Status file: magic, 25-byte register block, internal RAM.
constexpr char statusMagic[7] = {'E', '5', '0', '0', 'S', 'T', 'A'};
constexpr uint32_t statusRegistersOffset = 7;
constexpr uint32_t statusImemOffset = 32;
constexpr uint32_t statusFileSize = 288;
// The register block is the CPU's (serializeRegisters in cpu/cpu_state.h).
static_assert(statusImemOffset - statusRegistersOffset == 25 && statusFileSize - statusImemOffset == 256);

}  // namespace vorna
