#pragma once

#include "VeskDate.h"
#include "VeskJSON.h"

#include <string>
#include <vector>

// One teleprompter script. `id` is an upper-case canonical UUID and identifies the
// script for its whole life; the body's paragraphs are separated by blank lines.
struct TeleprompterScript {
    std::string id;
    std::string title;
    std::string body;
    VeskDate updatedAt;

    // Strict: all four keys present and valid ("id" a UUID, "updatedAt" ISO-8601);
    // throws VeskJSONError otherwise. The id is stored upper-cased.
    static TeleprompterScript fromJSON(const nlohmann::json& json);
    nlohmann::json toJSON() const;

    // The two built-in samples (English, Turkish), built once per process; their ids
    // never change, their updatedAt is the moment they were built.
    static const std::vector<TeleprompterScript>& sampleScripts();

    bool operator==(const TeleprompterScript&) const = default;
};
