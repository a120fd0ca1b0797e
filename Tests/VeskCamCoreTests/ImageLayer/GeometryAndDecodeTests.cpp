/*
 * Tests the geometry operations (crop, scale, crop-and-scale, mirror, and the fused crop, scale
 * and mirror) and the decoders for camera buffers in YUYV and JPEG. Each test picture encodes a
 * pixel's position in its colour, so a pixel taken from the wrong place shows up directly. The
 * fused-operation test sets the kernel cap to avx2 and then to portable, compares the bytes of the
 * two runs, and restores avx512. The YUYV helper writes frames of one colour with optional row
 * padding, which serve both the conversion checks and the malformed-buffer checks.
 */
#include "VeskImageKernels.h"
#include "VeskImageOps.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QPainter>

#include <vector>

namespace {

// Each pixel encodes its own position, so geometry mistakes show.
QImage coordinatePicture(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, (x * 7 + y) % 256));
    return image;
}

TEST(Geometry, CropClipsToTheImage) {
    const QImage img = coordinatePicture(40, 30);
    struct Case {
        VeskImageOps::PixelRect rect;
        int w, h, firstX, firstY;   // size of the result and the source of its first pixel
    };
    // The rectangle is clipped to the image. (-5, -5, 10, 10) keeps the 5 x 5 part from (0, 0),
    // and (35, 25, 20, 20) keeps the 5 x 5 corner from (35, 25).
    for (const Case c : {Case{{5, 6, 10, 8}, 10, 8, 5, 6}, Case{{-5, -5, 10, 10}, 5, 5, 0, 0},
                         Case{{35, 25, 20, 20}, 5, 5, 35, 25}}) {
        const QImage out = VeskImageOps::cropped(img, c.rect);
        ASSERT_EQ(out.width(), c.w);
        ASSERT_EQ(out.height(), c.h);
        EXPECT_EQ(out.pixel(0, 0), img.pixel(c.firstX, c.firstY));
        EXPECT_EQ(out.pixel(c.w - 1, c.h - 1), img.pixel(c.firstX + c.w - 1, c.firstY + c.h - 1));
    }
    // A rectangle wholly outside the image, or with zero or negative width, gives a null image.
    EXPECT_TRUE(VeskImageOps::cropped(img, {50, 50, 10, 10}).isNull());
    EXPECT_TRUE(VeskImageOps::cropped(img, {0, 0, 0, 10}).isNull());
    EXPECT_TRUE(VeskImageOps::cropped(img, {0, 0, -4, 10}).isNull());
}

TEST(Geometry, ScaleKeepsFlatColourAndUpscalesSmoothly) {
    QImage flat(37, 21, QImage::Format_ARGB32_Premultiplied);
    flat.fill(qRgba(20, 40, 60, 128));
    // A flat colour must survive upscaling, downscaling, a 1920 x 1080 stretch and a single pixel,
    // both at the centre and at the far corner.
    for (auto [w, h] : {std::pair{74, 42}, std::pair{9, 5}, std::pair{1920, 1080}, std::pair{1, 1}}) {
        const QImage out = VeskImageOps::scaled(flat, w, h);
        ASSERT_EQ(out.width(), w);
        ASSERT_EQ(out.height(), h);
        EXPECT_EQ(out.pixel(w / 2, h / 2), flat.pixel(0, 0));
        EXPECT_EQ(out.pixel(w - 1, h - 1), flat.pixel(0, 0));
    }
    QImage twoTone(2, 1, QImage::Format_ARGB32_Premultiplied);
    twoTone.setPixel(0, 0, qRgb(0, 0, 0));
    twoTone.setPixel(1, 0, qRgb(200, 200, 200));
    const QImage wide = VeskImageOps::scaled(twoTone, 100, 1);
    // Stretching a black-to-grey pair across 100 pixels must never step back, so the filter may
    // not overshoot or ring.
    for (int x = 1; x < 100; ++x) EXPECT_GE(qRed(wide.pixel(x, 0)), qRed(wide.pixel(x - 1, 0)));
    EXPECT_TRUE(VeskImageOps::scaled(flat, 0, 10).isNull());
}

TEST(Geometry, CroppedAndScaledZoomsIntoTheRectangle) {
    const QImage img = coordinatePicture(200, 100);
    // A 100 x 50 rectangle scaled to 200 x 100 is a twofold zoom.
    const QImage out = VeskImageOps::croppedAndScaled(img, {50, 20, 100, 50}, 200, 100);
    ASSERT_EQ(out.size(), img.size());
    // Pixel (2x, 2y) of the output shows pixel (50 + x, 20 + y) of the input.
    EXPECT_NEAR(qRed(out.pixel(40, 40)), qRed(img.pixel(70, 40)), 1);
    EXPECT_NEAR(qGreen(out.pixel(40, 40)), qGreen(img.pixel(70, 40)), 1);
}

