/*
 * Makes random version 4 UUIDs and checks and upper-cases the 36-character text form.
 */
#include "VeskUUID.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sys/random.h>

namespace VeskUUID {

std::string make() {
    std::array<std::uint8_t, 16> b{};
    // Kernel randomness is used when it fills all 16 bytes. A short read or an error falls back to
    // std::random_device, keeping the low byte of each value it returns.
    if (::getrandom(b.data(), b.size(), 0) != static_cast<ssize_t>(b.size())) {
        std::random_device rd;
        for (auto& x : b) x = static_cast<std::uint8_t>(rd());
    }
    // These two lines set the version nibble to 4 and the top variant bits to binary 10, as
    // version 4 UUIDs require.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    char out[37];
    std::snprintf(out, sizeof out,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11],
                  b[12], b[13], b[14], b[15]);
    return out;
}

std::optional<std::string> normalized(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        char& c = out[i];
        // Positions 8, 13, 18 and 23 are the hyphens of the 8-4-4-4-12 layout. Every other
        // position must be a hex digit, and lower-case digits are raised.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return std::nullopt;
            continue;
        }
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
        else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return std::nullopt;
    }
    return out;
}

} // namespace VeskUUID
