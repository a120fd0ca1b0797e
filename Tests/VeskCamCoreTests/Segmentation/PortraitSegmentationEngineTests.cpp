/*
 * Checks the portrait background engine in two ways: the static composite() is probed pixel by
 * pixel on checkerboard frames with box masks, and engine instances are driven through segmenters
 * whose answers a test scripts or holds behind a gate. A Script object is owned jointly by the
 * test and its segmenter through a shared_ptr. Each step queues one action, calls apply(), then
 * reads back how often personMask() and reset() ran. Warn entries in the logger's portrait
 * category are the visible record of failures, rate limiting and a missing model. The last test
 * runs the installed model on a fixture picture and compares the result against a stored float
 * mask.
 */
#include "MaskImages.h"
#include "PortraitSegmentationEngine.h"
#include "VeskAppLogger.h"
#include "VeskImageOps.h"
#include "VeskPaths.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <QColor>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace {

using Mode = PortraitBackgroundMode;

// The two colours differ by 190, 30 and 160 per channel, so their blurred mean (125, 75, 120) lies
// 95 from either one in red; the room probes' distance threshold of 40 depends on that gap.
const QRgb colourA = qRgb(220, 60, 40);
const QRgb colourB = qRgb(30, 90, 200);

// A 2-pixel checkerboard of two colours: any blur flattens it at once.
QImage checkerFrame(int w = 160, int h = 90) {
    QImage frame(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) frame.setPixel(x, y, ((x / 2 + y / 2) % 2) ? colourA : colourB);
    return frame;
}

// Takes the largest absolute difference over the three colour channels and ignores alpha; colourA
// against colourB gives max(190, 30, 160) = 190.
int channelDistance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Both images are converted to one 32-bit format first, so the source format does not affect the
// result; images of different sizes are never equal.
bool samePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return false;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int row = 0; row < x.height(); ++row)
        if (std::memcmp(x.constScanLine(row), y.constScanLine(row), static_cast<std::size_t>(x.width()) * 4) != 0)
            return false;
    return true;
}

// A segmenter that plays a script: a mask, no mask, or a failure per frame.
struct Script {
    enum class Action { mask, empty, fail };
    // Locked by personMask() and reset() while they update the counters and pop the queue.
    std::mutex mutex;
    std::deque<Action> actions;
    QImage mask;
    int calls = 0;
    int resets = 0;
};

class ScriptedSegmenter : public CamPersonSegmenter {
public:
    explicit ScriptedSegmenter(std::shared_ptr<Script> script) : script_(std::move(script)) {}
    QImage personMask(const QImage&) override {
        std::lock_guard guard(script_->mutex);
        ++script_->calls;
        // An exhausted queue behaves like the empty action, so an unscripted call yields no mask
        // and no error; the front is popped only when it exists.
        const Script::Action action = script_->actions.empty() ? Script::Action::empty : script_->actions.front();
        if (!script_->actions.empty()) script_->actions.pop_front();
        switch (action) {
        case Script::Action::mask: return script_->mask;
        case Script::Action::empty: return {};
        // This text must appear after the engine's "Portrait segmentation failed: " prefix, as the
        // rate-limit test checks.
        case Script::Action::fail: throw CamSegmentationError("camera stalled");
        }
        // Reached only for a value outside the three enumerators, and it keeps every path
        // returning.
        return {};
    }
    void reset() override {
        std::lock_guard guard(script_->mutex);
        ++script_->resets;
    }

private:
    std::shared_ptr<Script> script_;
};

// Each engine under test gets its own logger, so the warning counts cover only that engine.
std::unique_ptr<VeskAppLogger> makeLogger() {
    return std::make_unique<VeskAppLogger>("VeskCamTest", VeskTest::makeTempDirectory("logs"));
}

