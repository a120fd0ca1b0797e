/*
 * Text helpers that work on UTF-8 bytes: trimming by Unicode whitespace, ASCII-only case folding
 * and comparison, rewriting shortcut glyph runs as Linux-style key names, and VeskGraphemeText,
 * which records where user-perceived characters start in bytes. decodeAt and decodeBefore turn
 * every byte into exactly one code point or U+FFFD, so trimming and segmentation never stall on
 * malformed input. VeskGraphemeText gives Qt's grapheme segmenter UTF-16 and maps its positions
 * back to byte offsets.
 */
#include "VeskTextUtilities.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

bool isSpaceCodePoint(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Decodes one UTF-8 sequence at `i`; malformed bytes come out one at a time as
// U+FFFD, so every byte belongs to exactly one code point.
char32_t decodeAt(std::string_view s, std::size_t i, std::size_t& length) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    length = 1;
    if (b0 < 0x80) return b0;
    int extra = 0;
    char32_t c = 0;
    if (b0 >= 0xc2 && b0 <= 0xdf) extra = 1, c = b0 & 0x1f;
    else if (b0 >= 0xe0 && b0 <= 0xef) extra = 2, c = b0 & 0x0f;
    else if (b0 >= 0xf0 && b0 <= 0xf4) extra = 3, c = b0 & 0x07;
    else return 0xfffd;
    // A sequence cut short by the end of the text is malformed; length stays 1, so the caller
    // resumes at the next byte.
    if (i + extra >= s.size()) return 0xfffd;
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xc0) != 0x80) return 0xfffd;
        c = (c << 6) | (b & 0x3f);
    }
    // Overlong forms, values above U+10FFFF and UTF-16 surrogates are rejected; the two-byte
    // overlong case is already excluded by the 0xc2 lower bound.
    const bool overlong = (extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000);
    if (overlong || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return 0xfffd;
    length = std::size_t(extra) + 1;
    return c;
}

// The code point that ends just before `end`, and its byte length.
char32_t decodeBefore(std::string_view s, std::size_t end, std::size_t& length) {
    // Backs over at most three continuation bytes. If the sequence found does not end exactly at
    // end, as with a stray continuation byte, that last byte alone is one U+FFFD. Requires end >
    // 0.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80) --start;
    std::size_t len = 0;
    const char32_t c = decodeAt(s, start, len);
    if (start + len != end) {
        length = 1;
        return 0xfffd;
    }
    length = len;
    return c;
}

} // namespace

namespace VeskTextUtilities {

// Returns a view into text; an all-space text gives an empty view, and a malformed byte stops
// trimming because it decodes to U+FFFD.
std::string_view trimmed(std::string_view text) {
    std::size_t begin = 0, end = text.size(), len = 0;
    while (begin < end && isSpaceCodePoint(decodeAt(text, begin, len))) begin += len;
    while (end > begin && isSpaceCodePoint(decodeBefore(text, end, len))) end -= len;
    return text.substr(begin, end - begin);
}

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

bool lessIgnoringASCIICase(std::string_view a, std::string_view b) {
    // Bytes compare as unsigned, so non-ASCII bytes order after every ASCII byte.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(asciiLower(x)) < static_cast<unsigned char>(asciiLower(y));
    });
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLower(c);
    return out;
}


