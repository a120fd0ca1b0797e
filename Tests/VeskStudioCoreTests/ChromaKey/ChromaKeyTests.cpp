/*
 * Tests the chroma-key engine at two levels: the colour cube that `buildColorCubeData` fills from
 * a `ChromaKeyConfig`, and `ChromaKeyFilterEngine::apply`, which keys a premultiplied ARGB32
 * `QImage` through that cube. The cube tests check the HSV helper, which colours turn transparent,
 * premultiplication, the clamping of every setting and of the edge length, and spill suppression.
 * The apply tests check the pass-through cases, which configuration the engine caches, agreement
 * with a double-precision trilinear reference, and that a returned frame is never overwritten
 * later. `entry` and `reference` read the cube with the same layout the engine writes, so they
 * must change together with it.
 */
#include "ChromaKeyFilterEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Key colour pure green (0, 1, 0), enabled. The other arguments pass straight through so a test
// can vary one setting at a time.
ChromaKeyConfig greenKey(double tolerance = 0.3, double smoothness = 0.1, double spill = 0) {
    return ChromaKeyConfig(true, 0, 1, 0, tolerance, smoothness, spill);
}

// Entry (r, g, b) of a cube of edge d.
std::array<float, 4> entry(const std::vector<float>& cube, int d, int r, int g, int b) {
    // Four floats per entry, red varying fastest, then green, then blue. For example, d = 9 and
    // (0, 8, 0) gives i = 4 * (0 + 9 * 8 + 0) = 288.
    const std::size_t i = 4 * (static_cast<std::size_t>(r) + d * g + static_cast<std::size_t>(d) * d * b);
    return {cube[i], cube[i + 1], cube[i + 2], cube[i + 3]};
}

// One expected conversion. Hue is a fraction of a full turn in [0, 1), so green is 1/3 and magenta
// 5/6.
struct HSVCase {
    double r, g, b;
    double h, s, v;
};

// Grey and black have no hue, so both expect h = 0 and s = 0. The last case checks a non-primary
// colour to four decimals.
TEST(ChromaKeyCube, HueSaturationValue) {
    for (const HSVCase& c : {HSVCase{1, 0, 0, 0, 1, 1}, HSVCase{0, 1, 0, 1.0 / 3, 1, 1}, HSVCase{0, 0, 1, 2.0 / 3, 1, 1},
                             HSVCase{1, 0, 1, 5.0 / 6, 1, 1}, HSVCase{0.5, 0.5, 0.5, 0, 0, 0.5},
                             HSVCase{0, 0, 0, 0, 0, 0}, HSVCase{0.08, 0.78, 0.22, 0.3667, 0.8974, 0.78}}) {
        const auto hsv = ChromaKeyFilterEngine::rgbToHSV(c.r, c.g, c.b);
        EXPECT_NEAR(hsv.h, c.h, 1e-4) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(hsv.s, c.s, 1e-4);
        EXPECT_NEAR(hsv.v, c.v, 1e-4);
    }
}

// Entries hold premultiplied RGBA floats, so a fully keyed colour is all zeros, not green with
// zero alpha.
TEST(ChromaKeyCube, KeyColourVanishesGreyAndBlackStay) {
    // Edge 9 puts 0.5 on the grid (index 4).
    const auto cube = ChromaKeyFilterEngine::buildColorCubeData(9, greenKey());
    const auto green = entry(cube, 9, 0, 8, 0);
    EXPECT_EQ(green, (std::array<float, 4>{0, 0, 0, 0}));
    const auto grey = entry(cube, 9, 4, 4, 4);   // score 1.7/3 + 2.2*0.22 = 1.0507
    EXPECT_NEAR(grey[3], 1, 1e-6);
    // Grey keeps its own green level: spill is 0 in greenKey(), so nothing is pulled.
    EXPECT_NEAR(grey[1], 0.5, 1e-6);
    const auto red = entry(cube, 9, 8, 0, 0);
    EXPECT_EQ(red, (std::array<float, 4>{1, 0, 0, 1}));
    // Black scores 1.359: opaque for every tolerance and smoothness.
    for (double tol : {0.0, 0.3, 0.75, 5.0})
        for (double soft : {0.0, 0.1, 0.35, 5.0}) {
            // Tolerance and smoothness of 5.0 lie far above their clamp ranges, and spill is at
            // its maximum, so this grid covers the extremes.
            const auto c = ChromaKeyFilterEngine::buildColorCubeData(8, greenKey(tol, soft, 1));
            EXPECT_EQ(entry(c, 8, 0, 0, 0)[3], 1.0f) << tol << " " << soft;
        }
}

