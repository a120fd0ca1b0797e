#pragma once

// What the recording tests put in front of the studio: a sink of their own on the
// rig's sound server (its monitor is the studio's microphone), a click player whose
// clicks are placed on the sound server's own playback clock, a window on the suite's
// private X server that flashes at a given instant, and the studio set up on both.

#include "AudioMixerEngine.h"
#include "StudioPublishedTestWriter.h"
#include "StudioPulseContext.h"
#include "StudioViewModel.h"
#include "VeskProcessRunner.h"
#include "VeskTestSupport.h"
#include "VeskUUID.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <pulse/pulseaudio.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace RecordingHarness {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

inline std::string pactl(const std::vector<std::string>& args) {
    const auto r = VeskProcessRunner::run("/usr/bin/pactl", args);
    return r.exitCode == 0 ? r.stdoutString() : std::string();
}

inline bool pulseReachable() {
    if (!std::getenv("PULSE_SERVER")) return false;
    StudioPulseContext pulse("VeskStudio test probe");
    return !pulse.connect();
}

// A null sink of this test alone; its monitor is a microphone nobody else feeds.
class PrivateSink {
public:
    PrivateSink() {
        static std::atomic<int> counter{0};
        name_ = "vesk_ctl_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
        module_ = pactl({"load-module", "module-null-sink", "sink_name=" + name_});
        while (!module_.empty() && (module_.back() == '\n' || module_.back() == ' ')) module_.pop_back();
    }
    ~PrivateSink() {
        if (!module_.empty()) pactl({"unload-module", module_});
    }
    bool loaded() const { return !module_.empty(); }
    const std::string& name() const { return name_; }
    std::string monitor() const { return name_ + ".monitor"; }

private:
    std::string name_;
    std::string module_;
};

// Plays silence into a sink and, on request, a loud 15 ms burst whose playing instant
// is known from the stream's own clock (the sample position being played now).
class ClickPlayer {
public:
    explicit ClickPlayer(const std::string& sink) : pulse_("VeskStudio click player") {
        if (pulse_.connect()) return;
        StudioPulseContext::Lock lock(pulse_);
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 1};
        stream_ = pa_stream_new(pulse_.context(), "clicks", &spec, nullptr);
        if (!stream_) return;
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = 2400 * sizeof(float);   // 50 ms
        attr.prebuf = 0;                        // play from the first sample
        attr.minreq = static_cast<uint32_t>(-1);
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                          PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_playback(stream_, sink.c_str(), &attr, flags, nullptr, nullptr) < 0) return;
        ready_ = pulse_.waitForStreamReadyLocked(stream_);
        if (ready_) writer_ = std::thread([this] { feed(); });
    }
    ~ClickPlayer() {
        stop_ = true;
        if (writer_.joinable()) writer_.join();
        if (!stream_) return;
        StudioPulseContext::Lock lock(pulse_);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }
    bool ready() const { return ready_; }

    // Schedules a click `leadSeconds` beyond what is already written and returns the
    // monotonic instant the sink's monitor will hear it, from the stream's playing
    // position.
    std::optional<Clock::time_point> scheduleClick(double leadSeconds = 0.15) {
        StudioPulseContext::Lock lock(pulse_);
        // Fresh timing from the server, not an interpolation from the last update.
        if (!pulse_.waitForOperationLocked(pa_stream_update_timing_info(stream_, nullptr, nullptr),
                                           std::chrono::milliseconds(2000)))
            return std::nullopt;
        pa_usec_t playing = 0;
        if (pa_stream_get_time(stream_, &playing) != 0) return std::nullopt;
        const auto now = Clock::now();
        const std::int64_t position = written_.load() + static_cast<std::int64_t>(leadSeconds * 48000);
        clickAt_.store(position);
        // A sink's monitor hears a sample when the sink renders it, its own latency
        // before it is played.
        const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
        const double sinkLatency = timing ? static_cast<double>(timing->sink_usec) / 1e6 : 0.0;
        const double ahead =
            static_cast<double>(position) / 48000.0 - static_cast<double>(playing) / 1e6 - sinkLatency;
        return now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(ahead));
    }

