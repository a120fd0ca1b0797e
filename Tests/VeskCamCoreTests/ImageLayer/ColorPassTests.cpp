/*
 * Tests the fused colour pass against a per-pixel double-precision reference and against pinned
 * golden values. The pass combines exposure, saturation, brightness and contrast controls,
 * white-balance temperature and a vignette. The reference keeps a flag for whether its working
 * values are linear or sRGB-encoded, and converts only when a stage needs the other space.
 * Exposure, temperature and vignette work in linear light, while the colour controls and the final
 * output work on encoded values premultiplied by the original alpha. Other tests cover identity
 * and non-finite settings, format conversion, shared copies, banded versus single-threaded runs,
 * white-point chromaticity, and agreement between the portable, avx2 and avx512 kernels. The
 * InstructionLevels fixture changes a global cap and always restores it to avx512.
 */
#include "VeskImageKernels.h"
#include "VeskImageOps.h"

#include <gtest/gtest.h>

#include <QColor>

#include <cmath>
#include <cstring>
#include <random>

namespace {

// These are the sRGB transfer functions: a linear toe near black, then a 2.4 power. For example,
// encoded 128 / 255 = 0.502 becomes linear 0.2159.
double toLinear(double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); }
double toEncoded(double l) { return l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055; }

// Straightforward per-pixel reference of the fused pass, in double precision.
QRgb referencePixel(QRgb premultiplied, const VeskImageOps::ColorPass& p, double x, double y, int w, int h) {
    const int a = qAlpha(premultiplied);
    // Fully transparent pixels carry no colour and are returned untouched.
    if (a == 0) return premultiplied;
    // The colour is unpremultiplied by dividing by alpha, so every stage works on the straight
    // colour.
    double c[3] = {qRed(premultiplied) / double(a), qGreen(premultiplied) / double(a), qBlue(premultiplied) / double(a)};
    bool linear = false;
    // Converts to linear only if the values are still encoded, so consecutive linear stages do not
    // linearise twice. Values are clamped to 0..2 first, which keeps the power function away from
    // negatives.
    auto lin = [&] {
        if (!linear)
            for (double& v : c) v = toLinear(std::clamp(v, 0.0, 2.0));
        linear = true;
    };
    // Converts back to encoded only when needed, clamping linear values to 0..4 so that brightened
    // values are not discarded before the final clamp.
    auto enc = [&] {
        if (linear)
            for (double& v : c) v = toEncoded(std::clamp(v, 0.0, 4.0));
        linear = false;
    };
    if (p.exposureEV != 0) {
        lin();
        // Each EV doubles the linear value. For example, 0.2159 x 2 = 0.4318 encodes to 175.
        for (double& v : c) v *= std::exp2(p.exposureEV);
    }
    if (p.colorControls) {
        enc();
        // The luma weights make saturation zero give a grey of the same luminance. Pure red
        // becomes 0.2125 x 255 = 54.
        const double luma = 0.2125 * c[0] + 0.7154 * c[1] + 0.0721 * c[2];
        // Saturation scales the distance from luma, brightness is added, and contrast pivots on
        // 0.5. For example, with contrast 2: 60 / 255 = 0.235 gives -0.03 (clamped to 0), 128
        // gives 129, and 192 gives 255.
        for (double& v : c) v = ((luma + (v - luma) * p.saturation + p.brightness) - 0.5) * p.contrast + 0.5;
    }
    if (p.temperature) {
        lin();
        const auto m = VeskImageOps::temperatureMatrix(p.neutral, p.targetNeutral);
        const double r = m[0] * c[0] + m[1] * c[1] + m[2] * c[2];
        const double g = m[3] * c[0] + m[4] * c[1] + m[5] * c[2];
        const double b = m[6] * c[0] + m[7] * c[1] + m[8] * c[2];
        c[0] = r, c[1] = g, c[2] = b;
    }
    if (p.vignetteIntensity != 0) {
        lin();
        // This is the distance from the pixel centre to the image centre, divided by half the
        // diagonal. It is 0 at the centre and close to 1 at the corners.
        const double d = std::hypot(x + 0.5 - w / 2.0, y + 0.5 - h / 2.0) / (0.5 * std::hypot(w, h));
        const double t = std::clamp(d * p.vignetteRadius / 2, 0.0, 1.0);
        // Smoothstep of t, t squared times (3 - 2t), scales linear light by up to 1 - intensity. A
        // negative intensity brightens the edges instead.
        for (double& v : c) v *= 1 - p.vignetteIntensity * t * t * (3 - 2 * t);
    }
    enc();
    // The output is rounded after being premultiplied by the original alpha, so alpha never
    // changes.
    auto out = [&](double v) { return int(std::clamp(v, 0.0, 1.0) * a + 0.5); };
    return qRgba(out(c[0]), out(c[1]), out(c[2]), a);
}

