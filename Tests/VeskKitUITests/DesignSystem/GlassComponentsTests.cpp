/*
 * Checks the glass components by painting them off-screen and reading single pixels, and checks
 * the flow layout's pure measure and place functions against hand-worked tables. renderOnBlack
 * composites a widget over opaque black, so a white fill of opacity a comes out as the grey level
 * 255·a, which greyOver computes; most expectations compare a red channel against that value. The
 * choice-group test drives VeskChoiceGroup::setChosen step by step and reads back which members
 * are checked. Animated state in the primary button is read through its accessors and polled with
 * VeskTest::waitUntil, because it changes over time and not at once.
 */
#include "VeskChoiceGroup.h"
#include "VeskFlowLayout.h"
#include "VeskGlassButtonStyle.h"
#include "VeskGlassCard.h"
#include "VeskGlassTokens.h"
#include "VeskGroundBackground.h"
#include "VeskPrimaryButtonStyle.h"
#include "VeskTestSupport.h"
#include "VeskToastBanner.h"

#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <vector>

namespace {

// Renders a widget over opaque black so translucent fills read as grey levels.
QImage renderOnBlack(QWidget& w) {
    // The widget is never shown, so ensurePolished applies its style and font before rendering;
    // without it the first render could use unpolished metrics.
    w.ensurePolished();
    QImage img(w.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    // Only DrawChildren is passed, so Qt's DrawWindowBackground is left out and the widget's
    // background is not painted over the black; what lands on the image is only what the widgets
    // paint themselves.
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// Converts an opacity into the grey it produces over black: greyOver(0.06) = lround(15.3) = 15,
// and greyOver(0.96) = lround(244.8) = 245.
int greyOver(double alpha) { return static_cast<int>(std::lround(255 * alpha)); }

TEST(VeskGroundBackground, DrawsTheGradientWithTheCornerGlowAndCachesPerSize) {
    // renderUncached draws a fresh image, so the colour checks do not depend on what the cache
    // already holds.
    QImage img = VeskGroundBackground::renderUncached(QSize(1440, 880), VeskProductPalette::deepViolet);
    ASSERT_EQ(img.size(), QSize(1440, 880));
    QColor tl = img.pixelColor(0, 0);
    // top-left stop (70, 42, 125) under white at 0.09
    EXPECT_NEAR(tl.red(), 70 + (255 - 70) * 0.09, 3);
    EXPECT_NEAR(tl.blue(), 125 + (255 - 125) * 0.09, 3);
    // The bottom-right pixel is compared with plain values and no white mix, unlike the top-left
    // corner above.
    QColor br = img.pixelColor(1439, 879);
    EXPECT_NEAR(br.red(), 29, 2);
    EXPECT_NEAR(br.green(), 19, 2);
    EXPECT_NEAR(br.blue(), 59, 2);
    // beyond the glow's 520 pt the gradient alone shows
    QColor mid = img.pixelColor(720, 440);
    EXPECT_NEAR(mid.red(), 49, 3);
    EXPECT_NEAR(mid.blue(), 89, 3);

    QImage a = VeskGroundBackground::render(QSize(800, 600), VeskProductPalette::deepCobalt);
    QImage b = VeskGroundBackground::render(QSize(800, 600), VeskProductPalette::deepCobalt);
    // Equal cacheKey values mean both calls returned the same image data, so a second request with
    // the same size and palette is served from the cache; a different palette must give a
    // different image, and an empty QSize gives a null image.
    EXPECT_EQ(a.cacheKey(), b.cacheKey());
    QImage c = VeskGroundBackground::render(QSize(800, 600), VeskProductPalette::deepViolet);
    EXPECT_NE(a.cacheKey(), c.cacheKey());
    EXPECT_EQ(VeskGroundBackground::render(QSize(), VeskProductPalette::deepViolet).isNull(), true);
}

TEST(VeskGlassCard, FillsSurface1WithAnInnerHairlineAndContinuousCorners) {
    // The first constructor argument is the padding, as the next test shows, so 0 here puts the
    // fill right at the card's edges.
    VeskGlassCard card(0, 16);
    card.resize(200, 100);
    QImage img = renderOnBlack(card);
    EXPECT_NEAR(qRed(img.pixel(100, 50)), greyOver(0.06), 1);
    // top row: fill under the 1 pt border, both inside the card
    EXPECT_NEAR(qRed(img.pixel(100, 0)), greyOver(0.06 * 0.86 + 0.14), 2);
    EXPECT_NEAR(qRed(img.pixel(100, 1)), greyOver(0.06), 1);
    // the corner pixel lies outside the rounded shape
    EXPECT_EQ(qRed(img.pixel(0, 0)), 0);
    EXPECT_EQ(qRed(img.pixel(2, 2)), 0);
}

TEST(VeskGlassCard, PaddingIsTheLayoutMargin) {
    VeskGlassCard card(12, 10);
    auto* layout = card.contentLayout();
    auto* child = new QWidget;
    child->setFixedSize(50, 20);
    layout->addWidget(child);
    // A padding of 12 on each side around the 50×20 child gives 50 + 24 = 74 and 20 + 24 = 44;
    // after setPadding(0) the hint falls back to the child's fixed size.
    EXPECT_EQ(card.sizeHint(), QSize(74, 44));
    card.setPadding(0);
    EXPECT_EQ(card.sizeHint(), QSize(50, 20));
}

TEST(VeskGlassButtonStyle, PlateColoursAndPressedOpacity) {
    struct Case { bool active; bool pressed; double fill; };
    // Pressing multiplies the fill opacity by 0.78: idle 0.10 becomes 0.078, which is grey 20, and
    // active 0.16 becomes 0.1248, which is grey 32.
    for (auto c : {Case{false, false, 0.10}, Case{true, false, 0.16}, Case{false, true, 0.10 * 0.78},
                   Case{true, true, 0.16 * 0.78}}) {
        VeskGlassButtonStyle b("Record", c.active);
        b.resize(b.sizeHint());
        b.setDown(c.pressed);
        QImage img = renderOnBlack(b);
        SCOPED_TRACE(testing::Message() << "active " << c.active << " pressed " << c.pressed);
        // a plate pixel away from the label
        EXPECT_NEAR(qRed(img.pixel(3, img.height() / 2)), greyOver(c.fill), 2);
        EXPECT_EQ(b.size(), b.sizeHint());   // pressing never scales
    }
    VeskGlassButtonStyle b("Go");
    // The vertical padding adds 12 to the font height in total, whatever the font is.
    EXPECT_EQ(b.sizeHint().height() - QFontMetrics(b.font()).height(), 12);
}

TEST(VeskGlassButtonStyle, WholePlateIsClickableButNotTheCorners) {
    VeskGlassButtonStyle b("Clip");
    b.resize(100, 30);
    int clicks = 0;
    QObject::connect(&b, &QPushButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(50, 15));
    // (2, 15) is at the left edge but at mid height, still inside the rounded plate; (1, 1) falls
    // in the cut-away corner, so only two of the three clicks count.
    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(2, 15));
    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(1, 1));   // (0,0) would mean "centre"
    EXPECT_EQ(clicks, 2);
}

// The owner says what is chosen, and the group keeps one member chosen by itself.
// Qt's exclusive group unchecks the member chosen before through its nextCheckState(),
// which the kit's members leave empty (a click only asks): two showed chosen.
TEST(VeskChoiceGroup, ChoosingAMemberUnchoosesTheOthers) {
    // The group is run with the kit's own buttons and with plain QPushButtons, so keeping a single
    // member chosen must work however the members handle their own checked state.
    const std::pair<const char*, std::function<QAbstractButton*(QWidget*)>> kinds[] = {
        {"members that never flip themselves", [](QWidget* p) { return new VeskGlassButtonStyle("Size", false, p); }},
        {"plain push buttons", [](QWidget* p) { return new QPushButton("Size", p); }},
    };
    struct Step {
        int member;
        bool chosen;
        std::vector<int> after;
    };
    // Worked sequence: choosing 0, then 2, then 1 each leaves only that member on; choosing 1
    // again changes nothing; unchoosing 1 leaves none; unchoosing the already-off 2 still leaves
    // none; choosing 0 and then 2 shows the group still works after having been empty.
    const Step steps[] = {{0, true, {0}}, {2, true, {2}}, {1, true, {1}}, {1, true, {1}},
                          {1, false, {}}, {2, false, {}}, {0, true, {0}}, {2, true, {2}}};
    for (const auto& [kind, make] : kinds) {
        QWidget parent;
        auto* group = new VeskChoiceGroup(&parent);
        std::vector<QAbstractButton*> members;
        for (int i = 0; i < 3; ++i) {
            members.push_back(make(&parent));
            group->add(members.back());
        }
        for (std::size_t n = 0; n < std::size(steps); ++n) {
            const Step& step = steps[n];
            // setChosen is static and only names the member, so the group must learn of the change
            // through the member; the checks below read both the members and the group.
            VeskChoiceGroup::setChosen(members[static_cast<std::size_t>(step.member)], step.chosen);
            std::vector<int> on;
            for (int i = 0; i < 3; ++i)
                if (members[static_cast<std::size_t>(i)]->isChecked()) on.push_back(i);
            EXPECT_EQ(on, step.after) << kind << ", step " << n;
            // checkedButton() must be null whenever no member is on, and must otherwise be the
            // single member that is on.
            EXPECT_EQ(group->checkedButton(), step.after.empty() ? nullptr : members[static_cast<std::size_t>(step.after[0])])
                << kind << ", step " << n;
        }
    }
}

TEST(VeskPrimaryButtonStyle, PressScalesAndLightensWithAnAnimation) {
    VeskPrimaryButtonStyle b("Start");
    b.resize(120, 32);
    QImage idle = renderOnBlack(b);
    // The idle plate is 0.96 white, so a pixel three rows down at the centre reads lround(244.8) =
    // 245.
    EXPECT_NEAR(qRed(idle.pixel(60, 3)), greyOver(0.96), 2);
    QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(60, 16));
    // Right after the press the progress is still below 1, which proves the change runs as an
    // animation and does not jump.
    EXPECT_LT(b.pressProgress(), 1.0);   // animates, does not jump
    // Polls until the press animation completes, with 2.0 as the limit passed to waitUntil; the
    // scale and opacity are then at their pressed end values.
    ASSERT_TRUE(VeskTest::waitUntil([&] { return b.pressProgress() >= 1.0; }, 2.0));
    EXPECT_DOUBLE_EQ(b.currentScale(), 0.98);
    EXPECT_DOUBLE_EQ(b.currentPlateOpacity(), 0.82);
    QImage pressed = renderOnBlack(b);
    // Ten points above the centre row is still on the plate, now at 0.82 opacity, which is grey
    // lround(209.1) = 209.
    EXPECT_NEAR(qRed(pressed.pixel(60, 16 - 10)), greyOver(0.82), 3);
    // scaled about the centre: the outermost column is now outside the plate
    EXPECT_EQ(qRed(pressed.pixel(0, 16)), 0);
    EXPECT_GT(qRed(idle.pixel(0, 16)), 100);
    QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(60, 16));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return b.pressProgress() <= 0.0; }, 2.0));
}

