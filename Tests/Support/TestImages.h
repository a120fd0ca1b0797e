#pragma once

#include <cstdint>
#include <filesystem>

// Picture files for tests, written by real encoders: HEIC through libheif's HEVC
// encoder, the rest through Qt's image writers.
namespace VeskTest {

// A solid-colour HEIC picture (width and height even, at least 64 × 64 suits x265).
// False when libheif has no HEVC encoder here.
bool writeHEIC(const std::filesystem::path& path, int width, int height, std::uint32_t rgb);

// A solid-colour picture in any format Qt writes ("png", "webp", "jpg", "tiff").
bool writeImage(const std::filesystem::path& path, const char* format, int width, int height, std::uint32_t rgb);

} // namespace VeskTest
