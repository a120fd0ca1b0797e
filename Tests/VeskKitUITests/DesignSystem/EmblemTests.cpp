/*
 * Checks the app identities and their drawn emblems. VeskAppIdentities turns names, bundle
 * identifiers and raw values into identities. VeskEmblemRenderer turns an identity, a point size
 * and a scale into a cached image or PNG bytes. The tests probe that artwork by alpha at points in
 * box coordinates centred on (50, 50), which boxToPixel maps to pixels. VeskBrandMark decides
 * which emblem a widget shows.
 */
#include "VeskAppIdentity.h"
#include "VeskBrandMark.h"
#include "VeskEmblemArtwork.h"
#include "VeskEmblemRenderer.h"

#include <QCoreApplication>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(VeskAppIdentity, ResolvesNamesAndBundleIdentifiers) {
    using I = VeskAppIdentity;
    struct Case { const char* name; std::optional<I> want; };
    // Matching ignores case, spaces and hyphens, and takes the last dot-separated part even when
    // empty parts occur. A ".app" suffix, a trailing digit or nothing but punctuation resolves to
    // nothing.
    const Case cases[] = {
        {"com.brennark.veskcam", I::veskCam}, {"VeskCam", I::veskCam},       {"VESKCAM", I::veskCam},
        {"Vesk Cam", I::veskCam},             {"vesk-cam", I::veskCam},      {"com..brennark.veskstudio.", I::veskStudio},
        {"org.other.VeskStudio", I::veskStudio}, {"VeskStudio.app", std::nullopt}, {"", std::nullopt},
        {"...", std::nullopt},                {"  -_ ", std::nullopt},        {"veskcam2", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(VeskAppIdentities::resolve(c.name), c.want) << c.name;
}

TEST(VeskAppIdentity, RawValuesAreExactAndCodeAsStrings) {
    EXPECT_EQ(VeskAppIdentities::fromRawValue("veskstudio"), VeskAppIdentity::veskStudio);
    EXPECT_FALSE(VeskAppIdentities::fromRawValue("VeskStudio"));
    EXPECT_FALSE(VeskAppIdentities::fromRawValue(" veskstudio"));
    auto all = VeskAppIdentities::allCases();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], VeskAppIdentity::veskCam);   // the camera row comes right before the studio's
    EXPECT_EQ(all[1], VeskAppIdentity::veskStudio);
    // Identities encode to JSON as their raw string, and hash exactly like that string.
    EXPECT_EQ(VeskJSON::encode(VeskAppIdentity::veskStudio), nlohmann::json("veskstudio"));
    EXPECT_THROW(VeskJSON::decode<VeskAppIdentity>(nlohmann::json("veskpulse")), VeskJSONError);
    EXPECT_EQ(std::hash<VeskAppIdentity>{}(VeskAppIdentity::veskCam), std::hash<std::string>{}("veskcam"));
}

TEST(VeskAppIdentity, CurrentWalksTheNamesInOrder) {
    // The first name that resolves wins, even past blank and unknown names earlier in the list.
    EXPECT_EQ(VeskAppIdentities::firstResolving({"", "Unknown", "VeskStudio", "veskcam"}), VeskAppIdentity::veskStudio);
    EXPECT_EQ(VeskAppIdentities::firstResolving({"com.brennark.veskcam", "VeskStudio"}), VeskAppIdentity::veskCam);
    EXPECT_EQ(VeskAppIdentities::firstResolving({"a", "b", "c", "d"}), std::nullopt);
    // this test binary's names resolve to nothing
    EXPECT_EQ(VeskAppIdentities::current(), std::nullopt);
}