// Scans the rectangle inclusively, row by row, and returns true at the first pixel whose red,
// green and blue are each within tolerance of the target; an empty rectangle returns false.
bool hasPixelNear(const QImage& img, const QRect& area, const QColor& target, int tolerance) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            QColor c = img.pixelColor(x, y);
            if (std::abs(c.red() - target.red()) <= tolerance && std::abs(c.green() - target.green()) <= tolerance &&
                std::abs(c.blue() - target.blue()) <= tolerance)
                return true;
        }
    return false;
}

TEST(VeskToastBanner, ShowsTheStateSymbolInItsColourOnABlackCapsule) {
    for (bool isError : {false, true}) {
        VeskToastBanner t("Saved to Videos", isError);
        t.resize(t.sizeHint());
        QImage img = renderOnBlack(t);
        EXPECT_EQ(t.symbolName(), isError ? "exclamationmark.triangle.fill" : "checkmark.circle.fill");
        const int m = VeskToastBanner::kShadowMargin;
        // The icon is sampled in an 18×18 square that starts 16 px inside the shadow margin and is
        // centred vertically.
        QRect icon(m + 16, t.height() / 2 - 9, 18, 18);
        const QColor want = isError ? VeskGlassTokens::warning() : VeskGlassTokens::success();
        const QColor other = isError ? VeskGlassTokens::success() : VeskGlassTokens::warning();
        // With a tolerance of 40 per channel the wanted colour must appear in the square and the
        // other state's colour must not, so the test tells the two states apart only while the two
        // tokens differ by more than 40 in some channel.
        EXPECT_TRUE(hasPixelNear(img, icon, want, 40)) << "isError " << isError;
        EXPECT_FALSE(hasPixelNear(img, icon, other, 40)) << "isError " << isError;
    }
    VeskToastBanner empty("", true);
    empty.resize(empty.sizeHint());
    // Even with empty text the banner is wider than both shadow margins plus the 16 px inset and
    // the 18 px icon.
    EXPECT_GT(empty.sizeHint().width(), 2 * VeskToastBanner::kShadowMargin + 16 + 18);
}

