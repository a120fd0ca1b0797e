/*
 * Tests a Gaussian blur, a mask blend and a 3-D colour lookup from VeskImageOps against
 * double-precision references and fixed invariants. Small helpers build premultiplied test
 * pictures and measure the largest and mean per-channel difference between two images. The blur
 * checks cover closeness to a direct 2-D Gaussian, flat colour, repeatability across sizes and
 * threads, and degenerate input. The blend and cube checks work through worked coverage values,
 * trilinear interpolation, vector versus portable kernels, and refusal of malformed cubes. The
 * instruction-level cap is global state: the test that lowers it to portable sets it back to
 * avx512 so later tests run the widest path again.
 */
#include "VeskImageKernels.h"
#include "VeskImageOps.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QPainter>

#include <cmath>
#include <thread>
#include <vector>
#include <random>

namespace {

// Builds a premultiplied ARGB image of one colour. fill with a uint stores the value as raw pixel
// data, so callers pass values that are already valid premultiplied, with every channel at or
// below alpha, for example qRgba(40, 80, 120, 200).
QImage filled(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// A picture with hard edges, smooth areas and translucent parts.
QImage testPicture(int w, int h) {
    // The base colour is opaque, so every pixel the painter draws over it is blended with
    // source-over onto an opaque background.
    QImage image = filled(w, h, qRgb(30, 60, 90));
    QPainter p(&image);
    // The opaque rectangle covers the middle half in each direction and gives the blur hard edges
    // to smear.
    p.fillRect(w / 4, h / 4, w / 2, h / 2, QColor(250, 200, 40));
    p.fillRect(0, 0, w / 6, h, QColor(10, 240, 10, 128));
    p.setPen(QPen(QColor(255, 255, 255), 3));
    p.drawLine(0, h - 1, w - 1, 0);
    return image;
}

// Reference: direct 2-D Gaussian with clamped edges, in double.
QRgb referenceBlurPixel(const QImage& img, int x, int y, double sigma) {
    // The window reaches three sigma, where the Gaussian weight falls below about 1.1 % of the
    // centre weight. For sigma 2.5 that is r = 8, a 17 x 17 window.
    const int r = int(std::ceil(3 * sigma));
    double acc[4] = {0, 0, 0, 0}, sum = 0;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            // The weights are left unnormalised. The division by sum at the end makes the
            // truncated window still add up to one.
            const double w = std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
            // Coordinates outside the image are clamped, which repeats the edge pixel outward. The
            // raw premultiplied values are blurred, which is the right space for averaging
            // translucent pixels.
            const QRgb p = img.pixel(std::clamp(x + dx, 0, img.width() - 1), std::clamp(y + dy, 0, img.height() - 1));
            acc[0] += w * qRed(p), acc[1] += w * qGreen(p), acc[2] += w * qBlue(p), acc[3] += w * qAlpha(p);
            sum += w;
        }
    // All sums are non-negative, so adding 0.5 before truncation rounds to nearest.
    return qRgba(int(acc[0] / sum + 0.5), int(acc[1] / sum + 0.5), int(acc[2] / sum + 0.5), int(acc[3] / sum + 0.5));
}

// Returns the largest absolute channel difference over all pixels and all four channels, and
// optionally the mean of the per-pixel maxima. Both images must have a's size, because only a's
// dimensions are iterated. For example, (10,20,30,255) against (12,19,30,255) counts as 2.
int maxDifference(const QImage& a, const QImage& b, double* mean = nullptr) {
    int worst = 0;
    double total = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            worst = std::max(worst, d);
            total += d;
        }
    if (mean) *mean = total / (a.width() * a.height());
    return worst;
}

// One row of the parameterised blur suite: a sigma, a quality, and the two tolerances the result
// must meet.
struct BlurCase {
    double sigma;
    VeskImageOps::BlurQuality quality;
    int worst;       // largest allowed per-pixel difference to the true Gaussian
    double mean;     // largest allowed mean difference
};

class BlurAgainstReference : public ::testing::TestWithParam<BlurCase> {};

