/*
 * Gives a 0xRRGGBB colour a spoken name from a fixed palette, in the chosen language, or its
 * "#RRGGBB" code when it is not in the palette.
 */
#include "StudioColorNames.h"

#include "StudioShellText.h"

#include <cstdio>

namespace StudioShellText {

std::string colorName(std::uint32_t hex, VeskLanguage language) {
    struct Named {
        std::uint32_t hex;
        const char* en;
        const char* tr;
    };
    static constexpr Named names[] = {
        {0xFF5D9E, "Pink", "Pembe"},     {0x38E8FF, "Cyan", "Camgöbeği"},  {0x3EE6A8, "Green", "Yeşil"},
        {0xFFB84D, "Amber", "Kehribar"}, {0xFFFFFF, "White", "Beyaz"},     {0xA98BFF, "Violet", "Mor"},
        {0xF472D0, "Magenta", "Eflatun"}, {0xFF647C, "Coral", "Mercan"}};
    // The top byte is dropped, so a value carrying an alpha byte still matches its palette entry.
    hex &= 0xFFFFFF;
    for (const Named& n : names)
        if (n.hex == hex) return text(language, n.en, n.tr);
    char code[8];
    // The buffer holds 8 chars: '#', six hex digits and the terminator. For example, 0x12AB34
    // gives "#12AB34".
    std::snprintf(code, sizeof code, "#%06X", static_cast<unsigned>(hex));
    return code;
}

} // namespace StudioShellText