TEST(VeskFlowLayout, MeasuresAsTheWrappingTableSays) {
    using Sizes = std::vector<QSizeF>;
    struct Case { const char* name; Sizes sizes; std::optional<double> width; double spacing, line; QSizeF want; };
    // Worked rows with spacing 8 and row gap 6: 40 + 8 + 40 = 88, and a third item would end at
    // 136, so in 100 it wraps and the height is 20 + 6 + 30, the tallest item of each row; 136
    // fits exactly. Unbounded is one row of 40 + 8 + 30 = 78. A 300-wide first item keeps its row,
    // the next wraps to 10 + 6 + 10 = 26, and the reported width stays the given 100.
    const Case cases[] = {
        {"empty finite", {}, 100.0, 8, 6, {100, 0}},
        {"empty unbounded", {}, std::nullopt, 8, 6, {0, 0}},
        {"three of 40 in 100 wrap the third", {{40, 20}, {40, 20}, {40, 30}}, 100.0, 8, 6, {100, 20 + 6 + 30}},
        {"three of 40 in 136 fit", {{40, 20}, {40, 20}, {40, 20}}, 136.0, 8, 6, {136, 20}},
        {"unbounded is one row, no trailing gap", {{40, 20}, {30, 10}}, std::nullopt, 8, 6, {78, 20}},
        {"a wide first item never wraps", {{300, 10}, {10, 10}}, 100.0, 8, 6, {100, 26}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VeskFlowLayout::measure(c.sizes, c.width, c.spacing, c.line), c.want);
    }
}