// Besides the category, the filter checks that the level is exactly warn, so the count includes
// only the engine's portrait warnings.
std::vector<VeskLogEntry> portraitWarnings(const VeskAppLogger& logger) {
    std::vector<VeskLogEntry> out;
    for (auto& e : logger.recentEntries(1000, VeskLogLevel::warn))
        if (e.category == "portrait" && e.level == VeskLogLevel::warn) out.push_back(e);
    return out;
}

} // namespace

// The person keeps its exact pixels; the background is blurred or dimmed per mode.
TEST(PortraitSegmentation, ModesRestyleOnlyTheBackground) {
    const QImage frame = checkerFrame(320, 180);
    // The person box covers x 120 to 200 and y 60 to 120, as the 7-pixel margins of the probes
    // below show.
    const QImage mask = boxMask(320, 180, 120, 60, 200, 120);
    // This is the integer mean of the two checker colours, (125, 75, 120), which an even blur of
    // the checkerboard settles toward.
    const QRgb mean = qRgb((qRed(colourA) + qRed(colourB)) / 2, (qGreen(colourA) + qGreen(colourB)) / 2,
                           (qBlue(colourA) + qBlue(colourB)) / 2);
    struct Case {
        Mode mode;
        bool dimmed;
    };
    // Only studioDim also darkens the room; the blur modes are checked against the mean instead.
    const std::vector<Case> cases{{Mode::softBlur, false}, {Mode::strongBlur, false}, {Mode::studioDim, true}};
    // Person probes at least 7 pixels inside the mask (beyond the feathering); room
    // probes well away from the mask and the frame's border.
    const std::vector<QPoint> person{{160, 90}, {127, 67}, {192, 112}, {127, 112}, {192, 67}};
    // The nearest room probe, (160, 30), is 30 pixels above the box, well outside any feathered
    // edge.
    const std::vector<QPoint> room{{40, 40}, {280, 140}, {40, 140}, {280, 40}, {160, 30}, {60, 90}};
    for (const Case& c : cases) {
        // Labels every failure with the mode being checked.
        SCOPED_TRACE(VeskJSON::rawValue(c.mode));
        const QImage out = PortraitSegmentationEngine::composite(frame, mask, c.mode);
        ASSERT_EQ(out.size(), frame.size());
        for (QPoint p : person)
            EXPECT_LE(channelDistance(out.pixel(p), frame.pixel(p)), 1) << "person pixel " << p.x() << "," << p.y();
        for (QPoint p : room) {
            const QRgb v = out.pixel(p);
            // Blurred room values sit about 80 or more from either checker colour, so a distance
            // above 40 means the pixel's own colour is gone.
            EXPECT_GT(channelDistance(v, frame.pixel(p)), 40) << "room pixel " << p.x() << "," << p.y() << " kept";
            if (!c.dimmed) {
                // The blur modes must flatten the 2-pixel checker to within 20 levels of the
                // colour mean.
                EXPECT_LE(channelDistance(v, mean), 20) << "room pixel " << p.x() << "," << p.y() << " not blurred";
            } else {
                // Exposure -1.75 EV: the encoded level drops to roughly 0.55 of the blurred one.
                EXPECT_LT(qRed(v), qRed(mean) * 0.75);
                EXPECT_LT(qGreen(v), qGreen(mean) * 0.75);
                EXPECT_LT(qBlue(v), qBlue(mean) * 0.75);
            }
        }
    }
    // Mode off must return the frame bit for bit even when a valid mask is given.
    EXPECT_TRUE(samePixels(PortraitSegmentationEngine::composite(frame, mask, Mode::off), frame));
}