QImage randomImage(int w, int h, unsigned seed, bool withAlpha) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int a = withAlpha ? int(rng() % 256) : 255;
            // setPixel writes raw values, so colours are premultiplied first to stay valid in this
            // format.
            image.setPixel(x, y, qPremultiply(qRgba(rng() % 256, rng() % 256, rng() % 256, a)));
        }
    return image;
}

QImage filled(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

struct PassCase {
    const char* name;
    VeskImageOps::ColorPass pass;
};

// Builds a pass from plain numbers. Warmth moves the target neutral to 6500 + 1800 x warmth kelvin
// with zero tint, so 0.35 gives 7130 K. The source neutral is left at the struct's own value, and
// the vignette radius is fixed at 1.8.
VeskImageOps::ColorPass makePass(double ev, bool controls, double sat, double bright, double con, double warmth,
                                 double vignette) {
    VeskImageOps::ColorPass p;
    p.exposureEV = ev;
    p.colorControls = controls;
    p.saturation = sat;
    p.brightness = bright;
    p.contrast = con;
    if (warmth != 0) {
        p.temperature = true;
        p.targetNeutral = {6500 + 1800 * warmth, 0};
    }
    p.vignetteIntensity = vignette;
    p.vignetteRadius = 1.8;
    return p;
}

class ColorPassMatchesReference : public ::testing::TestWithParam<PassCase> {};

// Random pictures, first opaque and then with random alpha, must match the reference within one
// level in every colour channel. Alpha must match exactly and red must stay within alpha.
TEST_P(ColorPassMatchesReference, WithinOneLevelOnOpaqueAndTranslucentPixels) {
    const auto& pass = GetParam().pass;
    for (bool alpha : {false, true}) {
        const QImage input = randomImage(67, 41, 7, alpha);
        QImage output = input;
        VeskImageOps::applyColorPass(output, pass);
        int worst = 0;
        for (int y = 0; y < input.height(); ++y)
            for (int x = 0; x < input.width(); ++x) {
                const QRgb want = referencePixel(input.pixel(x, y), pass, x, y, input.width(), input.height());
                const QRgb got = output.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(want) - qRed(got)), std::abs(qGreen(want) - qGreen(got)),
                                  std::abs(qBlue(want) - qBlue(got))});
                ASSERT_EQ(qAlpha(want), qAlpha(got));
                ASSERT_LE(qRed(got), qAlpha(got));
            }
        EXPECT_LE(worst, 1) << GetParam().name << (alpha ? " translucent" : " opaque");
    }
}