TEST_P(BlurAgainstReference, StaysCloseToTheTrueGaussian) {
    const auto c = GetParam();
    const QImage input = testPicture(96, 64);
    const QImage blurred = VeskImageOps::gaussianBlurred(input, c.sigma, c.quality);
    // Size and format are asserted first, because the pixel comparisons below read both images by
    // the input's coordinates.
    ASSERT_EQ(blurred.size(), input.size());
    ASSERT_EQ(blurred.format(), QImage::Format_ARGB32_Premultiplied);
    // The reference is built pixel by pixel with the same clamped-edge Gaussian, so any difference
    // comes from the operation under test.
    QImage reference(input.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < input.height(); ++y)
        for (int x = 0; x < input.width(); ++x) reference.setPixel(x, y, referenceBlurPixel(input, x, y, c.sigma));
    double mean = 0;
    maxDifference(blurred, reference, &mean);
    EXPECT_LE(mean, c.mean) << "sigma " << c.sigma;
    // A reduced copy cannot extend a feature that ends right in a corner exactly, so
    // its worst case is judged away from the border.
    const int margin = c.quality == VeskImageOps::BlurQuality::reduced ? 8 : 0;
    // With margin 8 on the 96 x 64 picture, the worst case is judged over the central 80 x 48
    // pixels.
    const QRect inner(margin, margin, input.width() - 2 * margin, input.height() - 2 * margin);
    EXPECT_LE(maxDifference(blurred.copy(inner), reference.copy(inner)), c.worst) << "sigma " << c.sigma;
    // Premultiplied invariant: no channel above alpha.
    for (int y = 0; y < blurred.height(); ++y)
        for (int x = 0; x < blurred.width(); ++x) {
            const QRgb p = blurred.pixel(x, y);
            // A tolerance of one level allows for rounding that lands a channel just above alpha.
            ASSERT_LE(std::max({qRed(p), qGreen(p), qBlue(p)}), qAlpha(p) + 1);
        }
}

INSTANTIATE_TEST_SUITE_P(Radii, BlurAgainstReference,
                         ::testing::Values(BlurCase{0.8, VeskImageOps::BlurQuality::exact, 1, 0.3},
                                           BlurCase{2.5, VeskImageOps::BlurQuality::exact, 1, 0.3},
                                           BlurCase{5, VeskImageOps::BlurQuality::exact, 6, 1.0},
                                           BlurCase{12, VeskImageOps::BlurQuality::exact, 6, 1.0},
                                           BlurCase{12, VeskImageOps::BlurQuality::reduced, 12, 2.5},
                                           BlurCase{20, VeskImageOps::BlurQuality::reduced, 12, 2.5}));

// A flat image blurred with clamped edges must stay flat. This includes sigma 1e6, whose window is
// far larger than the 50 x 30 picture.
TEST(Blur, KeepsFlatColourAndSizeAtEveryRadius) {
    const QImage flat = filled(50, 30, qRgba(40, 80, 120, 200));
    for (double sigma : {0.5, 3.0, 7.0, 40.0, 1e6})
        for (auto q : {VeskImageOps::BlurQuality::exact, VeskImageOps::BlurQuality::reduced}) {
            const QImage out = VeskImageOps::gaussianBlurred(flat, sigma, q);
            ASSERT_EQ(out.size(), flat.size());
            EXPECT_LE(maxDifference(out, flat), 1) << sigma;
        }
}

