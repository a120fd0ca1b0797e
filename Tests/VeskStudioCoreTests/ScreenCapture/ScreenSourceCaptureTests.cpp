/*
 * Tests ScreenSourceCaptureService in two tiers. The pure helpers for output sizing and audio
 * level measurement always run. The rig tests need an X display, and for audio a PulseAudio
 * server, and are skipped through VESK_REQUIRE_RIG_SERVICE when these are missing. The
 * ScreenCaptureRig fixture splits the screen into two xrandr monitors, and solid-colour windows
 * are opened through ImageMagick's display program. The rig tests then check that discovery lists
 * the right windows, that display and window captures show the expected pixels, that closing a
 * captured window interrupts capture, and that system audio carries another process's tone but not
 * the studio's own soundboard.
 */
#include "AudioMixerEngine.h"
#include "ScreenSourceCaptureService.h"
#include "StudioPulseContext.h"
#include "VeskAppLogger.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawnp needs the environment block passed explicitly, and the standard headers are not
// guaranteed to declare environ, so it is declared here.
extern char** environ;

namespace {
// One logger, created on first use, is shared by every service in this file.
VeskAppLogger& logger() {
    static VeskAppLogger instance("VeskStudioCaptureTests");
    return instance;
}

// Rig tests run only when DISPLAY is set and the service reports that it may capture.
bool xAvailable() { return std::getenv("DISPLAY") && ScreenSourceCaptureService::hasPermission(); }

bool pulseReachable() {
    if (!std::getenv("PULSE_SERVER")) return false;
    StudioPulseContext pulse("VeskStudio test probe");
    // A false result from connect() is taken as a successful connection. Without PULSE_SERVER no
    // connection is tried at all.
    return !pulse.connect();
}

pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    // argv points into the strings of args, which outlive the posix_spawnp call.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // argv[0] is looked up on PATH. A spawn failure yields -1, which finish treats as nothing to
    // stop.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

void finish(pid_t& pid) {
    if (pid <= 0) return;
    // SIGTERM followed by waitpid reaps the child. pid is then reset, so a later call, such as the
    // destructor after close(), does nothing.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// Output is discarded. The result is std::system's status, which is 0 when the last shell command
// exits with 0.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Another application's window filled with one colour.
class ColourWindow {
public:
    // Runs display on a solid w×h canvas (xc:colour), placed at x,y by -geometry and titled so
    // findWindow can look it up. A failed spawn leaves pid_ at -1.
    ColourWindow(const std::string& title, const std::string& colour, int x, int y, int w = 400, int h = 300) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        pid_ = spawn({"display", "-title", title, "-geometry", size + "+" + std::to_string(x) + "+" + std::to_string(y),
                      "-size", size, "xc:" + colour});
    }
    ~ColourWindow() { close(); }
    void close() { finish(pid_); }

private:
    pid_t pid_ = -1;
};

// Returns the first listed window whose title contains the text. The waits below call it
// repeatedly until the window shows up.
std::optional<StudioWindowTarget> findWindow(ScreenSourceCaptureService& service, const std::string& title) {
    for (const auto& w : service.discoverTargets().windows)
        if (w.title.find(title) != std::string::npos) return w;
    return std::nullopt;
}

// Drops the alpha byte so that comparisons look at RGB only.
QRgb pixel(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

class ScreenCaptureRig : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xAvailable()) return;
        // Two monitors side by side on the 1920×1080 screen.
        run("xrandr --delmonitor VeskLeft; xrandr --delmonitor VeskRight");
        // Creates two 960×1080 monitors at x 0 and x 960, with physical sizes in millimetres after
        // the slashes. ok_ is set only if both are made, and TearDown removes them only then.
        ok_ = run("xrandr --setmonitor VeskLeft 960/254x1080/286+0+0 screen") == 0 &&
              run("xrandr --setmonitor VeskRight 960/254x1080/286+960+0 none") == 0;
    }
    void TearDown() override {
        if (ok_) run("xrandr --delmonitor VeskLeft; xrandr --delmonitor VeskRight");
    }
    bool ok_ = false;
};
} // namespace

