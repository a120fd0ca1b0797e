// The program and preview surfaces: newest frame only, one repaint per turn of the
// main loop, the canvas letterboxed into the pane.
#include "FrameChangeTesting.h"
#include "StudioCanvasPresenter.h"
#include "StudioCanvasView.h"
#include "StudioFrameSurface.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QScreen>

#include <cstring>
#include <thread>

namespace {
QImage solid(int w, int h, QColor c) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(c);
    return image;
}

void settle() {
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Left half one colour, right half another.
QImage halves(int w, int h, QColor left, QColor right) {
    QImage image = solid(w, h, right);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x) image.setPixelColor(x, y, left);
    return image;
}

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}
} // namespace

TEST(StudioFrameSurface, ThreeSubmitsGiveOnePaintOfTheThird) {
    auto surface = StudioFrameSurface::make();
    StudioCanvasView view(surface);
    view.resize(320, 180);
    view.show();
    settle();
    const auto paintsBefore = view.paintCount();
    const auto repaintsBefore = surface->scheduledRepaintCount();

    // Three frames from the render thread before the main loop turns.
    std::thread render([&] {
        surface->submit(solid(320, 180, Qt::red), {320, 180});
        surface->submit(solid(320, 180, Qt::green), {320, 180});
        surface->submit(solid(320, 180, Qt::blue), {320, 180});
    });
    render.join();
    EXPECT_TRUE(surface->hasPendingRepaint());
    EXPECT_EQ(surface->scheduledRepaintCount(), repaintsBefore + 1) << "one repaint queued for three frames";
    settle();
    EXPECT_EQ(view.paintCount(), paintsBefore + 1);
    EXPECT_FALSE(surface->hasPendingRepaint());
    EXPECT_TRUE(near(view.grab().toImage().pixelColor(160, 90), Qt::blue));
}

TEST(StudioFrameSurface, FramesWithoutAViewAreKeptAndShownOnAttach) {
    auto surface = StudioFrameSurface::make();
    surface->submit(solid(64, 36, Qt::yellow), {64, 36});
    EXPECT_FALSE(surface->hasPendingRepaint()) << "no view, nothing scheduled";
    EXPECT_EQ(surface->scheduledRepaintCount(), 0u);
    StudioCanvasView view(surface);
    view.resize(64, 36);
    EXPECT_EQ(surface->attachedView(), &view);
    EXPECT_TRUE(near(view.grab().toImage().pixelColor(32, 18), Qt::yellow));
    // Attaching the same view again does nothing; a view that goes detaches itself.
    surface->attach(&view);
    EXPECT_EQ(surface->attachedView(), &view);
}

TEST(StudioFrameSurface, ATallCanvasIsLetterboxedNeverStretched) {
    auto surface = StudioFrameSurface::make();
    StudioCanvasView view(surface);
    view.resize(1600, 900);
    // A 1080 × 1920 canvas: green picture with a red top row band and a blue bottom band.
    QImage frame = solid(1080, 1920, Qt::green);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 1080; ++x) {
            frame.setPixelColor(x, y, Qt::red);
            frame.setPixelColor(x, 1919 - y, Qt::blue);
        }
    surface->submit(frame, {1080, 1920});
    const QImage shot = view.grab().toImage();
    const QColor empty = StudioCanvasPresenter::emptyColor();
    // 900 high means 506.25 wide, centred: from 546.9 to 1053.1.
    EXPECT_TRUE(near(shot.pixelColor(100, 450), empty));
    EXPECT_TRUE(near(shot.pixelColor(540, 450), empty));
    EXPECT_TRUE(near(shot.pixelColor(555, 450), Qt::green));
    EXPECT_TRUE(near(shot.pixelColor(1045, 450), Qt::green));
    EXPECT_TRUE(near(shot.pixelColor(1060, 450), empty));
    EXPECT_TRUE(near(shot.pixelColor(1500, 450), empty));
    // The picture keeps its proportions: its bands are at the very top and bottom.
    EXPECT_TRUE(near(shot.pixelColor(800, 10), Qt::red));
    EXPECT_TRUE(near(shot.pixelColor(800, 890), Qt::blue));
    EXPECT_TRUE(near(shot.pixelColor(800, 60), Qt::green)) << "a 100-row band is 47 rows on screen";
    shot.save(QString::fromStdString((VeskTest::outputDirectory() / "frame-surface-letterbox.png").string()));
}

