// The fused compositing pass checked against slow, plain references computed here in
// double precision: a full-size Gaussian of the stated radius for the room, and the
// mask stretched (pixel centres aligned, bilinear) and feathered (Gaussian, radius 2).

#include "MaskImages.h"
#include "PortraitCompositeKernels.h"
#include "PortraitSegmentationEngine.h"
#include "VeskImageOps.h"
#include "VeskJSON.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Mode = PortraitBackgroundMode;

// Plain planes of doubles, one per channel or one for a mask.
struct Plane {
    int w = 0, h = 0, channels = 1;
    std::vector<double> v;
    Plane(int width, int height, int c)
        : w(width), h(height), channels(c), v(static_cast<std::size_t>(width) * height * c) {}
    double& at(int x, int y, int c = 0) { return v[(static_cast<std::size_t>(y) * w + x) * channels + c]; }
    double at(int x, int y, int c = 0) const { return v[(static_cast<std::size_t>(y) * w + x) * channels + c]; }
};

// Separable Gaussian of standard deviation sigma over 4 sigma, edges repeated outward.
Plane gaussian(const Plane& in, double sigma) {
    const int r = static_cast<int>(std::ceil(4 * sigma));
    std::vector<double> g(static_cast<std::size_t>(2 * r + 1));
    double sum = 0;
    for (int k = -r; k <= r; ++k) sum += g[k + r] = std::exp(-0.5 * k * k / (sigma * sigma));
    for (double& t : g) t /= sum;
    Plane across(in.w, in.h, in.channels), out(in.w, in.h, in.channels);
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x)
            for (int c = 0; c < in.channels; ++c) {
                double s = 0;
                for (int k = -r; k <= r; ++k) s += g[k + r] * in.at(std::clamp(x + k, 0, in.w - 1), y, c);
                across.at(x, y, c) = s;
            }
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x)
            for (int c = 0; c < in.channels; ++c) {
                double s = 0;
                for (int k = -r; k <= r; ++k) s += g[k + r] * across.at(x, std::clamp(y + k, 0, in.h - 1), c);
                out.at(x, y, c) = s;
            }
    return out;
}

Plane planeOf(const QImage& frame) {
    Plane p(frame.width(), frame.height(), 4);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            for (int c = 0; c < 4; ++c) p.at(x, y, c) = frame.constScanLine(y)[4 * x + c];
    return p;
}

QImage imageOf(const Plane& p) {
    QImage out(p.w, p.h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            for (int c = 0; c < 4; ++c)
                out.scanLine(y)[4 * x + c] = static_cast<uchar>(std::clamp(std::lround(p.at(x, y, c)), 0L, 255L));
    return out;
}

// The room as a full-size blur (and, for studio dim, the colour steps) would make it.
QImage referenceRoom(const QImage& frame, Mode mode) {
    const double radius = mode == Mode::softBlur ? 10 : mode == Mode::strongBlur ? 24 : 7.5;
    QImage room = imageOf(gaussian(planeOf(frame), radius));
    if (mode == Mode::studioDim) {
        VeskImageOps::ColorPass pass;
        pass.exposureEV = -1.75;
        pass.colorControls = true;
        pass.saturation = 0.74;
        pass.contrast = 1.04;
        VeskImageOps::applyColorPass(room, pass);
    }
    return room;
}

// Coverage 0...255 of the mask stretched over w x h and feathered.
Plane referenceMask(const QImage& mask, int w, int h) {
    const int mw = mask.width(), mh = mask.height();
    auto source = [](int i, int in, int out) {
        return std::clamp((i + 0.5) * in / out - 0.5, 0.0, static_cast<double>(in - 1));
    };
    Plane stretched(w, h, 1);
    for (int y = 0; y < h; ++y) {
        const double sy = source(y, mh, h);
        const int y0 = static_cast<int>(sy), y1 = std::min(y0 + 1, mh - 1);
        for (int x = 0; x < w; ++x) {
            const double sx = source(x, mw, w);
            const int x0 = static_cast<int>(sx), x1 = std::min(x0 + 1, mw - 1);
            auto m = [&](int px, int py) { return static_cast<double>(mask.constScanLine(py)[px]); };
            const double top = m(x0, y0) + (m(x1, y0) - m(x0, y0)) * (sx - x0);
            const double bottom = m(x0, y1) + (m(x1, y1) - m(x0, y1)) * (sx - x0);
            stretched.at(x, y) = top + (bottom - top) * (sy - y0);
        }
    }
    return gaussian(stretched, 2);
}

// Gradients, a fine checker and a hard-edged dark block: blur shows everywhere.
QImage testFrame(int w, int h) {
    QImage frame(w, h, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> noise(-10, 10);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool check = ((x / 2 + y / 2) % 2) != 0;
            const bool block = x > w / 8 && x < w / 4 && y > h / 6 && y < h / 2;
            int r = 60 + 150 * x / w + (check ? 40 : -40) + noise(rng);
            int g = 50 + 140 * y / h + (check ? -30 : 30) + noise(rng);
            int b = 170 - 90 * x / w + noise(rng);
            if (block) r = g = b = 12;
            frame.setPixel(x, y, qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)));
        }
    return frame;
}

