#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// JSON coding shared by every model. nlohmann::json keeps object keys in a std::map,
// so every dump has sorted keys at every level.
//
// Two decoding styles:
//  - strict: every non-optional key must be present and of the right type
//    (`require`, `optional`); one bad element fails the whole list;
//  - tolerant: start from defaults and read what is there (`readIfPresent`); a
//    missing key or null keeps the default, a present value of the wrong type or an
//    unknown enum string still fails.
// Integers accept integral numbers only (2.0 is 2, 2.5 fails). Non-finite numbers
// are refused when writing (`dump` throws), so NaN never becomes `null` on disk.
using VeskJSONValue = nlohmann::json;

// Its text is cut to a bounded length: parser messages and "unknown value" texts
// quote the input, which may be megabytes long.
class VeskJSONError : public std::runtime_error {
public:
    explicit VeskJSONError(const std::string& what);
};

// Enumerations with string raw values: specialise with the cases in declaration order.
//   template <> struct VeskEnumNames<Fruit> {
//       static constexpr std::array values{std::pair{Fruit::apple, "apple"}, ...};
//   };
template <class E>
struct VeskEnumNames;

template <class T, class = void>
struct VeskHasEnumNames : std::false_type {};
template <class T>
struct VeskHasEnumNames<T, std::void_t<decltype(VeskEnumNames<T>::values)>> : std::true_type {};

namespace VeskJSON {

using json = nlohmann::json;

template <class E>
const char* rawValue(E value) {
    for (const auto& [v, name] : VeskEnumNames<E>::values)
        if (v == value) return name;
    return "";
}

template <class E>
std::optional<E> fromRawValue(std::string_view raw) {
    for (const auto& [v, name] : VeskEnumNames<E>::values)
        if (raw == name) return v;
    return std::nullopt;
}

template <class E>
std::vector<E> allCases() {
    std::vector<E> out;
    for (const auto& [v, name] : VeskEnumNames<E>::values) out.push_back(v);
    return out;
}

// Refuses non-finite numbers; use when building JSON from doubles.
inline json number(double value, std::string_view what = "number") {
    if (!std::isfinite(value)) throw VeskJSONError(std::string("cannot write a non-finite ") + std::string(what));
    return json(value);
}

// Throws VeskJSONError when any number in the tree is NaN or infinite.
void checkFinite(const json& value);

// Sorted keys; compact (one line) or pretty (two-space indent). Throws VeskJSONError
// on non-finite numbers.
std::string dump(const json& value, bool pretty = false);

// Parses UTF-8 text; throws VeskJSONError with the parser's message.
json parse(std::string_view text);

// ---- value decoding -------------------------------------------------------

template <class T, class = void>
struct Coding;   // specialise, or give T `static T fromJSON(const json&)` and `json toJSON() const`

template <class T>
struct Coding<T, std::enable_if_t<std::is_same_v<T, bool>>> {
    static T decode(const json& j) {
        if (!j.is_boolean()) throw VeskJSONError("expected a boolean");
        return j.get<bool>();
    }
    static json encode(T v) { return v; }
};

template <class T>
struct Coding<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static T decode(const json& j) {
        if (j.is_number_integer()) {
            if (j.is_number_unsigned()) {
                auto u = j.get<std::uint64_t>();
                if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                    throw VeskJSONError("integer out of range");
                return static_cast<T>(u);
            }
            auto v = j.get<std::int64_t>();
            if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
                throw VeskJSONError("integer out of range");
            return static_cast<T>(v);
        }
        if (j.is_number_float()) {
            double d = j.get<double>();
            if (!std::isfinite(d) || std::floor(d) != d) throw VeskJSONError("expected an integer");
            if (d < static_cast<double>(std::numeric_limits<T>::min()) ||
                d >= static_cast<double>(std::numeric_limits<T>::max()))
                throw VeskJSONError("integer out of range");
            return static_cast<T>(d);
        }
        throw VeskJSONError("expected an integer");
    }
    static json encode(T v) { return v; }
};

template <class T>
struct Coding<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static T decode(const json& j) {
        if (!j.is_number()) throw VeskJSONError("expected a number");
        return j.get<T>();
    }
    static json encode(T v) { return number(static_cast<double>(v)); }
};

template <>
struct Coding<std::string> {
    static std::string decode(const json& j) {
        if (!j.is_string()) throw VeskJSONError("expected a string");
        return j.get<std::string>();
    }
    static json encode(const std::string& v) { return v; }
};

template <class E>
struct Coding<E, std::enable_if_t<std::is_enum_v<E> && VeskHasEnumNames<E>::value>> {
    static E decode(const json& j) {
        if (!j.is_string()) throw VeskJSONError("expected an enumeration string");
        auto raw = j.get<std::string>();
        auto v = fromRawValue<E>(raw);
        if (!v) throw VeskJSONError("unknown value \"" + raw + "\"");
        return *v;
    }
    static json encode(E v) { return rawValue(v); }
};

template <class T>
struct Coding<T, std::void_t<decltype(T::fromJSON(std::declval<const json&>())),
                             std::enable_if_t<!std::is_enum_v<T>>>> {
    static T decode(const json& j) { return T::fromJSON(j); }
    static json encode(const T& v) { return v.toJSON(); }
};

template <class T>
struct Coding<std::vector<T>> {
    static std::vector<T> decode(const json& j) {
        if (!j.is_array()) throw VeskJSONError("expected an array");
        std::vector<T> out;
        out.reserve(j.size());
        for (const auto& e : j) out.push_back(Coding<T>::decode(e));
        return out;
    }
    static json encode(const std::vector<T>& v) {
        json a = json::array();
        for (const auto& e : v) a.push_back(Coding<T>::encode(e));
        return a;
    }
};

template <class T>
T decode(const json& j) { return Coding<T>::decode(j); }

template <class T>
json encode(const T& v) { return Coding<T>::encode(v); }

inline const json& requireObject(const json& j) {
    if (!j.is_object()) throw VeskJSONError("expected an object");
    return j;
}

// Strict: the key must be present and not null.
template <class T>
T require(const json& obj, std::string_view key) {
    requireObject(obj);
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) throw VeskJSONError("missing key \"" + std::string(key) + "\"");
    try {
        return Coding<T>::decode(*it);
    } catch (const VeskJSONError& e) {
        throw VeskJSONError(std::string(key) + ": " + e.what());
    }
}

// Strict optional: absent or null gives nullopt; a wrong type fails.
template <class T>
std::optional<T> optional(const json& obj, std::string_view key) {
    requireObject(obj);
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::nullopt;
    try {
        return Coding<T>::decode(*it);
    } catch (const VeskJSONError& e) {
        throw VeskJSONError(std::string(key) + ": " + e.what());
    }
}

// Tolerant: reads the key when present and not null; keeps `out` otherwise.
template <class T>
void readIfPresent(const json& obj, std::string_view key, T& out) {
    if (auto v = optional<T>(obj, key)) out = std::move(*v);
}

template <class T>
void readIfPresent(const json& obj, std::string_view key, std::optional<T>& out) {
    if (auto v = optional<T>(obj, key)) out = std::move(*v);
}

// Writes an optional only when present (no null is ever written).
template <class T>
void putOptional(json& obj, std::string_view key, const std::optional<T>& value) {
    if (value) obj[std::string(key)] = Coding<T>::encode(*value);
}

} // namespace VeskJSON
