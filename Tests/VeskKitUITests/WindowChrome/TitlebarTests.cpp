/*
 * Covers the unified titlebar from its pure metric calculation to a live frameless window. The
 * live checks measure the window buttons, follow the header's padding and height, confirm that the
 * store and observer report only real changes, and test the sidebar clearance, the desktop
 * double-click setting, and the header's buttons and drag. ChromeWindow builds the window each
 * widget test uses, and attaching it returns the metrics store the tests poll. Several results
 * land on a later turn of the event loop, so those checks wait with VeskTest::waitUntil.
 */
#include "VeskTestSupport.h"
#include "VeskTitlebarModifiers.h"
#include "VeskTitlebarObserver.h"
#include "VeskUnifiedTitlebarMetrics.h"
#include "VeskVersionBadgeButton.h"
#include "VeskWindowControls.h"
#include "VeskWindowDragArea.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

using M = VeskUnifiedTitlebarMetrics;

// Each M is read in order as leading clearance, button centre, button bottom, sidebar top
// clearance, and full-screen flag.
TEST(TitlebarMetrics, CalculateFollowsTheFallbacksAndCeilings) {
    struct Case {
        const char* name;
        double maxX, centre, bottom;
        bool fullScreen;
        double verticalGap;
        M expected;
    };
    // For "usual buttons", 68.4 rounds up to 69 and adding 14 gives 83, while bottom 27.2 rounds
    // up to 28 and adding the gap of 14 gives 42. With nothing measured, the fallbacks 93, 26 and
    // 23 apply, and the sidebar is 23 plus the gap (37, or 43 with a gap of 20).
    const Case cases[] = {
        {"nothing measured", 0, 0, 0, false, 14, {93, 26, 23, 37, false}},
        {"larger vertical gap", 0, 0, 0, false, 20, {93, 26, 23, 43, false}},
        {"usual buttons", 68.4, 20.5, 27.2, false, 14, {83, 20.5, 27.2, 42, false}},
        {"full screen ignores the rest", 68.4, 20, 27, true, 14, {16, 26, 0, 16, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SCOPED_TRACE puts the case name on any failure inside the loop.
        EXPECT_EQ(M::calculate(c.maxX, c.centre, c.bottom, c.fullScreen, 16, 14, c.verticalGap), c.expected);
    }
    EXPECT_NE(M::defaults(), M::calculate(0, 0, 0, false, 16, 14, 14));   // bottom 33 before measuring, 23 after
}

// A window with a unified header, as a studio-like window builds it.
struct ChromeWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // 52 is the header's minimum height; the later tests check it both unchanged and grown.
    VeskUnifiedHeaderBar* header = new VeskUnifiedHeaderBar(52, 16, 8, Qt::transparent);
    VeskTitlebarMetricsStore* store = nullptr;

    // Passing false leaves store null and the window unmeasured, so the header shows its default
    // padding.
    explicit ChromeWindow(bool attach = true) {
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(header);
        column->addStretch(1);
        header->contentLayout()->addWidget(new QLabel("Title"));
        header->contentLayout()->addStretch(1);
        window->resize(900, 600);
        if (attach) store = veskUnifiedTitlebarWindow(window.get(), VeskUnifiedTitlebarMode::unifiedHeader, 16, 14);
        window->show();
        // The short wait lets the window show before a test measures it.
        QTest::qWait(20);
    }
};

TEST(TitlebarMetrics, MeasuresTheHeaderButtonsOfALiveWindow) {
    ChromeWindow w;
    ASSERT_TRUE(veskUsesClientSideDecorations(w.window.get()));
    EXPECT_TRUE(w.window->windowFlags().testFlag(Qt::FramelessWindowHint));
    // Discs of 14 at x = 12, 34, 56 in a 52-high header.
    EXPECT_EQ(veskMeasureTitlebarMetrics(w.window.get(), 16, 14), (M{84, 26, 33, 47, false}));
    auto* controls = w.header->windowControls();
    controls->minimizeButton()->hide();
    controls->zoomButton()->hide();
    // With only the close disc left (x 12..26), the leading clearance is 26 plus 14, giving 40.
    EXPECT_EQ(veskMeasureTitlebarMetrics(w.window.get(), 16, 14), (M{40, 26, 33, 47, false}));
    controls->closeButton()->hide();
    // With no buttons left, the measurement gives the same values as the "nothing measured" case.
    EXPECT_EQ(veskMeasureTitlebarMetrics(w.window.get(), 16, 14), (M{93, 26, 23, 37, false}));
}

TEST(TitlebarHeader, LeadingPaddingFollowsTheMeasuredButtonsAndFullScreen) {
    ChromeWindow unmeasured(false);
    // An unmeasured header pads by the fallback leading clearance of 93.
    EXPECT_EQ(unmeasured.header->leadingPadding(), 93);
    EXPECT_EQ(veskTitlebarMetrics(unmeasured.header), M::defaults());

    ChromeWindow w;
    ASSERT_TRUE(VeskTest::waitUntil([&] { return w.header->leadingPadding() == 84; }));
    EXPECT_EQ(w.header->height(), 52);
    EXPECT_TRUE(w.header->windowControls()->isVisible());

    // In full screen the padding drops to 16 and the window controls hide; both come back after
    // showNormal.
    w.window->showFullScreen();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return w.store->metrics().isFullScreen; }));
    EXPECT_TRUE(VeskTest::waitUntil([&] { return w.header->leadingPadding() == 16; })) << w.header->leadingPadding();
    EXPECT_FALSE(w.header->windowControls()->isVisible());
    w.window->showNormal();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !w.store->metrics().isFullScreen; }));
    // The header follows the stored metrics in its own turn of the event loop.
    EXPECT_TRUE(VeskTest::waitUntil([&] { return w.header->leadingPadding() == 84; })) << w.header->leadingPadding();
}

