#pragma once

#include "VeskLanguage.h"

#include <cstdint>
#include <string>

namespace StudioShellText {

// A palette colour (0xRRGGBB) by the name a person says ("Pink"): colour wells show
// only their colour, so this is what a screen reader reads. A colour outside the
// studio's palettes goes by its code ("#12AB34").
std::string colorName(std::uint32_t hex, VeskLanguage language);

} // namespace StudioShellText