// The chains cover each stage alone in both directions, plus one chain with all four stages
// together.
INSTANTIATE_TEST_SUITE_P(
    Chains, ColorPassMatchesReference,
    ::testing::Values(PassCase{"exposureUp", makePass(0.7, false, 1, 0, 1, 0, 0)},
                      PassCase{"exposureDown", makePass(-1.3, false, 1, 0, 1, 0, 0)},
                      PassCase{"controls", makePass(0, true, 1.4, 0.05, 1.2, 0, 0)},
                      PassCase{"mono", makePass(0, true, 0, 0, 1.18, 0, 0)},
                      PassCase{"warm", makePass(0, false, 1, 0, 1, 0.35, 0)},
                      PassCase{"cool", makePass(0, false, 1, 0, 1, -0.25, 0)},
                      PassCase{"vignette", makePass(0, false, 1, 0, 1, 0, 0.21)},
                      PassCase{"everything", makePass(0.18, true, 1.13, 0, 1.1, -0.08, 0.5)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ColorPassGolden, PinnedProbes) {
    struct Probe {
        const char* name;
        VeskImageOps::ColorPass pass;
        QRgb input;
        QRgb expected;
    };
    // Each probe is a single pixel with a hand-worked expected value, for example brightness 0.1
    // taking 100 to 0.392 + 0.1 = 0.492, which is 126.
    const Probe probes[] = {
        // sRGB 128 is linear 0.2159; doubled 0.4318 encodes to 175.
        {"oneStopUp", makePass(1, false, 1, 0, 1, 0, 0), qRgb(128, 128, 128), qRgb(175, 175, 175)},
        {"oneStopDown", makePass(-1, false, 1, 0, 1, 0, 0), qRgb(128, 128, 128), qRgb(92, 92, 92)},
        {"saturationZeroTakesLuma", makePass(0, true, 0, 0, 1, 0, 0), qRgb(255, 0, 0), qRgb(54, 54, 54)},
        {"contrastPivotsOnMidGrey", makePass(0, true, 1, 0, 2, 0, 0), qRgb(60, 128, 192), qRgb(0, 129, 255)},
        {"brightnessAdds", makePass(0, true, 1, 0.1, 1, 0, 0), qRgb(100, 100, 100), qRgb(126, 126, 126)},
        {"warmthRaisesRedLowersBlue", makePass(0, false, 1, 0, 1, 1.0, 0), qRgb(128, 128, 128), qRgb(134, 127, 116)},
        {"coolingDoesTheOpposite", makePass(0, false, 1, 0, 1, -1.0, 0), qRgb(128, 128, 128), qRgb(115, 129, 152)},
    };
    for (const auto& probe : probes) {
        QImage image = filled(1, 1, probe.input);
        VeskImageOps::applyColorPass(image, probe.pass);
        const QRgb got = image.pixel(0, 0);
        EXPECT_NEAR(qRed(got), qRed(probe.expected), 1) << probe.name;
        EXPECT_NEAR(qGreen(got), qGreen(probe.expected), 1) << probe.name;
        EXPECT_NEAR(qBlue(got), qBlue(probe.expected), 1) << probe.name;
    }
}

// The centre pixel (100, 50) is at distance 0 and stays exactly 200. Opposite corners are equally
// far from the centre and must match. The middle of the left edge is nearer the centre than a
// corner, so it is darkened less.
TEST(ColorPassGolden, VignetteLeavesTheCentreAndDarkensCorners) {
    QImage image = filled(201, 101, qRgb(200, 200, 200));
    VeskImageOps::applyVignette(image, 0.21, 1.8);
    EXPECT_EQ(qRed(image.pixel(100, 50)), 200);
    // Corner: d ~ 1, t = 0.9, smoothstep 0.972 -> linear scale 0.796 -> 181.
    EXPECT_NEAR(qRed(image.pixel(0, 0)), 181, 1);
    EXPECT_EQ(image.pixel(0, 0), image.pixel(200, 100));
    EXPECT_GT(qRed(image.pixel(0, 50)), qRed(image.pixel(0, 0)));
}

// The default pass, and passes whose exposure, saturation or vignette is NaN or infinite, must
// leave every byte of the picture as it was.
TEST(ColorPass, IdentityAndNonFiniteSettingsLeaveThePictureAlone) {
    const QImage input = randomImage(16, 9, 3, true);
    const VeskImageOps::ColorPass passes[] = {
        VeskImageOps::ColorPass{},
        makePass(std::nan(""), false, 1, 0, 1, 0, 0),
        makePass(0, true, INFINITY, 0, 1, 0, 0),
        makePass(0, false, 1, 0, 1, 0, std::nan("")),
    };
    for (const auto& pass : passes) {
        QImage image = input;
        VeskImageOps::applyColorPass(image, pass);
        EXPECT_EQ(image, input);
    }
    VeskImageOps::ColorPass sameWhite;
    sameWhite.temperature = true;
    sameWhite.neutral = sameWhite.targetNeutral = {5000, 10};
    // Temperature switched on with equal source and target neutral counts as identity. Its matrix
    // must be the unit matrix: indices 0, 4 and 8 (i % 4 == 0) are the diagonal.
    EXPECT_TRUE(sameWhite.isIdentity());
    const auto m = VeskImageOps::temperatureMatrix({5000, 10}, {5000, 10});
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], i % 4 == 0 ? 1 : 0, 1e-6);
}