// Content 60 high makes the header 76 high, which is 16 more than its content; without tall
// content it stays at 52.
TEST(TitlebarHeader, GrowsWithTallContentAndKeepsItsMinimum) {
    ChromeWindow w;
    EXPECT_EQ(w.header->height(), 52);
    auto* tall = new QWidget;
    tall->setFixedHeight(60);
    w.header->contentLayout()->addWidget(tall);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return w.header->height() == 76; }));
}

TEST(TitlebarStore, WritesOnlyChangedMetrics) {
    VeskTitlebarMetricsStore store;
    QSignalSpy changes(&store, &VeskTitlebarMetricsStore::metricsChanged);
    // The store starts at the defaults, so setting them again emits nothing, and setting the same
    // new value twice emits once.
    store.setMetrics(M::defaults());
    EXPECT_TRUE(changes.isEmpty());
    store.setMetrics({84, 26, 33, 47, false});
    store.setMetrics({84, 26, 33, 47, false});
    EXPECT_EQ(changes.size(), 1);
}

TEST(TitlebarObserver, ReportsChangesOnlyAndLetsGoOfItsWindow) {
    ChromeWindow w;
    std::vector<M> first, second;
    auto observer = std::make_unique<VeskTitlebarObserver>();
    observer->onMetricsChange = [&](const M& m) { first.push_back(m); };
    // Attaching reports the current metrics once at once, before any change happens.
    observer->attach(w.window.get());
    ASSERT_TRUE(observer->isObserving());
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first.front(), (M{84, 26, 33, 47, false}));

    // A resize that leaves the buttons in place gives no report.
    w.window->resize(1000, 700);   // the buttons stay where they are
    QTest::qWait(30);
    EXPECT_EQ(first.size(), 1u);

    observer->onMetricsChange = [&](const M& m) { second.push_back(m); };
    w.header->windowControls()->zoomButton()->hide();
    // Hiding zoom leaves the minimise disc ending at 48, and adding 14 gives 62; the resize
    // prompts a new measurement.
    w.window->resize(1001, 700);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !second.empty(); }));
    EXPECT_EQ(second.back().leadingClearance, 62);
    EXPECT_EQ(first.size(), 1u);

    // Attaching nullptr stops the observing, so the later button change and resize report nothing.
    observer->attach(nullptr);
    EXPECT_FALSE(observer->isObserving());
    w.header->windowControls()->zoomButton()->show();
    w.window->resize(1100, 700);
    QTest::qWait(30);
    EXPECT_EQ(second.size(), 1u);

    observer->attach(w.window.get());
    ASSERT_TRUE(observer->isObserving());
    observer.reset();   // destroying it removes its filter from the window
    w.window->resize(1200, 700);
    // The resize after the observer is gone must not call into it; the test passes by not
    // crashing.
    QTest::qWait(30);
}

