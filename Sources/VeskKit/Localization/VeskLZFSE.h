#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

class VeskLZFSEError : public std::runtime_error {
public:
    explicit VeskLZFSEError(const std::string& what) : std::runtime_error(what) {}
};

// Decoder for LZFSE streams as written by the reference encoder: blocks of
// LZFSE v1 ("bvx1") and v2 ("bvx2"), LZVN ("bvxn") and stored bytes ("bvx-"),
// closed by "bvx$". Every read and write is bounds-checked, so hostile input
// fails with VeskLZFSEError instead of touching memory it does not own.
namespace VeskLZFSE {

// Language packs are a few hundred kilobytes; anything claiming more than this
// is refused before a byte is allocated for it.
inline constexpr std::size_t defaultMaxOutputBytes = 64u * 1024u * 1024u;

// The decoded bytes. Throws VeskLZFSEError on malformed or truncated input, or
// when the stream would expand beyond maxOutputBytes.
std::string decompress(std::string_view compressed, std::size_t maxOutputBytes = defaultMaxOutputBytes);

} // namespace VeskLZFSE