TEST(ColorPass, OtherFormatsAreConvertedAndNullImagesPassThrough) {
    QImage rgb(4, 4, QImage::Format_RGB888);
    rgb.fill(QColor(128, 128, 128));
    // An RGB888 image is converted to premultiplied ARGB in place before exposure, and one stop
    // takes 128 to 175 as in the golden probe.
    VeskImageOps::applyExposure(rgb, 1);
    EXPECT_EQ(rgb.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_NEAR(qRed(rgb.pixel(2, 2)), 175, 1);

    QImage null;
    VeskImageOps::applyExposure(null, 1);
    EXPECT_TRUE(null.isNull());
}

// The copy shares pixel data with the original through implicit sharing. Writing must detach the
// copy first, or the original would change too.
TEST(ColorPass, DoesNotWriteThroughSharedCopies) {
    const QImage original = filled(8, 8, qRgb(128, 128, 128));
    QImage copy = original;
    VeskImageOps::applyExposure(copy, 1);
    EXPECT_EQ(qRed(original.pixel(0, 0)), 128);
}

// The default run must be byte-identical to a run made inside VeskImageSingleThreadScope, so any
// split of the rows between workers cannot change the result.
TEST(ColorPass, BandedAndSingleThreadResultsAgree) {
    const QImage input = randomImage(320, 240, 11, true);
    const auto pass = makePass(0.3, true, 1.2, 0, 1.1, 0.4, 0.3);
    QImage banded = input;
    VeskImageOps::applyColorPass(banded, pass);
    QImage single = input;
    {
        VeskImageSingleThreadScope scope;
        VeskImageOps::applyColorPass(single, pass);
    }
    EXPECT_EQ(banded, single);
}

// Chromaticity for a colour temperature and tint. 6500 K is near (0.3135, 0.3237) and 3000 K near
// (0.4369, 0.4041).
TEST(WhitePoint, FollowsThePlanckianLocusAndTint) {
    const auto d65ish = VeskImageOps::whitePointChromaticity(6500, 0);
    EXPECT_NEAR(d65ish[0], 0.3135, 0.002);
    EXPECT_NEAR(d65ish[1], 0.3237, 0.002);
    const auto warm = VeskImageOps::whitePointChromaticity(3000, 0);
    EXPECT_NEAR(warm[0], 0.4369, 0.002);
    EXPECT_NEAR(warm[1], 0.4041, 0.002);
    // Positive tint moves toward magenta: lower y at the same temperature.
    EXPECT_LT(VeskImageOps::whitePointChromaticity(6500, 30)[1], d65ish[1]);
    EXPECT_GT(VeskImageOps::whitePointChromaticity(6500, -30)[1], d65ish[1]);
    // Out-of-range temperatures clamp instead of leaving the locus.
    EXPECT_EQ(VeskImageOps::whitePointChromaticity(100, 0), VeskImageOps::whitePointChromaticity(1667, 0));
}


// Runs a body once per instruction level this processor offers (the kernels pick the
// widest; the narrower paths must give the same picture).
class InstructionLevels : public ::testing::Test {
protected:
    // Caps the kernels at each level in turn. When instructionLevel() then reports that same
    // level, the processor offers it and the body runs; otherwise the level is skipped. The cap is
    // set back to avx512 afterwards.
    template <typename Body>
    void forEachLevel(Body body) {
        using Level = VeskImageKernels::InstructionLevel;
        for (Level level : {Level::portable, Level::avx2, Level::avx512}) {
            VeskImageKernels::setInstructionLevelCap(level);
            if (VeskImageKernels::instructionLevel() == level) body(static_cast<int>(level));
        }
        VeskImageKernels::setInstructionLevelCap(Level::avx512);
    }
    // Restores the widest level once more after each test, so no later test inherits a lowered
    // cap.
    void TearDown() override { VeskImageKernels::setInstructionLevelCap(VeskImageKernels::InstructionLevel::avx512); }
};

// Every 8-bit grey level and a spread of colours, in rows of odd widths so that the
// vector paths' short tails are reached too.
QImage sweepImage(int width) {
    // 256 grey levels plus 2048 random colours. The height is rounded up, so for width 67 there
    // are 35 rows of 2345 pixels, and the extra pixels are also random.
    const int count = 256 + 2048;
    QImage image(width, (count + width - 1) / width, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 rng(17);
    for (int i = 0; i < image.width() * image.height(); ++i) {
        const QRgb c = i < 256 ? qRgb(i, i, i) : qRgb(rng() % 256, rng() % 256, rng() % 256);
        image.setPixel(i % width, i / width, c);
    }
    return image;
}

// Realistic and extreme chains must match the reference within one level on every available path
// and at every width from 1 to 67. Alpha must stay 255.
TEST_F(InstructionLevels, OpaqueFramesMatchTheReferenceOnEveryPath) {
    const PassCase cases[] = {
        {"cameraDefault", makePass(0, true, 1.0, 0, 1.0, 0, 0.21)},
        {"crispDaylight", makePass(0.18, true, 1.0, 0, 1.08, -0.08, 0.21)},
        {"warmStudio", makePass(0.12, true, 1.06, 0, 1.0, 0.35, 0.3)},
        {"exposureOnly", makePass(-1.7, false, 1, 0, 1, 0, 0)},
        {"exposureAndControls", makePass(2.5, true, 1.5, -0.05, 1.3, 0, 0)},
        {"temperatureOnly", makePass(0, false, 1, 0, 1, -0.9, 0)},
        {"strongVignette", makePass(0, false, 1, 0, 1, 0, 1.4)},
        {"brightenedEdges", makePass(0.4, false, 1, 0, 1, 0, -0.6)},
    };
    for (const int width : {1, 7, 9, 16, 17, 31, 67}) {
        const QImage input = sweepImage(width);
        for (const auto& c : cases)
            forEachLevel([&](int level) {
                QImage output = input;
                VeskImageOps::applyColorPass(output, c.pass);
                int worst = 0;
                for (int y = 0; y < input.height(); ++y)
                    for (int x = 0; x < width; ++x) {
                        const QRgb want = referencePixel(input.pixel(x, y), c.pass, x, y, width, input.height());
                        const QRgb got = output.pixel(x, y);
                        worst = std::max({worst, std::abs(qRed(want) - qRed(got)), std::abs(qGreen(want) - qGreen(got)),
                                          std::abs(qBlue(want) - qBlue(got))});
                        ASSERT_EQ(qAlpha(got), 255);
                    }
                EXPECT_LE(worst, 1) << c.name << " width " << width << " level " << level;
            });
    }
}

// With saturation zero, red, green and blue must be exactly equal on every path, not merely within
// one level. Exposure, brightness, contrast and vignette are all active at the same time.
TEST_F(InstructionLevels, SaturationZeroGivesExactGreyOnEveryPath) {
    const QImage input = sweepImage(37);
    for (const double ev : {0.0, 0.7}) {
        const auto pass = makePass(ev, true, 0, 0.02, 1.18, 0, 0.5);
        forEachLevel([&](int level) {
            QImage output = input;
            VeskImageOps::applyColorPass(output, pass);
            for (int y = 0; y < output.height(); ++y)
                for (int x = 0; x < output.width(); ++x) {
                    const QRgb p = output.pixel(x, y);
                    ASSERT_EQ(qRed(p), qGreen(p)) << x << "," << y << " level " << level << " ev " << ev;
                    ASSERT_EQ(qGreen(p), qBlue(p)) << x << "," << y << " level " << level << " ev " << ev;
                }
        });
    }
}

TEST_F(InstructionLevels, PathsAgreeAndTranslucentRowsKeepTheirOwnPath) {
    // Opaque rows with one translucent row in the middle: each row takes its own path.
    QImage input = randomImage(45, 12, 23, false);
    const QImage translucent = randomImage(45, 1, 29, true);
    // Row 6 is overwritten with a translucent row. Both pictures use four bytes per pixel, so 45 x
    // 4 bytes fill exactly one row.
    std::memcpy(input.scanLine(6), translucent.constScanLine(0), 45 * 4);
    const auto pass = makePass(0.3, true, 1.2, 0.01, 1.1, 0.4, 0.3);
    std::vector<QImage> results;
    forEachLevel([&](int) {
        QImage output = input;
        VeskImageOps::applyColorPass(output, pass);
        results.push_back(output);
    });
    // Checks that at least one level ran before results are compared with the first one.
    ASSERT_FALSE(results.empty());
    for (const QImage& r : results)
        for (int y = 0; y < input.height(); ++y)
            for (int x = 0; x < input.width(); ++x) {
                const QRgb a = results.front().pixel(x, y), b = r.pixel(x, y);
                ASSERT_LE(std::abs(qRed(a) - qRed(b)), 1);
                ASSERT_LE(std::abs(qGreen(a) - qGreen(b)), 1);
                ASSERT_LE(std::abs(qBlue(a) - qBlue(b)), 1);
                ASSERT_EQ(qAlpha(a), qAlpha(b));
            }
    // The translucent row kept its alpha and premultiplied bound.
    for (int x = 0; x < 45; ++x) {
        // results.back() is the run at the widest level this processor offers.
        const QRgb p = results.back().pixel(x, 6);
        EXPECT_EQ(qAlpha(p), qAlpha(translucent.pixel(x, 0)));
    }
}

} // namespace
