/*
 * Tests the mixer engine's microphone capture against a live PulseAudio server, and each test is
 * skipped unless PULSE_SERVER is set and a probe context connects. VirtualMicrophone loads a null
 * sink and a virtual source that reads that sink's monitor. A pacat child started by TonePlayer
 * plays into the sink, so its sound arrives as input on vesk_virtual_mic. The recording test
 * gathers processed microphone buffers from the engine's callback under a mutex and checks the
 * newest 0.2 s with a Goertzel filter. The other tests check which sources are listed and how an
 * unknown or empty device name is handled.
 */
#include "AudioMixerEngine.h"

#include "StudioPulseContext.h"
#include "VeskAppLogger.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {
// Reachable only when PULSE_SERVER is set and connect() returns a falsy result, which this code
// reads as success.
bool pulseReachable() {
    if (!std::getenv("PULSE_SERVER")) return false;
    StudioPulseContext pulse("VeskStudio test probe");
    return !pulse.connect();
}

// Returns the command's whole standard output, or an empty string if popen fails; the exit status
// is ignored.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[256];
    while (fgets(buf, sizeof buf, pipe)) out += buf;
    pclose(pipe);
    return out;
}

// Magnitude of one frequency in a block, normalised to the amplitude of a sine.
double goertzel(const std::vector<float>& x, double frequency, double rate) {
    // Angular step of the bin per sample, e.g. 2π·440/48000 ≈ 0.0576 rad for the 440 Hz tone.
    const double w = 2 * std::numbers::pi * frequency / rate;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (float v : x) {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Squared magnitude of the bin; clamping at zero keeps a tiny negative from rounding out of
    // sqrt.
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    // Scaling by 2/N turns the magnitude into a sine amplitude: 9600 samples of 440 Hz hold
    // exactly 88 cycles, so a clean tone of amplitude 0.5 reads about 0.5.
    return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(x.size());
}

// Another process playing a sine into a sink until stopped.
class TonePlayer {
public:
    // Writes `seconds` of 48 kHz mono float samples to a temp file, e.g. 30 s gives 1,440,000
    // samples, then spawns pacat to play the raw file into the named sink.
    TonePlayer(const std::string& sink, double frequency, double amplitude, double seconds) {
        path_ = VeskTest::makeTempDirectory("tone") / "tone.raw";
        std::vector<float> samples(static_cast<std::size_t>(48000 * seconds));
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * i / 48000.0));
        // Four bytes per sample, matching --format=float32le given to pacat.
        VeskTest::writeFile(path_, std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 4));
        std::vector<std::string> args = {"pacat",           "--playback",   "--raw",   "--format=float32le",
                                         "--rate=48000",    "--channels=1", "--device=" + sink,
                                         "--latency-msec=20", path_.string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The spawn result is not checked; started() only looks at pid_.
        posix_spawnp(&pid_, "pacat", nullptr, nullptr, argv.data(), environ);
    }
    // Stops and reaps pacat. In the recording test the player is declared after the virtual
    // microphone, so it is destroyed first and stops before its sink is unloaded.
    ~TonePlayer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }

private:
    std::filesystem::path path_;
    pid_t pid_ = -1;
};

VeskAppLogger& logger() {
    // One logger shared by every test in this file, created on first use.
    static VeskAppLogger instance("VeskStudioCaptureTests");
    return instance;
}

// A virtual microphone fed from its own null sink, unloaded at the end.
class VirtualMicrophone {
public:
    VirtualMicrophone() {
        // The sink must load first because the virtual source uses its monitor as master. pactl
        // prints the module index, which is kept; stderr is discarded, so a failure leaves the
        // string empty.
        sinkModule_ = run("pactl load-module module-null-sink sink_name=vesk_mic_feed 2>/dev/null");
        sourceModule_ = run("pactl load-module module-virtual-source source_name=vesk_virtual_mic "
                            "master=vesk_mic_feed.monitor 2>/dev/null");
    }
    ~VirtualMicrophone() {
        // Unloads in reverse order, the source before the sink it reads from.
        if (!sourceModule_.empty()) run("pactl unload-module " + sourceModule_);
        if (!sinkModule_.empty()) run("pactl unload-module " + sinkModule_);
    }
    bool loaded() const { return !sinkModule_.empty() && !sourceModule_.empty(); }

private:
    std::string sinkModule_;
    std::string sourceModule_;
};
} // namespace

