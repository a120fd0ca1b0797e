/*
 * Sheet figures are formatted through StudioDisplayText's truncation and rounding. When no whole
 * number comes back, the result is a bare "—" with no unit or percent sign.
 */
#include "StudioSheetText.h"

#include "StudioDisplayText.h"

namespace StudioSheetText {

std::string truncatedWithUnit(double value, const std::string& unit) {
    const auto whole = StudioDisplayText::truncated(value);
    return whole ? std::to_string(*whole) + unit : std::string("—");
}

std::string percent(double value) {
    const auto whole = StudioDisplayText::rounded(value * 100);
    return whole ? std::to_string(*whole) + "%" : std::string("—");
}

} // namespace StudioSheetText
