/*
 * Parses, steps and checks MAJOR.MINOR.PATCH versions under a one-step release policy. Parsing
 * trims the text, drops a leading v, splits it on dots and hands each piece to parseComponent,
 * which refuses overflow and negatives without ever overflowing itself. bumped() and canBump()
 * share a saturation rule at the largest 64-bit value. validateTransition() uses both to decide
 * whether a pair of versions is exactly the requested step, and otherwise sorts it into a
 * downgrade, a multi-step jump or the wrong kind. The error factories fill in the fields each kind
 * carries alongside its English message.
 */
#include "VeskSemVer.h"

#include "VeskTextTrim.h"

#include <limits>
#include <vector>

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Stops at the largest value instead of wrapping around to a negative one.
std::int64_t plusOneSaturating(std::int64_t v) { return v == kMax ? kMax : v + 1; }

// Exact distance from a to b for a <= b, whatever the signs: the true difference
// always fits in 64 unsigned bits.
std::uint64_t distance(std::int64_t a, std::int64_t b) {
    // Unsigned subtraction wraps to the true gap: a = -3, b = 5 gives 8. Negative components can
    // come only from fromJSON.
    return static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
}

// "+12", "-0", "7": an optional sign then ASCII digits, within 64 bits, not negative.
std::optional<std::int64_t> parseComponent(std::string_view part) {
    // An empty piece, as in "1..3" or "1.2.", is refused.
    if (part.empty()) return std::nullopt;
    bool negative = false;
    if (part.front() == '+' || part.front() == '-') {
        negative = part.front() == '-';
        part.remove_prefix(1);
    }
    // A sign with no digits after it is refused.
    if (part.empty()) return std::nullopt;
    std::uint64_t value = 0;
    // A negative number may run one higher in magnitude; it is refused later unless it is zero.
    const std::uint64_t limit = negative ? static_cast<std::uint64_t>(kMax) + 1 : static_cast<std::uint64_t>(kMax);
    for (char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests value*10+digit <= limit without computing it. 922337203685477580 followed by 7
        // reaches exactly the largest value, while followed by 8 it is refused.
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    // "-0" is accepted as 0, but "-5" is refused.
    if (negative && value != 0) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

} // namespace

VeskSemVerError VeskSemVerError::invalidFormat(std::string input) {
    VeskSemVerError e(Kind::invalidFormat,
                      "Invalid SemVer 2.0.0 string: '" + input + "' (expected MAJOR.MINOR.PATCH).");
    e.input_ = std::move(input);
    return e;
}

VeskSemVerError VeskSemVerError::downgradeNotAllowed(std::string from, std::string to) {
    VeskSemVerError e(Kind::downgradeNotAllowed, "Version downgrade blocked: " + from + " -> " + to + ".");
    e.from_ = std::move(from);
    e.to_ = std::move(to);
    return e;
}

VeskSemVerError VeskSemVerError::multiStepJumpBlocked(std::string from, std::string to) {
    VeskSemVerError e(Kind::multiStepJumpBlocked, "Multi-step version jump blocked by Brennark policy: " + from +
                                                      " -> " + to + ". Only +1 increments are permitted.");
    e.from_ = std::move(from);
    e.to_ = std::move(to);
    return e;
}

VeskSemVerError VeskSemVerError::unexpectedBumpKind(VeskVersionBumpKind expected, std::string from, std::string to) {
    VeskSemVerError e(Kind::unexpectedBumpKind, "Transition " + from + " -> " + to + " does not match requested '" +
                                                    VeskJSON::rawValue(expected) + "' bump.");
    e.expected_ = expected;
    e.from_ = std::move(from);
    e.to_ = std::move(to);
    return e;
}

// Negative arguments clamp to 0; fromJSON sets the fields directly and so bypasses this clamp.
VeskSemVer::VeskSemVer(std::int64_t major_, std::int64_t minor_, std::int64_t patch_)
    : major(major_ < 0 ? 0 : major_), minor(minor_ < 0 ? 0 : minor_), patch(patch_ < 0 ? 0 : patch_) {}

std::string VeskSemVer::description() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::optional<VeskSemVer> VeskSemVer::parsing(std::string_view text) {
    std::string s = VeskTextTrim::whitespaceAndNewlines(text);
    // Only one "v" is dropped, so "vv1.2.3" fails.
    if (!s.empty() && (s.front() == 'v' || s.front() == 'V')) s.erase(0, 1);
    std::vector<std::string_view> parts;
    std::string_view rest(s);
    for (;;) {
        const auto dot = rest.find('.');
        parts.push_back(rest.substr(0, dot));
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    if (parts.size() != 3) return std::nullopt;
    auto a = parseComponent(parts[0]), b = parseComponent(parts[1]), c = parseComponent(parts[2]);
    if (!a || !b || !c) return std::nullopt;
    return VeskSemVer(*a, *b, *c);
}

VeskSemVer VeskSemVer::parse(std::string_view text) {
    if (auto v = parsing(text)) return *v;
    // The error carries the text as given, before trimming.
    throw VeskSemVerError::invalidFormat(std::string(text));
}

bool VeskSemVer::canBump(VeskVersionBumpKind kind) const {
    switch (kind) {
    // A build step leaves the version unchanged, so it is always possible.
    case VeskVersionBumpKind::build: return true;
    case VeskVersionBumpKind::patch: return patch < kMax;
    case VeskVersionBumpKind::minor: return minor < kMax;
    case VeskVersionBumpKind::major: return major < kMax;
    }
    return false;
}

VeskSemVer VeskSemVer::bumped(VeskVersionBumpKind kind) const {
    switch (kind) {
    case VeskVersionBumpKind::build: return *this;
    case VeskVersionBumpKind::patch: return VeskSemVer(major, minor, plusOneSaturating(patch));
    case VeskVersionBumpKind::minor: return VeskSemVer(major, plusOneSaturating(minor), 0);
    case VeskVersionBumpKind::major: return VeskSemVer(plusOneSaturating(major), 0, 0);
    }
    return *this;
}

void VeskSemVer::validateTransition(const VeskSemVer& from, const VeskSemVer& to, VeskVersionBumpKind kind) {
    // A downgrade is reported before anything else.
    if (to < from) throw VeskSemVerError::downgradeNotAllowed(from.description(), to.description());
    // A saturated bump is no step at all, so it never counts as the requested one.
    if (from.canBump(kind) && to == from.bumped(kind)) return;
    // From here on to >= from, so each compared component of `to` is the larger.
    if (from.major != to.major) {
        // Only the highest differing component is measured. 1.2.3 -> 3.0.0 is a distance of 2 and
        // a multi-step jump. 1.2.3 -> 2.0.0 is a distance of 1 and falls through to the wrong-kind
        // error unless the kind was major.
        if (distance(from.major, to.major) >= 2)
            throw VeskSemVerError::multiStepJumpBlocked(from.description(), to.description());
    } else if (from.minor != to.minor) {
        // 1.2.9 -> 1.3.5 is a minor distance of 1, yet it is wrong even for a minor bump, since
        // that resets patch to 0.
        if (distance(from.minor, to.minor) >= 2)
            throw VeskSemVerError::multiStepJumpBlocked(from.description(), to.description());
    } else if (distance(from.patch, to.patch) >= 2) {
        // An unchanged version has a patch distance of 0. With kind build it has already returned
        // above; any other kind reaches the error below.
        throw VeskSemVerError::multiStepJumpBlocked(from.description(), to.description());
    }
    // This is reached by single steps of the wrong kind, by unchanged versions, and by saturated
    // components whose bump cannot count.
    throw VeskSemVerError::unexpectedBumpKind(kind, from.description(), to.description());
}

VeskSemVer VeskSemVer::fromJSON(const nlohmann::json& j) {
    VeskSemVer v;
    // Assigning the fields directly skips the constructor's clamp, so negative numbers stay as
    // they are.
    v.major = VeskJSON::require<std::int64_t>(j, "major");
    v.minor = VeskJSON::require<std::int64_t>(j, "minor");
    v.patch = VeskJSON::require<std::int64_t>(j, "patch");
    return v;
}

nlohmann::json VeskSemVer::toJSON() const {
    return nlohmann::json{{"major", major}, {"minor", minor}, {"patch", patch}};
}