TEST(TitlebarSidebar, ContentStartsBelowTheButtons) {
    for (double extra : {0.0, 10.0}) {
        ChromeWindow w;
        // With every button hidden, the clearance falls back to 37, and the sidebar's top margin
        // is 37 plus extra.
        for (auto* b : w.header->windowControls()->findChildren<VeskWindowControlButton*>()) b->hide();
        auto* sidebar = new QWidget(w.window.get());
        veskSidebarTitlebarClearance(sidebar, extra);
        w.window->resize(901, 600);
        ASSERT_TRUE(VeskTest::waitUntil([&] { return w.store->metrics().sidebarTopClearance == 37; }));
        EXPECT_EQ(sidebar->contentsMargins().top(), 37 + extra);
    }
}

TEST(TitlebarDoubleClick, DesktopSettingValues) {
    // Only the exact lowercase values count, with or without gsettings' trailing newline; anything
    // else, including a different case or an empty value, reads as zoom.
    const std::pair<std::string, VeskTitlebarDoubleClickAction> cases[] = {
        {"'toggle-maximize'\n", VeskTitlebarDoubleClickAction::zoom},
        {"'minimize'\n", VeskTitlebarDoubleClickAction::minimize},
        {"'none'", VeskTitlebarDoubleClickAction::none},
        {"'Minimize'", VeskTitlebarDoubleClickAction::zoom},
        {"'lower'", VeskTitlebarDoubleClickAction::zoom},
        {"", VeskTitlebarDoubleClickAction::zoom},
    };
    for (const auto& [value, action] : cases) EXPECT_EQ(veskDoubleClickActionFromGnomeSetting(value), action) << value;
}

TEST(TitlebarDoubleClick, AMissingSchemaReadsAsZoom) {
    // An empty schema folder leaves the schema missing, which must read as zoom; the variable is
    // unset afterwards so later tests see the normal schemas.
    qputenv("GSETTINGS_SCHEMA_DIR", QByteArray::fromStdString(VeskTest::makeTempDirectory("no-schemas").string()));
    EXPECT_EQ(veskDesktopDoubleClickAction(), VeskTitlebarDoubleClickAction::zoom);
    qunsetenv("GSETTINGS_SCHEMA_DIR");
}

TEST(TitlebarHeader, ButtonsZoomAndCloseAndEmptyPartsDragTheWindow) {
    ChromeWindow w;
    auto* controls = w.header->windowControls();
    QTest::mouseClick(controls->zoomButton(), Qt::LeftButton);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return w.window->isMaximized(); }));
    QTest::mouseClick(controls->zoomButton(), Qt::LeftButton);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !w.window->isMaximized(); }));

    // Without a window manager to hand the move to, the header moves the window itself.
    const QPoint before = w.window->pos();
    // (400, 20) lies in empty header space to the right of the buttons, whose leading clearance is
    // 84.
    const QPoint grip(400, 20);
    QTest::mousePress(w.header, Qt::LeftButton, {}, grip);
    // The move event is sent by hand with the left button held, since QTest offers no drag while a
    // button is pressed.
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(30, 12)), w.header->mapToGlobal(QPointF(grip + QPoint(30, 12))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.header, &move);
    QTest::mouseRelease(w.header, Qt::LeftButton, {}, grip + QPoint(30, 12));
    // The window moves by exactly the pointer's travel of (30, 12).
    EXPECT_EQ(w.window->pos(), before + QPoint(30, 12));

    QTest::mouseClick(controls->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(w.window->isVisible());
}

TEST(TitlebarHeader, Screenshot) {
    ChromeWindow w;
    auto* badge = new VeskVersionBadgeButton("VeskStudio", {"1.4.0", "140"}, nullptr, VeskProductPalette::deepViolet,
                                             VeskLanguage::en, false, true);
    w.header->contentLayout()->addWidget(badge);
    w.window->setStyleSheet("background: #2a1a4a;");
    w.window->resize(900, 120);
    QTest::qWait(30);
    // Hovered discs show their glyphs.
    QEnterEvent enter(QPointF(7, 7), QPointF(7, 7), QPointF(7, 7));
    // The enter events make the close and minimise discs act hovered before the grab.
    for (auto* b : {w.header->windowControls()->closeButton(), w.header->windowControls()->minimizeButton()})
        QApplication::sendEvent(b, &enter);
    const QImage shot = w.header->grab().toImage();
    ASSERT_TRUE(shot.save(QString::fromStdString((VeskTest::outputDirectory() / "titlebar.png").string())));
    // The close disc is drawn where the metrics say it is.
    const QColor centre = shot.pixelColor(19 * shot.devicePixelRatio(), 20 * shot.devicePixelRatio());
    EXPECT_GT(centre.red(), 200);
}

} // namespace
