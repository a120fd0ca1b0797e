#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <string>

// A language pack as stored in a file. Reading is tolerant: any field may be
// missing (null counts as missing), but a field of the wrong JSON type, or a
// text that is not a string, makes the whole pack unreadable (VeskJSONError).
struct VeskLocalizationPack {
    std::string code;
    std::string nativeName;
    std::string englishName;
    bool isRTL = false;
    // Exact texts: key or English text -> translated text.
    std::map<std::string, std::string> strings;
    // Patterns: English pattern with {0}, {1}... -> translated pattern.
    std::map<std::string, std::string> templates;

    static VeskLocalizationPack fromJSON(const nlohmann::json& json);
    nlohmann::json toJSON() const;
    // The file form: all six keys, in the order above.
    std::string encoded(bool pretty = true) const;

    // A flat object of texts (key or English text -> text); throws VeskJSONError
    // when the value is not an object of strings.
    static std::map<std::string, std::string> flatTextsFromJSON(const nlohmann::json& json);

    bool operator==(const VeskLocalizationPack&) const = default;
};