// A mask of any size and grey format is stretched over the whole frame, and its
// edge is feathered (intermediate values only near the edge).
TEST(PortraitSegmentation, MaskIsAlignedToTheFrameAndFeathered) {
    const QImage frame = checkerFrame();
    const QImage small = boxMask(16, 9, 0, 0, 8, 9);   // left half is the person
    struct Case {
        const char* name;
        QImage mask;
    };
    // All three masks mark the same left half as the person; they differ only in size and pixel
    // format, so each must stretch to the same result.
    const std::vector<Case> cases{
        {"grey, one tenth of the size", small},
        {"colour image", small.convertToFormat(QImage::Format_RGB32)},
        {"full size", boxMask(160, 90, 0, 0, 80, 90)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage out = PortraitSegmentationEngine::composite(frame, c.mask, Mode::strongBlur);
        ASSERT_EQ(out.size(), frame.size());
        // Rows 2 and 88 sit at the frame's top and bottom, so a mask that is misaligned or
        // stretched over only part of the height would fail there; the 16x9 mask is scaled 10
        // times.
        for (int y : {2, 45, 88}) {
            for (int x : {1, 30, 60}) EXPECT_LE(channelDistance(out.pixel(x, y), frame.pixel(x, y)), 1) << x << "," << y;
            for (int x : {100, 130, 158}) EXPECT_GT(channelDistance(out.pixel(x, y), frame.pixel(x, y)), 40) << x << "," << y;
        }
    }
    // The feathered edge: on a plain white picture the dimmed room is one flat grey, so
    // a hard mask would give only white and that grey; feathering blends across the edge.
    QImage white(160, 90, QImage::Format_ARGB32_Premultiplied);
    white.fill(Qt::white);
    const QImage out = PortraitSegmentationEngine::composite(white, boxMask(160, 90, 0, 0, 80, 90), Mode::studioDim);
    // Column 150 is 70 pixels from the edge at x = 80, so it reads the flat dimmed grey.
    const int grey = qRed(out.pixel(150, 45));
    EXPECT_LT(grey, 200);
    // Twenty pixels inside the person, the white must survive exactly.
    EXPECT_EQ(qRed(out.pixel(60, 45)), 255);
    std::vector<int> between;
    for (int x = 70; x < 90; ++x) {
        const int v = qRed(out.pixel(x, 45));
        // Only columns visibly between the grey (plus 3) and near-white (below 252) count as
        // blended.
        if (v > grey + 3 && v < 252) between.push_back(x);
    }
    EXPECT_GE(between.size(), 6u) << "the mask edge should be feathered over several pixels";
    // All blending must lie between columns 73 and 86, about 7 pixels either side of the edge at x
    // = 80.
    for (int x : between) EXPECT_TRUE(x >= 73 && x <= 86) << "blending far from the edge at " << x;
}

// A null or zero-sized mask leaves the frame untouched, and a null frame gives a null result
// whatever the mask is.
TEST(PortraitSegmentation, EmptyInputsPassThrough) {
    const QImage frame = checkerFrame();
    EXPECT_TRUE(samePixels(PortraitSegmentationEngine::composite(frame, QImage(), Mode::softBlur), frame));
    EXPECT_TRUE(samePixels(PortraitSegmentationEngine::composite(frame, QImage(0, 0, QImage::Format_Grayscale8), Mode::softBlur), frame));
    EXPECT_TRUE(PortraitSegmentationEngine::composite(QImage(), boxMask(4, 4, 0, 0, 2, 2), Mode::softBlur).isNull());
}

// The cached mask: kept through empty and failed frames, dropped by mode off and reset().
TEST(PortraitSegmentation, CachedMaskAcrossFrames) {
    using A = Script::Action;
    enum class Outcome { unchanged, styled };
    struct Step {
        Mode mode;
        std::optional<A> action;   // nothing: the segmenter must not be asked
        Outcome outcome;
        // When set, engine.reset() runs before this step's action is queued and apply() is called.
        bool resetBefore = false;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // In "last good mask reused", the studioDim step shows that a mask cached under softBlur also
    // serves a different mode; in "off clears the mask", the later fail and empty steps prove that
    // off dropped it.
    const std::vector<Case> cases{
        {"no mask yet", {{Mode::softBlur, A::empty, Outcome::unchanged}, {Mode::softBlur, A::fail, Outcome::unchanged}}},
        {"last good mask reused",
         {{Mode::softBlur, A::mask, Outcome::styled}, {Mode::softBlur, A::empty, Outcome::styled},
          {Mode::softBlur, A::fail, Outcome::styled}, {Mode::studioDim, A::fail, Outcome::styled}}},
        {"off clears the mask",
         {{Mode::strongBlur, A::mask, Outcome::styled}, {Mode::off, std::nullopt, Outcome::unchanged},
          {Mode::strongBlur, A::fail, Outcome::unchanged}, {Mode::strongBlur, A::empty, Outcome::unchanged},
          {Mode::strongBlur, A::mask, Outcome::styled}}},
        {"reset clears the mask",
         {{Mode::softBlur, A::mask, Outcome::styled}, {Mode::softBlur, A::empty, Outcome::unchanged, true}}},
    };
    const QImage frame = checkerFrame();
    const QImage mask = boxMask(32, 18, 8, 4, 24, 14);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new script, logger and engine, so only steps within one case share the
        // cached mask.
        auto script = std::make_shared<Script>();
        script->mask = mask;
        auto logger = makeLogger();
        PortraitSegmentationEngine engine(*logger, std::make_unique<ScriptedSegmenter>(script));
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            if (s.resetBefore) {
                engine.reset();
                // Only one step in all the cases resets, so the engine's reset() must reach the
                // segmenter exactly once.
                EXPECT_EQ(script->resets, 1);
            }
            const int callsBefore = script->calls;
            if (s.action) script->actions.push_back(*s.action);
            const QImage out = engine.apply(frame, s.mode);
            EXPECT_EQ(script->calls - callsBefore, s.action ? 1 : 0);
            // A styled result must equal composite() with the script's 32x18 mask, so apply() must
            // composite the cached mask in the step's own mode.
            if (s.outcome == Outcome::unchanged) EXPECT_TRUE(samePixels(out, frame));
            else EXPECT_TRUE(samePixels(out, PortraitSegmentationEngine::composite(frame, mask, s.mode)));
        }
    }
}

