/*
 * Tests VeskSemVer: strict MAJOR.MINOR.PATCH parsing, a constructor that clamps negatives,
 * ordering and printing, and one-step bumps that saturate at the largest 64-bit value. It also
 * tests validateTransition, which accepts only the exact one-step change of the requested kind and
 * otherwise throws VeskSemVerError carrying a kind and both versions. Further tests cover
 * VeskVersionBumpKind's raw names and order and VeskAppVersion's derived texts and build-info
 * fallbacks. raw() sets fields directly, negatives included, so the cases at both ends of the
 * 64-bit range can be reached.
 */
#include "VeskAppVersion.h"
#include "VeskSemVer.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// The two ends of the 64-bit range, used to probe overflow in parsing, bumping and transition
// checks.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

VeskSemVer raw(std::int64_t a, std::int64_t b, std::int64_t c) {
    VeskSemVer v;   // bypasses the clamping initializer, as decoding does
    v.major = a;
    v.minor = b;
    v.patch = c;
    return v;
}

TEST(VeskSemVer, ParsesOnlyStrictTripletsOfNonNegativeNumbers) {
    struct Case { const char* text; std::optional<VeskSemVer> want; };
    // Accepted: surrounding whitespace, one optional v or V, a sign before the first number
    // (+1.2.3, -0.0.0), and leading zeros. Rejected: any suffix, too few or too many parts, signs
    // or spaces inside, non-ASCII digits, and values past int64 max. Exactly 9223372036854775807
    // still parses.
    const Case cases[] = {
        {" v1.2.3\n", VeskSemVer(1, 2, 3)},
        {"V1.2.3", VeskSemVer(1, 2, 3)},
        {"1.2.3", VeskSemVer(1, 2, 3)},
        {"+1.2.3", VeskSemVer(1, 2, 3)},
        {"-0.0.0", VeskSemVer(0, 0, 0)},
        {"01.002.0003", VeskSemVer(1, 2, 3)},
        {"\xE2\x80\x83" "2.0.1\xC2\xA0", VeskSemVer(2, 0, 1)},   // Unicode spaces trimmed
        {"9223372036854775807.0.9223372036854775807", raw(kMax, 0, kMax)},
        {"vv1.2.3", std::nullopt},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1.2.3.", std::nullopt},
        {"1..3", std::nullopt},
        {"1.2.3-beta", std::nullopt},
        {"1.2.3+build", std::nullopt},
        {"1.-2.3", std::nullopt},
        {"1. 2.3", std::nullopt},
        {"1.+.3", std::nullopt},
        {"1.x.3", std::nullopt},
        {"9223372036854775808.0.0", std::nullopt},
        {"0.0.-9223372036854775808", std::nullopt},
        {"99999999999999999999.0.0", std::nullopt},
        {"", std::nullopt},
        {"v", std::nullopt},
        {"1.2.٣", std::nullopt},   // only ASCII digits
    };
    // parsing reports failure as nullopt; parse, tested next, throws instead.
    for (const auto& c : cases) EXPECT_EQ(VeskSemVer::parsing(c.text), c.want) << "'" << c.text << "'";
}

// The error keeps the input as given, leading space included, not the trimmed form.
TEST(VeskSemVer, ParseThrowsInvalidFormatWithTheUntrimmedInput) {
    try {
        VeskSemVer::parse(" 1.x.3");
        FAIL() << "expected a throw";
    } catch (const VeskSemVerError& e) {
        EXPECT_EQ(e.kind(), VeskSemVerError::Kind::invalidFormat);
        EXPECT_EQ(e.input(), " 1.x.3");
    }
    try {
        VeskSemVer::parse("1.x.3");
        FAIL() << "expected a throw";
    } catch (const VeskSemVerError& e) {
        EXPECT_STREQ(e.what(), "Invalid SemVer 2.0.0 string: '1.x.3' (expected MAJOR.MINOR.PATCH).");
        // localizedDescription returns the same text as what().
        EXPECT_EQ(e.localizedDescription(), e.what());
    }
    EXPECT_EQ(VeskSemVer::parse("v4.5.6"), VeskSemVer(4, 5, 6));
}