TEST(AudioMixerMicrophone, ListsSourcesButNotMonitors) {
    VESK_REQUIRE_RIG_SERVICE(pulseReachable(), "PulseAudio");
    VirtualMicrophone mic;
    ASSERT_TRUE(mic.loaded());
    // The list must hold the virtual source but no ".monitor" source.
    const auto microphones = AudioMixerEngine::availableMicrophones();
    bool sawVirtual = false;
    for (const auto& m : microphones) {
        EXPECT_EQ(m.id.find(".monitor"), std::string::npos) << m.id << " is a monitor";
        sawVirtual |= m.id == "vesk_virtual_mic";
    }
    EXPECT_TRUE(sawVirtual);
    EXPECT_TRUE(AudioMixerEngine::sourceIndex("vesk_virtual_mic").has_value());
    EXPECT_FALSE(AudioMixerEngine::sourceIndex("no_such_source").has_value());
}

TEST(AudioMixerMicrophone, RecordsTheChosenSourceThroughTheGate) {
    VESK_REQUIRE_RIG_SERVICE(pulseReachable(), "PulseAudio");
    VirtualMicrophone virtualMic;
    ASSERT_TRUE(virtualMic.loaded());
    AudioMixerEngine engine(logger());
    std::mutex lock;
    std::vector<float> processed;
    // Appends every processed buffer. The mutex guards the vector against the waits below that
    // read it.
    engine.setOnProcessedMicPCMBuffer([&](const StudioPCMBuffer& b, double) {
        std::lock_guard guard(lock);
        processed.insert(processed.end(), b.samples.begin(), b.samples.end());
    });
    // Counts master-bus blocks; atomic because the callback increments it while the test reads it.
    std::atomic<int> busBlocks{0};
    engine.masterBus().setOnMasterMixedPCM(
        [&](const std::vector<std::uint8_t>&, std::int64_t, double) { busBlocks++; });

    ASSERT_TRUE(engine.startMicrophone(std::string("vesk_virtual_mic")));
    EXPECT_EQ(engine.boundMicrophoneSource(), std::optional<std::string>("vesk_virtual_mic"));
    // Running without a device keeps the running capture.
    EXPECT_TRUE(engine.startMicrophone());
    EXPECT_EQ(engine.boundMicrophoneSource(), std::optional<std::string>("vesk_virtual_mic"));

    // The tone plays until the player goes, so a busy machine that starts pacat late
    // or lets its stream run dry now and then still gets a whole stretch of it through.
    TonePlayer player("vesk_mic_feed", 440, 0.5, 30);
    ASSERT_TRUE(player.started());
    ASSERT_TRUE(VeskTest::waitUntil([&] { return engine.meterSnapshot().isMicGateOpen(); }, 60));
    // The latest 0.2 s, once they hold the tone: the bound only ends a broken run.
    std::vector<float> tail;
    // The wait's result is ignored; the assertions after it decide. 9600 samples are 0.2 s at 48
    // kHz.
    VeskTest::waitUntil(
        [&] {
            std::lock_guard guard(lock);
            if (processed.size() < 9600) return false;
            tail.assign(processed.end() - 9600, processed.end());
            return goertzel(tail, 440, 48000) > 0.3;
        },
        60);
    ASSERT_EQ(tail.size(), 9600u);
    EXPECT_GT(goertzel(tail, 440, 48000), 0.3);
    // 1000 Hz is also a whole number of cycles (200) in 9600 samples, so the 440 Hz tone leaks
    // little into that bin, and a low reading shows no other strong component.
    EXPECT_LT(goertzel(tail, 1000, 48000), 0.02);
    VeskTest::waitUntil([&] { return busBlocks.load() > 10; }, 60);
    EXPECT_GT(busBlocks.load(), 10) << "the microphone clocks the bus without system audio";
    const AudioMeterSnapshot m = engine.meterSnapshot();
    EXPECT_TRUE(m.isAutoDuckingActive());
    // 0.85 is the undocked system multiplier in these tests; below 0.85·0.5 means ducking pulled
    // it under half.
    EXPECT_LT(m.effectiveSystemMultiplier(), 0.85 * 0.5);

    engine.stopMicrophone();
    EXPECT_FALSE(engine.isMicRunning());
    const AudioMeterSnapshot stopped = engine.meterSnapshot();
    EXPECT_EQ(stopped.micLevel(), 0);
    EXPECT_FALSE(stopped.isMicGateOpen());
    // After stopping, the multiplier returns at once to 0.85 rather than climbing back step by
    // step.
    EXPECT_EQ(stopped.effectiveSystemMultiplier(), 0.85);
}

TEST(AudioMixerMicrophone, UnknownOrEmptyDeviceUsesTheDefaultSource) {
    VESK_REQUIRE_RIG_SERVICE(pulseReachable(), "PulseAudio");
    for (const std::string& device : {std::string(), std::string("no_such_source")}) {
        AudioMixerEngine engine(logger());
        ASSERT_TRUE(engine.startMicrophone(device)) << device;
        const auto bound = engine.boundMicrophoneSource();
        ASSERT_TRUE(bound.has_value());
        // Both an empty name and an unknown one bind some other source.
        EXPECT_NE(*bound, device);
        engine.stopMicrophone();
    }
}
