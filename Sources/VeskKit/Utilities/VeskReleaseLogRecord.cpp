/*
 * Implements a record's derived texts and its JSON mapping. The localized lookups walk the same
 * chain of language codes, stop at the first non-empty entry and otherwise fall back to the
 * untranslated field. Decoding reads each known key only when it is present. A wrong-typed value
 * throws and fails the whole record, with the key path named in the message.
 */
#include "VeskReleaseLogRecord.h"

namespace {

// The language's own code, its parent's, then English.
std::vector<std::string> lookupChain(VeskLanguage language) {
    // Codes come from rawValue(), so keys in the i18n maps must use that same spelling.
    std::vector<std::string> chain{std::string(language.rawValue())};
    if (auto parent = language.fallbackParent()) chain.emplace_back(parent->rawValue());
    chain.emplace_back("en");
    return chain;
}

template <class Value>
std::map<std::string, Value> decodeMap(const nlohmann::json& obj, const char* key) {
    std::map<std::string, Value> out;
    auto it = obj.find(key);
    // An absent or null map decodes to an empty map rather than failing.
    if (it == obj.end() || it->is_null()) return out;
    if (!it->is_object()) throw VeskJSONError(std::string(key) + ": expected an object");
    for (const auto& [k, v] : it->items()) {
        try {
            out.emplace(k, VeskJSON::decode<Value>(v));
        } catch (const VeskJSONError& e) {
            // Nested errors are prefixed with the path, for example "summary_i18n.fr: ...", so the
            // faulty entry can be found.
            throw VeskJSONError(std::string(key) + "." + k + ": " + e.what());
        }
    }
    return out;
}

} // namespace

std::string VeskReleaseLogRecord::id() const {
    // The parts are joined by '-' without escaping, so hyphens inside the fields stay. The id is
    // only as distinct as the four fields together.
    return timestamp + "-" + app + "-" + toVersion + "-" + std::to_string(toBuild);
}

std::string VeskReleaseLogRecord::shortDate() const {
    // Ten characters, not bytes: never cut a UTF-8 sequence.
    std::size_t end = 0;
    // A character is counted at each lead byte, then continuation bytes (10xxxxxx) are skipped; a
    // two-byte "é" takes one step, not two.
    for (int count = 0; end < timestamp.size() && count < 10; ++count) {
        ++end;
        while (end < timestamp.size() && (static_cast<unsigned char>(timestamp[end]) & 0xC0) == 0x80) ++end;
    }
    return timestamp.substr(0, end);
}

std::string VeskReleaseLogRecord::localizedSummary(VeskLanguage language) const {
    for (const auto& code : lookupChain(language)) {
        auto it = summaryI18n.find(code);
        // An empty translation counts as absent, so the chain moves on to the next code.
        if (it != summaryI18n.end() && !it->second.empty()) return it->second;
    }
    return summary;
}

std::vector<std::string> VeskReleaseLogRecord::localizedDetails(VeskLanguage language) const {
    for (const auto& code : lookupChain(language)) {
        auto it = detailsI18n.find(code);
        if (it != detailsI18n.end() && !it->second.empty()) return it->second;
    }
    return details;
}

VeskReleaseLogRecord VeskReleaseLogRecord::fromJSON(const nlohmann::json& j) {
    VeskJSON::requireObject(j);
    VeskReleaseLogRecord r;
    VeskJSON::readIfPresent(j, "timestamp", r.timestamp);
    VeskJSON::readIfPresent(j, "app", r.app);
    VeskJSON::readIfPresent(j, "fromVersion", r.fromVersion);
    VeskJSON::readIfPresent(j, "toVersion", r.toVersion);
    VeskJSON::readIfPresent(j, "fromBuild", r.fromBuild);
    VeskJSON::readIfPresent(j, "toBuild", r.toBuild);
    VeskJSON::readIfPresent(j, "bumpKind", r.bumpKind);
    VeskJSON::readIfPresent(j, "section", r.section);
    VeskJSON::readIfPresent(j, "summary", r.summary);
    VeskJSON::readIfPresent(j, "details", r.details);
    // Both maps go through decodeMap, which reports the failing language code inside the key path.
    r.summaryI18n = decodeMap<std::string>(j, "summary_i18n");
    r.detailsI18n = decodeMap<std::vector<std::string>>(j, "details_i18n");
    VeskJSON::readIfPresent(j, "gitCommit", r.gitCommit);
    return r;
}

nlohmann::json VeskReleaseLogRecord::toJSON() const {
    // Empty maps are written as {} rather than left out, so every output carries the same keys.
    nlohmann::json summaries = nlohmann::json::object();
    for (const auto& [k, v] : summaryI18n) summaries[k] = v;
    nlohmann::json detailLists = nlohmann::json::object();
    for (const auto& [k, v] : detailsI18n) detailLists[k] = v;
    return nlohmann::json{
        {"timestamp", timestamp},   {"app", app},           {"fromVersion", fromVersion},
        {"toVersion", toVersion},   {"fromBuild", fromBuild}, {"toBuild", toBuild},
        {"bumpKind", bumpKind},     {"section", section},   {"summary", summary},
        {"details", details},       {"summary_i18n", summaries}, {"details_i18n", detailLists},
        {"gitCommit", gitCommit},
    };
}
