#pragma once
// Pictures the tests take of native windows, written as PNG files.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace test_support {

struct rgb_picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // red, green, blue per pixel; rows from the top
};

// Writes `picture` as an 8-bit RGB PNG file; false when it could not be written whole.
bool write_png(const std::filesystem::path& file, const rgb_picture& picture);

}  // namespace test_support