struct Size {
    int w, h;
};

// Runs `body` on the x86-64-v3 build of the kernels (where the processor has it) and on
// the baseline build.
template <typename Body>
void onEachBuild(Body body) {
    for (bool vector : {true, false}) {
        PortraitCompositeKernels::setVectorPathAllowed(vector);
        if (PortraitCompositeKernels::vectorPathInUse() != vector) continue;
        SCOPED_TRACE(vector ? "x86-64-v3 build" : "baseline build");
        body();
    }
    PortraitCompositeKernels::setVectorPathAllowed(true);
}

} // namespace

// Inside the person the frame comes through byte for byte; in the room, away from the
// person, the result matches a full-size Gaussian of the mode's radius (and the studio
// colour steps). Sizes include odd ones and ones that no reduction factor divides.
TEST(PortraitComposite, PersonExactRoomMatchesFullSizeBlur) {
    const std::vector<Size> sizes{{160, 96}, {203, 117}, {97, 61}};
    for (const Size size : sizes) {
        const QImage frame = testFrame(size.w, size.h);
        // The person covers the middle third of a 48 x 30 mask.
        const QImage mask = boxMask(48, 30, 16, 10, 32, 20);
        const double sx = size.w / 48.0, sy = size.h / 30.0;
        for (Mode mode : {Mode::softBlur, Mode::strongBlur, Mode::studioDim}) {
            SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + " " + VeskJSON::rawValue(mode));
            const QImage room = referenceRoom(frame, mode);
            onEachBuild([&] {
                const QImage out = PortraitSegmentationEngine::composite(frame, mask, mode);
                ASSERT_EQ(out.size(), frame.size());
                ASSERT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);

                // Beyond the feathering's reach (3 sigma plus a stretched mask pixel).
                const int reachX = static_cast<int>(std::ceil(6 + sx)), reachY = static_cast<int>(std::ceil(6 + sy));
                const int px0 = static_cast<int>(16 * sx) + reachX, px1 = static_cast<int>(32 * sx) - reachX;
                const int py0 = static_cast<int>(10 * sy) + reachY, py1 = static_cast<int>(20 * sy) - reachY;
                ASSERT_LT(px0, px1);
                ASSERT_LT(py0, py1);
                for (int y = py0; y < py1; ++y)
                    ASSERT_EQ(std::memcmp(out.constScanLine(y) + 4 * px0, frame.constScanLine(y) + 4 * px0,
                                          static_cast<std::size_t>(px1 - px0) * 4), 0)
                        << "person row " << y << " altered";

                const int qx0 = static_cast<int>(16 * sx) - reachX, qx1 = static_cast<int>(32 * sx) + reachX;
                const int qy0 = static_cast<int>(10 * sy) - reachY, qy1 = static_cast<int>(20 * sy) + reachY;
                int worst = 0, sharpAlike = 0;
                double total = 0;
                long count = 0;
                for (int y = 0; y < size.h; ++y)
                    for (int x = 0; x < size.w; ++x) {
                        if (x >= qx0 && x < qx1 && y >= qy0 && y < qy1) continue;
                        for (int c = 0; c < 3; ++c) {
                            const int i = 4 * x + c;
                            const int d = std::abs(out.constScanLine(y)[i] - room.constScanLine(y)[i]);
                            worst = std::max(worst, d);
                            total += d;
                            ++count;
                            sharpAlike += out.constScanLine(y)[i] == frame.constScanLine(y)[i];
                        }
                        EXPECT_EQ(qAlpha(out.pixel(x, y)), 255);
                    }
                ASSERT_GT(count, 1000);
                // A radius 10% off already gives a mean of 0.36 or more and a worst of 3 to 10.
                EXPECT_LE(total / count, 0.33) << "room differs from a full-size blur on average";
                EXPECT_LE(worst, 4) << "room differs from a full-size blur somewhere";
                EXPECT_LT(sharpAlike, count / 10) << "room keeps the sharp frame";
            });
        }
    }
}

