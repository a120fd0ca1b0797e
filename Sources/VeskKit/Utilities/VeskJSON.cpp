/*
 * Holds the out-of-line JSON helpers: dump checks the tree for non-finite numbers before writing,
 * and dump and parse rethrow library exceptions as VeskJSONError.
 */
#include "VeskJSON.h"

#include "VeskTextTrim.h"

VeskJSONError::VeskJSONError(const std::string& what) : std::runtime_error(VeskTextTrim::shortenedForMessage(what)) {}

namespace VeskJSON {

void checkFinite(const json& value) {
    switch (value.type()) {
    case json::value_t::number_float:
        // Only floating-point values can be NaN or infinite, so integer kinds fall through to
        // default.
        if (!std::isfinite(value.get<double>())) throw VeskJSONError("cannot write a non-finite number");
        break;
    case json::value_t::array:
    case json::value_t::object:
        for (const auto& e : value) checkFinite(e);
        break;
    default:
        break;
    }
}

std::string dump(const json& value, bool pretty) {
    checkFinite(value);
    try {
        // Indent 2 or -1 (one line); the strict handler throws on invalid UTF-8 in strings instead
        // of replacing it.
        return value.dump(pretty ? 2 : -1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception& e) {
        throw VeskJSONError(e.what());
    }
}

json parse(std::string_view text) {
    try {
        return json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        throw VeskJSONError(e.what());
    }
}

} // namespace VeskJSON
