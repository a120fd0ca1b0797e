#include "VeskUTF8.h"

namespace {

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// Examines the sequence starting at `s[i]`. Returns its length when valid, else 0
// with `consumed` = the bytes of the maximal valid-so-far prefix (at least 1) and
// `incomplete` set when that prefix was cut off by the end of input.
std::size_t sequenceLength(std::string_view s, std::size_t i, bool& incomplete, std::size_t& consumed) {
    incomplete = false;
    consumed = 1;
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) need = 2;
    else if (c == 0xE0) { need = 3; lo = 0xA0; }
    else if (c == 0xED) { need = 3; hi = 0x9F; }
    else if (c >= 0xE1 && c <= 0xEF) need = 3;
    else if (c == 0xF0) { need = 4; lo = 0x90; }
    else if (c == 0xF4) { need = 4; hi = 0x8F; }
    else if (c >= 0xF1 && c <= 0xF3) need = 4;
    else return 0;
    for (std::size_t k = 1; k < need; ++k) {
        if (i + k >= s.size()) { incomplete = true; consumed = k; return 0; }
        unsigned char t = b(i + k);
        unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (t < l || t > h) { consumed = k; return 0; }
    }
    return need;
}

// Copies the well-formed sequences; in place of an invalid one puts U+FFFD, for the
// whole invalid stretch or for each byte of it.
std::string repair(std::string_view bytes, bool eachByte) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        bool incomplete = false;
        std::size_t consumed = 1;
        const std::size_t n = sequenceLength(bytes, i, incomplete, consumed);
        if (n == 0) {
            out += kReplacement;
            i += eachByte ? 1 : consumed;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

} // namespace

namespace VeskUTF8 {

bool isValid(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        bool incomplete = false;
        std::size_t consumed = 1;
        const std::size_t n = sequenceLength(bytes, i, incomplete, consumed);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string repairing(std::string_view bytes) { return repair(bytes, false); }

std::string repairingEachByte(std::string_view bytes) { return repair(bytes, true); }

std::size_t codePointCount(std::string_view bytes) {
    std::size_t n = 0;
    for (const char c : bytes)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::size_t completePrefixLength(std::string_view bytes) {
    // Only the last three bytes can start an unfinished sequence.
    std::size_t start = bytes.size() > 3 ? bytes.size() - 3 : 0;
    for (std::size_t i = start; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c < 0xC2 || c > 0xF4) continue;
        bool incomplete = false;
        std::size_t consumed = 1;
        if (sequenceLength(bytes, i, incomplete, consumed) == 0 && incomplete) return i;
    }
    return bytes.size();
}

} // namespace VeskUTF8

std::string VeskUTF8ChunkDecoder::feed(std::string_view bytes) {
    pending_.append(bytes);
    std::size_t n = VeskUTF8::completePrefixLength(pending_);
    std::string text = VeskUTF8::repairing(std::string_view(pending_).substr(0, n));
    pending_.erase(0, n);
    return text;
}

std::string VeskUTF8ChunkDecoder::finish() {
    std::string text = VeskUTF8::repairing(pending_);
    pending_.clear();
    return text;
}
