/*
 * Checks that the glass design tokens and product palette give exact colours, that palette names
 * parse and encode strictly, and that the fractional gradient stops agree with the 8-bit ground
 * stops. Tokens are read through accessor functions returning `const QColor&`. One test calls a
 * token accessor from several threads at once and requires every thread to see the same value.
 */
#include "VeskGlassTokens.h"
#include "VeskProductPalette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace {

// Channels must match exactly, but alpha may differ by up to one 8-bit step. For example, 0.06 ×
// 255 = 15.3, which is stored as 15, and 15/255 ≈ 0.0588 is within 1/255 ≈ 0.0039 of 0.06.
void expectRGBA(const QColor& c, int r, int g, int b, double a) {
    EXPECT_EQ(c.red(), r);
    EXPECT_EQ(c.green(), g);
    EXPECT_EQ(c.blue(), b);
    EXPECT_NEAR(c.alphaF(), a, 1.0 / 255.0);
}

TEST(VeskGlassTokens, HoldTheExactColours) {
    // Each case stores the accessor itself, so the token is fetched inside the loop rather than
    // when the table is built.
    struct Case { const QColor& (*token)(); int r, g, b; double a; };
    const Case cases[] = {
        {VeskGlassTokens::surface1, 255, 255, 255, 0.06},      {VeskGlassTokens::surface2, 255, 255, 255, 0.10},
        {VeskGlassTokens::surface3, 255, 255, 255, 0.16},      {VeskGlassTokens::borderSubtle, 255, 255, 255, 0.14},
        {VeskGlassTokens::borderStrong, 255, 255, 255, 0.28},  {VeskGlassTokens::textPrimary, 255, 255, 255, 0.96},
        {VeskGlassTokens::textSecondary, 255, 255, 255, 0.72}, {VeskGlassTokens::textMuted, 255, 255, 255, 0.50},
        {VeskGlassTokens::success, 62, 230, 168, 1},           {VeskGlassTokens::warning, 255, 184, 77, 1},
        {VeskGlassTokens::danger, 255, 100, 124, 1},
    };
    for (const auto& c : cases) expectRGBA(c.token(), c.r, c.g, c.b, c.a);
}

TEST(VeskGlassTokens, FirstReadsFromManyThreadsAgree) {
    // `seen` is sized before any thread starts, so each thread writes only its own slot and the
    // vector never reallocates while threads run.
    std::vector<std::thread> threads;
    std::vector<QRgb> seen(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { seen[i] = VeskGlassTokens::textMuted().rgba(); });
    for (auto& t : threads) t.join();
    // Each thread's value is compared with a read made on the main thread after all threads have
    // joined.
    for (auto v : seen) EXPECT_EQ(v, VeskGlassTokens::textMuted().rgba());
}

// `veskColor` reads the low 24 bits as 0xRRGGBB, and opacity defaults to 1. So 0xFF000000 gives
// opaque black, 0x38E8FF gives 0x38 = 56, 0xE8 = 232, 0xFF = 255, and 0x3EE6A8 gives the same RGBA
// as `success` (62, 230, 168).
TEST(VeskColor, IgnoresTheTopByteAndKeepsOpacity) {
    expectRGBA(veskColor(0xFF000000u), 0, 0, 0, 1);
    expectRGBA(veskColor(0x38E8FF), 56, 232, 255, 1);
    expectRGBA(veskColor(0xFF5D9E, 0.5), 255, 93, 158, 0.5);
    EXPECT_EQ(veskColor(0x3EE6A8, 1).rgba(), VeskGlassTokens::success().rgba());
}

// Raw names must match exactly, with case sensitivity and no trimming, so a prefix, empty text or
// trailing space gives an empty result. `allCases` has nine entries in a fixed order, and a
// palette's hash equals the hash of its raw name string.
TEST(VeskProductPalette, RawValuesAreExactAndOrdered) {
    EXPECT_EQ(VeskPalette::fromRawValue("deepViolet"), VeskProductPalette::deepViolet);
    for (auto bad : {"DeepViolet", "deepviolet", "deep", "", "deepViolet "})
        EXPECT_FALSE(VeskPalette::fromRawValue(bad)) << bad;
    const auto& all = VeskPalette::allCases();
    ASSERT_EQ(all.size(), 9u);
    EXPECT_EQ(all.front(), VeskProductPalette::deepViolet);
    EXPECT_EQ(all.back(), VeskProductPalette::deepCyan);
    EXPECT_EQ(std::hash<VeskProductPalette>{}(VeskProductPalette::deepCoral), std::hash<std::string>{}("deepCoral"));
}

// In JSON a palette is encoded as its raw name string, and decoding a name outside the known set
// throws `VeskJSONError`.
TEST(VeskProductPalette, CodesAsItsNameAndRejectsUnknownNames) {
    EXPECT_EQ(VeskJSON::decode<VeskProductPalette>(nlohmann::json("deepCoral")), VeskProductPalette::deepCoral);
    EXPECT_EQ(VeskJSON::encode(VeskProductPalette::deepCyan), nlohmann::json("deepCyan"));
    EXPECT_THROW(VeskJSON::decode<VeskProductPalette>(nlohmann::json("deepPurple")), VeskJSONError);
}

TEST(VeskProductPalette, AccentsAndGroundStops) {
    expectRGBA(VeskPalette::accentColor(VeskProductPalette::deepViolet), 169, 139, 255, 1);
    expectRGBA(VeskPalette::accentColor(VeskProductPalette::deepCyan), 56, 232, 255, 1);
    auto g = VeskPalette::groundStops(VeskProductPalette::deepAmber);
    expectRGBA(g.topLeft, 120, 60, 30, 1);
    expectRGBA(g.middle, 74, 37, 21, 1);
    expectRGBA(g.bottomRight, 36, 19, 12, 1);

    // `rgbStops` gives each channel as a fraction rounded to three decimals.
    auto v = VeskPalette::rgbStops(VeskProductPalette::deepViolet);
    EXPECT_DOUBLE_EQ(v[0].r, 0.275);
    EXPECT_DOUBLE_EQ(v[0].b, 0.490);
    EXPECT_DOUBLE_EQ(v[2].g, 0.075);
    auto c = VeskPalette::rgbStops(VeskProductPalette::deepCobalt);
    EXPECT_DOUBLE_EQ(c[1].r, 0.086);
    EXPECT_DOUBLE_EQ(c[2].b, 0.220);
    // For every palette, each fractional stop must be within 0.0005 of the matching 8-bit channel
    // divided by 255, which is the largest error rounding to three decimals can introduce.
    for (auto p : VeskPalette::allCases()) {
        auto exact = VeskPalette::groundStops(p);
        auto r = VeskPalette::rgbStops(p);
        const QColor* cols[] = {&exact.topLeft, &exact.middle, &exact.bottomRight};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(r[i].r, cols[i]->red() / 255.0, 0.0005);
            EXPECT_NEAR(r[i].g, cols[i]->green() / 255.0, 0.0005);
            EXPECT_NEAR(r[i].b, cols[i]->blue() / 255.0, 0.0005);
        }
    }
}

} // namespace