// Smoothness 0.35 is the top of its range, which widens the band between transparent and opaque
// enough that a 32-edge grid must land inside it.
TEST(ChromaKeyCube, PartialAlphaInTheSoftBandIsPremultiplied) {
    const auto cube = ChromaKeyFilterEngine::buildColorCubeData(32, greenKey(0.3, 0.35, 0));
    bool sawPartial = false;
    for (std::size_t i = 0; i < cube.size(); i += 4) {
        const float a = cube[i + 3];
        ASSERT_GE(a, 0.0f);
        ASSERT_LE(a, 1.0f);
        // Premultiplied output means no colour channel may exceed alpha. The 1e-6 allows for float
        // rounding.
        for (int k = 0; k < 3; ++k) ASSERT_LE(cube[i + k], a + 1e-6f);
        if (a > 0.05f && a < 0.95f) sawPartial = true;
    }
    EXPECT_TRUE(sawPartial);
}

// `given` is an out-of-range configuration and `same` is the in-range one it must behave exactly
// like.
struct ClampCase {
    const char* what;
    ChromaKeyConfig given, same;
};

// The tests compare whole cubes, so a clamp that changed even one entry differently would fail.
// NaN tolerance must fall to the lowest value, 0.04, rather than spread NaN into the cube.
TEST(ChromaKeyCube, OutOfRangeSettingsClamp) {
    const std::vector<ClampCase> cases = {
        {"tolerance 0 is 0.04", greenKey(0, 0.1, 0.5), greenKey(0.04, 0.1, 0.5)},
        {"tolerance 1 is 0.75", greenKey(1, 0.1, 0.5), greenKey(0.75, 0.1, 0.5)},
        {"smoothness 0 is 0.01", greenKey(0.3, 0, 0.5), greenKey(0.3, 0.01, 0.5)},
        {"smoothness 1 is 0.35", greenKey(0.3, 1, 0.5), greenKey(0.3, 0.35, 0.5)},
        {"spill 2 is 1", greenKey(0.3, 0.1, 2), greenKey(0.3, 0.1, 1)},
        {"spill -1 is none", greenKey(0.3, 0.1, -1), greenKey(0.3, 0.1, 0)},
        {"a tolerance that is not a number is the lowest", greenKey(NAN, 0.1, 0), greenKey(0.04, 0.1, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChromaKeyFilterEngine::buildColorCubeData(16, c.given),
                  ChromaKeyFilterEngine::buildColorCubeData(16, c.same))
            << c.what;
}

// Size is edge³ × 4 floats. For example, 100 clamps to 64, giving 64 · 64 · 64 · 4 = 1,048,576
// floats.
TEST(ChromaKeyCube, EdgeLengthClampsToEightThroughSixtyFour) {
    for (auto [asked, edge] : {std::pair{4, 8}, std::pair{8, 8}, std::pair{32, 32}, std::pair{100, 64}})
        EXPECT_EQ(ChromaKeyFilterEngine::buildColorCubeData(asked, greenKey()).size(),
                  static_cast<std::size_t>(edge) * edge * edge * 4)
            << asked;
}

// Spill is measured by building the same key with spill 0 and spill 1 and comparing entry by
// entry.
TEST(ChromaKeyCube, SpillPullsOnlyTheKeyChannelAndGreyKeysCountAsGreen) {
    struct SpillCase {
        const char* what;
        double kr, kg, kb;
        int channel;   // the channel that spill lowers: 1 green, 2 blue
    };
    for (const SpillCase& c : {SpillCase{"green", 0, 1, 0, 1}, SpillCase{"blue", 0, 0, 1, 2},
                               SpillCase{"grey counts as green", 0.5, 0.5, 0.5, 1}}) {
        const ChromaKeyConfig none(true, c.kr, c.kg, c.kb, 0.3, 0.2, 0);
        const ChromaKeyConfig full(true, c.kr, c.kg, c.kb, 0.3, 0.2, 1);
        const auto a = ChromaKeyFilterEngine::buildColorCubeData(16, none);
        const auto b = ChromaKeyFilterEngine::buildColorCubeData(16, full);
        bool lowered = false;
        // Per entry, only the key's own channel may drop and the rest must match exactly.
        // `lowered` proves that the drop happened somewhere.
        for (std::size_t i = 0; i < a.size(); i += 4) {
            EXPECT_EQ(a[i + 3], b[i + 3]) << c.what;   // spill never changes alpha
            for (int k = 0; k < 3; ++k) {
                if (k == c.channel) {
                    EXPECT_LE(b[i + k], a[i + k] + 1e-6f) << c.what;
                    if (b[i + k] < a[i + k] - 1e-4f) lowered = true;
                } else {
                    EXPECT_EQ(a[i + k], b[i + k]) << c.what << " channel " << k;
                }
            }
        }
        EXPECT_TRUE(lowered) << c.what;
    }
    // A red key is neither green nor blue: no suppression at all.
    EXPECT_EQ(ChromaKeyFilterEngine::buildColorCubeData(16, ChromaKeyConfig(true, 1, 0, 0, 0.3, 0.2, 0)),
              ChromaKeyFilterEngine::buildColorCubeData(16, ChromaKeyConfig(true, 1, 0, 0, 0.3, 0.2, 1)));
}

// The fill value is written as is into a premultiplied format, so callers must pass an already
// premultiplied colour.
QImage filled(int w, int h, QRgb premultipliedColour) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(premultipliedColour);
    return image;
}

// When keying is off, the very same image comes back, shown by an equal `cacheKey`. A null input
// returns a null image. Neither case builds a cube, so no configuration is cached.
TEST(ChromaKeyApply, OffOrEmptyReturnsTheInputItself) {
    ChromaKeyFilterEngine engine;
    const QImage frame = filled(64, 48, qRgba(0, 255, 0, 255));
    ChromaKeyConfig off = greenKey();
    off.enabled = false;
    EXPECT_EQ(engine.apply(frame, off).cacheKey(), frame.cacheKey());
    EXPECT_TRUE(engine.apply(QImage(), greenKey()).isNull());
    EXPECT_FALSE(engine.cachedConfig());
}

TEST(ChromaKeyApply, KeysPixelsAndKeepsTheSize) {
    ChromaKeyFilterEngine engine;
    // The left half is green and is keyed away. The right half is opaque red on top and
    // half-transparent premultiplied red below.
    QImage frame(100, 90, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 100; ++x)
            frame.setPixel(x, y, x < 50 ? qRgba(0, 255, 0, 255) : (y < 45 ? qRgba(255, 0, 0, 255) : qRgba(128, 0, 0, 128)));
    const QImage out = engine.apply(frame, greenKey());
    ASSERT_EQ(out.size(), frame.size());
    ASSERT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(out.pixel(10, 10), qRgba(0, 0, 0, 0));
    EXPECT_EQ(out.pixel(80, 10), qRgba(255, 0, 0, 255));
    // Half-transparent red stays half-transparent red (premultiplied in and out).
    EXPECT_EQ(out.pixel(80, 80), qRgba(128, 0, 0, 128));
    ASSERT_TRUE(engine.cachedConfig());
    EXPECT_EQ(*engine.cachedConfig(), greenKey());
    // The input was not touched.
    EXPECT_EQ(frame.pixel(10, 10), qRgba(0, 255, 0, 255));
}

// A changed configuration replaces the cached one. The blue-keyed result proves the cube was
// rebuilt rather than reused.
TEST(ChromaKeyApply, CubeFollowsTheConfiguration) {
    ChromaKeyFilterEngine engine;
    const QImage frame = filled(64, 64, qRgba(20, 200, 40, 255));
    engine.apply(frame, greenKey());
    EXPECT_EQ(*engine.cachedConfig(), greenKey());
    const ChromaKeyConfig blue(true, 0, 0, 1, 0.3, 0.1, 0);
    const QImage keyedBlue = engine.apply(frame, blue);
    EXPECT_EQ(*engine.cachedConfig(), blue);
    EXPECT_EQ(qAlpha(keyedBlue.pixel(3, 3)), 255);   // green is far from a blue key
}

// Straight trilinear lookup in double precision, as reference for the kernel.
std::array<double, 4> reference(const std::vector<float>& cube, int d, int r8, int g8, int b8, int a8) {
    // Un-premultiplies each byte by dividing by a8, then scales to grid coordinates 0..s. The
    // caller must pass a8 > 0.
    const double s = d - 1;
    const double f[3] = {r8 * 255.0 / a8 / 255.0 * s, g8 * 255.0 / a8 / 255.0 * s, b8 * 255.0 / a8 / 255.0 * s};
    int i[3];
    double t[3];
    for (int k = 0; k < 3; ++k) {
        const double v = std::min(f[k], s);
        // The cell index is capped at d - 2 so the +1 neighbour stays inside the cube. For
        // example, d = 32 and a full channel gives v = 31, i = 30, t = 1, which lands exactly on
        // the last grid point.
        i[k] = std::min(static_cast<int>(v), d - 2);
        t[k] = v - i[k];
    }
    std::array<double, 4> out{};
    for (int dz = 0; dz < 2; ++dz)
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) {
                // Standard trilinear weight: the product over the three axes of t or 1 - t. The
                // eight weights sum to 1.
                const double w = (dx ? t[0] : 1 - t[0]) * (dy ? t[1] : 1 - t[1]) * (dz ? t[2] : 1 - t[2]);
                const auto e = entry(cube, d, i[0] + dx, i[1] + dy, i[2] + dz);
                for (int k = 0; k < 4; ++k) out[k] += w * e[k];
            }
    for (auto& v : out) v *= a8;   // premultiplied by the pixel's alpha, in bytes
    return out;
}

