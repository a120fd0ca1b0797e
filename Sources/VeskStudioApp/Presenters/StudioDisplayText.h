#pragma once

#include "VeskLanguage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The one home for how the studio shows a text or a figure: the controller, the
// presenters and the views all go through it. A figure that is not finite or does
// not fit has no value here, and its text reads "—".
namespace StudioDisplayText {

// An English/Turkish pair in `language`, shortcut glyphs shown in their Linux form.
std::string text(VeskLanguage language, std::string_view en, std::string_view tr);

// The value rounded to a whole number, halves away from zero; none when it is not
// finite or does not fit a 64-bit integer.
std::optional<std::int64_t> rounded(double value);
// The value with its fraction cut off (toward zero); none as for rounded().
std::optional<std::int64_t> truncated(double value);
// The value as printf's `format` writes it with one double ("%+.1f EV", "%.2fx").
std::string formatted(const char* format, double value);

} // namespace StudioDisplayText
