/*
 * Converts log entries between struct and JSON and produces the line form: encodedLine dumps
 * compact JSON and escapes every slash, and decodeLine parses a line and decodes it strictly.
 */
#include "VeskLogEntry.h"

VeskLogEntry VeskLogEntry::fromJSON(const nlohmann::json& j) {
    VeskLogEntry e;
    // Each require throws on a missing, null or wrongly typed value, naming the key, so the first
    // bad key stops the decode.
    e.id = VeskJSON::require<std::string>(j, "id");
    e.timestamp = VeskJSON::require<std::string>(j, "timestamp");
    e.level = VeskJSON::require<VeskLogLevel>(j, "level");
    e.category = VeskJSON::require<std::string>(j, "category");
    e.message = VeskJSON::require<std::string>(j, "message");
    e.version = VeskJSON::require<std::string>(j, "version");
    e.build = VeskJSON::require<std::string>(j, "build");
    return e;
}

nlohmann::json VeskLogEntry::toJSON() const {
    return nlohmann::json{
        {"id", id},
        {"timestamp", timestamp},
        {"level", VeskJSON::rawValue(level)},
        {"category", category},
        {"message", message},
        {"version", version},
        {"build", build},
    };
}

std::string VeskLogEntry::encodedLine() const {
    const std::string compact = VeskJSON::dump(toJSON());
    // Outside strings a compact dump holds no "/", so every slash is inside a value.
    std::string out;
    // Eight spare bytes cover a few escaped slashes; more simply make the string grow.
    out.reserve(compact.size() + 8);
    for (char c : compact) {
        // "a/b" in a value becomes "a\/b", which any JSON reader decodes back to "a/b".
        if (c == '/') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

VeskLogEntry VeskLogEntry::decodeLine(std::string_view line) {
    return fromJSON(VeskJSON::parse(line));
}
