#pragma once

#include "VeskLanguage.h"

#include <optional>
#include <string>
#include <string_view>

// The text to show for an English/Turkish pair in `language` (the current
// interface language when absent): a custom override wins in every language;
// English and Turkish come from the pair; the other languages come from their
// language pack (by key, then by the English text, then by template), then from
// the regional parent's pack (pt-PT -> pt-BR, zh-Hant -> zh-Hans), else English.
// Callable from any thread; English and Turkish never touch a file.
std::string veskText(std::string_view en, std::string_view tr, std::optional<std::string> key = std::nullopt,
                     std::optional<VeskLanguage> language = std::nullopt);
