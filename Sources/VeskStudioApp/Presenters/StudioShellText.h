#pragma once

#include "StudioDisplayText.h"
#include "VeskLanguage.h"

#include <QColor>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Text, figure and colour helpers the shell's presenters share.
namespace StudioShellText {

// The pair in a language and the rounding every display shares.
using StudioDisplayText::rounded;
using StudioDisplayText::text;

// rounded() in decimal, "—" when there is none.
std::string roundedText(double value);
// One decimal ("%.1f"), "—" when the value is not finite.
std::string oneDecimal(double value);

// How much of a meter a level fills: 0 for a negative or non-numeric level, 1 from
// 1 up, the level in between.
double meterFraction(double level);

// The path as a person reads it: the home folder shown as "~".
std::string homeRelativePath(const std::filesystem::path& path);

// The studio's palette colours.
QColor accent();   // deep violet
QColor coral();    // deep coral
QColor cyan();     // deep cyan
QColor cobalt();   // deep cobalt

} // namespace StudioShellText
