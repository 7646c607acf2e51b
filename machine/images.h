// Memory images and the status file.
#pragma once

#include <cstdint>

#include "host/files.h"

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
     {{0x180000, 64}, {0x140000, 128}, {0x170000, 64}, {0x120000, 128},
      {0x160000, 64}, {0x100000, 128}, {0x10000, 64}, {0x20000, 128}}},
    {0, {}},
    {0, {}},
};
constexpr uint32_t emsFileSizeKb[8] = {0, 192, 256, 512, 256, 768, 0, 0};

// Status file: magic, 25-byte register block, internal RAM.
constexpr char statusMagic[7] = {'E', '5', '0', '0', 'S', 'T', 'A'};
constexpr uint32_t statusRegistersOffset = 7;
constexpr uint32_t statusImemOffset = 32;
constexpr uint32_t statusFileSize = 288;

// index 0 to 2; false when the image was not loaded.
bool loadSlotImage(int index);
bool loadEmsImage();
// Logs the size check ("[%d%s]" or the difference) without ending the line.
// unit: 0 bytes, 1 KB, 2 MB.
bool checkImageSize(const FileHandle& file, uint32_t expectedCount, int unit);
// index 0 or 1.
void saveSlotImage(int index);
void saveEmsImage();

}  // namespace vorna
