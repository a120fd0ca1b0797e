#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// SHA-256 of files (OpenSSL EVP), as 64 lower-case hexadecimal digits. Failures to
// open, inspect, read or seek throw std::filesystem::filesystem_error carrying the
// path and the system's error; no partial digest is ever returned. Only regular
// files are read: a folder fails with EISDIR, a FIFO or device with EINVAL.
namespace VeskChecksum {

inline constexpr std::int64_t defaultChunkSize = 1024 * 1024;

// The whole file, read in chunks of `chunkSize` bytes (memory use is one chunk).
// A chunk size below 1 uses defaultChunkSize.
std::string sha256(const std::filesystem::path& file, std::int64_t chunkSize = defaultChunkSize);

// A quick fingerprint: SHA-256 over the size (8 bytes, little-endian), the first
// `sampleBytes` bytes and, when the file is longer than the sample, its last
// `sampleBytes` bytes. A sample below 1 hashes the size alone.
std::string partialFingerprint(const std::filesystem::path& file, std::int64_t sampleBytes);

} // namespace VeskChecksum
