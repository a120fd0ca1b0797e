// The drawing overlay without a compositing manager: it cannot be see-through, so it
// shows a still of the screen taken as it opens and draws on that.
#include "FloatingDrawCases.h"

namespace FloatingDrawCases {

TEST_F(FloatingDrawTest, WithoutACompositorItDrawsOnAStillOfTheScreen) {
    ASSERT_FALSE(VeskOverlayWindow::compositingManagerRunning());
    FloatingTest::SolidWindow app(QColor(200, 180, 20), "presentation");
    app.setGeometry(100, 100, 800, 500);
    app.show();
    ASSERT_TRUE(waitForPixel({500, 350}, QColor(200, 180, 20)));
    open(PresentationOverlayMode::freehandPen, 0x38E8FF);
    EXPECT_FALSE(drawing().canvasWindow()->isTranslucent());
    EXPECT_FALSE(canvas().backdrop().isNull());
    // The still shows what was there; a later change under it is not seen.
    app.setColor(QColor(20, 20, 200));
    settle(300);
    EXPECT_TRUE(waitForPixel({500, 350}, QColor(200, 180, 20)));
    dragAlong({{300, 350}, {700, 350}});
    EXPECT_TRUE(waitForPixel({500, 350}, hexColor(0x38E8FF), 10));
    EXPECT_TRUE(near(rootPixel({500, 380}), QColor(200, 180, 20), 6));
    // Closed, the application shows as it is now.
    vm_->toggleFullScreenDrawOverlay();
    EXPECT_TRUE(waitForPixel({500, 380}, QColor(20, 20, 200)));
}

} // namespace FloatingDrawCases

namespace FloatingDrawCases {

// Without a compositing manager the pill and the prompter are cut to their shapes: the
// screen shows beside their rounded ends, not a box.
TEST_F(FloatingDrawTest, ThePillAndThePrompterAreCutToTheirShapes) {
    vm_->toggleFloatingControlPill();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return pill().panel() && pill().panel()->isVisible(); }, 10));
    EXPECT_FALSE(pill().panel()->isTranslucent());
    const QRect p = pill().panel()->frameGeometry();
    EXPECT_TRUE(waitForPixel(p.topLeft() + QPoint(1, 1), groundColor(), 6));
    EXPECT_TRUE(waitForPixel(p.topLeft() + QPoint(560, 26), QColor(22, 13, 43), 10))
        << FloatingTest::colorText(rootPixel(p.topLeft() + QPoint(560, 26)));
    vm_->showNotchPrompterOverlay();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return prompter().panel() && prompter().panel()->isVisible(); }, 10));
    const QRect t = prompter().panel()->frameGeometry();
    EXPECT_TRUE(waitForPixel(t.topLeft() + QPoint(1, 1), groundColor(), 6));
}

} // namespace FloatingDrawCases

namespace {

// The canvas view on its own with a clock the test moves: what each change marks for
// repainting, and what a paint of the marked area puts there.
class FullScreenDrawViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view_ = std::make_unique<FullScreenDrawView>([this] { return now_; });
        view_->resize(1600, 1000);
    }
    void advance(double seconds) {
        now_ += std::chrono::duration_cast<FullScreenDrawView::Clock::duration>(std::chrono::duration<double>(seconds));
    }
    static double area(const QRegion& r) {
        double a = 0;
        for (const QRect& rect : r) a += double(rect.width()) * rect.height();
        return a;
    }
    QImage paintAll() {
        QImage image(view_->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        view_->paintRegion(p, QRegion(view_->rect()), true);
        return image;
    }
    void drawLine(PresentationOverlayMode mode, int y, int points = 120) {
        view_->setMode(mode);
        view_->press({100, double(y)});
        for (int i = 1; i < points; ++i) view_->drag({100.0 + i * 10, y + 40 * std::sin(i / 6.0)});
        view_->release();
    }
    FullScreenDrawView::Clock::time_point now_ = FullScreenDrawView::Clock::now();
    std::unique_ptr<FullScreenDrawView> view_;
};

TEST_F(FullScreenDrawViewTest, OnlyWhatChangedIsMarkedForRepainting) {
    const double screen = 1600.0 * 1000.0;
    drawLine(PresentationOverlayMode::freehandPen, 300);
    // One more point of a long line marks that segment, not the line.
    const QRegion before = view_->pendingRepaint();
    view_->setMode(PresentationOverlayMode::freehandPen);
    view_->press({100, 700});
    view_->drag({1300, 700});
    const QRegion afterLong = view_->pendingRepaint() - before;
    view_->drag({1305, 702});
    const QRegion segment = view_->pendingRepaint() - before - afterLong;
    EXPECT_LT(area(segment), 400) << "one 5 px segment";
    view_->release();

    // A fade tick marks the lasers' pieces only: a thin band, not their boxes.
    FullScreenDrawView fresh([this] { return now_; });
    fresh.resize(1600, 1000);
    fresh.setMode(PresentationOverlayMode::fadingLaser);
    for (int band = 0; band < 3; ++band) {
        fresh.press({100, 150.0 + band * 300});
        for (int i = 1; i < 120; ++i) fresh.drag({100.0 + i * 12, 150 + band * 300 + 80 * std::sin(i / 5.0)});
        fresh.release();
    }
    // Nothing is pending once painted; a tick then marks what the lasers cover.
    QImage sink(fresh.size(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&sink);
        fresh.paintRegion(p, fresh.pendingRepaint(), true);
    }
    FullScreenDrawView* f = &fresh;
    const double boxes = 3 * (120 * 12.0 + 20) * (160 + 20);
    advance(0.1);
    f->pruneLasers();
    EXPECT_GT(area(f->pendingRepaint()), 3 * 120 * 12.0 * 7);
    EXPECT_LT(area(f->pendingRepaint()), 0.7 * boxes) << "well inside the strokes' boxes";
    EXPECT_LT(area(f->pendingRepaint()), 0.5 * screen);
}