TEST(ScreenCaptureSizes, OneFactorForBothAxes) {
    struct Case {
        int w, h, outW, outH;
    };
    // The expected pairs keep each input's aspect ratio; for example, 300×150 grows to 640×320,
    // both axes scaled by 640/300.
    const Case displays[] = {{1920, 1080, 1920, 1080}, {3024, 1964, 2216, 1440}, {5120, 1440, 2560, 720},
                             {300, 150, 640, 320},     {1512, 982, 1512, 982},   {2560, 1440, 2560, 1440}};
    for (const Case& c : displays) {
        const auto size = ScreenSourceCaptureService::displayOutputSize(c.w, c.h);
        EXPECT_EQ(size, std::make_pair(c.outW, c.outH)) << c.w << "x" << c.h;
    }
    // For windows, 4000×3000 shrinks by 0.48 on both axes to 1920×1440, and 400×120 is kept as is.
    const Case windows[] = {{1001, 601, 1000, 600}, {150, 100, 320, 212}, {400, 120, 400, 120}, {4000, 3000, 1920, 1440}};
    for (const Case& c : windows) {
        const auto size = ScreenSourceCaptureService::windowOutputSize(c.w, c.h);
        EXPECT_EQ(size, std::make_pair(c.outW, c.outH)) << c.w << "x" << c.h;
    }
}

TEST(ScreenCaptureLevels, MeasuresTheFirstValues) {
    std::vector<float> square(4096);
    // A ±1 square wave that switches every 8 values has |v| = 1 everywhere, so both RMS and peak
    // are exactly 1.
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 8) % 2 ? -1.0f : 1.0f;
    auto full = ScreenSourceCaptureService::measureAudioLevels(square.data(), square.size());
    ASSERT_TRUE(full.has_value());
    EXPECT_DOUBLE_EQ(full->rms, 1.0);
    EXPECT_DOUBLE_EQ(full->peak, 1.0);

    // Only the first 2048 values count; non-finite values count as silence.
    std::vector<float> mixed(4096, 0.0f);
    // These 1.0 values lie past the first 2048, so they must not reach the peak.
    for (std::size_t i = 2048; i < 4096; ++i) mixed[i] = 1.0f;
    mixed[0] = std::nanf("");
    mixed[1] = 0.1f;
    auto head = ScreenSourceCaptureService::measureAudioLevels(mixed.data(), mixed.size());
    ASSERT_TRUE(head.has_value());
    EXPECT_NEAR(head->peak, 0.1, 1e-7);
    EXPECT_NEAR(head->rms, std::sqrt(0.01 / 2048) * 2.4, 1e-7);
    // A count of zero yields no measurement.
    EXPECT_FALSE(ScreenSourceCaptureService::measureAudioLevels(mixed.data(), 0).has_value());
}