TEST(VeskSemVer, ClampsNegativesOrdersAndPrints) {
    // A negative argument becomes 0, so (-1, 2, -3) equals and prints as 0.2.0.
    EXPECT_EQ(VeskSemVer(-1, 2, -3), VeskSemVer(0, 2, 0));
    EXPECT_EQ(VeskSemVer(-1, 2, -3).description(), "0.2.0");
    EXPECT_EQ(VeskSemVer(10, 0, 7).description(), "10.0.7");
    EXPECT_EQ(raw(kMax, kMax, kMax).description(), "9223372036854775807.9223372036854775807.9223372036854775807");
    // Order is by major, then minor, then patch: 1.9.9 comes before 2.0.0 although its lower
    // fields are larger.
    EXPECT_LT(VeskSemVer(1, 9, 9), VeskSemVer(2, 0, 0));
    EXPECT_LT(VeskSemVer(1, 2, 9), VeskSemVer(1, 3, 0));
    EXPECT_LT(VeskSemVer(1, 2, 3), VeskSemVer(1, 2, 4));
}

TEST(VeskSemVer, BumpsOneStepAndSaturatesAtTheLargest64BitValue) {
    using K = VeskVersionBumpKind;
    struct Case { VeskSemVer from; K kind; VeskSemVer want; bool possible; };
    // bumped raises one field by one and zeroes the fields below it, while build changes nothing.
    // A field already at kMax stays there, but the fields below are still zeroed (1.kMax.5 with
    // minor gives 1.kMax.0), and canBump reports false. A kMax major does not block a patch bump.
    // Decoded negatives end at 0: -5.-1.-1 with patch gives 0.0.0.
    const Case cases[] = {
        {VeskSemVer(1, 2, 3), K::build, VeskSemVer(1, 2, 3), true},
        {VeskSemVer(1, 2, 3), K::patch, VeskSemVer(1, 2, 4), true},
        {VeskSemVer(1, 2, 3), K::minor, VeskSemVer(1, 3, 0), true},
        {VeskSemVer(1, 2, 3), K::major, VeskSemVer(2, 0, 0), true},
        {raw(1, 2, kMax), K::patch, raw(1, 2, kMax), false},
        {raw(1, kMax, 5), K::minor, raw(1, kMax, 0), false},
        {raw(kMax, 4, 5), K::major, raw(kMax, 0, 0), false},
        {raw(kMax, kMax, kMax), K::build, raw(kMax, kMax, kMax), true},
        {raw(kMax, 1, 1), K::patch, raw(kMax, 1, 2), true},
        {raw(-5, -1, -1), K::patch, VeskSemVer(0, 0, 0), true},   // decoded negatives clamp
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from.description() + " " + VeskJSON::rawValue(c.kind));
        EXPECT_EQ(c.from.bumped(c.kind), c.want);
        EXPECT_EQ(c.from.canBump(c.kind), c.possible);
    }
}

