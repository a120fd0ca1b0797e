#pragma once

#include <optional>
#include <string>

// Figures the sheets and the camera popover show. Each reads "—" (without its unit)
// for a value that is not finite or does not fit, so a stored value from outside
// never breaks a view.
namespace StudioSheetText {

// StudioDisplayText::formatted and truncated hold the rest of the sheets' figures.

// The whole number toward zero followed by `unit` (24.9 -> "24px").
std::string truncatedWithUnit(double value, const std::string& unit);
// value × 100 rounded half away from zero, then "%" (0.857 -> "86%").
std::string percent(double value);

} // namespace StudioSheetText
