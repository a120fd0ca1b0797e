#pragma once

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// Image files from outside (dropped, picked, named in a project): PNG, JPEG, TIFF,
// WebP and the other formats of the Qt image plugins through QImageReader, HEIC and
// HEIF through libheif. Only a regular file of at most maxFileBytes is opened (a FIFO
// in its place never stalls the reader), and a picture that would need more than
// allocationLimitBytes once decoded is refused before it is decoded.
//
// Threads: any; both calls read the disk, so keep them off the UI thread.
namespace VeskImageFile {

inline constexpr std::uint64_t maxFileBytes = 256ull * 1024ull * 1024ull;
// Also set as QImageReader's allocation limit.
inline constexpr std::uint64_t allocationLimitBytes = 256ull * 1024ull * 1024ull;

struct Probe {
    bool readable = false;   // an image this process can decode within the limits
    int width = 0;
    int height = 0;
    std::string format;      // "png", "webp", "heic", ...
    std::string error;       // English, for the log; empty when readable
    explicit operator bool() const { return readable; }
};

// Reads as little as the format allows (the header) to tell whether the file is a
// decodable picture and how large it is.
Probe probe(const std::filesystem::path& path);

// The whole picture as ARGB32 premultiplied; none (with the reason in `error`) when
// the file is missing, not a picture, damaged or too large.
std::optional<QImage> read(const std::filesystem::path& path, std::string* error = nullptr);

// Whether the bytes start like a HEIF container (HEIC, HEIF, AVIF) that libheif reads.
bool looksLikeHEIF(const std::string& leadingBytes);

} // namespace VeskImageFile