TEST(VeskEmblemRenderer, SizesAndCacheKeys) {
    using R = VeskAppIdentity;
    struct Case { double pt, scale; int px; double logical; };
    // 28 pt at scale 2 is 56 px. Points below 10, NaN or infinity become 10, and fewer than 16
    // pixels become 16 (4 pt becomes 10 pt × 1 = 10 px, then 16). Scale 4 draws as 3, so 10 pt
    // gives 30 px, and 10.25 × 2 = 20.5 rounds to 21. 1e9 pt caps at 4096 px while the ratio stays
    // 2, for a logical 2048.
    const Case cases[] = {{28, 2, 56, 28}, {4, 1, 16, 10}, {10, 0.5, 16, 10}, {10, 4, 30, 10},
                          {10.25, 2, 21, 10.25}, {NAN, 2, 20, 10}, {INFINITY, 2, 20, 10}, {1e9, 2, 4096, 2048}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pt << " @" << c.scale);
        QImage img = VeskEmblemRenderer::image(R::veskStudio, c.pt, c.scale);
        EXPECT_EQ(img.width(), c.px);
        EXPECT_NEAR(img.width() / img.devicePixelRatio(), c.logical, 1e-9);
    }
    // The key is identity_pixels_points_style, with "glass" or "tpl" for a template.
    EXPECT_EQ(VeskEmblemRenderer::cacheKey(R::veskStudio, 28, 2, false), "veskstudio_56_28_glass");
    EXPECT_EQ(VeskEmblemRenderer::cacheKey(R::veskStudio, 28, 2, true), "veskstudio_56_28_tpl");
    // equal pixels, different point sizes: separate entries with the right logical size
    QImage a = VeskEmblemRenderer::image(R::veskCam, 20, 2);
    QImage b = VeskEmblemRenderer::image(R::veskCam, 40, 1);
    EXPECT_EQ(a.width(), b.width());
    EXPECT_DOUBLE_EQ(a.width() / a.devicePixelRatio(), 20);
    EXPECT_DOUBLE_EQ(b.width() / b.devicePixelRatio(), 40);
    // hits hand back the same image; template and glass are two entries
    EXPECT_EQ(VeskEmblemRenderer::image(R::veskCam, 20, 2).cacheKey(), a.cacheKey());
    QImage tpl = VeskEmblemRenderer::image(R::veskCam, 20, 2, true);
    EXPECT_NE(tpl.cacheKey(), a.cacheKey());
    // The template image is tagged with text "template" = "1", and at pixel (20, 20) it matches
    // the glass image.
    EXPECT_EQ(tpl.text("template"), "1");
    EXPECT_EQ(tpl.convertToFormat(QImage::Format_ARGB32).pixel(20, 20), a.convertToFormat(QImage::Format_ARGB32).pixel(20, 20));
}

// Box point -> pixel of a px-sized bitmap.
QPoint boxToPixel(double x, double y, int px) {
    // The box centre (50, 50) maps to the bitmap centre, and 60 box units span 88% of its side. At
    // 200 px, s ≈ 2.93, so box y = 30 lands at 100 − 20 × 2.93 ≈ 41.
    const double s = px * 0.88 / 60.0;
    return QPoint(static_cast<int>(px / 2.0 + (x - 50) * s), static_cast<int>(px / 2.0 + (y - 50) * s));
}

double alphaAt(const QImage& img, double bx, double by) {
    QPoint p = boxToPixel(bx, by, img.width());
    // Converted to non-premultiplied ARGB32 so qAlpha reads plain alpha, returned in the range
    // 0–1.
    return qAlpha(img.convertToFormat(QImage::Format_ARGB32).pixel(p)) / 255.0;
}

QImage bitmap(VeskAppIdentity id, int px) {
    QImage img;
    img.loadFromData(VeskEmblemRenderer::pngData(id, px), "PNG");
    return img;
}

TEST(VeskEmblemRenderer, StudioEmblemInWhiteGlass) {
    QImage img = bitmap(VeskAppIdentity::veskStudio, 200);
    ASSERT_EQ(img.size(), QSize(200, 200));
    struct Probe { const char* what; double x, y, alpha; };
    // The record dot expects 0.72 + 0.16 × 0.28 ≈ 0.765, a 0.72-alpha layer over a 0.16-alpha one.
    const Probe probes[] = {
        {"screen fill", 70, 58, 0.16},       {"screen outline", 79 - 0.2, 44, 0.98}, {"triangle", 50, 44.5, 0.98},
        {"record dot", 31, 33.5, 0.72 + 0.16 * 0.28}, {"stand", 50, 72.3, 0.82},  {"outside", 50, 20, 0.0},
    };
    for (const auto& p : probes) EXPECT_NEAR(alphaAt(img, p.x, p.y), p.alpha, 0.02) << p.what;
    // the upper half of the box lands in the upper half of the picture
    EXPECT_LT(boxToPixel(50, 30, 200).y(), 100);
}

