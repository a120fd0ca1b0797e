/*
 * Converts a language pack between JSON and its struct. fromJSON reads the four header fields and
 * then the two text tables through flatTextsFromJSON, which accepts only an object whose values
 * are all strings; a missing or null table stays empty. toJSON builds a key-sorted object, while
 * encoded keeps the declared field order for files.
 */
#include "VeskLocalizationPack.h"

#include "VeskJSON.h"

std::map<std::string, std::string> VeskLocalizationPack::flatTextsFromJSON(const nlohmann::json& json) {
    if (!json.is_object()) throw VeskJSONError("expected an object of texts");
    std::map<std::string, std::string> out;
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (!it.value().is_string()) throw VeskJSONError("the text for \"" + it.key() + "\" is not a string");
        out.emplace(it.key(), it.value().get<std::string>());
    }
    return out;
}

VeskLocalizationPack VeskLocalizationPack::fromJSON(const nlohmann::json& json) {
    VeskJSON::requireObject(json);
    VeskLocalizationPack pack;
    VeskJSON::readIfPresent(json, "code", pack.code);
    VeskJSON::readIfPresent(json, "nativeName", pack.nativeName);
    VeskJSON::readIfPresent(json, "englishName", pack.englishName);
    VeskJSON::readIfPresent(json, "isRTL", pack.isRTL);
    // A failure inside either table is rethrown with the table's name in front, e.g. "strings: the
    // text for "Save" is not a string".
    for (auto [key, target] : {std::pair{"strings", &pack.strings}, std::pair{"templates", &pack.templates}}) {
        auto it = json.find(key);
        if (it == json.end() || it->is_null()) continue;
        try {
            *target = flatTextsFromJSON(*it);
        } catch (const VeskJSONError& e) {
            throw VeskJSONError(std::string(key) + ": " + e.what());
        }
    }
    return pack;
}

nlohmann::json VeskLocalizationPack::toJSON() const {
    return nlohmann::json{{"code", code},       {"nativeName", nativeName}, {"englishName", englishName},
                          {"isRTL", isRTL},     {"strings", strings},       {"templates", templates}};
}

std::string VeskLocalizationPack::encoded(bool pretty) const {
    nlohmann::ordered_json j;
    j["code"] = code;
    j["nativeName"] = nativeName;
    j["englishName"] = englishName;
    j["isRTL"] = isRTL;
    j["strings"] = strings;
    j["templates"] = templates;
    // An indent of 2 gives pretty output; -1 gives one compact line.
    return j.dump(pretty ? 2 : -1);
}