TEST(Geometry, MirrorFlipsLeftToRight) {
    const QImage img = coordinatePicture(33, 17);
    QImage m = img;
    VeskImageOps::mirrorHorizontally(m);
    for (int y = 0; y < 17; y += 4)
        for (int x = 0; x < 33; x += 5) EXPECT_EQ(m.pixel(x, y), img.pixel(32 - x, y));
    EXPECT_EQ(img.pixel(0, 0), coordinatePicture(33, 17).pixel(0, 0));   // the original is untouched
}

// Scaling and mirroring in one pass gives exactly what scaling and then mirroring gives,
// on every instruction level, for zooms, same-size copies, large shrinks, widths that
// leave short vector tails and single pixels.
TEST(Geometry, ScaledAndMirroredInOnePassMatchesTwoSteps) {
    using Level = VeskImageKernels::InstructionLevel;
    const QImage img = coordinatePicture(211, 97);
    struct Case {
        VeskImageOps::PixelRect rect;
        int w, h;
    };
    const Case cases[] = {
        {{30, 10, 150, 70}, 211, 97},    // digital zoom
        {{0, 0, 211, 97}, 211, 97},      // same size
        {{0, 0, 211, 97}, 50, 23},       // shrink by 4 (box first)
        {{0, 0, 211, 97}, 100, 45},      // halving first, odd source width
        {{1, 0, 37, 97}, 17, 40},        // halving with a short tail
        {{5, 5, 100, 50}, 13, 7},        // odd output width
        {{0, 0, 211, 97}, 1, 1},
        {{100, 40, 1, 1}, 9, 3},         // one source pixel
        {{3, 2, 7, 5}, 333, 9},          // strong upscale
    };
    std::vector<QImage> firstLevel;
    // avx2 runs first and records its results. The portable run must then give the same bytes as
    // well as the same images as the two-step path.
    for (Level level : {Level::avx2, Level::portable}) {
        VeskImageKernels::setInstructionLevelCap(level);
        int i = 0;
        for (const Case& c : cases) {
            // The fused path is compared with scaling followed by an in-place mirror, and with
            // mirroring off it must equal plain crop-and-scale.
            const QImage one = VeskImageOps::croppedScaledAndMirrored(img, c.rect, c.w, c.h, true);
            QImage two = VeskImageOps::croppedAndScaled(img, c.rect, c.w, c.h);
            VeskImageOps::mirrorHorizontally(two);
            ASSERT_EQ(one.size(), QSize(c.w, c.h));
            EXPECT_EQ(one, two) << c.w << "x" << c.h;
            EXPECT_EQ(VeskImageOps::croppedScaledAndMirrored(img, c.rect, c.w, c.h, false),
                      VeskImageOps::croppedAndScaled(img, c.rect, c.w, c.h));
            // The vector and portable paths give the same bytes.
            if (level == Level::avx2) firstLevel.push_back(one);
            else EXPECT_EQ(one, firstLevel[i]) << c.w << "x" << c.h;
            ++i;
        }
    }
    // Restores the widest level after the two capped runs.
    VeskImageKernels::setInstructionLevelCap(Level::avx512);
}

TEST(Geometry, MirroredCopyLeavesTheOriginal) {
    for (auto [w, h] : {std::pair{33, 17}, std::pair{1, 1}, std::pair{8, 2}}) {
        const QImage img = coordinatePicture(w, h);
        // copy() gives independent data, so the in-place mirror cannot reach img.
        QImage inPlace = img.copy();
        VeskImageOps::mirrorHorizontally(inPlace);
        const QImage copy = VeskImageOps::mirrored(img);
        // The copying mirror must equal the in-place mirror and leave its source unchanged, and a
        // null image gives a null result.
        EXPECT_EQ(copy, inPlace);
        EXPECT_EQ(img, coordinatePicture(w, h));
    }
    EXPECT_TRUE(VeskImageOps::mirrored(QImage()).isNull());
}

// A YUYV buffer: each macro-pixel Y0 U Y1 V.
std::vector<std::uint8_t> yuyv(int w, int h, std::uint8_t y, std::uint8_t u, std::uint8_t v, int stride = 0) {
    // The default stride is two bytes per pixel. Each pair of pixels shares one U and one V, and
    // any padding beyond the pixels stays zero.
    if (!stride) stride = w * 2;
    std::vector<std::uint8_t> buf(std::size_t(stride) * h, 0);
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; x += 2) {
            std::uint8_t* p = &buf[std::size_t(row) * stride + x * 2];
            p[0] = y, p[1] = u, p[2] = y, p[3] = v;
        }
    return buf;
}