TEST(VeskFlowLayout, PlacingToleratesHalfAPointThatMeasuringDoesNot) {
    // 50 + 8 + 42.3 = 100.3, which is 0.3 past the 100-wide box.
    const std::vector<QSizeF> sizes{{50, 20}, {42.3, 20}};   // ends at 100.3 in a 100 wide box
    // measure wraps the second item, giving 20 + 6 + 20 = 46.
    EXPECT_EQ(VeskFlowLayout::measure(sizes, 100.0, 8, 6).height(), 46);
    // place lets the 0.3 overrun pass, so the second frame starts at x = 10 + 50 + 8 = 68 on the
    // first row, at the box's top, y = 5.
    auto frames = VeskFlowLayout::place(sizes, QRectF(10, 5, 100, 80), 8, 6);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].topLeft(), QPointF(68, 5));   // stays on the first row when placed
    // 50 + 8 + 60 = 118 is past 100, so the 60-wide item wraps to y = 20 + 6 = 26; the third then
    // fits after it at 60 + 8 = 68.
    auto wrapped = VeskFlowLayout::place({{50, 20}, {60, 10}, {10, 10}}, QRectF(0, 0, 100, 80), 8, 6);
    EXPECT_EQ(wrapped[1].topLeft(), QPointF(0, 26));
    EXPECT_EQ(wrapped[2].topLeft(), QPointF(68, 26));
}

TEST(VeskFlowLayout, LaysOutWidgets) {
    QWidget host;
    auto* flow = new VeskFlowLayout(&host, 8, 6);
    std::vector<QWidget*> kids;
    for (int i = 0; i < 3; ++i) {
        auto* w = new QWidget;
        w->setFixedSize(40, 20);
        flow->addWidget(w);
        kids.push_back(w);
    }
    // Three 40-wide items in 100: two fit in 88, and the third would end at 136, so it wraps and
    // the height is 20 + 6 + 20 = 46.
    EXPECT_EQ(flow->heightForWidth(100), 46);
    host.resize(100, 46);
    // Calling setGeometry directly places the widgets now, without waiting for the event loop to
    // run the layout.
    flow->setGeometry(QRect(0, 0, 100, 46));
    EXPECT_EQ(kids[2]->geometry().topLeft(), QPoint(0, 26));
}

} // namespace
