#pragma once

#include "VeskJSON.h"

#include <array>
#include <compare>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

// The kind of release step a version change claims to be.
enum class VeskVersionBumpKind { build, patch, minor, major };

template <>
struct VeskEnumNames<VeskVersionBumpKind> {
    static constexpr std::array values{
        std::pair{VeskVersionBumpKind::build, "build"},
        std::pair{VeskVersionBumpKind::patch, "patch"},
        std::pair{VeskVersionBumpKind::minor, "minor"},
        std::pair{VeskVersionBumpKind::major, "major"},
    };
};

// Why a version text or a version change was refused. The description is English.
class VeskSemVerError : public std::runtime_error {
public:
    enum class Kind { invalidFormat, downgradeNotAllowed, multiStepJumpBlocked, unexpectedBumpKind };

    static VeskSemVerError invalidFormat(std::string input);
    static VeskSemVerError downgradeNotAllowed(std::string from, std::string to);
    static VeskSemVerError multiStepJumpBlocked(std::string from, std::string to);
    static VeskSemVerError unexpectedBumpKind(VeskVersionBumpKind expected, std::string from, std::string to);

    Kind kind() const { return kind_; }
    const std::string& input() const { return input_; }      // invalidFormat
    const std::string& from() const { return from_; }        // the others
    const std::string& to() const { return to_; }
    VeskVersionBumpKind expected() const { return expected_; }   // unexpectedBumpKind
    std::string localizedDescription() const { return what(); }

    bool operator==(const VeskSemVerError& other) const {
        return kind_ == other.kind_ && input_ == other.input_ && from_ == other.from_ && to_ == other.to_ &&
               expected_ == other.expected_;
    }

private:
    VeskSemVerError(Kind kind, std::string message) : std::runtime_error(std::move(message)), kind_(kind) {}
    Kind kind_;
    std::string input_, from_, to_;
    VeskVersionBumpKind expected_ = VeskVersionBumpKind::build;
};

// A strict MAJOR.MINOR.PATCH version with the release policy that allows one +1
// step of the requested kind at a time.
struct VeskSemVer {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;

    VeskSemVer() = default;
    // Negative arguments become 0.
    VeskSemVer(std::int64_t major, std::int64_t minor, std::int64_t patch);

    bool operator==(const VeskSemVer&) const = default;
    auto operator<=>(const VeskSemVer&) const = default;   // major, then minor, then patch

    // "1.2.3"
    std::string description() const;

    // Trims white space and newlines, drops one leading "v"/"V", then needs exactly
    // three non-negative decimal numbers (an optional sign allowed) that fit 64 bits.
    static std::optional<VeskSemVer> parsing(std::string_view text);
    // As parsing(), throwing invalidFormat with the untrimmed input.
    static VeskSemVer parse(std::string_view text);

    // The next version of that kind. A component already at the largest 64-bit value
    // stays there (see canBump).
    VeskSemVer bumped(VeskVersionBumpKind kind) const;
    // False when the step would need a component beyond the largest 64-bit value.
    bool canBump(VeskVersionBumpKind kind) const;

    // Returns when `to` is `from` moved by exactly one step of `kind`; throws
    // VeskSemVerError otherwise.
    static void validateTransition(const VeskSemVer& from, const VeskSemVer& to, VeskVersionBumpKind kind);

    // {"major":1,"minor":2,"patch":3}; decoding keeps the numbers as they stand
    // (negative ones included), all three keys required.
    static VeskSemVer fromJSON(const nlohmann::json& j);
    nlohmann::json toJSON() const;
};

template <>
struct std::hash<VeskSemVer> {
    std::size_t operator()(const VeskSemVer& v) const noexcept {
        std::size_t h = std::hash<std::int64_t>{}(v.major);
        h = h * 1000003u ^ std::hash<std::int64_t>{}(v.minor);
        return h * 1000003u ^ std::hash<std::int64_t>{}(v.patch);
    }
};