TEST(VeskEmblemRenderer, CameraApertureErasesInGlassAndPaintsWhenFlat) {
    QImage glass = bitmap(VeskAppIdentity::veskCam, 300);
    // In glass the aperture is cut out: the ring between opening and lens and the blade midpoint
    // are transparent, while the disc and lens keep their alpha.
    EXPECT_NEAR(alphaAt(glass, 50, 30), 0.98, 0.02);   // disc
    EXPECT_NEAR(alphaAt(glass, 58.5, 50), 0.0, 0.02);  // ring between opening and lens
    EXPECT_NEAR(alphaAt(glass, 50, 50), 0.72, 0.02);   // lens
    // middle of blade 0, from (60.5, 50) to (67.063, 68.950)
    EXPECT_NEAR(alphaAt(glass, (60.5 + 67.063) / 2, (50 + 68.950) / 2), 0.0, 0.05);

    QImage flat(300, 300, QImage::Format_ARGB32_Premultiplied);
    flat.fill(Qt::transparent);
    {
        QPainter p(&flat);
        p.setRenderHint(QPainter::Antialiasing);
        // The same transform as boxToPixel at 300 px (s = 4.4), so box points probe the flat
        // drawing directly.
        const double s = 300 * 0.88 / 60;
        p.translate(150, 150);
        p.scale(s, s);
        p.translate(-50, -50);
        auto tone = VeskEmblemTone::flatLight(QColor(40, 80, 200), QColor(250, 60, 60));
        EXPECT_TRUE(VeskEmblemRenderer::drawFlatEmblem(VeskAppIdentity::veskCam, p, tone));
    }
    QColor ring = flat.pixelColor(boxToPixel(58.5, 50, 300));
    // Drawn flat, the same ring is painted opaque, and the lens takes the second tone colour.
    EXPECT_EQ(ring.alpha(), 255);
    EXPECT_NEAR(ring.red(), 238, 3);
    EXPECT_NEAR(ring.blue(), 247, 3);
    QColor lens = flat.pixelColor(boxToPixel(50, 50, 300));
    EXPECT_NEAR(lens.red(), 250, 3);
    EXPECT_NEAR(lens.green(), 60, 3);
}

TEST(VeskEmblemRenderer, DispatchersClaimOnlyTheirRows) {
    QImage img(50, 50, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    // Neither dispatcher claims any identity in allCases, and refusing must paint nothing.
    for (auto id : VeskAppIdentities::allCases()) {
        EXPECT_FALSE(VeskEmblemArtworkProductivity::draw(id, p, VeskEmblemTone::whiteGlass()));
        EXPECT_FALSE(VeskEmblemArtworkSystemNet::draw(id, p, VeskEmblemTone::whiteGlass()));
    }
    p.end();
    EXPECT_EQ(img, [] { QImage e(50, 50, QImage::Format_ARGB32_Premultiplied); e.fill(Qt::transparent); return e; }());
}

TEST(VeskEmblemRenderer, PngSizesAndBounds) {
    EXPECT_EQ(bitmap(VeskAppIdentity::veskStudio, 64).size(), QSize(64, 64));
    EXPECT_EQ(bitmap(VeskAppIdentity::veskStudio, 10).size(), QSize(10, 10));   // no minimum for PNG
    // Zero and negative sizes give empty PNG data, and a side of 1 << 30 is capped at 4096.
    EXPECT_TRUE(VeskEmblemRenderer::pngData(VeskAppIdentity::veskStudio, 0).isEmpty());
    EXPECT_TRUE(VeskEmblemRenderer::pngData(VeskAppIdentity::veskStudio, -5).isEmpty());
    EXPECT_EQ(bitmap(VeskAppIdentity::veskCam, 1 << 30).size(), QSize(4096, 4096));
}

TEST(VeskBrandMark, ShowsEmblemsOrTheSuiteMark) {
    VeskBrandMark app(28, VeskBrandMarkStyle::app(VeskAppIdentity::veskCam));
    EXPECT_EQ(app.shownIdentity(), VeskAppIdentity::veskCam);
    VeskBrandMark current(28, VeskBrandMarkStyle::currentApp());
    EXPECT_EQ(current.shownIdentity(), std::nullopt);   // this test binary is no catalogue app
    QCoreApplication::setApplicationName("VeskStudio");
    // currentApp resolves again from the application name each time it is asked, so renaming the
    // app changes the identity shown. The name is set back to "test" afterwards.
    EXPECT_EQ(current.shownIdentity(), VeskAppIdentity::veskStudio);
    QCoreApplication::setApplicationName("test");
    EXPECT_EQ(VeskBrandMark(0, VeskBrandMarkStyle::brennarkSuite()).sizeHint(), QSize(0, 0));
    EXPECT_EQ(VeskBrandMark(25, VeskBrandMarkStyle::brennarkSuite()).sizeHint(), QSize(25, 25));
}

TEST(VeskBrandMark, SuiteMarkScalesTheOutline) {
    for (int side : {64, 32}) {
        QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        VeskBrandMark::drawSuiteMark(p, side, side);
        p.end();
        // Probe points are placed for a 64-pixel side and scaled by side / 64, so at 32 px the
        // point (10, 30) becomes (5, 15).
        const double k = side / 64.0;
        EXPECT_GT(qAlpha(img.pixel(static_cast<int>(10 * k), static_cast<int>(30 * k))), 200) << side;  // left piece
        EXPECT_EQ(qAlpha(img.pixel(static_cast<int>(28 * k), static_cast<int>(30 * k))), 0) << side;   // gap
        EXPECT_GT(qAlpha(img.pixel(static_cast<int>(50 * k), static_cast<int>(50 * k))), 200) << side;  // bottom-right
        EXPECT_EQ(qAlpha(img.pixel(1, 1)), 0) << side;
    }
}

} // namespace