TEST(Blur, RepeatedAndConcurrentBlursOfDifferentSizesGiveTheSameResult) {
    // Blurs reuse scratch memory per thread: sizes that grow and shrink between calls,
    // and blurs on several threads at once, must not see each other's pixels.
    const QImage large = testPicture(301, 157), small = testPicture(37, 23);
    struct Job {
        const QImage* image;
        double radius;
        VeskImageOps::BlurQuality quality;
    };
    // The jobs alternate between the 301 x 157 and the 37 x 23 picture, so each call sees a size
    // different from the previous one.
    const Job jobs[] = {{&large, 2.5, VeskImageOps::BlurQuality::exact}, {&small, 5, VeskImageOps::BlurQuality::exact},
                        {&large, 9, VeskImageOps::BlurQuality::exact},   {&small, 2, VeskImageOps::BlurQuality::exact},
                        {&large, 14, VeskImageOps::BlurQuality::reduced}};
    std::vector<QImage> first;
    // The first sequential run is the baseline that every later run, sequential or threaded, must
    // reproduce exactly.
    for (const Job& j : jobs) first.push_back(VeskImageOps::gaussianBlurred(*j.image, j.radius, j.quality));
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = 0; i < std::size(jobs); ++i)
            EXPECT_EQ(VeskImageOps::gaussianBlurred(*jobs[i].image, jobs[i].radius, jobs[i].quality), first[i]) << i;
    std::vector<std::thread> threads;
    // Each thread counts into its own slot, so no two threads write the same counter.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            VeskImageSingleThreadScope scope;
            for (int k = 0; k < 3; ++k)
                for (std::size_t i = 0; i < std::size(jobs); ++i)
                    if (VeskImageOps::gaussianBlurred(*jobs[(i + t) % std::size(jobs)].image, jobs[(i + t) % std::size(jobs)].radius,
                                                      jobs[(i + t) % std::size(jobs)].quality) != first[(i + t) % std::size(jobs)])
                        ++mismatches[t];
        });
    for (auto& t : threads) t.join();
    // Comparing the whole vector reports every thread's count when any thread saw a mismatch.
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
    // The source pictures are untouched.
    EXPECT_EQ(large, testPicture(301, 157));
}

// Sigma zero, negative or NaN returns the input unchanged, and a null image stays null. A single
// pixel blurred at sigma 50 still equals itself, because every clamped tap reads that one pixel.
TEST(Blur, DegenerateInputsPassThrough) {
    const QImage img = testPicture(20, 10);
    EXPECT_EQ(VeskImageOps::gaussianBlurred(img, 0), img);
    EXPECT_EQ(VeskImageOps::gaussianBlurred(img, -3), img);
    EXPECT_EQ(VeskImageOps::gaussianBlurred(img, std::nan("")), img);
    EXPECT_TRUE(VeskImageOps::gaussianBlurred(QImage(), 5).isNull());
    const QImage one = filled(1, 1, qRgb(9, 8, 7));
    EXPECT_EQ(VeskImageOps::gaussianBlurred(one, 50), one);
}

// The foreground is opaque (200,100,0,255) and the background is premultiplied (0,0,100,100).
// Coverage c / 255 mixes them linearly. At 128 (about 0.502): red 200 x 0.502 = 100, blue 100 x
// 0.498 = 50, alpha 128 + 49.8 = 178. At 51 (0.2): red 40, green 20, blue 80, alpha 51 + 80 = 131.
TEST(BlendWithMask, MixesForegroundAndBackgroundByCoverage) {
    const QImage fg = filled(8, 4, qRgb(200, 100, 0));
    const QImage bg = filled(8, 4, qRgba(0, 0, 100, 100));
    struct Case {
        int coverage;
        QRgb expected;
    };
    for (const Case c : {Case{255, qRgb(200, 100, 0)}, Case{0, qRgba(0, 0, 100, 100)},
                         Case{128, qRgba(100, 50, 50, 178)}, Case{51, qRgba(40, 20, 80, 131)}}) {
        QImage mask(8, 4, QImage::Format_Grayscale8);
        mask.fill(c.coverage);
        const QImage out = VeskImageOps::blendedWithMask(fg, bg, mask);
        // Every pixel is the same, so any one pixel stands for the whole blend.
        const QRgb p = out.pixel(3, 2);
        EXPECT_NEAR(qRed(p), qRed(c.expected), 1) << c.coverage;
        EXPECT_NEAR(qGreen(p), qGreen(c.expected), 1) << c.coverage;
        EXPECT_NEAR(qBlue(p), qBlue(c.expected), 1) << c.coverage;
        EXPECT_NEAR(qAlpha(p), qAlpha(c.expected), 1) << c.coverage;
    }
}

