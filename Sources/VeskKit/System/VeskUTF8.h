#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The one home for UTF-8 checks and repairs: process output, the log, the phone
// remotes' requests.
namespace VeskUTF8 {
// True when every byte belongs to a well-formed UTF-8 sequence (no overlong forms,
// surrogates or values past U+10FFFF).
bool isValid(std::string_view bytes);
// Decodes with U+FFFD for every maximal invalid subsequence.
std::string repairing(std::string_view bytes);
// Decodes with U+FFFD for every byte that does not begin a well-formed sequence.
std::string repairingEachByte(std::string_view bytes);
// Length of the longest prefix that does not end inside an incomplete (but so far
// valid) multi-byte sequence.
std::size_t completePrefixLength(std::string_view bytes);
// The number of characters in well-formed UTF-8 (continuation bytes not counted).
std::size_t codePointCount(std::string_view bytes);
} // namespace VeskUTF8

// Splits a byte stream into UTF-8 text pieces that never end inside a character:
// an incomplete trailing sequence waits for the next chunk; invalid bytes become
// U+FFFD. Used by the process runner for live output.
class VeskUTF8ChunkDecoder {
public:
    std::string feed(std::string_view bytes);
    std::string finish();   // flushes a dangling partial character as U+FFFD

private:
    std::string pending_;
};
