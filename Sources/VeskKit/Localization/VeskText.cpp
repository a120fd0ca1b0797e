/*
 * Fills in the current interface language when none is given and forwards to the shared store,
 * viewing the key in place.
 */
#include "VeskText.h"

#include "VeskLocalizationStore.h"

std::string veskText(std::string_view en, std::string_view tr, std::optional<std::string> key,
                     std::optional<VeskLanguage> language) {
    const VeskLanguage target = language ? *language : VeskLanguage::current();
    std::optional<std::string_view> keyView;
    if (key) keyView = *key;
    return VeskLocalizationStore::shared().resolve(keyView, en, tr, target);
}