private:
    // Writes in step with the clock, 40 ms ahead of real time, from a thread of its own.
    void feed() {
        const auto start = Clock::now();
        while (!stop_) {
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            const auto due = static_cast<std::int64_t>((elapsed + 0.04) * 48000);
            const std::int64_t missing = due - written_.load();
            if (missing > 0) {
                StudioPulseContext::Lock lock(pulse_);
                write(stream_, static_cast<std::size_t>(missing) * sizeof(float), this);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    static void write(pa_stream* s, size_t bytes, ClickPlayer* self) {
        const std::size_t frames = bytes / sizeof(float);
        std::vector<float> block(frames, 0.0f);
        const std::int64_t start = self->written_.load();
        const std::int64_t click = self->clickAt_.load();
        constexpr std::int64_t length = 720;   // 15 ms
        for (std::size_t i = 0; i < frames; ++i) {
            const std::int64_t n = start + static_cast<std::int64_t>(i);
            if (click >= 0 && n >= click && n < click + length)
                block[i] = static_cast<float>(0.8 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(n - click) / 48000.0) +
                                              (0.0));
        }
        // A square edge starts the burst, so its first sample is already loud.
        if (click >= start && click < start + static_cast<std::int64_t>(frames)) block[click - start] = 0.9f;
        pa_stream_write(s, block.data(), frames * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);

        self->written_.fetch_add(static_cast<std::int64_t>(frames));
    }

    StudioPulseContext pulse_;
    pa_stream* stream_ = nullptr;
    bool ready_ = false;
    std::atomic<std::int64_t> written_{0};
    std::atomic<std::int64_t> clickAt_{-1};
    std::atomic<bool> stop_{false};
    std::thread writer_;
};

// A window covering the private X screen that turns white or black at once.
class FlashWindow {
public:
    FlashWindow() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) return;
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const uint32_t values[] = {screen_->black_pixel, 1};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen_->root, 0, 0, screen_->width_in_pixels,
                          screen_->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, window_);
        sync();
    }
    ~FlashWindow() {
        if (connection_) xcb_disconnect(connection_);
    }
    bool ok() const { return screen_ != nullptr; }
    void set(bool white) {
        const uint32_t pixel = white ? screen_->white_pixel : screen_->black_pixel;
        xcb_change_window_attributes(connection_, window_, XCB_CW_BACK_PIXEL, &pixel);
        xcb_clear_area(connection_, 0, window_, 0, 0, 0, 0);
        sync();
    }

private:
    // Waits until the server has done everything asked so far.
    void sync() { free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    xcb_connection_t* connection_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_window_t window_ = 0;
};

inline StudioSourceLayer screenLayer() {
    return StudioSourceLayer(VeskUUID::make(), "Screen", StudioSourceKind::displayCapture, NormalizedLayerRect::fullCanvas,
                             true, false, 1, 0, 0, 0, false, LayerFitMode::aspectFill, std::nullopt, std::nullopt,
                             std::nullopt, CameraMaskShape::fullFrame, false, ChromaKeyConfig::greenScreen, "", "",
                             0xA98BFF, StudioBackdropTheme::pitchBlack, std::nullopt, 300);
}

// The studio set up on the screen and the sink: one scene showing the whole screen,
// the microphone on the sink's monitor, no system audio (other tests play into the
// rig's default sink).
inline void prepareStudio(StudioViewModel& vm, const PrivateSink& sink) {
    StudioScene one(VeskUUID::make(), "Demo", "rectangle.stack.fill", StudioPersonaMode::educator, {screenLayer()});
    StudioScene two(VeskUUID::make(), "Slides", "rectangle.stack.fill", StudioPersonaMode::educator, {screenLayer()});
    testSet(vm.scenes, {one, two});
    testSet(vm.activeSceneID, one.id());
    testSet(vm.previewSceneID, two.id());
    testSet(vm.transitionStyle, SceneTransitionStyle::cut);
    testModify(vm.audio, [&](AudioMixerSettings& a) {
        a.systemAudioEnabled = false;
        a.micEnabled = true;
        a.micMuted = false;
        a.micGain = 1;
        a.micNoiseGateThreshold = 0;
        a.autoDuckingEnabled = false;
        a.selectedMicDeviceID = sink.monitor();
    });
    vm.audioMixer().updateSettings(vm.audio());
    vm.syncRenderPipelineState();
    vm.refreshShareableSources();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !vm.availableDisplays().empty(); }, 60));
    vm.toggleScreenCapture();
    vm.toggleMicrophoneCapture();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return vm.isScreenCaptureActive() && vm.isMicrophoneActive(); }, 60))
        << (vm.toastMessage() ? *vm.toastMessage() : std::string());
}

// Runs the main loop until shortly before `at`, then spins to it.
inline void waitUntil(Clock::time_point at) {
    const auto early = at - std::chrono::milliseconds(4);
    while (Clock::now() < early) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    while (Clock::now() < at) {
    }
}

} // namespace RecordingHarness
