// Screen capture paced by the render tick, on a private X server per test (nothing
// else draws there): each tick finds a frame taken since the tick before, an
// unchanged screen is not grabbed again, steady capture makes no new buffers, and the
// buffers kept in reserve are ready to write.

#include "../Pipeline/PipelineTestSupport.h"
#include "PrivateXServer.h"
#include "SceneCompositorEngine.h"
#include "ScreenSourceCaptureService.h"
#include "StudioRenderPipelineEngine.h"
#include "VeskAppLogger.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <sys/resource.h>

using namespace PipelineTest;
using CompositorTest::layer;
using CompositorTest::scene;

namespace {

VeskAppLogger& logger() {
    static VeskAppLogger instance("VeskStudioCaptureTimingTests");
    return instance;
}

// One plain window of the test's own on the private server, whose colour the test sets.
class ColourPanel {
public:
    ColourPanel(int x, int y, int w, int h) {
        conn_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(conn_)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        window_ = xcb_generate_id(conn_);
        const std::uint32_t values[] = {0x000000, 1};
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, screen->root, static_cast<int16_t>(x),
                          static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(conn_, window_);
        sync();
    }
    ~ColourPanel() {
        if (conn_) xcb_disconnect(conn_);
    }
    bool ok() const { return conn_ && !xcb_connection_has_error(conn_); }