TEST(StudioCanvasPresenter, LetterboxRects) {
    struct Case {
        StudioSize canvas;
        QSizeF view;
        QRectF expected;
    };
    const Case cases[] = {
        {{1280, 720}, {1920, 1080}, {0, 0, 1920, 1080}},
        {{1080, 1920}, {1600, 900}, {546.875, 0, 506.25, 900}},
        {{1920, 1080}, {1000, 1000}, {0, 218.75, 1000, 562.5}},
        {{0, 1080}, {100, 100}, {}},
        {{1920, 1080}, {1, 0}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(StudioCanvasPresenter::letterboxRect(c.canvas, c.view), c.expected);
}

TEST(StudioFrameSurface, BeforeTheFirstFrameThePaneIsItsDarkColour) {
    auto surface = StudioFrameSurface::make();
    StudioCanvasView view(surface);
    view.resize(200, 100);
    EXPECT_TRUE(near(view.grab().toImage().pixelColor(100, 50), StudioCanvasPresenter::emptyColor()));
}

TEST(StudioFrameSurface, PicturesArriveScaledToTheViewAndTheSameOneIsNotPaintedAgain) {
    auto surface = StudioFrameSurface::make();
    StudioCanvasView view(surface);
    view.resize(480, 270);
    view.show();
    settle();
    const auto submitOnRenderThread = [&](const QImage& frame) {
        std::thread([&] { surface->submit(frame, {1920, 1080}); }).join();
    };
    const auto shows = [&](QColor left, QColor right) {
        const QImage shot = view.grab().toImage();
        const int w = shot.width(), h = shot.height();
        return near(shot.pixelColor(w / 4, h / 2), left) && near(shot.pixelColor(3 * w / 4, h / 2), right);
    };

    // Scaled on the submitting thread, to the view's size: the paint only copies it.
    const QImage first = halves(1920, 1080, Qt::red, Qt::blue);
    submitOnRenderThread(first);
    EXPECT_EQ(surface->scaleCount(), 1u);
    EXPECT_EQ(surface->latestFrame().shown.size(), QSize(480, 270));
    settle();
    EXPECT_TRUE(shows(Qt::red, Qt::blue));

    // The same picture again (an unchanged screen): nothing scaled, nothing painted.
    const auto paints = view.paintCount();
    const auto repaints = surface->scheduledRepaintCount();
    for (int i = 0; i < 3; ++i) submitOnRenderThread(first);
    settle();
    EXPECT_EQ(surface->submitCount(), 4u);
    EXPECT_EQ(surface->scaleCount(), 1u);
    EXPECT_EQ(surface->scheduledRepaintCount(), repaints);
    EXPECT_EQ(view.paintCount(), paints);

    // A changed picture is scaled and painted.
    submitOnRenderThread(halves(1920, 1080, Qt::green, Qt::yellow));
    settle();
    EXPECT_EQ(surface->scaleCount(), 2u);
    EXPECT_EQ(view.paintCount(), paints + 1);
    EXPECT_TRUE(shows(Qt::green, Qt::yellow));

    // A new view size: the picture shown until the next frame is still whole, and the
    // next frame, even the same picture, is scaled for the new size.
    view.resize(320, 180);
    settle();
    EXPECT_TRUE(shows(Qt::green, Qt::yellow));
    submitOnRenderThread(surface->latestFrame().image);
    EXPECT_EQ(surface->scaleCount(), 3u);
    EXPECT_EQ(surface->latestFrame().shown.size(), QSize(320, 180));
    settle();
    EXPECT_TRUE(shows(Qt::green, Qt::yellow));
    view.grab().toImage().save(QString::fromStdString((VeskTest::outputDirectory() / "frame-surface-scaled.png").string()));

    // A hidden view gets no scaled pictures; the frames are still kept for its return.
    view.hide();
    submitOnRenderThread(first);
    EXPECT_EQ(surface->scaleCount(), 3u);
    view.show();
    settle();
    EXPECT_TRUE(shows(Qt::red, Qt::blue));
}

namespace {
using namespace FrameChangeTesting;

// The view's picture as a fresh surface scales it whole.
QImage scaledWhole(const QImage& frame, QSize view) {
    auto surface = StudioFrameSurface::make();
    StudioCanvasView canvas(surface);
    canvas.resize(view);
    canvas.show();
    settle();
    surface->submit(frame, {static_cast<double>(frame.width()), static_cast<double>(frame.height())});
    return surface->latestFrame().shown;
}
} // namespace

TEST(StudioFrameSurface, OnlyPixelsReadingChangedPixelsAreScaledAgainAndTheResultIsTheWholeScale) {
    auto surface = StudioFrameSurface::make();
    StudioCanvasView view(surface);
    view.resize(800, 450);
    view.show();
    settle();
    const QSize pane(800, 450);
    const StudioSize canvas{1920, 1080};
    const auto submit = [&](const QImage& frame, const std::shared_ptr<const StudioFrameHistory>& history) {
        std::thread([&] { surface->submit(frame, canvas, history); }).join();
        settle();   // the paint lets go of the picture, so its buffer is free again
    };

    const QImage a = pattern(1920, 1080, 0);
    const QImage b = withRowsChanged(a, 300, 400, 40);
    const QImage c = withPartChanged(b, 800, 900, 1000, 1300, 90);
    StudioRowSpans all = rowsOf(0, 1080);
    const std::uint64_t whole = 800u * 450u;
    submit(a, historyOf({{&a, all}}));
    EXPECT_EQ(surface->scaledPixelCount(), whole);
    // The second picture goes into a fresh buffer (the first one's is still shown).
    submit(b, historyOf({{&a, all}, {&b, rowsOf(300, 400)}}));
    EXPECT_EQ(surface->scaledPixelCount(), 2 * whole);
    // The third is written into the first one's buffer: only the pixels that read the
    // pixels changed since the first (whole rows, then a part of rows) are scaled, with
    // a margin for the filter.
    const auto history = historyOf({{&a, all}, {&b, rowsOf(300, 400)}, {&c, partOf(800, 900, 1000, 1300)}});
    const auto paintedBefore = view.paintedArea();
    submit(c, history);
    // The view repaints those parts only, and what it shows is the whole picture.
    EXPECT_GT(view.paintedArea() - paintedBefore, 0u);
    EXPECT_LT(view.paintedArea() - paintedBefore, 800u * 450u / 4);
    const QImage painted = view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const auto partial = surface->scaledPixelCount() - 2 * whole;
    EXPECT_GT(partial, 40000u);
    EXPECT_LT(partial, 46000u) << "about 46 rows of 800 pixels, then 46 rows of 130";
    EXPECT_EQ(surface->scaleCount(), 3u);
    const QImage shown = surface->latestFrame().shown;
    ASSERT_EQ(shown.size(), pane);
    EXPECT_EQ(shown, scaledWhole(c, pane)) << "the parts scaled again and the parts kept make the whole picture";
    EXPECT_EQ(painted, shown) << "the parts painted again and the parts kept show the whole picture";

    // A history that does not link the buffer's picture to the new one: scaled whole.
    const QImage d = withRowsChanged(c, 0, 10, 7);
    submit(d, historyOf({{&c, all}, {&d, rowsOf(0, 10)}}));
    EXPECT_EQ(surface->scaledPixelCount() - 2 * whole - partial, whole);
    EXPECT_EQ(surface->latestFrame().shown, scaledWhole(d, pane));
    // No history at all: scaled whole too.
    const QImage e = withRowsChanged(d, 500, 510, 3);
    submit(e, nullptr);
    EXPECT_EQ(surface->scaledPixelCount() - 2 * whole - partial, 2 * whole);
    EXPECT_EQ(surface->latestFrame().shown, scaledWhole(e, pane));
    // The view shows that picture, pixel for pixel.
    EXPECT_EQ(view.grab().toImage().convertToFormat(QImage::Format_RGB32), surface->latestFrame().shown);
}
