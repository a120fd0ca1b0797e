#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Small text helpers the localization code shares.
namespace VeskTextUtilities {

// Without leading and trailing Unicode white space and line breaks.
std::string_view trimmed(std::string_view text);

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b);
bool lessIgnoringASCIICase(std::string_view a, std::string_view b);
std::string asciiLowercased(std::string_view text);

// Shortcut glyphs as shown on Linux: each run of modifier glyphs and the key after
// it becomes "Ctrl+Alt+Shift+Super+Key" (⌘ Ctrl, ⌥ Alt, ⇧ Shift, ⌃ Super), e.g.
// "Undo (⇧⌘Z)" -> "Undo (Ctrl+Shift+Z)". The glyph form stays the lookup key of
// translations; only the shown text changes. Text without glyphs comes back as is.
std::string linuxShortcutText(std::string_view text);

// Hash for string-keyed maps that look up by std::string_view without copying.
struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

} // namespace VeskTextUtilities

// UTF-8 text seen as user-perceived characters (extended grapheme clusters):
// counts, and which byte offsets fall between two characters. Plain ASCII
// without carriage returns, the usual case, needs no segmentation at all.
class VeskGraphemeText {
public:
    explicit VeskGraphemeText(std::string_view text);

    std::string_view text() const { return text_; }
    std::size_t count() const { return everyByte_ ? text_.size() : boundaries_.size() - 1; }
    bool isBoundary(std::size_t byteOffset) const;
    // Byte length of the first / last `n` characters (all of them when fewer).
    std::size_t prefixBytes(std::size_t n) const;
    std::size_t suffixBytes(std::size_t n) const;

    static std::size_t countOf(std::string_view text) { return VeskGraphemeText(text).count(); }

private:
    std::string_view text_;
    bool everyByte_ = true;
    std::vector<std::uint32_t> boundaries_;   // byte offsets, 0 and size included
};