TEST(VeskSemVer, TransitionPolicy) {
    using K = VeskVersionBumpKind;
    using E = VeskSemVerError::Kind;
    struct Case { VeskSemVer from, to; K kind; std::optional<E> error; };
    const VeskSemVer base(1, 2, 3);
    // A transition is allowed only when to equals from bumped by the requested kind. Going down is
    // reported first, even for a build or major request. A larger step in the requested field is a
    // multi-step jump. Any other shape is an unexpected bump kind, for example 1.3.5 for minor
    // because patch was not reset, or a saturated bump that leaves the version unchanged.
    const Case cases[] = {
        {base, VeskSemVer(1, 2, 4), K::patch, std::nullopt},
        {base, VeskSemVer(1, 3, 0), K::minor, std::nullopt},
        {base, VeskSemVer(2, 0, 0), K::major, std::nullopt},
        {base, base, K::build, std::nullopt},
        {base, VeskSemVer(1, 2, 2), K::patch, E::downgradeNotAllowed},
        {base, VeskSemVer(1, 2, 2), K::build, E::downgradeNotAllowed},
        {base, VeskSemVer(0, 9, 9), K::major, E::downgradeNotAllowed},
        {base, VeskSemVer(1, 2, 5), K::patch, E::multiStepJumpBlocked},
        {base, VeskSemVer(1, 4, 0), K::minor, E::multiStepJumpBlocked},
        {base, VeskSemVer(3, 0, 0), K::major, E::multiStepJumpBlocked},
        {base, VeskSemVer(1, 3, 0), K::patch, E::unexpectedBumpKind},
        {base, base, K::patch, E::unexpectedBumpKind},
        {base, VeskSemVer(1, 3, 5), K::minor, E::unexpectedBumpKind},
        {base, VeskSemVer(2, 1, 0), K::major, E::unexpectedBumpKind},
        {base, VeskSemVer(1, 2, 4), K::build, E::unexpectedBumpKind},
        // At the ends of the 64-bit range: no overflow, and a saturated bump is no step.
        {raw(kMax, 0, 0), raw(kMax, 0, 0), K::major, E::unexpectedBumpKind},
        {raw(1, 2, kMax), raw(1, 2, kMax), K::patch, E::unexpectedBumpKind},
        {raw(kMax - 1, 7, 7), raw(kMax, 0, 0), K::major, std::nullopt},
        {raw(kMin, 0, 0), raw(kMax, 0, 0), K::major, E::multiStepJumpBlocked},
        {raw(0, kMin, 0), raw(0, kMax, 0), K::minor, E::multiStepJumpBlocked},
        {raw(0, 0, kMin), raw(0, 0, kMax), K::patch, E::multiStepJumpBlocked},
        {raw(0, 0, kMax), raw(0, 0, kMin), K::patch, E::downgradeNotAllowed},
        {raw(-1, 0, 0), raw(0, 0, 0), K::minor, E::unexpectedBumpKind},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from.description() + " -> " + c.to.description() + " " + VeskJSON::rawValue(c.kind));
        try {
            // When it refuses, the error must carry both versions as their description strings.
            VeskSemVer::validateTransition(c.from, c.to, c.kind);
            EXPECT_FALSE(c.error) << "allowed";
        } catch (const VeskSemVerError& e) {
            ASSERT_TRUE(c.error) << "refused: " << e.what();
            EXPECT_EQ(e.kind(), *c.error) << e.what();
            EXPECT_EQ(e.from(), c.from.description());
            EXPECT_EQ(e.to(), c.to.description());
        }
    }
}

TEST(VeskSemVer, ErrorDescriptions) {
    // Returns the refusal text, or "allowed" when validateTransition does not throw.
    auto message = [](VeskSemVer from, VeskSemVer to, VeskVersionBumpKind kind) -> std::string {
        try {
            VeskSemVer::validateTransition(from, to, kind);
        } catch (const VeskSemVerError& e) {
            return e.what();
        }
        return "allowed";
    };
    const VeskSemVer base(1, 2, 3);
    EXPECT_EQ(message(base, VeskSemVer(1, 2, 2), VeskVersionBumpKind::major),
              "Version downgrade blocked: 1.2.3 -> 1.2.2.");
    EXPECT_EQ(message(base, VeskSemVer(1, 2, 5), VeskVersionBumpKind::patch),
              "Multi-step version jump blocked by Brennark policy: 1.2.3 -> 1.2.5. Only +1 increments are permitted.");
    EXPECT_EQ(message(base, VeskSemVer(1, 3, 0), VeskVersionBumpKind::patch),
              "Transition 1.2.3 -> 1.3.0 does not match requested 'patch' bump.");
    // Two errors are equal when kind, bump kind and versions match; a different bump kind alone
    // makes them unequal.
    EXPECT_EQ(VeskSemVerError::unexpectedBumpKind(VeskVersionBumpKind::minor, "1.0.0", "2.0.0"),
              VeskSemVerError::unexpectedBumpKind(VeskVersionBumpKind::minor, "1.0.0", "2.0.0"));
    EXPECT_FALSE(VeskSemVerError::unexpectedBumpKind(VeskVersionBumpKind::minor, "1.0.0", "2.0.0") ==
                 VeskSemVerError::unexpectedBumpKind(VeskVersionBumpKind::major, "1.0.0", "2.0.0"));
}