TEST_F(ScreenCaptureRig, ListsMonitorsAndOtherApplicationsWindows) {
    VESK_REQUIRE_RIG_SERVICE(xAvailable(), "X display");
    ASSERT_TRUE(ok_) << "xrandr --setmonitor failed";
    ScreenSourceCaptureService service(logger());
    ColourWindow red("VeskRed", "red", 100, 200);

    // Windows of this process: one that names our pid and one that names none.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // The test windows use the first screen's root window and visual.
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto makeWindow = [&](int w, int h, bool withPid, const std::string& title) {
        const xcb_window_t win = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, 50, 50, static_cast<uint16_t>(w),
                          static_cast<uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        if (withPid) {
            // 11 is the length of the atom name. The reply is allocated by xcb and freed with
            // std::free below.
            auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "_NET_WM_PID"), nullptr);
            const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
            // Tags the window with this process's pid, which discovery is expected to use to leave
            // the window out.
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, r->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
            std::free(r);
        }
        if (!title.empty())
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                static_cast<uint32_t>(title.size()), title.data());
        xcb_map_window(c, win);
        return win;
    };
    // Four probes: own is pid-tagged; anonymous has no title and is expected to be listed as
    // "App"; narrow is 99 px wide and is expected to be left out; exact is 100×70 with a padded
    // title that is expected to be trimmed.
    const xcb_window_t own = makeWindow(300, 200, true, "VeskOwn");
    const xcb_window_t anonymous = makeWindow(300, 200, false, "");
    const xcb_window_t narrow = makeWindow(99, 200, false, "VeskNarrow");
    const xcb_window_t exact = makeWindow(100, 70, false, "  VeskExact \n");
    xcb_flush(c);

    // Waits until the red window is listed at its full 400×300, then until the last-created probe
    // appears, so that the single listing below sees all of them.
    ASSERT_TRUE(VeskTest::waitUntil(
        [&] {
            auto w = findWindow(service, "VeskRed");
            return w && w->width == 400 && w->height == 300;
        },
        10));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return findWindow(service, "VeskExact").has_value(); }, 10));
    const auto targets = service.discoverTargets();
    ASSERT_EQ(targets.displays.size(), 2u);
    // Titles number the monitors from 1 and show each size with a multiplication sign.
    EXPECT_EQ(targets.displays[0].title, "Display 1 (960\u00D71080)");
    EXPECT_EQ(targets.displays[1].title, "Display 2 (960\u00D71080)");
    EXPECT_NE(targets.displays[0].id, targets.displays[1].id);

    const auto redTarget = findWindow(service, "VeskRed");
    // rfind(text, 0) == 0 checks that appName starts with "Display".
    EXPECT_EQ(redTarget->appName.rfind("Display", 0), 0u) << redTarget->appName;   // ImageMagick's class
    EXPECT_EQ(redTarget->width, 400);
    EXPECT_EQ(redTarget->height, 300);
    bool sawOwn = false, sawNarrow = false, sawAnonymous = false;
    for (const auto& w : targets.windows) {
        sawOwn |= w.id == own;
        sawNarrow |= w.id == narrow;
        if (w.id == anonymous) {
            sawAnonymous = true;
            EXPECT_EQ(w.appName, "App");
            EXPECT_EQ(w.title, "App");
        }
        if (w.id == exact) {
            EXPECT_EQ(w.title, "VeskExact");
        }
    }
    EXPECT_FALSE(sawOwn) << "a window of this process was listed";
    EXPECT_FALSE(sawNarrow);
    EXPECT_TRUE(sawAnonymous);
    xcb_disconnect(c);
}

TEST_F(ScreenCaptureRig, DisplayFramesShowTheChosenMonitor) {
    VESK_REQUIRE_RIG_SERVICE(xAvailable(), "X display");
    ASSERT_TRUE(ok_);
    ScreenSourceCaptureService service(logger());
    ColourWindow red("VeskRedLeft", "red", 100, 200);
    ColourWindow blue("VeskBlueRight", "blue", 1300, 200);
    ASSERT_TRUE(VeskTest::waitUntil(
        [&] { return findWindow(service, "VeskRedLeft") && findWindow(service, "VeskBlueRight"); }, 10));
    const auto displays = service.discoverTargets().displays;
    ASSERT_EQ(displays.size(), 2u);

    struct Case {
        std::size_t display;
        int x, y;   // a point inside the window, in monitor coordinates
        QRgb colour;
    };
    // Points are in the chosen monitor's own coordinates. Red spans 100..500 × 200..500 on the
    // left. Blue starts at screen x 1300, so screen x 1500 is x 540 on the right monitor.
    const Case cases[] = {{0, 300, 350, 0xFF0000}, {1, 1500 - 960, 350, 0x0000FF}};
    for (const Case& cs : cases) {
        // Each case restarts capture on the next monitor with no window, 30 as the third argument
        // and false as the last, which the audio test sets to true.
        service.startDisplayCapture(displays[cs.display].id, std::nullopt, 30, false);
        ASSERT_TRUE(service.isCapturing());
        EXPECT_EQ(service.outputSize(), std::make_pair(960, 1080));
        // Frames arrive asynchronously, so the test polls until the probe pixel takes the window's
        // colour.
        ASSERT_TRUE(VeskTest::waitUntil(
            [&] {
                auto f = service.currentDisplayFrame();
                return f && pixel(*f, cs.x, cs.y) == cs.colour;
            },
            30))
            << "display " << cs.display;
        const QImage frame = *service.currentDisplayFrame();
        EXPECT_EQ(frame.format(), QImage::Format_ARGB32_Premultiplied);
        // Alpha 255 at a corner shows that the frame is opaque.
        EXPECT_EQ(qAlpha(frame.pixel(5, 5)), 255);
        EXPECT_TRUE(service.currentWindowFrames().empty());
        // Saves the frame as a PNG in the test output directory for inspection.
        frame.save(QString::fromStdString((VeskTest::outputDirectory() / ("display-" + std::to_string(cs.display) + ".png")).string()));
    }
    service.stopCapture();
    EXPECT_FALSE(service.isCapturing());
    EXPECT_FALSE(service.currentDisplayFrame().has_value());
}