TEST(BlendWithMask, ScalesSmallMasksAndAcceptsAlphaMasks) {
    const QImage fg = filled(64, 32, qRgb(255, 255, 255));
    const QImage bg = filled(64, 32, qRgb(0, 0, 0));
    // A 2 x 1 Alpha8 mask, transparent on the left and full on the right, must be stretched to 64
    // x 32 and read as coverage.
    QImage small(2, 1, QImage::Format_Alpha8);
    small.bits()[0] = 0;
    small.bits()[1] = 255;
    const QImage out = VeskImageOps::blendedWithMask(fg, bg, small);
    ASSERT_EQ(out.size(), fg.size());
    EXPECT_EQ(qRed(out.pixel(0, 16)), 0);
    EXPECT_EQ(qRed(out.pixel(63, 16)), 255);
    // Between the two ends, coverage rises from left to right, so x = 40 must be brighter than x =
    // 24.
    EXPECT_GT(qRed(out.pixel(40, 16)), qRed(out.pixel(24, 16)));
    // A missing mask keeps the foreground instead of inventing a background.
    EXPECT_EQ(VeskImageOps::blendedWithMask(fg, bg, QImage()), fg);
}

// Random opaque colours passed through identity cubes of 2, 17 and 33 entries per side must come
// back within one level. Trilinear interpolation of an identity grid reproduces the input, so only
// rounding remains.
TEST(ColorCube, IdentityCubeKeepsColours) {
    QImage image(40, 30, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 rng(5);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) image.setPixel(x, y, qPremultiply(qRgba(rng() % 256, rng() % 256, rng() % 256, 255)));
    for (int dim : {2, 17, 33}) {
        QImage out = image;
        ASSERT_TRUE(VeskImageOps::applyColorCube(out, VeskImageOps::ColorCube::identity(dim)));
        EXPECT_LE(maxDifference(out, image), 1) << dim;
    }
}

// The cube data runs with red fastest, then green, then blue, with four floats (r, g, b, a) per
// node. This cube maps red to g squared / 16, green to b / 4 and blue to r squared / 16, with
// alpha 0.8.
TEST(ColorCube, TrilinearLookupMatchesReference) {
    // A nonlinear cube: channels rotated, squared, with a lowered alpha.
    VeskImageOps::ColorCube cube;
    cube.dimension = 5;
    for (int b = 0; b < 5; ++b)
        for (int g = 0; g < 5; ++g)
            for (int r = 0; r < 5; ++r)
                cube.data.insert(cube.data.end(), {float(g * g) / 16, float(b) / 4, float(r * r) / 16, 0.8f});
    auto reference = [&](double r, double g, double b, int k) {
        // Index of node (ri, gi, bi) in the 5 x 5 x 5 grid, with k choosing the output channel.
        auto at = [&](int ri, int gi, int bi) { return cube.data[((bi * 5 + gi) * 5 + ri) * 4 + k]; };
        const double fr = r * 4, fg = g * 4, fb = b * 4;
        // The cell index is capped at 3 so that an input of 1.0 uses the last cell with weight 1.
        // For example, r = 1 gives fr = 4, ir = 3, tr = 1, which lands exactly on node 4.
        const int ir = std::min(int(fr), 3), ig = std::min(int(fg), 3), ib = std::min(int(fb), 3);
        const double tr = fr - ir, tg = fg - ig, tb = fb - ib;
        double v = 0;
        for (int dz = 0; dz < 2; ++dz)
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    v += at(ir + dx, ig + dy, ib + dz) * (dx ? tr : 1 - tr) * (dy ? tg : 1 - tg) * (dz ? tb : 1 - tb);
        return v;
    };
    const QRgb samples[] = {qRgb(0, 0, 0), qRgb(255, 255, 255), qRgb(10, 200, 77), qRgb(128, 64, 250), qRgb(99, 1, 180)};
    for (QRgb s : samples) {
        QImage img = filled(1, 1, s);
        ASSERT_TRUE(VeskImageOps::applyColorCube(img, cube));
        const QRgb got = img.pixel(0, 0);
        const double r = qRed(s) / 255.0, g = qGreen(s) / 255.0, b = qBlue(s) / 255.0;
        const double a = 0.8;
        // The cube's alpha of 0.8 becomes 0.8 x 255 = 204.
        EXPECT_NEAR(qAlpha(got), 204, 1);
        // QImage::pixel returns premultiplied values for this format.
        EXPECT_NEAR(qRed(got), reference(r, g, b, 0) * a * 255, 1.0);
        EXPECT_NEAR(qGreen(got), reference(r, g, b, 1) * a * 255, 1.0);
        EXPECT_NEAR(qBlue(got), reference(r, g, b, 2) * a * 255, 1.0);
    }
}

