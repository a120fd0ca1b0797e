#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace VeskTextTrim {

// True for the code points counted as white space or newlines: tab, LF, VT, FF, CR,
// NEL (U+0085) and every space or separator (Unicode category Z).
bool isWhitespaceOrNewline(char32_t codePoint);

// `text` (UTF-8) without white space and newlines at either end. Bytes that are not
// valid UTF-8 count as ordinary characters.
std::string whitespaceAndNewlines(std::string_view text);

// For messages that quote outside input: `text` itself when it has at most
// `maxBytes` bytes, else its start and its end with "… [N bytes left out] …"
// between, cut on UTF-8 character boundaries (the result stays within `maxBytes`
// plus the marker's few dozen bytes).
inline constexpr std::size_t messageMaxBytes = 1024;
std::string shortenedForMessage(std::string_view text, std::size_t maxBytes = messageMaxBytes);

} // namespace VeskTextTrim