TEST_F(FullScreenDrawViewTest, ALaserIsDrawnAsAPenLineFadingAndHiddenBeforeItIsRemoved) {
    drawLine(PresentationOverlayMode::fadingLaser, 300);
    const QImage fresh = paintAll();
    const QPoint onLine(100, 300);   // its first point
    EXPECT_EQ(qAlpha(fresh.pixel(onLine)), 255);
    EXPECT_EQ(fresh.pixelColor(onLine).rgb() & 0xFFFFFF, 0xFF5D9Eu);
    advance(0.775);
    EXPECT_NEAR(qAlpha(paintAll().pixel(onLine)), 128, 2);
    advance(1.53 - 0.775);
    view_->pruneLasers();
    ASSERT_EQ(view_->strokes().size(), 1u) << "still there";
    EXPECT_EQ(qAlpha(paintAll().pixel(onLine)), 0) << "but no longer drawn";
    // Removed at 1.55 s, also while its button is still held: the rest of that drag
    // draws nothing.
    view_->setMode(PresentationOverlayMode::fadingLaser);
    view_->press({100, 800});
    advance(1.56);
    view_->pruneLasers();
    EXPECT_TRUE(view_->strokes().empty());
    view_->drag({400, 800});
    EXPECT_TRUE(view_->strokes().empty());
    view_->release();

    // The laser's picture is its line: the same points stroked 7 px wide at once.
    QImage pen(view_->size(), QImage::Format_ARGB32_Premultiplied);
    pen.fill(Qt::transparent);
    {
        std::vector<QPointF> points{{100, 300}};
        for (int i = 1; i < 120; ++i) points.emplace_back(100.0 + i * 10, 300 + 40 * std::sin(i / 6.0));
        QPainter p(&pen);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0xFF, 0x5D, 0x9E), 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(points.data(), static_cast<int>(points.size()));
    }
    // Drawn a segment at a time as the pointer moves, only the antialiased rim at the
    // joins may differ: what the line fully covers and what it leaves are the same.
    int coreMissing = 0, extra = 0;
    for (int y = 250; y < 350; ++y)
        for (int x = 90; x < 1300; ++x) {
            const int want = qAlpha(pen.pixel(x, y)), got = qAlpha(fresh.pixel(x, y));
            if (want == 255 && got != 255) ++coreMissing;
            if (want == 0 && got != 0) ++extra;
        }
    EXPECT_EQ(coreMissing, 0);
    EXPECT_EQ(extra, 0);
}

// A two-second gesture with the fade tick running throughout: the laser stays while
// it is drawn and fades from its release.
TEST_F(FullScreenDrawViewTest, ALaserDrawnLongerThanItsLifetimeFadesFromItsRelease) {
    view_->setMode(PresentationOverlayMode::fadingLaser);
    view_->press({100, 300});
    for (int i = 1; i <= 40; ++i) {
        advance(0.05);
        view_->pruneLasers();
        view_->drag({100.0 + i * 20, 300});
    }
    advance(0.1);   // 2.1 s after the press, the pointer held still
    view_->pruneLasers();
    ASSERT_EQ(view_->strokes().size(), 1u);
    EXPECT_EQ(view_->strokes()[0].points.size(), 41u);
    EXPECT_GT(qAlpha(paintAll().pixel(100, 300)), 200) << "its first point is still bright";
    view_->release();
    advance(FullScreenDrawGeometry::laserLifetimeSeconds - 0.01);
    view_->pruneLasers();
    ASSERT_EQ(view_->strokes().size(), 1u) << "aged from the release";
    advance(0.02);
    view_->pruneLasers();
    EXPECT_TRUE(view_->strokes().empty());
}

TEST_F(FullScreenDrawViewTest, StampsUndoAndClearKeepTheirCount) {
    view_->setMode(PresentationOverlayMode::numberedStamp);
    for (int i = 0; i < 3; ++i) view_->press({200.0 + i * 100, 200});
    view_->setMode(PresentationOverlayMode::freehandPen);
    view_->press({100, 600});
    view_->drag({300, 600});
    EXPECT_EQ(view_->nextStamp(), 4);
    view_->undoLast();   // the pen line
    EXPECT_EQ(view_->nextStamp(), 4);
    view_->undoLast();   // stamp 3
    EXPECT_EQ(view_->nextStamp(), 3);
    view_->setMode(PresentationOverlayMode::numberedStamp);
    view_->press({500, 200});
    EXPECT_EQ(view_->strokes().back().stampNumber, 3);
    view_->clearAll();
    EXPECT_TRUE(view_->strokes().empty());
    EXPECT_EQ(view_->nextStamp(), 1);
    view_->undoLast();   // nothing to undo
    EXPECT_EQ(view_->nextStamp(), 1);
    // A spotlight makes no stroke and goes with the button.
    view_->setMode(PresentationOverlayMode::cursorSpotlight);
    view_->press({800, 500});
    EXPECT_TRUE(view_->spotlight());
    view_->drag({820, 500});
    EXPECT_EQ(*view_->spotlight(), QPointF(820, 500));
    view_->release();
    EXPECT_FALSE(view_->spotlight());
    EXPECT_TRUE(view_->strokes().empty());
}

} // namespace