TEST(ColorCube, VectorAndPortablePathsAgree) {
    // A nonlinear cube with a lowered alpha, on translucent and transparent pixels in
    // rows whose width leaves a short tail.
    VeskImageOps::ColorCube cube;
    cube.dimension = 9;
    for (int b = 0; b < 9; ++b)
        for (int g = 0; g < 9; ++g)
            for (int r = 0; r < 9; ++r)
                cube.data.insert(cube.data.end(), {float(g * g) / 64, float(8 - b) / 8, float(r) / 8, 0.5f + float(r) / 16});
    // A width of 29 leaves a remainder after any common vector width, so the kernels' tail
    // handling is reached.
    QImage image(29, 13, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 rng(41);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 29; ++x) {
            // Every fifth diagonal is fully transparent, and the remaining pixels get random
            // alpha.
            const int a = (x + y) % 5 == 0 ? 0 : int(rng() % 256);
            image.setPixel(x, y, qPremultiply(qRgba(rng() % 256, rng() % 256, rng() % 256, a)));
        }
    QImage vector = image;
    // This first run uses whatever level the cap currently allows.
    ASSERT_TRUE(VeskImageOps::applyColorCube(vector, cube));
    VeskImageKernels::setInstructionLevelCap(VeskImageKernels::InstructionLevel::portable);
    QImage portable = image;
    ASSERT_TRUE(VeskImageOps::applyColorCube(portable, cube));
    // The cap is set back to the widest level so that later tests are not left on the portable
    // path.
    VeskImageKernels::setInstructionLevelCap(VeskImageKernels::InstructionLevel::avx512);
    EXPECT_LE(maxDifference(vector, portable), 1);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 29; ++x) {
            if (qAlpha(image.pixel(x, y)) == 0) {
                // Fully transparent pixels must pass through unchanged.
                EXPECT_EQ(vector.pixel(x, y), image.pixel(x, y));
            }
            // The premultiplied bound must hold after the cube's lowered alpha is applied.
            EXPECT_LE(qRed(vector.pixel(x, y)), qAlpha(vector.pixel(x, y)));
        }
}

// Three cubes must be refused. Dimension 4 needs 4 x 4 x 4 x 4 = 256 floats but has 10, dimension
// 1 has no cell to interpolate in, and the third holds a NaN. Each must report a validation error,
// make applyColorCube return false, and leave the image exactly as it was.
TEST(ColorCube, MalformedCubesAreRefusedAndLeaveTheImage) {
    VeskImageOps::ColorCube wrongSize;
    wrongSize.dimension = 4;
    wrongSize.data.assign(10, 0.5f);
    VeskImageOps::ColorCube tooSmall;
    tooSmall.dimension = 1;
    tooSmall.data.assign(4, 0.5f);
    VeskImageOps::ColorCube notFinite = VeskImageOps::ColorCube::identity(3);
    notFinite.data[7] = std::nanf("");
    for (const auto* cube : {&wrongSize, &tooSmall, &notFinite}) {
        EXPECT_TRUE(cube->validationError().has_value());
        QImage img = filled(3, 3, qRgb(1, 2, 3));
        EXPECT_FALSE(VeskImageOps::applyColorCube(img, *cube));
        EXPECT_EQ(img, filled(3, 3, qRgb(1, 2, 3)));
    }
}

} // namespace
