#pragma once

#include <optional>
#include <string>

// Figures the sheets and the camera popover show. Each reads "—" (without its unit)
// for a value that is not finite or does not fit, so a stored value from outside
// never breaks a view.
namespace StudioSheetText {

// The value as printf's `format` writes it with one double ("%+.1f EV", "%.2fx").
std::string formatted(const char* format, double value);
// The whole number toward zero followed by `unit` (24.9 -> "24px").
std::string truncatedWithUnit(double value, const std::string& unit);
// value × 100 rounded half away from zero, then "%" (0.857 -> "86%").
std::string percent(double value);
// The whole number toward zero, when the value is finite and fits.
std::optional<long long> truncated(double value);

} // namespace StudioSheetText