// Seed 7 makes the pixels repeatable. The 257 × 131 size is not a multiple of common block widths,
// so row tails are exercised.
TEST(ChromaKeyApply, KernelMatchesATrilinearReferenceOnRandomPixels) {
    const ChromaKeyConfig config = ChromaKeyConfig::greenScreen;
    const auto cube = ChromaKeyFilterEngine::buildColorCubeData(32, config);
    std::mt19937 random(7);
    QImage frame(257, 131, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            // Every fifth column gets a random alpha. Colour channels are drawn at or below alpha,
            // so each pixel is a valid premultiplied value.
            const int a = (x % 5 == 0) ? static_cast<int>(random() % 256) : 255;
            frame.setPixel(x, y, qRgba(random() % (a + 1), random() % (a + 1), random() % (a + 1), a));
        }
    ChromaKeyFilterEngine engine;
    const QImage out = engine.apply(frame, config);
    int worst = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb in = frame.pixel(x, y);
            const QRgb got = out.pixel(x, y);
            // Fully transparent input must come out as 0 and must not reach `reference`, which
            // divides by alpha.
            if (qAlpha(in) == 0) {
                EXPECT_EQ(got, 0u);
                continue;
            }
            const auto want = reference(cube, 32, qRed(in), qGreen(in), qBlue(in), qAlpha(in));
            const int diff[4] = {std::abs(qRed(got) - static_cast<int>(std::lround(want[0]))),
                                 std::abs(qGreen(got) - static_cast<int>(std::lround(want[1]))),
                                 std::abs(qBlue(got) - static_cast<int>(std::lround(want[2]))),
                                 std::abs(qAlpha(got) - static_cast<int>(std::lround(want[3])))};
            for (int d : diff) worst = std::max(worst, d);
        }
    // At most one byte of difference on any channel of any pixel is allowed against the
    // double-precision reference.
    EXPECT_LE(worst, 1);
}

// The engine may reuse its output buffer between calls. Holding `first` while calling again must
// not let the second frame's pixels appear in it.
TEST(ChromaKeyApply, ReusedOutputNeverOverwritesAFrameTheCallerStillHolds) {
    ChromaKeyFilterEngine engine;
    const QImage red = filled(32, 32, qRgba(255, 0, 0, 255));
    const QImage green = filled(32, 32, qRgba(0, 255, 0, 255));
    const QImage first = engine.apply(red, greenKey());
    const QImage second = engine.apply(green, greenKey());
    EXPECT_EQ(first.pixel(0, 0), qRgba(255, 0, 0, 255));
    EXPECT_EQ(second.pixel(0, 0), 0u);
}

} // namespace
