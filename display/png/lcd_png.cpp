/*
 * Encodes RGB images to PNG and decodes them with libpng's simplified API. For the LCD, the frame
 * is first enlarged, then encoded completely in memory, and only then handed to writeOutput, so an
 * encoding error never touches the target file. Reading goes the other way, straight from the file
 * into the RgbImage. Failures return false with a message in error.
 */
#include "display/png/lcd_png.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include <png.h>

#include "host/output_file.h"

namespace vorna {

namespace {

// Writes bytes to path by the output rule (host/output_file.h).
bool replaceFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    std::string reason;
    if (writeOutput(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), reason))
        return true;
    error = "cannot write " + path + ": " + reason;
    return false;
}

}  // namespace

bool writeRgbPng(const std::string& path, const RgbImage& image, std::string& error) {
    // libpng gets a bare pointer and trusts the stated size, so a shorter vector would be read
    // past its end. An LCD image must hold 488 * 92 * 3 = 134688 bytes.
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() != static_cast<size_t>(image.width) * image.height * 3) {
        error = "no picture to write";
        return false;
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    const png_int_32 stride = static_cast<png_int_32>(image.width * 3);
    // With no buffer given, this first pass only reports in size how many bytes the PNG needs.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), stride, nullptr)) {
        error = std::string("cannot encode PNG: ") + png.message;
        png_image_free(&png);
        return false;
    }
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return false;
    }
    if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), stride, nullptr)) {
        error = std::string("cannot encode PNG: ") + png.message;
        png_image_free(&png);
        return false;
    }
    // The second pass sets size to the bytes really written; anything beyond them must not reach
    // the file.
    bytes.resize(size);
    return replaceFile(path, bytes, error);
}

bool writeLcdPng(const std::string& path, const LcdFrame& frame, std::string& error) {
    const RgbImage image = enlargedLcd(frame);
    // The LCD's fixed size is far below the limit in resize, so an empty image here can only mean
    // a failed allocation.
    if (image.width == 0) {
        error = "out of memory";
        return false;
    }
    return writeRgbPng(path, image, error);
}

bool readPng(const std::string& path, RgbImage& image, std::string& error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    // Reads just the header, which supplies the width and height needed to size the image before
    // decoding.
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        error = "cannot read " + path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    png.format = PNG_FORMAT_RGB;
    if (!image.resize(png.width, png.height)) {
        error = "picture too large: " + path;
        png_image_free(&png);
        return false;
    }
    // Stride 0 means tightly packed rows, the layout RgbImage uses. With no background colour
    // given, transparent parts blend onto the buffer, which resize has filled with black.
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
        error = "cannot read " + path + ": " + png.message;
        png_image_free(&png);
        // Drops a partly decoded picture, so the caller gets an empty image along with the error.
        image.resize(0, 0);
        return false;
    }
    return true;
}

}  // namespace vorna
