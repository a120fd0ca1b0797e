/*
 * Tests VoiceActivityMonitorService in two ways. A table of buffers checks the static level
 * function, including cases that yield no value. The other tests run against a live PulseAudio
 * server and are guarded by VESK_REQUIRE_RIG_SERVICE. One uses the default sink's monitor as its
 * source and plays a sine into the sink through pacat, then checks silence, loudness, that a
 * second start changes nothing and that stop ends the callbacks. The last two check that an
 * unknown source or an unreachable server leaves the monitor stopped.
 */
#include "VeskProcessRunner.h"
#include "VeskTestSupport.h"
#include "VoiceActivityMonitorService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(VoiceActivityLevel, OneBufferAtATime) {
    auto constant = [](float v, size_t frames, int channels) { return std::vector<float>(frames * channels, v); };
    std::vector<float> sine(1024);
    for (size_t i = 0; i < sine.size(); ++i) sine[i] = static_cast<float>(std::sin(2 * M_PI * 440 * i / 48000.0));
    std::vector<float> voiceOnSecond(2 * 1024);
    // The sine sits only on odd interleaved samples, the second channel, so the first channel is
    // all zeros and the expected level is 0.
    for (size_t i = 0; i < 1024; ++i) voiceOnSecond[2 * i + 1] = sine[i];

    struct Case { const char* name; std::vector<float> samples; size_t frames; int channels; std::optional<double> level; };
    const Case cases[] = {
        {"silence", constant(0, 1024, 1), 1024, 1, 0.0},
        {"constant 0.25", constant(0.25f, 1024, 1), 1024, 1, 0.625},
        {"constant 0.5 clamps", constant(0.5f, 512, 1), 512, 1, 1.0},
        {"full-scale sine", sine, 1024, 1, 1.0},
        {"a short buffer counts its own frames", constant(0.1f, 37, 1), 37, 1, 0.25},
        {"only the first channel counts", voiceOnSecond, 1024, 2, 0.0},
        {"no frames", {}, 0, 1, std::nullopt},
        {"no channels", constant(0.3f, 16, 1), 16, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto level = VoiceActivityMonitorService::level(c.samples.data(), c.frames, c.channels);
        ASSERT_EQ(level.has_value(), c.level.has_value());
        if (level) {
            EXPECT_NEAR(*level, *c.level, 1e-6);
        }
    }
    EXPECT_FALSE(VoiceActivityMonitorService::level(nullptr, 1024, 1));
}

// The sink the sound server plays to by default, when a sound server answers.
std::optional<std::string> defaultSink() {
    try {
        auto r = VeskProcessRunner::run("/usr/bin/pactl", {"get-default-sink"});
        if (r.exitCode != 0) return std::nullopt;
        std::string name = r.stdoutString();
        while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
        if (name.empty()) return std::nullopt;
        return name;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The callback and the test thread both reach the levels through the mutex, and take empties the
// log so each level is seen once.
class LevelLog {
public:
    void add(double v) {
        std::lock_guard guard(lock_);
        levels_.push_back(v);
    }
    std::vector<double> take() {
        std::lock_guard guard(lock_);
        return std::exchange(levels_, {});
    }

private:
    std::mutex lock_;
    std::vector<double> levels_;
};

TEST(VoiceActivityMonitor, MeasuresTheSoundServersSource) {
    auto sink = defaultSink();
    VESK_REQUIRE_RIG_SERVICE(sink.has_value(), "PulseAudio");
    // The monitor of the default sink stands in for a microphone: we control what it hears.
    VoiceActivityMonitorService monitor(*sink + ".monitor");
    LevelLog log;
    monitor.setOnRMSLevel([&](double v) { log.add(v); });
    EXPECT_FALSE(monitor.isMonitoring());
    monitor.start();
    ASSERT_TRUE(monitor.isMonitoring());
    monitor.start();   // already monitoring: nothing changes
    EXPECT_TRUE(monitor.isMonitoring());

    // Nothing playing: silence.
    std::vector<double> quiet;
    // Waits up to 300 × 10 ms = 3 s for at least five levels.
    for (int i = 0; i < 300 && quiet.size() < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        auto more = log.take();
        quiet.insert(quiet.end(), more.begin(), more.end());
    }
    ASSERT_GE(quiet.size(), 5u);
    for (double v : quiet) EXPECT_EQ(v, 0.0);

    // A sine at half scale (RMS 0.354, level 0.88) played into the sink.
    const std::string command = "/usr/bin/pacat --playback --raw --format=float32le --rate=48000 --channels=1 "
                                "--device=" + *sink;
    FILE* player = ::popen(command.c_str(), "w");
    ASSERT_NE(player, nullptr);
    // One second at 48000 Hz, written twice; amplitude 0.5 gives RMS 0.5/√2 ≈ 0.354, which times
    // 2.5 is about 0.88, so the 0.6 threshold leaves a margin.
    std::vector<float> second(48000);
    for (size_t i = 0; i < second.size(); ++i)
        second[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * i / 48000.0));
    for (int s = 0; s < 2; ++s) std::fwrite(second.data(), sizeof(float), second.size(), player);
    ::pclose(player);   // returns when the sound has been played
    auto loud = log.take();
    ASSERT_FALSE(loud.empty());
    EXPECT_GT(*std::max_element(loud.begin(), loud.end()), 0.6);

    monitor.stop();
    EXPECT_FALSE(monitor.isMonitoring());
    // Discards levels that arrived before stop returned, so the empty take 300 ms later shows that
    // no callbacks followed.
    log.take();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(log.take().empty());

    // Start after stop monitors again.
    monitor.start();
    EXPECT_TRUE(monitor.isMonitoring());
    bool delivered = false;
    for (int i = 0; i < 300 && !delivered; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        delivered = !log.take().empty();
    }
    EXPECT_TRUE(delivered);
    monitor.stop();
}

TEST(VoiceActivityMonitor, UnusableSourceLeavesItStopped) {
    VESK_REQUIRE_RIG_SERVICE(defaultSink().has_value(), "PulseAudio");
    VoiceActivityMonitorService monitor(std::string("vesk-no-such-source"));
    monitor.start();
    EXPECT_FALSE(monitor.isMonitoring());
    monitor.stop();   // harmless
}

TEST(VoiceActivityMonitor, NoSoundServerLeavesItStopped) {
    // Point this process's clients at a socket nobody listens on.
    const char* old = std::getenv("PULSE_SERVER");
    // The value is copied because setenv may invalidate the pointer getenv returned.
    std::string saved = old ? old : "";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/vesk-pulse", 1);
    VoiceActivityMonitorService monitor;
    monitor.start();
    EXPECT_FALSE(monitor.isMonitoring());
    if (old) ::setenv("PULSE_SERVER", saved.c_str(), 1);
    else ::unsetenv("PULSE_SERVER");
}

} // namespace