// At most one warning per 10 seconds of the monotonic clock; the first is always logged.
TEST(PortraitSegmentation, FailureWarningsAreRateLimited) {
    auto script = std::make_shared<Script>();
    auto logger = makeLogger();
    // The injected clock starts an hour past the steady clock's zero point, so every time it
    // reports lies well above zero.
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    std::chrono::milliseconds now{0};
    // The clock lambda captures now by reference, so assigning now before each apply() moves the
    // engine's time.
    PortraitSegmentationEngine engine(*logger, std::make_unique<ScriptedSegmenter>(script),
                                      [&] { return start + now; });
    struct Tick {
        int ms;
        bool logged;
    };
    // The window is measured from the last logged warning: 10000 logs because it is exactly 10 s
    // after 0; 19900 is 9.9 s after 10000, so it does not log; 20500 is 10.5 s after, so it logs;
    // 30400 does not log, and 31000 does.
    const std::vector<Tick> ticks{{0, true}, {3000, false}, {9999, false}, {10000, true}, {19900, false},
                                  {20500, true}, {30400, false}, {31000, true}};
    std::size_t expected = 0;
    for (const Tick& t : ticks) {
        SCOPED_TRACE("at " + std::to_string(t.ms) + " ms");
        now = std::chrono::milliseconds(t.ms);
        script->actions.push_back(Script::Action::fail);
        engine.apply(checkerFrame(8, 8), Mode::softBlur);
        if (t.logged) ++expected;
        const auto warnings = portraitWarnings(*logger);
        // The count is cumulative across ticks, so it checks every tick's decision.
        ASSERT_EQ(warnings.size(), expected);
        // Every failure here has the same text, so checking the first entry is enough.
        EXPECT_EQ(warnings.front().message, "Portrait segmentation failed: camera stalled");
    }
    // Frames that succeed in between do not log and do not move the window.
    now = std::chrono::milliseconds(32000);
    script->actions.push_back(Script::Action::mask);
    script->mask = boxMask(8, 8, 0, 0, 4, 8);
    engine.apply(checkerFrame(8, 8), Mode::softBlur);
    // After a successful frame, the count must still match the earlier one.
    EXPECT_EQ(portraitWarnings(*logger).size(), expected);
}