    // The new colour is on the server's screen when this returns.
    void paint(std::uint32_t rgb) {
        xcb_change_window_attributes(conn_, window_, XCB_CW_BACK_PIXEL, &rgb);
        xcb_clear_area(conn_, 0, window_, 0, 0, 0, 0);
        sync();
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t window_ = 0;
};

QRgb pixelAt(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

bool near(QRgb a, QRgb b) {
    // Scaling (twice for a large screen) darkens a little.
    return std::abs(qRed(a) - qRed(b)) <= 10 && std::abs(qGreen(a) - qGreen(b)) <= 10 && std::abs(qBlue(a) - qBlue(b)) <= 10;
}

std::unique_ptr<VeskTest::PrivateXServer> startServer(QSize size) {
    VeskTest::PrivateXServerOptions options;
    options.screens = {size};
    options.windowManager = false;
    auto server = std::make_unique<VeskTest::PrivateXServer>(options);
    if (server->isRunning()) server->exportDisplay();
    return server;
}

} // namespace

// Ticks driven by hand: the screen changes before each tick, each tick asks for the
// next frame, and the frame each tick composes was taken after the tick before began:
// it shows the colour painted before that tick or a newer one, never an older one. A display kept at its size and
// one scaled down take both paths of the capture.
TEST(CaptureTiming, EachTickFindsAFrameTakenSinceTheTickBefore) {
    VESK_REQUIRE_RIG_SERVICE(VeskTest::PrivateXServer::toolsAvailable(), "Xvfb");
    const QRgb colours[] = {0xE03030, 0x30E030, 0x3030E0, 0xE0E030, 0x30E0E0, 0xE030E0, 0xF0F0F0, 0x808080};
    for (const QSize screenSize : {QSize(1280, 800), QSize(3000, 1000)}) {
        SCOPED_TRACE(std::to_string(screenSize.width()) + "x" + std::to_string(screenSize.height()));
        auto server = startServer(screenSize);
        ASSERT_TRUE(server->isRunning()) << server->error();
        ColourPanel panel(screenSize.width() / 4, screenSize.height() / 4, screenSize.width() / 2, screenSize.height() / 2);
        ASSERT_TRUE(panel.ok());
        server->movePointer(5, 5);

        auto capture = std::make_shared<ScreenSourceCaptureService>(logger());
        capture->startDisplayCapture(std::nullopt, std::nullopt, 15, false);
        auto clock = std::make_shared<ManualClock>();
        auto recorder = std::make_shared<FakeRecorder>();
        recorder->recording = true;
        auto compositor = std::make_shared<SceneCompositorEngine>();
        StudioRenderPipelineEngine pipeline(compositor, capture, nullptr, {recorder, nullptr, nullptr, nullptr}, clock);
        // The display over the whole 320-wide canvas; the panel's centre is the canvas's.
        const double canvasHeight = 320.0 * screenSize.height() / screenSize.width();
        pipeline.updateState(snapshot(scene({layer(StudioSourceKind::displayCapture, NormalizedLayerRect::fullCanvas)}),
                                      320, canvasHeight));
        pipeline.start(60);
        pipeline.waitUntilIdle();
        const int cx = 160, cy = static_cast<int>(canvasHeight / 2);

        std::uint64_t buffersAfterWarmUp = 0;
        std::size_t canvasesAfterWarmUp = 0;
        const int ticks = 48;
        for (int k = 0; k < ticks; ++k) {
            const std::size_t painted = static_cast<std::size_t>(k) % std::size(colours);
            panel.paint(colours[painted]);
            const auto handledBefore = capture->captureStats();
            clock->advanceSeconds(1.0 / 60);
            clock->fire();
            pipeline.waitUntilIdle();
            // The grab this tick asked for is queued on the capture queue by now.
            capture->waitUntilIdle();
            const auto handled = capture->captureStats();
            EXPECT_GT(handled.framesGrabbed + handled.unchangedSkips,
                      handledBefore.framesGrabbed + handledBefore.unchangedSkips)
                << "tick " << k << " asked for no frame";
            QImage recorded;
            {
                std::lock_guard lock(recorder->mutex);
                recorded = recorder->last;
            }
            ASSERT_FALSE(recorded.isNull());
            if (k == 0) continue;   // the first tick shows what was there before
            const QRgb shown = pixelAt(recorded, cx, cy);
            const std::size_t before = static_cast<std::size_t>(k - 1) % std::size(colours);
            const bool fresh = near(shown, colours[before]) || near(shown, colours[painted]);
            EXPECT_TRUE(fresh) << "tick " << k << " showed " << std::hex << shown << ", painted before it "
                               << colours[before];
            if (k == 8) {
                buffersAfterWarmUp = capture->captureStats().buffersMade;
                canvasesAfterWarmUp = compositor->canvasAllocations();
            }
        }
        // Steady capture writes into the buffers it has: no new segment, no new canvas.
        EXPECT_EQ(capture->captureStats().buffersMade, buffersAfterWarmUp);
        EXPECT_EQ(compositor->canvasAllocations(), canvasesAfterWarmUp);
        EXPECT_GE(capture->captureStats().framesGrabbed, static_cast<std::uint64_t>(ticks));
        pipeline.stop();
        pipeline.waitUntilIdle();
        capture->stopCapture();
    }
}

// A screen nobody draws on is not grabbed again: the frame stays the same picture.
// Drawing, or moving the pointer, brings a new one at the next request.
TEST(CaptureTiming, AnUnchangedScreenIsNotGrabbedAgain) {
    VESK_REQUIRE_RIG_SERVICE(VeskTest::PrivateXServer::toolsAvailable(), "Xvfb");
    auto server = startServer(QSize(800, 600));
    ASSERT_TRUE(server->isRunning()) << server->error();
    ColourPanel panel(100, 100, 300, 200);
    ASSERT_TRUE(panel.ok());
    panel.paint(0x2040A0);
    server->movePointer(700, 500);

    ScreenSourceCaptureService capture(logger());
    // A slow fallback timer: the requests below decide.
    capture.startDisplayCapture(std::nullopt, std::nullopt, 15, false);
    auto handled = [&] {
        const auto s = capture.captureStats();
        return s.framesGrabbed + s.unchangedSkips;
    };
    // Requests are handled on the capture queue; wait for each to be.
    auto request = [&] {
        const auto before = handled();
        capture.requestNextFrame();
        return VeskTest::waitUntil([&] { return handled() > before; }, 20);
    };
    // Let whatever the start drew settle, then take one frame of the still screen.
    ASSERT_TRUE(VeskTest::waitUntil(
        [&] {
            const auto grabbed = capture.captureStats().framesGrabbed;
            return request() && capture.captureStats().framesGrabbed == grabbed;
        },
        20));
    const qint64 still = capture.currentDisplayFrame()->cacheKey();
    const auto skipsBefore = capture.captureStats().unchangedSkips;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(request());
    EXPECT_EQ(capture.currentDisplayFrame()->cacheKey(), still);
    EXPECT_GE(capture.captureStats().unchangedSkips, skipsBefore + 5);

    panel.paint(0xC02020);
    ASSERT_TRUE(request());
    const QImage drawn = *capture.currentDisplayFrame();
    EXPECT_NE(drawn.cacheKey(), still);
    EXPECT_EQ(pixelAt(drawn, 250, 200), 0xC02020u);

    const qint64 beforeMove = drawn.cacheKey();
    ASSERT_TRUE(server->movePointer(250, 200));
    ASSERT_TRUE(request());
    EXPECT_NE(capture.currentDisplayFrame()->cacheKey(), beforeMove) << "a moved pointer is a change";
    capture.stopCapture();
}

// Frames are written again only where the screen changed since the buffer's own last
// frame: whichever pooled buffer a frame lands in, it shows the whole screen as it is,
// and the rows each frame reports as changed hold every row that differs from the frame
// before it.
TEST(CaptureTiming, PartialGrabsShowTheWholeScreenAndReportWhatChanged) {
    VESK_REQUIRE_RIG_SERVICE(VeskTest::PrivateXServer::toolsAvailable(), "Xvfb");
    auto server = startServer(QSize(800, 600));
    ASSERT_TRUE(server->isRunning()) << server->error();
    std::vector<std::unique_ptr<ColourPanel>> panels;
    for (int i = 0; i < 4; ++i) {
        panels.push_back(std::make_unique<ColourPanel>(40 + 150 * i, 30 + 140 * i, 200, 90));
        ASSERT_TRUE(panels.back()->ok());
        panels.back()->paint(0x203040);
    }
    server->movePointer(780, 580);
    ScreenSourceCaptureService capture(logger());
    capture.startDisplayCapture(std::nullopt, std::nullopt, 15, false);
    const QRgb colours[] = {0xD04020, 0x20D040, 0x4020D0, 0xC0C020, 0x20C0C0};
    std::vector<QImage> held;   // consumers keep a few frames, so grabs rotate over buffers
    QImage previous = *capture.currentDisplayFrame();
    for (int step = 0; step < 24; ++step) {
        panels[static_cast<std::size_t>(step) % panels.size()]->paint(colours[step % 5]);
        const QPoint pointer(60 + 29 * step, 50 + 21 * step);
        if (step % 3 == 0) {
            ASSERT_TRUE(server->movePointer(pointer.x(), pointer.y()));
        }
        // As a render tick asks: the grab reads the rows changed since its buffer's frame.
        capture.requestNextFrame();
        capture.waitUntilIdle();
        const QImage frame = *capture.currentDisplayFrame();
        const QImage screen = server->grabRoot().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(screen.size(), frame.size());
        // Everything but the pointer, which the reference grab leaves out.
        const QPoint at = server->pointer();
        int wrong = 0;
        for (int y = 0; y < frame.height(); y += 3)
            for (int x = 0; x < frame.width(); x += 3) {
                if (std::abs(x - at.x()) < 48 && std::abs(y - at.y()) < 48) continue;
                wrong += frame.pixel(x, y) != screen.pixel(x, y);
            }
        EXPECT_EQ(wrong, 0) << "step " << step;
        // (The fallback timer may have taken more frames since; the history links them.)
        const auto history = capture.displayFrameHistory();
        const auto changed = studioChangesBetween(history, previous.cacheKey(), frame.cacheKey());
        ASSERT_TRUE(changed.has_value()) << "step " << step;
        // Every changed pixel lies in a reported part (its rows and columns).
        for (int y = 0; y < frame.height(); ++y) {
            int left = 0, right = 0;
            for (std::size_t i = 0; i < changed->spans().size(); ++i)
                if (y >= changed->spans()[i].first && y < changed->spans()[i].second)
                    std::tie(left, right) = changed->columnsIn(i, frame.width());
            const auto* now = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
            const auto* before = reinterpret_cast<const QRgb*>(previous.constScanLine(y));
            int unreported = -1;
            for (int x = 0; x < frame.width() && unreported < 0; ++x)
                if (now[x] != before[x] && (x < left || x >= right)) unreported = x;
            EXPECT_EQ(unreported, -1) << "step " << step << ": row " << y << " changed unreported";
            if (unreported >= 0) break;
        }
        EXPECT_LT(changed->rowCount(), frame.height()) << "step " << step << ": one panel changed, not the screen";
        EXPECT_LT(changed->pixelCount(frame.width()), static_cast<long long>(frame.width()) * changed->rowCount())
            << "step " << step << ": one panel's columns changed, not whole rows";
        held.push_back(frame);
        if (held.size() > 3) held.erase(held.begin());
        previous = frame;
    }
    capture.stopCapture();
}

// The frames a display capture keeps in reserve are ready at its start: while
// consumers hold every frame (a recorder's queue backing up), each new grab lands in a
// buffer not written before, and that first write maps no fresh page (a 1080p frame
// not yet present takes 2,025 page faults, tens of milliseconds on a virtual machine).
TEST(CaptureTiming, ReservedFramesTakeNoPageFaultWhenFirstWritten) {
    VESK_REQUIRE_RIG_SERVICE(VeskTest::PrivateXServer::toolsAvailable(), "Xvfb");
    auto server = startServer(QSize(1920, 1080));
    ASSERT_TRUE(server->isRunning()) << server->error();
    ColourPanel panel(200, 200, 1200, 600);
    ASSERT_TRUE(panel.ok());
    server->movePointer(5, 5);
    ScreenSourceCaptureService capture(logger());
    capture.startDisplayCapture(std::nullopt, std::nullopt, 15, false);
    const auto buffersAtStart = capture.captureStats().buffersMade;
    auto minorFaults = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    };
    std::vector<QImage> held{*capture.currentDisplayFrame()};
    const long faultsBefore = minorFaults();
    for (const std::uint32_t colour : {0xE03030u, 0x30E030u, 0x3030E0u}) {
        panel.paint(colour);
        capture.requestNextFrame();
        capture.waitUntilIdle();
        held.push_back(*capture.currentDisplayFrame());
        ASSERT_EQ(pixelAt(held.back(), 800, 500), colour);
    }
    const long faults = minorFaults() - faultsBefore;
    // Each frame in a buffer of its own, all made at the start.
    for (std::size_t i = 1; i < held.size(); ++i)
        for (std::size_t j = 0; j < i; ++j) ASSERT_NE(held[i].constBits(), held[j].constBits());
    ASSERT_EQ(capture.captureStats().buffersMade, buffersAtStart);
    const long framePages = 1920L * 1080 * 4 / 4096;
    EXPECT_LT(faults, framePages / 2) << "three first writes into reserved frames";
    capture.stopCapture();
}