TEST(CameraBuffers, YUYVConvertsLimitedRangeBT601) {
    struct Case {
        std::uint8_t y, u, v;
        QRgb expected;
    };
    // These are limited-range values: Y 16 is black and Y 235 is white. Y 126 gives (126 - 16) x
    // 255 / 219 = 128. Three levels of tolerance allow for differences in coefficients and
    // rounding.
    for (const Case c : {Case{235, 128, 128, qRgb(255, 255, 255)}, Case{16, 128, 128, qRgb(0, 0, 0)},
                         Case{126, 128, 128, qRgb(128, 128, 128)},
                         // BT.601 red: Y 81, U 90, V 240.
                         Case{81, 90, 240, qRgb(255, 0, 0)}}) {
        // Width 8 uses 16 bytes per row, so a stride of 24 adds 8 bytes of padding that must be
        // skipped; the buffer is 96 bytes.
        const auto buf = yuyv(8, 4, c.y, c.u, c.v, 24);
        const QImage img = VeskImageOps::fromYUYV(buf.data(), buf.size(), 8, 4, 24);
        ASSERT_FALSE(img.isNull());
        ASSERT_EQ(img.format(), QImage::Format_ARGB32_Premultiplied);
        // (5, 3) is the second pixel of a pair in the last row, so both the shared chroma and the
        // stride are exercised.
        const QRgb p = img.pixel(5, 3);
        EXPECT_NEAR(qRed(p), qRed(c.expected), 3) << int(c.y);
        EXPECT_NEAR(qGreen(p), qGreen(c.expected), 3) << int(c.y);
        EXPECT_NEAR(qBlue(p), qBlue(c.expected), 3) << int(c.y);
        EXPECT_EQ(qAlpha(p), 255);
    }
}

TEST(CameraBuffers, BadYUYVBuffersGiveNoFrame) {
    // With the default stride this is 16 bytes per row and 64 bytes in all. Each bad call below
    // must give a null image.
    const auto buf = yuyv(8, 4, 100, 128, 128);
    EXPECT_TRUE(VeskImageOps::fromYUYV(buf.data(), buf.size() - 1, 8, 4).isNull());   // short
    EXPECT_TRUE(VeskImageOps::fromYUYV(buf.data(), buf.size(), 7, 4).isNull());       // odd width
    EXPECT_TRUE(VeskImageOps::fromYUYV(buf.data(), buf.size(), 8, 4, 10).isNull());   // stride below a row
    EXPECT_TRUE(VeskImageOps::fromYUYV(buf.data(), buf.size(), 0, 4).isNull());
    EXPECT_TRUE(VeskImageOps::fromYUYV(nullptr, 0, 8, 4).isNull());
}

TEST(CameraBuffers, JPEGDecodesAndGarbageIsRefused) {
    QImage src(64, 48, QImage::Format_RGB32);
    src.fill(QColor(200, 30, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A flat colour is encoded at quality 95 into memory, and the decoded colour may drift by up
    // to four levels from compression.
    ASSERT_TRUE(src.save(&buffer, "JPG", 95));
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const QImage img = VeskImageOps::fromJPEG(data, std::size_t(bytes.size()));
    ASSERT_EQ(img.width(), 64);
    ASSERT_EQ(img.height(), 48);
    const QRgb p = img.pixel(30, 20);
    EXPECT_NEAR(qRed(p), 200, 4);
    EXPECT_NEAR(qGreen(p), 30, 4);
    EXPECT_NEAR(qBlue(p), 90, 4);
    EXPECT_EQ(qAlpha(p), 255);

    const std::vector<std::uint8_t> garbage(500, 0x5a);
    // 500 bytes of one repeated value, and a stream cut to its first 20 bytes, must both be
    // refused.
    EXPECT_TRUE(VeskImageOps::fromJPEG(garbage.data(), garbage.size()).isNull());
    EXPECT_TRUE(VeskImageOps::fromJPEG(data, 20).isNull());   // header cut off
    // A frame cut short mid-scan must not crash; any picture it gives has the right size.
    const QImage cut = VeskImageOps::fromJPEG(data, std::size_t(bytes.size()) / 2);
    if (!cut.isNull()) {
        EXPECT_EQ(cut.width(), 64);
    }
}

} // namespace