// Without the model file the picture stays as it is and the log says why, once.
TEST(PortraitSegmentation, MissingModelLeavesThePictureAndSaysWhy) {
    auto logger = makeLogger();
    // Nothing is created at this path inside the temporary directory, so the model file does not
    // exist.
    const auto absent = VeskTest::makeTempDirectory() / "Models" / "selfie_segmentation_landscape.tflite";
    PortraitSegmentationEngine engine(*logger, std::make_unique<CamModelPersonSegmenter>(absent));
    const QImage frame = checkerFrame();
    // Three frames fail, yet only one warning may appear.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(samePixels(engine.apply(frame, Mode::studioDim), frame));
    const auto warnings = portraitWarnings(*logger);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].message.find("Portrait segmentation failed: "), std::string::npos);
    EXPECT_NE(warnings[0].message.find("missing"), std::string::npos) << warnings[0].message;
    EXPECT_NE(warnings[0].message.find("fetch-model.sh"), std::string::npos) << warnings[0].message;

    // A damaged file is a failure of the same kind, not a crash.
    VeskTest::writeFile(absent, "not a model at all");
    auto logger2 = makeLogger();
    PortraitSegmentationEngine engine2(*logger2, std::make_unique<CamModelPersonSegmenter>(absent));
    EXPECT_TRUE(samePixels(engine2.apply(frame, Mode::softBlur), frame));
    ASSERT_EQ(portraitWarnings(*logger2).size(), 1u);
    // A damaged file must surface as a TensorFlow Lite error text, not as the missing-file
    // message.
    EXPECT_NE(portraitWarnings(*logger2)[0].message.find("TensorFlow Lite"), std::string::npos);
}

// Segmentations never overlap, and reset() waits for a running one, so the mask that
// segmentation stores is gone once reset() returns.
TEST(PortraitSegmentation, LockCoversTheWholeSegmentation) {
    // Tracks how many personMask() calls are inside at once (inside), the highest that number
    // reached (mostInside) and how many calls started (entered).
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool open = false;
        int inside = 0;
        int mostInside = 0;
        int entered = 0;
    };
    auto gate = std::make_shared<Gate>();
    class GatedSegmenter : public CamPersonSegmenter {
    public:
        explicit GatedSegmenter(std::shared_ptr<Gate> g) : g_(std::move(g)) {}
        QImage personMask(const QImage&) override {
            std::unique_lock lock(g_->m);
            ++g_->entered;
            g_->mostInside = std::max(g_->mostInside, ++g_->inside);
            g_->cv.notify_all();
            // The wait releases the gate mutex, so the main thread can inspect the counters while
            // this call is held inside.
            g_->cv.wait(lock, [&] { return g_->open; });
            --g_->inside;
            return boxMask(16, 9, 4, 2, 12, 7);
        }
    private:
        std::shared_ptr<Gate> g_;
    };

    auto logger = makeLogger();
    PortraitSegmentationEngine engine(*logger, std::make_unique<GatedSegmenter>(gate));
    const QImage frame = checkerFrame();

    auto first = std::async(std::launch::async, [&] { return engine.apply(frame, Mode::softBlur); });
    {
        std::unique_lock lock(gate->m);
        // Waits until the first apply() is inside segmentation, so the second apply() and reset()
        // both start while it is held.
        gate->cv.wait(lock, [&] { return gate->entered == 1; });
    }
    auto second = std::async(std::launch::async, [&] { return engine.apply(frame, Mode::softBlur); });
    std::atomic<bool> resetDone{false};
    auto resetter = std::async(std::launch::async, [&] { engine.reset(); resetDone = true; });

    // While the first segmentation runs, neither the second nor reset() gets in.
    EXPECT_EQ(resetter.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_FALSE(resetDone);
    {
        std::lock_guard lock(gate->m);
        // entered is still 1, so the second apply() has not reached the segmenter either.
        EXPECT_EQ(gate->entered, 1);
        gate->open = true;
    }
    // Notifies after the lock scope ends, so the woken call can take the mutex at once.
    gate->cv.notify_all();
    first.get();
    second.get();
    resetter.get();
    EXPECT_TRUE(resetDone);
    // A maximum of 1 proves that no two segmentations ever overlapped.
    EXPECT_EQ(gate->mostInside, 1);
}

