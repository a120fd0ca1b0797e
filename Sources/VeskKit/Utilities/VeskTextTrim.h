#pragma once

#include <string>
#include <string_view>

namespace VeskTextTrim {

// True for the code points counted as white space or newlines: tab, LF, VT, FF, CR,
// NEL (U+0085) and every space or separator (Unicode category Z).
bool isWhitespaceOrNewline(char32_t codePoint);

// `text` (UTF-8) without white space and newlines at either end. Bytes that are not
// valid UTF-8 count as ordinary characters.
std::string whitespaceAndNewlines(std::string_view text);

} // namespace VeskTextTrim
