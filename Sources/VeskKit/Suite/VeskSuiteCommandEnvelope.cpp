/*
 * Converts a command envelope to and from its JSON object. Decoding reads each key through the
 * shared required or optional helpers and also checks the id. Encoding writes the five required
 * keys directly and the three optional ones through a helper.
 */
#include "VeskSuiteCommandEnvelope.h"

#include "VeskJSON.h"
#include "VeskSuiteJSON.h"
#include "VeskUUID.h"

using VeskJSON::require;

VeskSuiteCommandEnvelope VeskSuiteCommandEnvelope::fromJSON(const nlohmann::json& j) {
    auto id = require<std::string>(j, "id");
    auto canonical = VeskUUID::normalized(id);
    // The id is replaced by its normalized form, so a valid UUID in another spelling decodes to
    // the canonical one; anything else is rejected.
    if (!canonical) throw VeskJSONError("id: not a UUID");
    return VeskSuiteCommandEnvelope(std::move(*canonical), VeskSuiteJSON::requireDate(j, "timestamp"),
                                    require<VeskSuiteApp>(j, "sourceApp"), require<VeskSuiteApp>(j, "targetApp"),
                                    require<VeskSuiteCommandKind>(j, "kind"),
                                    VeskJSON::optional<std::int32_t>(j, "targetPID"),
                                    VeskJSON::optional<std::string>(j, "targetName"),
                                    VeskJSON::optional<std::string>(j, "payload"));
}

nlohmann::json VeskSuiteCommandEnvelope::toJSON() const {
    // Apps and kind are written by their raw names, the same strings their fromJSON accepts.
    nlohmann::json j{{"id", id},
                     {"timestamp", VeskSuiteJSON::encodeDate(timestamp)},
                     {"sourceApp", sourceApp.rawValue()},
                     {"targetApp", targetApp.rawValue()},
                     {"kind", kind.rawValue()}};
    VeskJSON::putOptional(j, "targetPID", targetPID);
    VeskJSON::putOptional(j, "targetName", targetName);
    VeskJSON::putOptional(j, "payload", payload);
    return j;
}