TEST_F(ScreenCaptureRig, WindowCaptureWithPointerAndClosing) {
    VESK_REQUIRE_RIG_SERVICE(xAvailable(), "X display");
    // This test needs no monitor split, so it does not check ok_.
    ScreenSourceCaptureService service(logger());
    // The mutex lets the callback and the later check share the vector.
    std::mutex lock;
    std::vector<std::string> interruptions;
    service.setOnCaptureInterrupted([&](const std::string& why) {
        std::lock_guard guard(lock);
        interruptions.push_back(why);
    });
    auto green = std::make_unique<ColourWindow>("VeskGreen", "lime", 500, 300);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return findWindow(service, "VeskGreen").has_value(); }, 10));
    const auto target = *findWindow(service, "VeskGreen");
    // Parks the pointer at 10,10, outside the window at 500,300, so that the first frame is plain
    // green.
    run("xdotool mousemove 10 10");
    service.startDisplayCapture(std::nullopt, target.id, 30, false);
    ASSERT_TRUE(service.isCapturing());
    EXPECT_EQ(service.outputSize(), std::make_pair(400, 300));
    // Takes a frame on demand, so the frames can be checked right after without polling.
    ASSERT_TRUE(service.captureOneFrameForTesting());
    auto frames = service.currentWindowFrames();
    ASSERT_EQ(frames.count(target.id), 1u);
    EXPECT_EQ(pixel(frames[target.id], 200, 150), 0x00FF00u);
    EXPECT_EQ(pixel(frames[target.id], 20, 20), 0x00FF00u);

    // The pointer over the window is part of the picture.
    ASSERT_EQ(run("xdotool search --name VeskGreen windowactivate --sync mousemove --window %1 20 20"), 0);
    // More than 10 non-green pixels in the 32×32 block around 20,20 count as the drawn pointer.
    ASSERT_TRUE(VeskTest::waitUntil(
        [&] {
            service.captureOneFrameForTesting();
            auto f = service.currentWindowFrames();
            if (!f.count(target.id)) return false;
            int changed = 0;
            for (int y = 8; y < 40; ++y)
                for (int x = 8; x < 40; ++x) changed += pixel(f[target.id], x, y) != 0x00FF00u;
            return changed > 10;
        },
        5))
        << "the pointer is not drawn";
    service.currentWindowFrames()[target.id].save(
        QString::fromStdString((VeskTest::outputDirectory() / "window-pointer.png").string()));

    // Closing the window ends the capture and says so.
    green->close();
    // Each manual capture gives the service a chance to notice that the window is gone.
    ASSERT_TRUE(VeskTest::waitUntil(
        [&] {
            service.captureOneFrameForTesting();
            return !service.isCapturing();
        },
        5));
    {
        std::lock_guard guard(lock);
        // Exactly one interruption is reported, with this message.
        ASSERT_EQ(interruptions.size(), 1u);
        EXPECT_EQ(interruptions[0], "The captured window was closed or hidden.");
    }
    EXPECT_FALSE(service.currentDisplayFrame().has_value());
    EXPECT_TRUE(service.currentWindowFrames().empty());

    // Starting on the closed window fails instead of showing a whole display.
    try {
        service.startDisplayCapture(std::nullopt, target.id, 30, false);
        FAIL() << "a closed window started";
    } catch (const ScreenCaptureError& e) {
        EXPECT_EQ(e.code(), ScreenCaptureError::windowUnavailable);
        EXPECT_STREQ(e.what(), "The selected window is no longer available for capture.");
    }
    EXPECT_FALSE(service.isCapturing());
    EXPECT_FALSE(service.currentDisplayFrame().has_value());
}

