#include "../Recorder/PlaybackTiming.h"
#include "MediaProbe.h"
#include "RTMPIngestConnection.h"
#include "RTMPStreamPublisher.h"
#include "RTMPTestServer.h"
#include "VeskAppLogger.h"
#include "VeskKeychainStore.h"
#include "VeskTestSupport.h"
#include "VeskUUID.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

namespace {

// A shell script made executable: a stand-in for ffmpeg.
std::filesystem::path executableScript(const std::filesystem::path& path, const std::string& script) {
    VeskTest::writeFile(path, script);
    ::chmod(path.c_str(), 0755);
    return path;
}

TEST(RTMPStreamPublisher, PublishURLTable) {
    struct Case {
        std::string base, key, expected;
        std::optional<RTMPStreamError::Kind> error;
    };
    const std::vector<Case> cases = {
        {"RTMPS://Live.Example.com:443/App", "k1", "RTMPS://Live.Example.com:443/App/k1", {}},
        {"  rtmp://a.example/live/ \n", "  key-2 ", "rtmp://a.example/live/key-2", {}},
        {"http://a.example/live", "", "", RTMPStreamError::Kind::invalidIngestURL},
        {"srt://a.example", "k", "", RTMPStreamError::Kind::invalidIngestURL},
        {"rtmp://a.example/live", "   ", "", RTMPStreamError::Kind::missingStreamKey},
    };
    for (const Case& c : cases) {
        if (!c.error) {
            EXPECT_EQ(RTMPStreamPublisher::buildRTMPTargetURL(c.base, c.key), c.expected);
            continue;
        }
        try {
            RTMPStreamPublisher::buildRTMPTargetURL(c.base, c.key);
            ADD_FAILURE() << c.base;
        } catch (const RTMPStreamError& e) {
            EXPECT_EQ(e.kind(), *c.error) << c.base;
        }
    }
    EXPECT_STREQ(RTMPStreamError(RTMPStreamError::Kind::invalidIngestURL).what(),
                 "Ingest URL must start with rtmp:// or rtmps://.");
}

// What each start error tells the user; the missing-ffmpeg text points only at what
// the studio offers (no view edits the ffmpeg path).
TEST(RTMPStreamPublisher, StartErrorsSayWhatToDo) {
    using K = RTMPStreamError::Kind;
    const std::vector<std::pair<RTMPStreamError, std::string>> cases = {
        {RTMPStreamError(K::ffmpegMissing),
         "Live RTMP streaming requires ffmpeg (install it with `sudo apt install ffmpeg`). Local recording, Instant "
         "Replay, and LAN VeskDeck work natively without ffmpeg."},
        {RTMPStreamError(K::missingStreamKey),
         "Enter and save your Stream Key first (stored securely in the system keyring)."},
        {RTMPStreamError(K::invalidIngestURL), "Ingest URL must start with rtmp:// or rtmps://."},
        {RTMPStreamError(K::alreadyStreaming), "A live stream is already running."},
        {RTMPStreamError(K::launchFailed, "No such file or directory"),
         "Unable to launch RTMP publisher: No such file or directory"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(std::string(error.what()), text);
}

TEST(RTMPStreamPublisher, LogAddressKeepsOnlySchemeAndHost) {
    const std::pair<std::string, std::string> cases[] = {
        {"rtmp://user:secret@live.example.com:1935/app/KEY?token=abc", "rtmp://live.example.com"},
        {"RTMPS://a.rtmp.youtube.com/live2", "rtmps://a.rtmp.youtube.com"},
        {"rtmp://127.0.0.1:1935/live", "rtmp://127.0.0.1"},
        {"no scheme here", "<address>"},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(RTMPStreamPublisher::redactedIngestAddress(url), expected);
}

TEST(RTMPStreamPublisher, FFmpegArguments) {
    const auto withFIFO = RTMPStreamPublisher::ffmpegArguments(1920, 1080, 30, 6000, std::string("/tmp/x/a.pcm"));
    const auto joined = [](const std::vector<std::string>& a) {
        std::string s;
        for (const auto& x : a) s += x + " ";
        return s;
    };
    const std::string a = joined(withFIFO);
    for (const char* part : {"-progress pipe:3 ",
                             "-f nut -probesize 32 -fpsprobesize 0 -thread_queue_size 15 -i pipe:0 ",
                             "-analyzeduration 0 -probesize 32 -thread_queue_size 512 -f s16le -ar 48000 -ac 2 "
                             "-i /tmp/x/a.pcm ",
                             "-c:v libx264 -preset veryfast -tune zerolatency -threads 4 -x264-params sliced-threads=0 ",
                             "-b:v 6000k -maxrate 6000k -bufsize 12000k -g 60 -pix_fmt yuv420p ",
                             "-vf fps=30 -fps_mode cfr -r 30 ",
                             "-c:a aac -b:a 160k -f flv pipe:1 "})
        EXPECT_NE(a.find(part), std::string::npos) << part;
    // FLV goes to standard output; the publisher sends it on: no address (and so no
    // key) is among the arguments.
    EXPECT_EQ(withFIFO.back(), "pipe:1");
    EXPECT_EQ(a.find("rtmp"), std::string::npos) << a;
    const auto threads = std::find(withFIFO.begin(), withFIFO.end(), "-threads");
    ASSERT_NE(threads, withFIFO.end());
    EXPECT_GE(std::stoi(*(threads + 1)), 4);
    // Frames carry their own stamps; an input -r would make ffmpeg stamp them by their
    // count again: the only -r is the output's.
    const auto videoInput = std::find(withFIFO.begin(), withFIFO.end(), "pipe:0");
    EXPECT_EQ(std::find(withFIFO.begin(), videoInput, "-r"), videoInput);
    EXPECT_EQ(std::count(withFIFO.begin(), withFIFO.end(), "-r"), 1);

    const std::string b = joined(RTMPStreamPublisher::ffmpegArguments(1280, 720, 60, 2500, std::nullopt));
    EXPECT_NE(b.find("-f lavfi -i anullsrc=channel_layout=stereo:sample_rate=48000 "), std::string::npos);
    EXPECT_EQ(b.find("s16le"), std::string::npos);
    EXPECT_NE(b.find("-g 120 "), std::string::npos);
    // The reader's queue stays near half a second and within 48 MiB of frames.
    EXPECT_NE(b.find("-thread_queue_size 30 -i pipe:0 "), std::string::npos) << b;
    EXPECT_NE(b.find("-vf fps=60 -fps_mode cfr -r 60 "), std::string::npos) << b;
    const std::string c = joined(RTMPStreamPublisher::ffmpegArguments(2560, 1440, 60, 9000, std::nullopt));
    EXPECT_NE(c.find("-thread_queue_size 9 -i pipe:0 "), std::string::npos) << c;
}

// The live sound's clock, in sample frames (1,600 per block, silence in 2,400 steps).
// Each step is either silence asked for (nothing came) or a block that came with
// `waiting` frames queued behind it; `result` is the silence written or the block's
// frames left out.
TEST(LiveAudioClock, SilenceStandsInAndLateSoundIsMadeUp) {
    struct Step {
        bool sound;
        std::int64_t due, frames, result, waiting = 0;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::int64_t writtenAfter;
    };
    const std::vector<Case> cases = {
        {"sound on time is kept whole", {{true, 1600, 1600, 0}, {true, 3200, 1600, 0}, {true, 4800, 1600, 0}}, 4800},
        {"a stall's silence is taken back from the late sound, which lands on the clock",
         {{true, 1600, 1600, 0},
          {false, 4000, 0, 2400},
          {false, 6400, 0, 2400},
          {true, 6500, 1600, 1500},
          {true, 6500, 1600, 1600},
          {true, 6500, 1600, 1600},
          {true, 8100, 1600, 0}},
         8100},
        {"of a burst of late sound the oldest is left out and the newest kept",
         {{true, 1600, 1600, 0},
          {false, 4000, 0, 2400},
          {false, 6400, 0, 2400},
          {true, 8000, 1600, 1600, 4800},
          {true, 8000, 1600, 1600, 3200},
          {true, 8000, 1600, 1600, 1600},
          {true, 8000, 1600, 0, 0}},
         8000},
        // A held-up writer leaves the stall's silence behind the clock, and the late
        // blocks come one at a time with nothing queued behind: the first of them are
        // not yet past the clock, but the burst must still be made up.
        {"a burst of late sound taken one block at a time after too little silence",
         [] {
             std::vector<Step> steps = {{true, 1600, 1600, 0}, {false, 4000, 0, 2400}, {false, 20000, 0, 2400}};
             for (int k = 0; k < 12; ++k) steps.push_back({true, 25600, 1600, 0});
             for (int k = 0; k < 3; ++k) steps.push_back({true, 25600, 1600, 1600});
             steps.push_back({true, 27200, 1600, 0});
             return steps;
         }(),
         27200},
        {"after a real gap the next sound is kept whole",
         {{true, 1600, 1600, 0}, {false, 4000, 0, 2400}, {false, 6400, 0, 2400}, {true, 8000, 1600, 0},
          {true, 9600, 1600, 0}},
         9600},
        {"sound that usually comes late: silence fills only to where it would be",
         {{true, 2400, 1600, 0}, {false, 5000, 0, 2400}, {true, 5000, 1600, 1400}, {true, 6600, 1600, 0}},
         5800},
        {"silence before any sound came stands", {{false, 2400, 0, 2400}, {false, 4800, 0, 2400}, {true, 4900, 1600, 0}},
         6400},
        {"silence never runs ahead of the clock", {{true, 1600, 1600, 0}, {false, 1700, 0, 100}, {false, 1700, 0, 0}},
         1700},
        {"late sound is cut by at most the silence written",
         {{true, 1600, 1600, 0}, {false, 2000, 0, 400}, {true, 2000, 1600, 400}, {true, 2000, 1600, 0}}, 4800},
    };
    for (const Case& c : cases) {
        LiveAudioClock clock(0, 2400);
        for (std::size_t k = 0; k < c.steps.size(); ++k) {
            const Step& step = c.steps[k];
            const std::int64_t got =
                step.sound ? clock.soundFrames(step.due, step.frames, step.waiting) : clock.silenceFrames(step.due);
            EXPECT_EQ(got, step.result) << c.name << ", step " << k;
        }
        EXPECT_EQ(clock.written(), c.writtenAfter) << c.name;
    }
}

// Expected planes of a frame, from BT.601 limited range.
struct YUV {
    int y, u, v;
};

YUV pixelAt(const std::vector<std::uint8_t>& frame, int width, int height, int x, int y) {
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    const std::size_t luma = static_cast<std::size_t>(width) * height;
    return {frame[static_cast<std::size_t>(y) * width + x], frame[luma + static_cast<std::size_t>(y / 2) * cw + x / 2],
            frame[luma + static_cast<std::size_t>(cw) * ch + static_cast<std::size_t>(y / 2) * cw + x / 2]};
}

TEST(RTMPStreamPublisher, FramesBecomeYUV420AtTheTopLeft) {
    const YUV black{16, 128, 128}, white{235, 128, 128}, red{82, 90, 240}, blue{41, 240, 110}, green{145, 54, 34};
    auto filled = [](int w, int h, QImage::Format format, QColor colour) {
        QImage image(w, h, format);
        image.fill(colour);
        return image;
    };
    struct Case {
        const char* name;
        QImage image;
        int width, height;
        std::vector<std::pair<QPoint, YUV>> expected;
        std::optional<StudioRowSpans> onlyRows;   // converted again over the previous case's frame
    };
    auto rows = [](int first, int last) {
        StudioRowSpans r;
        r.add(first, last);
        return r;
    };
    QImage halves = filled(64, 32, QImage::Format_ARGB32_Premultiplied, Qt::red);
    for (int y = 0; y < 32; ++y)
        for (int x = 32; x < 64; ++x) halves.setPixelColor(x, y, Qt::blue);
    const std::vector<Case> cases = {
        {"exact size, left red right blue", halves, 64, 32, {{{2, 2}, red}, {{30, 30}, red}, {{34, 2}, blue}, {{63, 31}, blue}}, {}},
        {"only rows 5 to 9 of a white frame: row 4 shares their chroma, the rest stays",
         filled(64, 32, QImage::Format_ARGB32_Premultiplied, Qt::white), 64, 32,
         {{{0, 4}, white}, {{40, 9}, white}, {{2, 2}, red}, {{34, 10}, blue}, {{63, 31}, blue}}, rows(5, 10)},
        {"only columns 11 to 20 of rows 12 to 15 of a green frame: column 10 shares their chroma, the rest stays",
         filled(64, 32, QImage::Format_ARGB32_Premultiplied, Qt::green), 64, 32,
         {{{10, 12}, green}, {{21, 15}, green}, {{9, 12}, red}, {{22, 13}, red}, {{12, 11}, red}, {{12, 16}, red},
          {{40, 14}, blue}, {{0, 4}, white}},
         [] {
             StudioRowSpans r;
             r.add(12, 16, 11, 21);
             return r;
         }()},
        {"smaller: padded with black", filled(20, 10, QImage::Format_ARGB32_Premultiplied, Qt::white), 64, 32,
         {{{0, 0}, white}, {{18, 8}, white}, {{40, 4}, black}, {{4, 20}, black}, {{63, 31}, black}}, {}},
        {"larger: cropped", halves, 32, 16, {{{0, 0}, red}, {{31, 15}, red}}, {}},
        {"rows of a frame of another size: converted whole", filled(16, 16, QImage::Format_ARGB32_Premultiplied, Qt::white),
         16, 16, {{{0, 0}, white}, {{15, 15}, white}}, rows(0, 2)},
        {"another format is converted", filled(16, 16, QImage::Format_RGB888, Qt::white), 16, 16, {{{7, 7}, white}}, {}},
        {"no image: black", QImage(), 16, 8, {{{0, 0}, black}, {{15, 7}, black}}, {}},
    };
    std::vector<std::uint8_t> frame(7, 0xAB);   // reused buffers are resized
    for (const Case& c : cases) {
        RTMPStreamPublisher::convertFrameToI420(c.image, c.width, c.height, frame, c.onlyRows ? &*c.onlyRows : nullptr);
        ASSERT_EQ(frame.size(), static_cast<std::size_t>(c.width * c.height * 3 / 2)) << c.name;
        for (const auto& [point, want] : c.expected) {
            const YUV got = pixelAt(frame, c.width, c.height, point.x(), point.y());
            EXPECT_NEAR(got.y, want.y, 2) << c.name << " at " << point.x() << "," << point.y();
            EXPECT_NEAR(got.u, want.u, 2) << c.name << " at " << point.x() << "," << point.y();
            EXPECT_NEAR(got.v, want.v, 2) << c.name << " at " << point.x() << "," << point.y();
        }
    }
}

TEST(RTMPStreamPublisher, LocatesFFmpeg) {
    const auto dir = VeskTest::makeTempDirectory("ff");
    VeskTest::writeFile(dir / "plain", "not executable");
    executableScript(dir / "myffmpeg", "#!/bin/sh\nexit 0\n");
    const auto automatic = RTMPStreamPublisher::locateFFmpeg("");
    ASSERT_TRUE(automatic) << "Debian's ffmpeg is installed on these machines";
    EXPECT_EQ(RTMPStreamPublisher::locateFFmpeg((dir / "plain").string()), automatic);
    EXPECT_EQ(RTMPStreamPublisher::locateFFmpeg("  " + (dir / "myffmpeg").string() + "\n"), dir / "myffmpeg");
}

TEST(RTMPStreamPublisher, KeysLiveInTheKeyring) {
    VESK_REQUIRE_RIG_SERVICE(VeskTest::keyringAvailable(), "Secret Service");
    const auto platform = StreamPlatformPreset::kick;
    RTMPStreamPublisher::saveStreamKey("  live_abc123  ", platform);
    EXPECT_EQ(RTMPStreamPublisher::loadStreamKey(platform), "live_abc123");
    EXPECT_EQ(VeskKeychainStore::load(RTMPStreamPublisher::keychainService, "kick"), "live_abc123");
    EXPECT_TRUE(RTMPStreamPublisher::hasStreamKey(platform));
    RTMPStreamPublisher::saveStreamKey(" \n ", platform);   // blank deletes
    EXPECT_FALSE(RTMPStreamPublisher::hasStreamKey(platform));
    EXPECT_EQ(RTMPStreamPublisher::loadStreamKey(platform), std::nullopt);
}

// Pushes a moving picture and a tone at 30 frames a second until destroyed.
class LiveFeed {
public:
    explicit LiveFeed(RTMPStreamPublisher& publisher)
        : thread_([this, &publisher] {
              QImage frame(1280, 720, QImage::Format_ARGB32_Premultiplied);
              std::vector<std::uint8_t> block(1600 * 4);
              for (int i = 0; running_; ++i) {
                  frame.fill(QColor::fromHsv(i * 7 % 360, 200, 200));
                  publisher.pushFrame(frame, nullptr);
                  for (int k = 0; k < 1600; ++k) {
                      const auto v = static_cast<std::int16_t>(3000 * std::sin(2 * M_PI * 440 * (i * 1600 + k) / 48000.0));
                      for (int c = 0; c < 2; ++c) std::memcpy(block.data() + (k * 2 + c) * 2, &v, 2);
                  }
                  publisher.pushMasterAudioPCM(block);
                  std::this_thread::sleep_for(std::chrono::milliseconds(33));
              }
          }) {}
    ~LiveFeed() {
        running_ = false;
        thread_.join();
    }

private:
    std::atomic<bool> running_{true};
    std::thread thread_;
};

struct LiveFixture : ::testing::Test {
    std::filesystem::path dir = VeskTest::makeTempDirectory("rtmp");
    VeskAppLogger logger{"RTMPTests", dir / "logs"};
    std::mutex reportsLock;
    std::vector<RTMPStreamSnapshot> reports;

    void watch(RTMPStreamPublisher& p) {
        p.setOnStatusChange([this](const RTMPStreamSnapshot& s) {
            std::lock_guard g(reportsLock);
            reports.push_back(s);
        });
    }
    std::string messages() {
        std::string all;
        for (const auto& e : logger.recentEntries(100, VeskLogLevel::debug)) all += e.category + ": " + e.message + "\n";
        return all;
    }
    std::vector<RTMPStreamSnapshot> copyReports() {
        std::lock_guard g(reportsLock);
        return reports;
    }
    static BroadcastOutputSettings output() {
        return BroadcastOutputSettings(CanvasResolutionPreset::hd720, 30, VideoCodecOption::h264,
                                       RecordingQualityPreset::balanced, 2500, true, 30, false, false);
    }
    // Starts a custom-platform stream on a stand-in for ffmpeg (the address is never used).
    static void startWithStandIn(RTMPStreamPublisher& publisher, const std::filesystem::path& standIn) {
        publisher.startStream(
            StreamDestinationConfig(StreamPlatformPreset::custom, "rtmp://127.0.0.1:1/app", standIn.string()), output());
    }
};

// Publishes to the rig's nginx-rtmp and reads the stream back with ffprobe.
TEST_F(LiveFixture, PublishesToTheLocalServer) {
    const char* base = std::getenv("VESK_TEST_RTMP_URL");
    VESK_REQUIRE_RIG_SERVICE(base != nullptr && VeskTest::keyringAvailable(), "nginx-rtmp and the Secret Service");
    const std::string key = "key-" + VeskUUID::make();
    RTMPStreamPublisher::saveStreamKey(key, StreamPlatformPreset::custom);
    RTMPStreamPublisher publisher(logger);
    watch(publisher);
    publisher.startStream(StreamDestinationConfig(StreamPlatformPreset::custom, base, ""), output());
    ASSERT_TRUE(publisher.isLive());
    const auto fifo = publisher.audioFIFOPath();
    ASSERT_TRUE(fifo);
    struct stat st {};
    ASSERT_EQ(stat(fifo->c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(fifo->parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    nlohmann::json probed;
    {
        LiveFeed feed(publisher);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        // Live now, before our own reader (whose arguments name the stream) starts: no
        // process on the machine carries the key in its argument list.
        EXPECT_EQ(VeskTest::processesNaming(key), "");
        probed = MediaProbe::probeLive(std::string(base) + "/" + key);
    }
    const auto snap = publisher.snapshot();
    publisher.stopStream();

    ASSERT_FALSE(probed.contains("error")) << probed.dump();
    const auto video = MediaProbe::stream(probed, "video");
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["width"], 1280);
    EXPECT_EQ(video["height"], 720);
    EXPECT_EQ(MediaProbe::stream(probed, "audio")["codec_name"], "aac");

    EXPECT_TRUE(snap.isLive);
    EXPECT_EQ(snap.platformName, "Custom RTMP / RTMPS");
    EXPECT_GT(snap.sentFrames, 30);
    EXPECT_GT(snap.uptimeSeconds, 1.5);
    EXPECT_FALSE(publisher.isLive());
    EXPECT_FALSE(std::filesystem::exists(*fifo));
    EXPECT_FALSE(std::filesystem::exists(fifo->parent_path()));
    const auto after = publisher.snapshot();
    EXPECT_FALSE(after.isLive);
    EXPECT_EQ(after.uptimeSeconds, 0);
    EXPECT_GE(after.sentFrames, snap.sentFrames);   // the last stream's counts stay

    // The key is never written to the log; the address is cut to scheme and host.
    EXPECT_EQ(VeskTest::readFile(logger.currentLogFileURL()).find(key), std::string::npos);
    const std::string log = messages();
    EXPECT_NE(log.find("stream: RTMP live stream started -> Custom RTMP / RTMPS (rtmp://127.0.0.1, 1280x720 @ 30fps, 2500k, "
                       "liveAudio=true)"),
              std::string::npos)
        << log.substr(0, 600);
    EXPECT_NE(log.find("RTMP live stream stopped."), std::string::npos);
    RTMPStreamPublisher::deleteStreamKey(StreamPlatformPreset::custom);
}

// A child that ends by itself (the server went away) reports the disconnected state.
TEST_F(LiveFixture, ChildExitReportsDisconnected) {
    VESK_REQUIRE_RIG_SERVICE(VeskTest::keyringAvailable(), "Secret Service");
    RTMPStreamPublisher::saveStreamKey("k", StreamPlatformPreset::twitch);
    executableScript(dir / "ffmpeg-exits", "#!/bin/sh\nsleep 0.3\nexit 1\n");
    RTMPStreamPublisher publisher(logger);
    watch(publisher);
    publisher.startStream(StreamDestinationConfig(StreamPlatformPreset::twitch, "rtmp://127.0.0.1:1/app",
                                                  (dir / "ffmpeg-exits").string()),
                          output());
    const auto fifo = publisher.audioFIFOPath();
    ASSERT_TRUE(VeskTest::waitUntil([&] { return !publisher.isLive(); }, 10));
    ASSERT_TRUE(VeskTest::waitUntil([&] { return copyReports().size() >= 2; }, 5));
    const auto last = copyReports().back();
    EXPECT_FALSE(last.isLive);
    EXPECT_EQ(last.platformName, "Twitch");
    EXPECT_EQ(last.sentFrames, 0);
    EXPECT_TRUE(last.ffmpegAvailable);
    EXPECT_EQ(last.statusMessage, "Stream disconnected (exit 1).");
    EXPECT_FALSE(std::filesystem::exists(*fifo));
    const std::string log = messages();
    EXPECT_NE(log.find("RTMP publisher exited with status 1."), std::string::npos);
    // Frames after the end go nowhere and stop does nothing.
    publisher.pushFrame(QImage(1280, 720, QImage::Format_ARGB32_Premultiplied), nullptr);
    const auto count = copyReports().size();
    publisher.stopStream();
    EXPECT_EQ(copyReports().size(), count);
    RTMPStreamPublisher::deleteStreamKey(StreamPlatformPreset::twitch);
}

// ffmpeg stops reading for a moment (its encoder held up by a busy machine, say) while
// frames keep coming: they wait in the stream instead of being dropped, and every one
// is written once it reads again. 1080p frames (each three times the pipe's buffer)
// come every 200 ms and the pause is 600 ms: up to four are held (the one being
// written and those that come meanwhile), within the six a 30 fps stream keeps.
TEST_F(LiveFixture, AShortPauseInFFmpegsReadingCostsNoFrame) {
    VESK_REQUIRE_RIG_SERVICE(VeskTest::keyringAvailable(), "Secret Service");
    RTMPStreamPublisher::saveStreamKey("k", StreamPlatformPreset::custom);
    // 8 MB is between two and three frames in.
    const auto script = executableScript(dir / "ffmpeg-pauses",
                                         "#!/bin/sh\necho 'frame=0' >&3\necho 'progress=continue' >&3\n"
                                         "head -c 8000000 > /dev/null\nsleep 0.6\nexec cat > /dev/null\n");
    const BroadcastOutputSettings fullHD(CanvasResolutionPreset::fullHD1080, 30, VideoCodecOption::h264,
                                         RecordingQualityPreset::balanced, 6000, true, 30, false, false);
    RTMPStreamPublisher publisher(logger);
    publisher.startStream(
        StreamDestinationConfig(StreamPlatformPreset::custom, "rtmp://127.0.0.1:1/app", script.string()), fullHD);
    QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::gray);
    constexpr int pushed = 12;
    for (int i = 0; i < pushed; ++i) {
        publisher.pushFrame(frame, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));   // no catching up in bursts
    }
    EXPECT_TRUE(VeskTest::waitUntil(
        [&] {
            const auto snap = publisher.snapshot();
            return snap.sentFrames + snap.droppedFrames == pushed;
        },
        30));
    EXPECT_EQ(publisher.snapshot().droppedFrames, 0);
    EXPECT_EQ(publisher.snapshot().sentFrames, pushed);
    publisher.stopStream();
    RTMPStreamPublisher::deleteStreamKey(StreamPlatformPreset::custom);
}

// ffmpeg stand-ins that never read their input: the first frame's write stays in
// flight. Before ffmpeg's first progress report, frames meeting it are not part of the
// stream yet and are not counted; after it, each one is a dropped frame.
TEST_F(LiveFixture, FramesCountAsDroppedOnlyOnceFFmpegReportsProgress) {
    VESK_REQUIRE_RIG_SERVICE(VeskTest::keyringAvailable(), "Secret Service");
    RTMPStreamPublisher::saveStreamKey("k", StreamPlatformPreset::custom);
    struct Case {
        const char* script;
        std::int64_t expectedDropped;
    };
    const Case cases[] = {
        {"#!/bin/sh\nexec sleep 30\n", 0},
        {"#!/bin/sh\necho 'frame=0' >&3\necho 'progress=continue' >&3\nexec sleep 30\n", 5},
    };
    const BroadcastOutputSettings fullHD(CanvasResolutionPreset::fullHD1080, 30, VideoCodecOption::h264,
                                         RecordingQualityPreset::balanced, 6000, true, 30, false, false);
    QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);   // larger than the pipe's buffer
    frame.fill(Qt::gray);
    for (const Case& c : cases) {
        const auto script = executableScript(dir / ("ffmpeg-stalls-" + std::to_string(c.expectedDropped)), c.script);
        RTMPStreamPublisher publisher(logger);
        publisher.startStream(StreamDestinationConfig(StreamPlatformPreset::custom, "rtmp://127.0.0.1:1/app",
                                                      script.string()),
                              fullHD);
        publisher.pushFrame(frame, nullptr);   // taken: its write never completes
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::int64_t before = 0;
        if (c.expectedDropped > 0) {
            // A loaded machine may read the report later than any fixed wait: offer
            // frames until one counts, then count the next five.
            ASSERT_TRUE(VeskTest::waitUntil(
                [&] {
                    publisher.pushFrame(frame, nullptr);
                    return publisher.snapshot().droppedFrames > 0;
                },
                30))
                << c.script;
            before = publisher.snapshot().droppedFrames;
        }
        for (int i = 0; i < 5; ++i) publisher.pushFrame(frame, nullptr);
        const auto snap = publisher.snapshot();
        EXPECT_TRUE(snap.isLive) << c.script;
        EXPECT_EQ(snap.sentFrames, 0) << c.script;
        EXPECT_EQ(snap.droppedFrames - before, c.expectedDropped) << c.script;
        publisher.stopStream();   // the blocked write fails once the child is gone
        EXPECT_FALSE(publisher.isLive());
        EXPECT_EQ(publisher.snapshot().sentFrames, 0) << c.script;
    }
    RTMPStreamPublisher::deleteStreamKey(StreamPlatformPreset::custom);
}

// Stopping ends ffmpeg's video input, so it can finish the stream itself instead of
// waiting on the pipe for the kill: this stand-in ignores SIGTERM and writes its
// marker only after the end of its input.
TEST_F(LiveFixture, StopEndsTheVideoInputSoFFmpegFinishesByItself) {
    VESK_REQUIRE_RIG_SERVICE(VeskTest::keyringAvailable(), "Secret Service");
    RTMPStreamPublisher::saveStreamKey("k", StreamPlatformPreset::custom);
    const auto marker = dir / "finished";
    RTMPStreamPublisher publisher(logger);
    startWithStandIn(publisher, executableScript(dir / "ffmpeg-reads-to-end",
                                                 "#!/bin/sh\ntrap '' TERM\ncat > /dev/null\necho eof > '" +
                                                     marker.string() + "'\n"));
    QImage frame(1280, 720, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::darkCyan);
    publisher.pushFrame(frame, nullptr);
    ASSERT_TRUE(VeskTest::waitUntil([&] { return publisher.snapshot().sentFrames == 1; }, 10));
    publisher.stopStream();
    EXPECT_EQ(VeskTest::readFile(marker), "eof\n");
    EXPECT_FALSE(publisher.isLive());
    RTMPStreamPublisher::deleteStreamKey(StreamPlatformPreset::custom);
}

// ffmpeg's video input as a stand-in saves it: NUT with one raw yuv420p picture per
// frame, stamped with the moment it was pushed (a pause stays a gap), in order.
TEST_F(LiveFixture, VideoInputCarriesWhenEachFrameWasPushed) {
    VESK_REQUIRE_RIG_SERVICE(VeskTest::keyringAvailable(), "Secret Service");
    RTMPStreamPublisher::saveStreamKey("k", StreamPlatformPreset::custom);
    const auto saved = dir / "input.nut";
    RTMPStreamPublisher publisher(logger);
    startWithStandIn(publisher, executableScript(dir / "ffmpeg-saves-input", "#!/bin/sh\ncat > '" + saved.string() + "'\n"));
    using Clock = std::chrono::steady_clock;
    const std::vector<double> pausesBefore = {0, 0.1, 0.1, 0.5, 0.1};
    std::vector<double> before, after;
    const auto start = Clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    for (std::size_t k = 0; k < pausesBefore.size(); ++k) {
        std::this_thread::sleep_for(std::chrono::duration<double>(pausesBefore[k]));
        QImage frame(1280, 720, QImage::Format_ARGB32_Premultiplied);
        const int grey = 40 + 40 * static_cast<int>(k);
        frame.fill(QColor(grey, grey, grey));
        before.push_back(seconds());
        publisher.pushFrame(frame, nullptr);
        after.push_back(seconds());
        ASSERT_TRUE(VeskTest::waitUntil([&] { return publisher.snapshot().sentFrames == static_cast<std::int64_t>(k) + 1; }, 10))
            << "frame " << k;
    }
    publisher.stopStream();
    RTMPStreamPublisher::deleteStreamKey(StreamPlatformPreset::custom);

    const auto probed = MediaProbe::probe(saved);
    ASSERT_FALSE(probed.contains("error")) << probed.dump();
    EXPECT_EQ(probed["format"]["format_name"], "nut");
    const auto video = MediaProbe::stream(probed, "video");
    EXPECT_EQ(video["codec_name"], "rawvideo");
    EXPECT_EQ(video["pix_fmt"], "yuv420p");
    EXPECT_EQ(video["width"], 1280);
    EXPECT_EQ(video["height"], 720);
    const auto times = MediaProbe::videoFrameTimes(saved);
    ASSERT_EQ(times.size(), pausesBefore.size());
    for (std::size_t k = 0; k < times.size(); ++k) {
        // Stamped inside the push, in whole milliseconds from the first frame's stamp.
        EXPECT_GE(times[k], before[k] - after[0] - 0.001) << "frame " << k;
        EXPECT_LE(times[k], after[k] - before[0] + 0.001) << "frame " << k;
    }
    const auto brightness = MediaProbe::frameBrightness(saved);
    ASSERT_EQ(brightness.size(), pausesBefore.size());
    // Each frame is the next, lighter grey: in order, none repeated or lost.
    for (std::size_t k = 1; k < brightness.size(); ++k)
        EXPECT_GT(brightness[k], brightness[k - 1] + 30) << "frame " << k;
}

// What a viewer gets: a smaller red picture at the top-left of the 1280 × 720 stream,
// the rest black, read back from the rig's server and decoded by ffmpeg.
TEST_F(LiveFixture, ViewersSeeTheProgramPicture) {
    const char* base = std::getenv("VESK_TEST_RTMP_URL");
    VESK_REQUIRE_RIG_SERVICE(base != nullptr && VeskTest::keyringAvailable(), "nginx-rtmp and the Secret Service");
    const std::string key = "pic-" + VeskUUID::make();
    RTMPStreamPublisher::saveStreamKey(key, StreamPlatformPreset::custom);
    RTMPStreamPublisher publisher(logger);
    publisher.startStream(StreamDestinationConfig(StreamPlatformPreset::custom, base, ""), output());
    std::atomic<bool> running{true};
    std::thread producer([&] {
        QImage frame(640, 360, QImage::Format_ARGB32_Premultiplied);
        frame.fill(QColor(255, 0, 0));
        while (running) {
            publisher.pushFrame(frame, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
    });
    const auto read = VeskProcessRunner::run("/usr/bin/ffmpeg",
                                             {"-v", "error", "-rw_timeout", "8000000", "-i", std::string(base) + "/" + key,
                                              "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"},
                                             std::nullopt, std::nullopt, true);
    running = false;
    producer.join();
    publisher.stopStream();
    RTMPStreamPublisher::deleteStreamKey(StreamPlatformPreset::custom);

    ASSERT_EQ(read.exitCode, 0) << read.stderrString();
    ASSERT_EQ(read.standardOutput.size(), 1280u * 720 * 3);
    auto rgb = [&](int x, int y) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(read.standardOutput.data()) + (y * 1280 + x) * 3;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    for (const QPoint p : {QPoint(20, 20), QPoint(320, 180), QPoint(600, 340)}) {
        const auto c = rgb(p.x(), p.y());
        EXPECT_GT(c[0], 200) << p.x() << "," << p.y();
        EXPECT_LT(c[1], 50) << p.x() << "," << p.y();
        EXPECT_LT(c[2], 50) << p.x() << "," << p.y();
    }
    for (const QPoint p : {QPoint(700, 20), QPoint(20, 400), QPoint(1270, 710)}) {
        const auto c = rgb(p.x(), p.y());
        EXPECT_LT(c[0] + c[1] + c[2], 40) << p.x() << "," << p.y();
    }
}

// A flash in the picture and a click in the sound at the same moments, every second,
// with a disturbance in the middle. Read back from the rig's server, the last flashes
// and clicks must still meet.
// - droppedFrames: a burst of one frame more than the stream holds at once, as many
//   ticks apart as the stream holds, so the last finds no room and is dropped (and
//   ffmpeg gets no more frames than the ticks); a dropped frame leaves the previous
//   picture held, it does not pull the rest of the video earlier.
// - stalledSound: the sound stops coming twice for half a second, then what was held
//   back comes at once; the silence that stood in for it must not push the rest of
//   the sound later.
enum class Disturbance { droppedFrames, stalledSound };

struct SyncFixture : LiveFixture, ::testing::WithParamInterface<Disturbance> {};

TEST_P(SyncFixture, PictureAndSoundStayTogether) {
    const Disturbance disturbance = GetParam();
    const char* base = std::getenv("VESK_TEST_RTMP_URL");
    VESK_REQUIRE_RIG_SERVICE(base != nullptr && VeskTest::keyringAvailable(), "nginx-rtmp and the Secret Service");
    const std::string key = "sync-" + VeskUUID::make();
    RTMPStreamPublisher::saveStreamKey(key, StreamPlatformPreset::custom);
    const auto recording = dir / "received.flv";

    constexpr int fps = 30, blockSamples = 48000 / fps;
    // 15 bursts (six frames in flight at 30 fps), each one push more than the ticks it
    // spans: 0.5 s if the video were stamped by frame count, half the flash period,
    // so no flash can meet the wrong click.
    constexpr int dropsFrom = 90, dropsUntil = 180, total = 330;
    const int burstEvery = static_cast<int>(RTMPStreamPublisher::framesInFlight(fps));
    const int bursts = (dropsUntil - dropsFrom + burstEvery - 1) / burstEvery;
    // Two stalls of 15 blocks (0.5 s), between flashes so every click still comes.
    const auto stalled = [](int i) { return (i >= 95 && i < 110) || (i >= 185 && i < 200); };
    QImage dark(1280, 720, QImage::Format_ARGB32_Premultiplied), white(1280, 720, QImage::Format_ARGB32_Premultiplied);
    dark.fill(QColor(40, 40, 40));
    white.fill(Qt::white);
    std::vector<std::uint8_t> silence(blockSamples * 4, 0), click(blockSamples * 4, 0);
    for (int k = 0; k < 480; ++k) {   // 10 ms at 2 kHz, 0.9 of full scale
        const auto v = static_cast<std::int16_t>(0.9 * 32767 * std::sin(2 * M_PI * 2000 * k / 48000.0));
        for (int c = 0; c < 2; ++c) std::memcpy(click.data() + (k * 2 + c) * 2, &v, 2);
    }

    RTMPStreamPublisher publisher(logger);
    publisher.startStream(StreamDestinationConfig(StreamPlatformPreset::custom, base, ""), output());
    std::future<VeskProcessResult> recorder;
    std::vector<std::vector<std::uint8_t>> heldBack;
    std::atomic<bool> receiving{false};
    const auto start = std::chrono::steady_clock::now();
    int tick = 0;   // output ticks so far, the wait for the recording included
    const auto nextTick = [&] {
        std::this_thread::sleep_until(start + std::chrono::microseconds(1'000'000LL * tick++ / fps));
    };
    for (int i = 0; i < total; ++i) {
        nextTick();
        if (i == 45) {   // joins once the stream runs; ends when the publisher stops
            recorder = std::async(std::launch::async, [&] {
                return VeskProcessRunner::run(
                    "/usr/bin/ffmpeg",
                    {"-v", "error", "-progress", "pipe:1", "-rw_timeout", "3000000", "-i", std::string(base) + "/" + key,
                     "-c", "copy", "-t", "60", "-y", recording.string()},
                    std::nullopt, std::nullopt, true, nullptr, [&](const std::string& text) {
                        // ffmpeg's progress report counts the frames it has written.
                        for (auto at = text.find("frame="); at != std::string::npos; at = text.find("frame=", at + 6))
                            if (std::atoi(text.c_str() + at + 6) > 0) receiving = true;
                    });
            });
            // The stream goes on, dark and quiet, until the recording gets it, so it holds
            // every flash from here on however long a busy machine takes to start ffmpeg.
            const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (!receiving && recorder.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
                   std::chrono::steady_clock::now() < bound) {
                publisher.pushFrame(dark, nullptr);
                publisher.pushMasterAudioPCM(silence);
                nextTick();
            }
        }
        const bool flash = i % fps == 0;
        const bool dropStretch = disturbance == Disturbance::droppedFrames && i >= dropsFrom && i < dropsUntil;
        if (!dropStretch) {
            publisher.pushFrame(flash ? white : dark, nullptr);
        } else if ((i - dropsFrom) % burstEvery == 0) {
            // The same picture again: these wait behind the write in flight, and the last
            // has nowhere to go. Pushed at one moment, they share one output tick, and
            // the picture that tick keeps must still be the flash.
            for (int k = 0; k <= burstEvery; ++k) publisher.pushFrame(flash ? white : dark, nullptr);
        }
        if (disturbance == Disturbance::stalledSound && stalled(i)) {
            heldBack.push_back(flash ? click : silence);
            continue;
        }
        for (const auto& late : heldBack) publisher.pushMasterAudioPCM(late);
        heldBack.clear();
        publisher.pushMasterAudioPCM(flash ? click : silence);
    }
    const auto snap = publisher.snapshot();
    publisher.stopStream();
    RTMPStreamPublisher::deleteStreamKey(StreamPlatformPreset::custom);
    ASSERT_TRUE(recorder.valid());
    ASSERT_EQ(recorder.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    const auto received = recorder.get();
    ASSERT_EQ(received.exitCode, 0) << received.stderrString();
    // Most bursts lose their last frame; on a busy machine this thread can be held up
    // between the pushes long enough for a write to finish (9 of 15 seen on two cores).
    if (disturbance == Disturbance::droppedFrames) {
        EXPECT_GE(snap.droppedFrames, bursts / 3) << "sent " << snap.sentFrames;
    }

    const auto timeline = PlaybackTiming::read(recording);
    ASSERT_TRUE(timeline.error.empty()) << timeline.error;
    const auto flashes = PlaybackTiming::flashTimes(timeline);
    const auto& clicks = timeline.audioTimes;
    // The recording has the stream from 1.5 s of the schedule on: flashes from before
    // the disturbance (3 s on) to after it.
    // A stream that could not keep up drops frames, flashes among them: the counts say so.
    std::string flashText;
    for (const double f : flashes) flashText += fmt::format(" {:.2f}", f);
    ASSERT_GE(flashes.size(), 5u) << "flashes at" << flashText << "; sent " << snap.sentFrames << ", dropped "
                                  << snap.droppedFrames;
    ASSERT_GE(clicks.size(), 5u);
    EXPECT_GE(flashes.back() - flashes.front(), 6.0);
    // Each frame goes out on the output rate's nearest tick and the sound's start is
    // placed when ffmpeg opens its pipe, so a busy machine can put the two a little
    // apart: the offset may sit up to three frames off, but it must not move across
    // the disturbance by more than a frame either way plus one AAC frame (counting
    // frames would move it by 1.5 s; keeping all the silence, by a second).
    // A click whose block this thread pushed more than 50 ms late (a loaded machine
    // can hold it up that long) is covered by the silence that kept the stream's clock
    // and never sent: one flash may go without its click, nowhere near it. A moved
    // sound shows on every flash after the disturbance, so it still fails.
    const double spreadTolerance = 2.0 / fps + 1024.0 / 48000;
    std::string offsets;
    double lowest = 1e9, highest = -1e9;
    int withoutClick = 0;
    for (std::size_t k = 0; k < flashes.size(); ++k) {
        double nearest = 1e9;
        for (const double c : clicks)
            if (std::fabs(c - flashes[k]) < std::fabs(nearest)) nearest = c - flashes[k];
        offsets += fmt::format(" {:.3f}@{:.2f}", nearest, flashes[k]);
        if (std::fabs(nearest) >= 0.9) {
            ++withoutClick;
            continue;
        }
        EXPECT_LE(std::fabs(nearest), 3.0 / fps) << "flash at " << flashes[k] << " s, click " << nearest << " s off";
        lowest = std::min(lowest, nearest);
        highest = std::max(highest, nearest);
    }
    EXPECT_LE(withoutClick, 1) << "offsets:" << offsets;
    EXPECT_LE(highest - lowest, spreadTolerance) << "offsets:" << offsets;
    std::cout << "click minus flash (s) @ flash time:" << offsets << "\n";
}

INSTANTIATE_TEST_SUITE_P(LiveFixture, SyncFixture,
                         ::testing::Values(Disturbance::droppedFrames, Disturbance::stalledSound),
                         [](const ::testing::TestParamInfo<Disturbance>& info) {
                             return info.param == Disturbance::droppedFrames ? std::string("AcrossDroppedFrames")
                                                                             : std::string("AcrossStalledSound");
                         });

TEST_F(LiveFixture, StartErrorsComeInOrder) {
    VESK_REQUIRE_RIG_SERVICE(VeskTest::keyringAvailable(), "Secret Service");
    RTMPStreamPublisher publisher(logger);
    RTMPStreamPublisher::deleteStreamKey(StreamPlatformPreset::facebook);
    auto kindOf = [&](const StreamDestinationConfig& d) -> std::optional<RTMPStreamError::Kind> {
        try {
            publisher.startStream(d, output());
        } catch (const RTMPStreamError& e) {
            return e.kind();
        }
        return std::nullopt;
    };
    EXPECT_EQ(kindOf({StreamPlatformPreset::facebook, "rtmp://127.0.0.1/live", ""}),
              RTMPStreamError::Kind::missingStreamKey);
    RTMPStreamPublisher::saveStreamKey("fbkey", StreamPlatformPreset::facebook);
    EXPECT_EQ(kindOf({StreamPlatformPreset::facebook, "file:///etc/passwd", ""}),
              RTMPStreamError::Kind::invalidIngestURL);
    // An executable that cannot run: the launch fails and leaves no pipe behind.
    executableScript(dir / "broken", "#!/nonexistent/interpreter\n");
    // The pipe's folder goes to a private temporary folder so that other tests' files
    // cannot change what is left there.
    const auto privateTemp = dir / "tmp";
    std::filesystem::create_directories(privateTemp);
    {
        VeskTest::ScopedEnv temp("TMPDIR", privateTemp.string());
        try {
            publisher.startStream(
                {StreamPlatformPreset::facebook, "rtmp://127.0.0.1/live", (dir / "broken").string()}, output());
            ADD_FAILURE() << "a launch that cannot run was reported as started";
        } catch (const RTMPStreamError& e) {
            EXPECT_EQ(e.kind(), RTMPStreamError::Kind::launchFailed);
            EXPECT_EQ(std::string(e.what()).rfind("Unable to launch RTMP publisher: ", 0), 0u);
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(privateTemp));
    EXPECT_FALSE(publisher.isLive());
    RTMPStreamPublisher::deleteStreamKey(StreamPlatformPreset::facebook);
}

// ffprobe's view of a live stream: the codec of each of its streams.
std::vector<std::string> probedCodecs(const std::string& url) {
    const auto probed = MediaProbe::probeLive(url, 10);
    std::vector<std::string> codecs;
    if (probed.contains("error")) return {"ffprobe failed: " + probed["error"].get<std::string>()};
    for (const auto& stream : probed["streams"]) codecs.push_back(stream.value("codec_name", ""));
    std::sort(codecs.begin(), codecs.end());
    return codecs;
}

struct IngestFixture : LiveFixture {
    std::string key = "ingest-" + VeskUUID::make();

    void SetUp() override {
        if (!VeskTest::keyringAvailable()) return;
        RTMPStreamPublisher::saveStreamKey(key, StreamPlatformPreset::custom);
    }
    void TearDown() override {
        if (VeskTest::keyringAvailable()) RTMPStreamPublisher::deleteStreamKey(StreamPlatformPreset::custom);
    }
    void start(RTMPStreamPublisher& publisher, const std::string& ingest) {
        publisher.startStream(StreamDestinationConfig(StreamPlatformPreset::custom, ingest, ""), output());
    }
    // The stream's end as the status handler saw it.
    std::optional<RTMPStreamSnapshot> endReport(double seconds) {
        if (!VeskTest::waitUntil([&] { return !copyReports().empty() && !copyReports().back().isLive; }, seconds))
            return std::nullopt;
        return copyReports().back();
    }
};

// The server goes away in the middle of the stream (a relay write fails): the stream
// ends as disconnected, with the address in the log cut to scheme and host.
TEST_F(IngestFixture, ALostConnectionIsReportedAsDisconnected) {
    VESK_REQUIRE_RIG_SERVICE(VeskTest::keyringAvailable(), "Secret Service");
    RTMPTestServer server;
    VESK_REQUIRE_RIG_SERVICE(server.isRunning(), "nginx with the RTMP module (" + server.error() + ")");
    RTMPStreamPublisher publisher(logger);
    watch(publisher);
    start(publisher, server.rtmpURL());
    const auto fifo = publisher.audioFIFOPath();
    {
        LiveFeed feed(publisher);
        EXPECT_EQ(probedCodecs(server.rtmpURL() + "/" + key), (std::vector<std::string>{"aac", "h264"}));
        ASSERT_TRUE(publisher.isLive());
        server.stop();
        const auto report = endReport(60);
        ASSERT_TRUE(report) << messages();
        EXPECT_FALSE(report->isLive);
        EXPECT_EQ(report->platformName, "Custom RTMP / RTMPS");
        EXPECT_TRUE(report->ffmpegAvailable);
        EXPECT_EQ(report->statusMessage, "Stream disconnected (connection lost).");
    }
    EXPECT_FALSE(publisher.isLive());
    ASSERT_TRUE(fifo);
    EXPECT_FALSE(std::filesystem::exists(*fifo));
    const std::string log = messages();
    EXPECT_NE(log.find("stream: RTMP connection to rtmp://127.0.0.1 lost: "), std::string::npos) << log;
    EXPECT_EQ(log.find(key), std::string::npos) << log;
    // ffmpeg was ended with the connection: stopping now reports nothing more.
    const auto count = copyReports().size();
    publisher.stopStream();
    EXPECT_EQ(copyReports().size(), count);
    EXPECT_EQ(VeskTest::processesNaming(key), "");
}

// A stream is connecting until the server accepts the publication, and is reported
// on air only then; with nobody listening it never is, and ends as disconnected.
TEST_F(IngestFixture, OnAirOnlyOnceTheServerAcceptsThePublication) {
    VESK_REQUIRE_RIG_SERVICE(VeskTest::keyringAvailable(), "Secret Service");
    RTMPTestServer server;
    VESK_REQUIRE_RIG_SERVICE(server.isRunning(), "nginx with the RTMP module (" + server.error() + ")");
    const auto onAir = [](const RTMPStreamSnapshot& s) { return s.isLive && !s.isConnecting; };
    {
        RTMPStreamPublisher publisher(logger);
        watch(publisher);
        start(publisher, server.rtmpURL());
        ASSERT_FALSE(copyReports().empty());
        EXPECT_TRUE(copyReports().front().isLive);
        EXPECT_TRUE(copyReports().front().isConnecting);
        LiveFeed feed(publisher);
        ASSERT_TRUE(VeskTest::waitUntil(
            [&] {
                const auto r = copyReports();
                return std::any_of(r.begin(), r.end(), onAir);
            },
            60))
            << messages();
        EXPECT_FALSE(publisher.snapshot().isConnecting);
        EXPECT_NE(messages().find("stream: RTMP connection to rtmp://127.0.0.1 established."), std::string::npos);
        publisher.stopStream();
    }
    // The same address with the server gone: refused.
    const std::string address = server.rtmpURL();
    server.stop();
    {
        std::lock_guard g(reportsLock);
        reports.clear();
    }
    RTMPStreamPublisher publisher(logger);
    watch(publisher);
    start(publisher, address);
    LiveFeed feed(publisher);
    EXPECT_TRUE(publisher.snapshot().isConnecting);
    const auto report = endReport(60);
    ASSERT_TRUE(report) << messages();
    EXPECT_EQ(report->statusMessage, "Stream disconnected (could not connect to the ingest server).");
    const auto all = copyReports();
    EXPECT_FALSE(std::any_of(all.begin(), all.end(), onAir));
}

// rtmps through nginx's stream module in front of its RTMP port. The certificate is
// verified: a self-signed one is refused (the stream ends as disconnected, nothing is
// sent), and accepted once $SSL_CERT_FILE names it.
TEST_F(IngestFixture, PublishesOverTLSOnlyToATrustedServer) {
    VESK_REQUIRE_RIG_SERVICE(VeskTest::keyringAvailable(), "Secret Service");
    RTMPTestServer server(true);
    VESK_REQUIRE_RIG_SERVICE(server.isRunning(), "nginx with the RTMP and stream modules (" + server.error() + ")");
    {
        VeskTest::ScopedEnv noTrust("SSL_CERT_FILE", nullptr);
        RTMPStreamPublisher publisher(logger);
        watch(publisher);
        start(publisher, server.rtmpsURL());
        LiveFeed feed(publisher);
        const auto report = endReport(60);
        ASSERT_TRUE(report) << messages();
        EXPECT_EQ(report->statusMessage, "Stream disconnected (could not connect to the ingest server).");
        EXPECT_NE(messages().find("stream: RTMP connection to rtmps://127.0.0.1 failed: "), std::string::npos)
            << messages();
    }
    {
        std::lock_guard g(reportsLock);
        reports.clear();
    }
    VeskTest::ScopedEnv trust("SSL_CERT_FILE", server.certificate().string());
    RTMPStreamPublisher publisher(logger);
    watch(publisher);
    start(publisher, server.rtmpsURL());
    {
        LiveFeed feed(publisher);
        EXPECT_EQ(probedCodecs(server.rtmpURL() + "/" + key), (std::vector<std::string>{"aac", "h264"}));
        EXPECT_TRUE(publisher.isLive()) << messages();
        EXPECT_EQ(VeskTest::processesNaming(key), "");
    }
    publisher.stopStream();
    EXPECT_EQ(messages().find(key), std::string::npos);
}

// A server that takes the connection and never answers: the connection step gives up
// once it has made no progress for a while, and the stream ends as disconnected.
TEST_F(IngestFixture, AServerThatNeverAnswersEndsTheStream) {
    VESK_REQUIRE_RIG_SERVICE(VeskTest::keyringAvailable(), "Secret Service");
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);   // the kernel completes the handshake; nobody reads
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    RTMPStreamPublisher publisher(logger);
    watch(publisher);
    start(publisher, fmt::format("rtmp://127.0.0.1:{}/live", ntohs(address.sin_port)));
    LiveFeed feed(publisher);
    const auto report = endReport(RTMPIngestConnection::stalledSeconds + 60);
    ::close(listener);
    ASSERT_TRUE(report) << messages();
    EXPECT_EQ(report->statusMessage, "Stream disconnected (could not connect to the ingest server).");
    EXPECT_FALSE(publisher.isLive());
}

} // namespace