// The mask lands where stretching it over the frame puts it, feathered by radius 2:
// read back on a white frame, whose studio-dim room is one flat grey.
TEST(PortraitComposite, FeatheredMaskFollowsTheStretchedMask) {
    struct Case {
        const char* name;
        Size frame;
        QImage mask;
    };
    const std::vector<Case> cases{
        // 3.75 across and 2.8125 down: the person box spans frame x 480...1440, y 270...810.
        {"512x384 over 1920x1080", {1920, 1080}, boxMask(512, 384, 128, 96, 384, 288)},
        {"odd mask over odd frame", {203, 117}, boxMask(37, 23, 9, 5, 26, 17)},
        {"diagonal edge", {160, 90}, [] {
             QImage m(32, 18, QImage::Format_Grayscale8);
             for (int y = 0; y < 18; ++y)
                 for (int x = 0; x < 32; ++x) m.scanLine(y)[x] = x > y + 6 ? 255 : (x == y + 6 ? 128 : 0);
             return m;
         }()},
        {"mask as large as the frame", {120, 80}, boxMask(120, 80, 30, 20, 90, 60)},
        {"one-pixel mask", {64, 48}, boxMask(1, 1, 0, 0, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage white(c.frame.w, c.frame.h, QImage::Format_ARGB32_Premultiplied);
        white.fill(Qt::white);
        const Plane expected = referenceMask(c.mask, c.frame.w, c.frame.h);
        onEachBuild([&] {
            const QImage out = PortraitSegmentationEngine::composite(white, c.mask, Mode::studioDim);
            ASSERT_EQ(out.size(), white.size());
            // The flat room: studio dim of white, whatever the blur.
            QImage flat(4, 4, QImage::Format_ARGB32_Premultiplied);
            flat.fill(Qt::white);
            const QImage dimmed =
                PortraitSegmentationEngine::composite(flat, boxMask(1, 1, 0, 0, 0, 0), Mode::studioDim);
            const int grey = qRed(dimmed.pixel(0, 0));
            ASSERT_LT(grey, 200);
            // One level of output is 255 / (255 - grey) levels of coverage.
            const double tolerance = 2.0 + 255.0 / (255 - grey);
            double worst = 0;
            for (int y = 0; y < c.frame.h; ++y)
                for (int x = 0; x < c.frame.w; ++x) {
                    const double coverage = (qRed(out.pixel(x, y)) - grey) * 255.0 / (255 - grey);
                    worst = std::max(worst, std::abs(coverage - expected.at(x, y)));
                }
            EXPECT_LE(worst, tolerance);
        });
    }
    // The 50% line of the 512 x 384 case sits exactly on the stretched edges.
    QImage white(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    white.fill(Qt::white);
    const QImage out =
        PortraitSegmentationEngine::composite(white, boxMask(512, 384, 128, 96, 384, 288), Mode::studioDim);
    for (auto [a, b] : std::vector<std::pair<QPoint, QPoint>>{{{479, 540}, {480, 540}}, {{1439, 540}, {1440, 540}},
                                                              {{960, 269}, {960, 270}}, {{960, 809}, {960, 810}}}) {
        EXPECT_NEAR(qRed(out.pixel(a)) + qRed(out.pixel(b)), 255 + qRed(out.pixel(0, 0)), 2)
            << a.x() << "," << a.y() << " and " << b.x() << "," << b.y() << " not symmetric about the edge";
        EXPECT_NE(qRed(out.pixel(a)), qRed(out.pixel(b)));
    }
}

// Frames in another format are composited as their premultiplied form.
TEST(PortraitComposite, OtherFrameFormatsAreConverted) {
    const QImage frame = testFrame(90, 50);
    const QImage mask = boxMask(9, 5, 3, 1, 6, 4);
    onEachBuild([&] {
        for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_RGB888}) {
            SCOPED_TRACE(static_cast<int>(format));
            const QImage out =
                PortraitSegmentationEngine::composite(frame.convertToFormat(format), mask, Mode::softBlur);
            const QImage expected = PortraitSegmentationEngine::composite(frame, mask, Mode::softBlur);
            ASSERT_EQ(out.format(), QImage::Format_ARGB32_Premultiplied);
            ASSERT_EQ(out.size(), expected.size());
            for (int y = 0; y < out.height(); ++y)
                ASSERT_EQ(std::memcmp(out.constScanLine(y), expected.constScanLine(y), 90 * 4), 0) << "row " << y;
        }
    });
}

// Tiny and one-pixel-thin frames: a full mask gives the frame itself, an empty one the
// room, which for one flat colour is that colour again (blurring changes nothing).
TEST(PortraitComposite, TinyAndThinFrames) {
    const std::vector<Size> sizes{{1, 1}, {3, 2}, {1, 50}, {50, 1}, {7, 5}, {33, 17}};
    const QRgb colour = qRgb(200, 120, 40);
    onEachBuild([&] {
        for (const Size size : sizes) {
            QImage flat(size.w, size.h, QImage::Format_ARGB32_Premultiplied);
            flat.fill(colour);
            const QImage textured = testFrame(size.w, size.h);
            for (Mode mode : {Mode::softBlur, Mode::strongBlur, Mode::studioDim}) {
                SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + " " + VeskJSON::rawValue(mode));
                const QImage kept = PortraitSegmentationEngine::composite(textured, boxMask(4, 3, 0, 0, 4, 3), mode);
                ASSERT_EQ(kept.size(), textured.size());
                for (int y = 0; y < size.h; ++y)
                    ASSERT_EQ(std::memcmp(kept.constScanLine(y), textured.constScanLine(y),
                                          static_cast<std::size_t>(size.w) * 4),
                              0);

                const QImage room = PortraitSegmentationEngine::composite(flat, boxMask(4, 3, 0, 0, 0, 0), mode);
                ASSERT_EQ(room.size(), flat.size());
                const QRgb first = room.pixel(0, 0);
                if (mode != Mode::studioDim) EXPECT_EQ(first, colour);
                else EXPECT_LT(qRed(first), 160);
                for (int y = 0; y < size.h; ++y)
                    for (int x = 0; x < size.w; ++x) ASSERT_EQ(room.pixel(x, y), first) << x << "," << y;
            }
        }
    });
}