TEST(VeskSemVer, JSONKeepsNumbersAsTheyStand) {
    // Decoding keeps values as stored without clamping, so -4 stays -4. A missing key, a string, a
    // fraction or null all fail.
    auto v = VeskJSON::decode<VeskSemVer>(nlohmann::json::parse(R"({"major":-4,"minor":9223372036854775807,"patch":0})"));
    EXPECT_EQ(v, raw(-4, kMax, 0));
    EXPECT_EQ(VeskJSON::encode(VeskSemVer(1, 2, 3)), nlohmann::json::parse(R"({"major":1,"minor":2,"patch":3})"));
    for (const char* bad : {R"({"major":1,"minor":2})", R"({"major":1,"minor":2,"patch":"3"})",
                            R"({"major":1,"minor":2.5,"patch":3})", R"({"major":1,"minor":2,"patch":null})"})
        EXPECT_THROW(VeskJSON::decode<VeskSemVer>(nlohmann::json::parse(bad)), VeskJSONError) << bad;
}

TEST(VeskVersionBumpKind, RawValuesInOrder) {
    std::vector<std::string> names;
    // allCases yields build, patch, minor, major in that order, and decoding a raw name is
    // case-sensitive.
    for (auto k : VeskJSON::allCases<VeskVersionBumpKind>()) names.push_back(VeskJSON::rawValue(k));
    EXPECT_EQ(names, (std::vector<std::string>{"build", "patch", "minor", "major"}));
    EXPECT_EQ(VeskJSON::decode<VeskVersionBumpKind>(nlohmann::json("minor")), VeskVersionBumpKind::minor);
    EXPECT_THROW(VeskJSON::decode<VeskVersionBumpKind>(nlohmann::json("Minor")), VeskJSONError);
}

TEST(VeskAppVersion, DerivedTexts) {
    // tag prefixes "v", detailedDisplay adds the build in parentheses, and semVer parses
    // shortVersion, giving nullopt for anything that is not a strict triplet.
    const VeskAppVersion v{"2.0.1", "57"};
    EXPECT_EQ(v.tag(), "v2.0.1");
    EXPECT_EQ(v.detailedDisplay(), "v2.0.1 (57)");
    EXPECT_EQ(v.semVer(), VeskSemVer(2, 0, 1));
    EXPECT_EQ((VeskAppVersion{"2.0-beta", "1"}.semVer()), std::nullopt);
}

TEST(VeskAppVersion, BuildInfoFallsBackWhenMissingOrBlank) {
    struct Case {
        std::optional<std::string> version, build;
        std::string wantVersion, wantBuild;
    };
    // Each field is trimmed and falls back on its own when absent or blank after trimming, so
    // ("\n", "7") keeps build 7 but takes the fallback version.
    const Case cases[] = {
        {"1.4.2", "321", "1.4.2", "321"},
        {"  1.4.2\n", "\t321 ", "1.4.2", "321"},
        {"  ", "", "1.0.0", "100"},
        {std::nullopt, std::nullopt, "1.0.0", "100"},
        {"\n", "7", "1.0.0", "7"},
    };
    for (const auto& c : cases) {
        const auto v = VeskAppVersion::fromBuildInfo(c.version, c.build, "1.0.0", "100");
        EXPECT_EQ(v, (VeskAppVersion{c.wantVersion, c.wantBuild}));
    }
    // Fallbacks are used as given, untrimmed.
    EXPECT_EQ(VeskAppVersion::fromBuildInfo(std::nullopt, "  ", " 9.9.9 ", " 5 "), (VeskAppVersion{" 9.9.9 ", " 5 "}));
}

TEST(VeskAppVersion, CurrentIsTheBuildsVersion) {
    // The version comes from VESK_VERSION. The fallback build "100" is checked only when no build
    // number is compiled in.
    const auto v = VeskAppVersion::current("1.0.0", "100");
    EXPECT_EQ(v.shortVersion, VESK_VERSION);
    EXPECT_TRUE(v.semVer().has_value());
#ifndef VESK_BUILD_NUMBER
    EXPECT_EQ(v.buildNumber, "100");
#endif
}

} // namespace