TEST(ScreenCaptureSystemAudio, OtherApplicationsAreHeardButNotOurOwnSounds) {
    VESK_REQUIRE_RIG_SERVICE(xAvailable(), "X display");
    VESK_REQUIRE_RIG_SERVICE(pulseReachable(), "PulseAudio");
    const auto dir = VeskTest::makeTempDirectory("sysaudio");
    // Another process plays 440 Hz; we play 1500 Hz through our own soundboard.
    std::vector<float> tone(48000 * 6);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 440 * i / 48000.0));
    // Raw samples of 4 bytes each with no header, as pacat's --raw input expects.
    VeskTest::writeFile(dir / "a440.raw", std::string(reinterpret_cast<const char*>(tone.data()), tone.size() * 4));
    ASSERT_EQ(run("ffmpeg -v error -y -f lavfi -i sine=frequency=1500:sample_rate=48000:duration=5 \"" +
                  (dir / "ours.wav").string() + "\""),
              0);

    ScreenSourceCaptureService service(logger());
    std::mutex lock;
    std::vector<float> captured;
    service.setOnSystemAudioSample([&](const StudioPCMBuffer& b) {
        std::lock_guard guard(lock);
        // Keeps only the even-indexed values, one of every pair.
        for (std::size_t i = 0; i + 1 < b.samples.size(); i += 2) captured.push_back(b.samples[i]);
    });
    // Neither a display nor a window is chosen. The last argument is true, unlike in the video
    // tests.
    service.startDisplayCapture(std::nullopt, std::nullopt, 15, true);

    AudioMixerEngine mixer(logger());
    SoundPadItem pad("5E1A0000-0000-4000-8000-0000000000AA", "Ours", "Bizim", "music.note", 0x123456,
                     BuiltInSoundEffect::customFile, (dir / "ours.wav").string());
    // The soundboard plays 1500 Hz through the mixer while pacat plays 440 Hz, so the capture can
    // be checked for one tone and not the other.
    mixer.playSoundPad(pad);
    pid_t other = spawn({"pacat", "--playback", "--raw", "--format=float32le", "--rate=48000", "--channels=1",
                         "--latency-msec=20", (dir / "a440.raw").string()});
    ASSERT_GT(other, 0);
    // Goertzel filter at frequency f for 48 kHz. It returns roughly the amplitude of that
    // frequency, so the 0.4 tone reads near 0.4 and the pass mark is 0.2.
    auto goertzel = [](const std::vector<float>& x, double f) {
        const double c = 2 * std::cos(2 * std::numbers::pi * f / 48000.0);
        double s1 = 0, s2 = 0;
        for (float v : x) {
            const double s0 = v + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return 2 * std::sqrt(std::max(s1 * s1 + s2 * s2 - c * s1 * s2, 0.0)) / static_cast<double>(x.size());
    };
    const bool heard = VeskTest::waitUntil(
        [&] {
            std::lock_guard guard(lock);
            // Waits for 24000 values, half a second at 48 kHz, and tests only the newest half
            // second.
            if (captured.size() < 24000) return false;
            const std::vector<float> tail(captured.end() - 24000, captured.end());
            return goertzel(tail, 440) > 0.2;
        },
        8);
    // Read before pacat is stopped, so the peak reflects the playing tone.
    const auto levels = service.currentSystemAudioLevels();   // while the tone still plays
    std::vector<float> tail;
    {
        std::lock_guard guard(lock);
        // Copies up to the last 24000 values under the lock, even when the wait timed out with
        // fewer.
        tail.assign(captured.end() - std::min<std::size_t>(captured.size(), 24000), captured.end());
    }
    // pacat is stopped before any assertion, so a failure cannot leave it playing.
    finish(other);
    float loudest = 0;
    for (float v : tail) loudest = std::max(loudest, std::fabs(v));
    ASSERT_TRUE(heard) << "the other application's tone was not captured: " << captured.size()
                       << " samples, peak " << loudest << ", 440 Hz " << goertzel(tail, 440);
    EXPECT_GT(mixer.pendingSpeakerSamples() + 1, 1u);
    // A 1500 Hz amplitude below 0.01 in the same tail shows that the studio's own output was left
    // out of the capture.
    EXPECT_LT(goertzel(tail, 1500), 0.01) << "our own soundboard was captured";
    EXPECT_GT(levels.peak, 0.2);
    service.stopCapture();
    // Stopping capture resets the levels to zero.
    EXPECT_EQ(service.currentSystemAudioLevels().peak, 0);
}
