#include "VeskTextTrim.h"

#include <cstddef>
#include <cstdint>

namespace {

// Decodes the sequence starting at `i`; sets `length`. Invalid bytes decode as
// U+FFFD with length 1, which is never white space.
char32_t decodeAt(std::string_view s, std::size_t i, std::size_t& length) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    length = 1;
    if (b0 < 0x80) return b0;
    int extra = b0 >= 0xF0 && b0 < 0xF8 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC2 && b0 < 0xE0 ? 1 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) return 0xFFFD;
    char32_t cp = b0 & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (b & 0x3F);
    }
    length = static_cast<std::size_t>(extra) + 1;
    return cp;
}

} // namespace

namespace VeskTextTrim {

bool isWhitespaceOrNewline(char32_t c) {
    if (c >= 0x09 && c <= 0x0D) return true;
    switch (c) {
    case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::string whitespaceAndNewlines(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len = 0;
        if (!isWhitespaceOrNewline(decodeAt(text, begin, len))) break;
        begin += len;
    }
    // Walk forward to find the end of the last non-space character.
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        std::size_t len = 0;
        const bool space = isWhitespaceOrNewline(decodeAt(text, i, len));
        i += len;
        if (!space) end = i;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string shortenedForMessage(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    const auto isContinuation = [&](std::size_t i) {
        return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    };
    // Three quarters from the start (where a parser names the error), the rest
    // from the end; never inside a character.
    std::size_t head = maxBytes * 3 / 4;
    while (head > 0 && isContinuation(head)) --head;
    std::size_t tail = text.size() - (maxBytes - maxBytes * 3 / 4);
    while (tail < text.size() && isContinuation(tail)) ++tail;
    std::string out(text.substr(0, head));
    out += " \u2026 [" + std::to_string(tail - head) + " bytes left out] \u2026 ";
    out += text.substr(tail);
    return out;
}

} // namespace VeskTextTrim