// End to end with the real model: the astronaut keeps her pixels, the room is blurred.
TEST(PortraitSegmentation, RealModelKeepsThePersonSharp) {
    // FAIL() ends the test, so nothing below runs without the model.
    if (!VeskPaths::resource("Models/selfie_segmentation_landscape.tflite"))
        FAIL() << "The segmentation model is not installed: run scripts/fetch-model.sh first.";
    const auto fixtures = VeskTest::sharedDirectory() / "fixtures" / "segmentation";
    QImage source(QString::fromStdString((fixtures / "astronaut_256x144.png").string()));
    ASSERT_FALSE(source.isNull());
    // The 256x144 fixture is scaled 5 times to 1280x720, so each mask cell covers a 5x5 block of
    // frame pixels.
    const QImage frame = source.scaled(1280, 720, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const std::string maskBytes = VeskTest::readFile(fixtures / "astronaut_256x144_mask_f32.raw");
    // The fixture holds one 4-byte float per mask cell, 256 * 144 of them.
    ASSERT_EQ(maskBytes.size(), 256u * 144u * 4u);
    auto reference = [&](int x, int y) {
        float v;
        // Row-major cell index y * 256 + x, copied with memcpy because the string's bytes are not
        // guaranteed to be aligned for float.
        std::memcpy(&v, maskBytes.data() + (static_cast<std::size_t>(y) * 256 + x) * 4, 4);
        return v;
    };
    // Cells well inside or well outside the person (all neighbours agree).
    auto settled = [&](int x, int y, bool person) {
        // Checks a 5x5 neighbourhood, clamped at the borders; every value must be at least 0.98
        // for a person cell or at most 0.02 for a room cell.
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const float v = reference(std::clamp(x + dx, 0, 255), std::clamp(y + dy, 0, 143));
                if (person ? v < 0.98f : v > 0.02f) return false;
            }
        return true;
    };

    auto logger = makeLogger();
    // No segmenter is passed here, so the engine uses its default, which the model check above
    // requires to be installed.
    PortraitSegmentationEngine engine(*logger);
    const QImage out = engine.apply(frame, Mode::softBlur);
    EXPECT_TRUE(portraitWarnings(*logger).empty());
    // The softBlur room must match a Gaussian blur of 10 over the whole frame, to within 3 levels.
    const QImage blurredRoom = VeskImageOps::gaussianBlurred(frame, 10);

    int personProbes = 0, personKept = 0, roomProbes = 0, roomBlurred = 0;
    for (int y = 2; y < 142; y += 3)
        for (int x = 2; x < 254; x += 3) {
            // Maps a cell to the centre of its 5x5 pixel block; cell (2, 2) maps to pixel (12,
            // 12).
            const QPoint p(x * 5 + 2, y * 5 + 2);
            if (settled(x, y, true)) {
                ++personProbes;
                personKept += channelDistance(out.pixel(p), frame.pixel(p)) <= 2;
            } else if (settled(x, y, false)) {
                ++roomProbes;
                roomBlurred += channelDistance(out.pixel(p), blurredRoom.pixel(p)) <= 3;
            }
        }
    ASSERT_GT(personProbes, 50);
    ASSERT_GT(roomProbes, 50);
    // Integer division sets the bar: 200 probes need 196 kept.
    EXPECT_GE(personKept, personProbes * 98 / 100) << personKept << " of " << personProbes;
    EXPECT_GE(roomBlurred, roomProbes * 98 / 100) << roomBlurred << " of " << roomProbes;
}