std::string linuxShortcutText(std::string_view text) {
    // The four glyphs, U+2318 ⌘, U+2325 ⌥, U+21E7 ⇧, U+2303 ⌃, in UTF-8.
    struct Glyph {
        std::string_view bytes;
        int bit;
    };
    static constexpr Glyph glyphs[] = {{"\u2318", 1}, {"\u2325", 2}, {"\u21E7", 4}, {"\u2303", 8}};
    // Each of the four glyphs begins with byte 0xE2 in UTF-8, so text without that byte holds
    // none.
    if (text.find('\xE2') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t i = 0;
    while (i < text.size()) {
        int mask = 0;
        std::size_t j = i;
        // Collects a run of glyphs in any order into a bit mask, repeats setting the same bit.
        // Names are then written in a fixed order, so "⇧⌘S" becomes "Ctrl+Shift+S".
        for (bool more = true; more && j < text.size();) {
            more = false;
            for (const Glyph& g : glyphs) {
                if (text.compare(j, g.bytes.size(), g.bytes) == 0) {
                    mask |= g.bit;
                    j += g.bytes.size();
                    more = true;
                }
            }
        }
        if (mask == 0) {
            out += text[i++];
            continue;
        }
        if (mask & 1) out += "Ctrl+";
        if (mask & 2) out += "Alt+";
        if (mask & 4) out += "Shift+";
        if (mask & 8) out += "Super+";
        // The key: one UTF-8 character, when one follows that is not a space.
        if (j < text.size() && text[j] != ' ') {
            std::size_t k = j + 1;
            while (k < text.size() && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) ++k;
            out.append(text.substr(j, k - j));
            i = k;
        } else {
            // For "⌘ " the result is "Ctrl", and the space is copied on the next pass.
            out.pop_back();   // no key: drop the trailing "+"
            i = j;
        }
    }
    return out;
}

} // namespace VeskTextUtilities

VeskGraphemeText::VeskGraphemeText(std::string_view text) : text_(text) {
    for (char c : text) {
        // Pure ASCII without CR has one character per byte; CR is excluded because CR LF forms one
        // character.
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\r') {
            everyByte_ = false;
            break;
        }
    }
    if (everyByte_) return;

    // UTF-16 for the segmenter, remembering where each UTF-16 unit starts in bytes.
    QString utf16;
    utf16.reserve(qsizetype(text.size()));
    std::vector<std::uint32_t> offsetOfUnit;
    offsetOfUnit.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = 0;
        const char32_t c = decodeAt(text, i, len);
        // Both surrogate units map to the code point's first byte, and a malformed byte becomes
        // one U+FFFD unit, so every UTF-16 position, plus the end, has a byte offset.
        if (c >= 0x10000) {
            utf16.append(QChar(QChar::highSurrogate(c)));
            utf16.append(QChar(QChar::lowSurrogate(c)));
            offsetOfUnit.push_back(std::uint32_t(i));
            offsetOfUnit.push_back(std::uint32_t(i));
        } else {
            utf16.append(QChar(char16_t(c)));
            offsetOfUnit.push_back(std::uint32_t(i));
        }
        i += len;
    }
    offsetOfUnit.push_back(std::uint32_t(text.size()));

    boundaries_.push_back(0);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, utf16);
    finder.toStart();
    for (qsizetype pos = finder.toNextBoundary(); pos != -1; pos = finder.toNextBoundary()) {
        const std::uint32_t offset = offsetOfUnit[std::size_t(pos)];
        // Boundaries stay sorted and unique from 0 to text.size(), which the binary search and
        // offset arithmetic below rely on.
        if (offset != boundaries_.back()) boundaries_.push_back(offset);
    }
    if (boundaries_.back() != text.size()) boundaries_.push_back(std::uint32_t(text.size()));
}

bool VeskGraphemeText::isBoundary(std::size_t byteOffset) const {
    if (byteOffset > text_.size()) return false;
    if (everyByte_) return true;
    return std::binary_search(boundaries_.begin(), boundaries_.end(), std::uint32_t(byteOffset));
}

std::size_t VeskGraphemeText::prefixBytes(std::size_t n) const {
    if (n >= count()) return text_.size();
    // boundaries_[n] is the byte offset after n characters: for "né" written as n + e + combining
    // accent (4 bytes), boundaries are 0, 1 and 4, so the first character takes 1 byte.
    return everyByte_ ? n : boundaries_[n];
}

std::size_t VeskGraphemeText::suffixBytes(std::size_t n) const {
    if (n >= count()) return text_.size();
    // Counts back from the end: in the same "né", boundaries_[1] is 1, so the last character takes
    // 4 - 1 = 3 bytes.
    return everyByte_ ? n : text_.size() - boundaries_[boundaries_.size() - 1 - n];
}
