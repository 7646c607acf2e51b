// PNG files of the LCD for the front ends without a window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/lcd_frame.h"

namespace vorna {

// Writes the frame enlarged twice (488 x 92, as the window shows it) as an
// 8-bit RGB PNG, by the output rule of host/output_file.h: a file appears
// complete or not at all, a device or FIFO is written straight into. On
// failure the result is false and error says why.
bool writeLcdPng(const std::string& path, const LcdFrame& frame, std::string& error);

// Writes any RGB image the same way.
bool writeRgbPng(const std::string& path, const RgbImage& image, std::string& error);

// Reads a PNG file into 8-bit RGB pixels (any PNG colour type is converted).
bool readPng(const std::string& path, RgbImage& image, std::string& error);

}  // namespace vorna
