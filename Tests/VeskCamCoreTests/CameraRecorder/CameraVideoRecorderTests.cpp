/*
 * Tests the recorder's static helpers (duration text, even frame sizes, bitrate tiers, file names)
 * and its recording lifecycle against real MP4 files read back through RecorderTest::probe.
 * Recording tests start into a temporary folder and feed frames through appendPatiently, because
 * append may refuse a frame while the writer is busy. They then stop and inspect the file, the
 * status snapshots and the shared VeskCam log. One test passes its own steady clock so wall time
 * is set by hand.
 */
#include "CameraVideoRecorder.h"
#include "RecorderTestSupport.h"
#include "VeskAppLogger.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using RecorderTest::probe;
using RecorderTest::stream;
using Kind = CameraRecorderError::Kind;

// Every recorder here logs to the process-wide VeskCam logger, so logged() can also match lines
// from earlier tests in this process.
VeskAppLogger& logger() { return VeskAppLogger::shared("VeskCam"); }

// Searches the newest 200 entries in the recorder category for a message containing the text.
bool logged(const std::string& text) {
    for (const auto& e : logger().recentEntries(200, VeskLogLevel::debug))
        if (e.message.find(text) != std::string::npos && e.category == "recorder") return true;
    return false;
}

// timegm reads the fields as UTC, so the date does not depend on the machine's time zone.
VeskDate at(int year, int month, int day, int h, int m, int s) {
    std::tm tm{};
    tm.tm_year = year - 1900, tm.tm_mon = month - 1, tm.tm_mday = day, tm.tm_hour = h, tm.tm_min = m, tm.tm_sec = s;
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}

// Offers a frame until the real-time writer has room for it (a minute at most: a
// busy machine may keep the encoder from its queue for a while).
bool appendPatiently(CameraVideoRecorder& rec, const QImage& img, double t) {
    // Retries every 2 ms for up to 60 s and returns false only if the writer never takes the
    // frame.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < giveUp) {
        if (rec.append(img, t)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

struct Collected {
    std::mutex m;
    std::vector<CameraRecordingSnapshot> snapshots;
    CameraVideoRecorder::StatusCallback callback() {
        return [this](const CameraRecordingSnapshot& s) {
            std::lock_guard lock(m);
            snapshots.push_back(s);
        };
    }
};

TEST(CameraRecorderHelpers, FormatDuration) {
    // Under an hour the text is mm:ss with seconds truncated, so 59.9 gives 00:59. From 3600 on it
    // is h:mm:ss with no cap on hours. Negative, NaN and −∞ give 00:00. +∞ and 1e300 both print
    // 277777777777:46:40, which is 1e15 seconds.
    const std::pair<double, const char*> cases[] = {
        {0, "00:00"}, {59.9, "00:59"}, {61, "01:01"}, {3599.99, "59:59"}, {3600, "1:00:00"}, {3725, "1:02:05"},
        {-5, "00:00"}, {std::nan(""), "00:00"}, {-INFINITY, "00:00"}, {360000, "100:00:00"},
        {INFINITY, "277777777777:46:40"}, {1e300, "277777777777:46:40"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(CameraVideoRecorder::formatDuration(seconds), text) << seconds;
}

TEST(CameraRecorderHelpers, EvenDimensionsAndBitrate) {
    using E = CameraVideoRecorder::EvenSize;
    // Each side is floored to an even number: 1921.7 becomes 1920 and 1279 becomes 1278. A side
    // under 2, NaN, infinite, negative or as large as 1e12 gives no size.
    const std::tuple<double, double, std::optional<E>> sizes[] = {
        {1921.7, 1081, E{1920, 1080}}, {2.9, 3, E{2, 2}}, {1279, 721, E{1278, 720}}, {1, 100, std::nullopt},
        {100, 1.99, std::nullopt},     {NAN, 100, std::nullopt}, {INFINITY, 100, std::nullopt},
        {1e12, 100, std::nullopt},     {-4, 100, std::nullopt},
    };
    for (const auto& [w, h, expected] : sizes) EXPECT_EQ(CameraVideoRecorder::evenDimensions(w, h), expected) << w << "x" << h;

    // 4.5 Mbit/s below 1280x720, 8 Mbit/s from 1280x720, 12 Mbit/s from 1920x1080. 1919x1080 stays
    // at 8 and 0x0 at 4.5.
    const std::tuple<int, int, std::int64_t> rates[] = {
        {1278, 720, 4'500'000}, {1280, 720, 8'000'000}, {1919, 1080, 8'000'000},
        {1920, 1080, 12'000'000}, {100000, 100000, 12'000'000}, {0, 0, 4'500'000},
    };
    for (const auto& [w, h, bps] : rates) EXPECT_EQ(CameraVideoRecorder::recommendedBitrate(w, h), bps) << w << "x" << h;
}

TEST(CameraRecorderHelpers, FileNamesUseTheTimeZoneAndWesternDigits) {
    const VeskDate date = at(2026, 3, 5, 7, 8, 9);
    EXPECT_EQ(CameraVideoRecorder::makeRecordingFilename(date, "UTC"), "VeskCam-20260305-070809.mp4");
    // Istanbul is three hours ahead of UTC, so 07:08:09 UTC is named 100809.
    EXPECT_EQ(CameraVideoRecorder::makeRecordingFilename(date, "Europe/Istanbul"), "VeskCam-20260305-100809.mp4");
    EXPECT_EQ(CameraVideoRecorder::makeRecordingFilename(at(2026, 3, 5, 19, 0, 0), "UTC"), "VeskCam-20260305-190000.mp4");
    const QLocale before;
    // Under an Arabic default locale the name still uses the digits 0–9. The old default is put
    // back afterwards.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    EXPECT_EQ(CameraVideoRecorder::makeRecordingFilename(date, "UTC"), "VeskCam-20260305-070809.mp4");
    QLocale::setDefault(before);
    EXPECT_EQ(CameraVideoRecorder::defaultOutputDirectory().filename(), "VeskCam");
}

TEST(CameraRecorderHelpers, TakenNamesGetNumberedThenRandomSuffixes) {
    const auto dir = VeskTest::makeTempDirectory("names");
    const VeskDate date = at(2026, 1, 2, 3, 4, 5);
    const std::string stem = "VeskCam-20260102-030405";
    EXPECT_EQ(CameraVideoRecorder::makeRecordingURL(dir, date, "UTC"), dir / (stem + ".mp4"));
    VeskTest::writeFile(dir / (stem + ".mp4"), "");
    // Taken names get -2, then -3, and so on.
    EXPECT_EQ(CameraVideoRecorder::makeRecordingURL(dir, date, "UTC"), dir / (stem + "-2.mp4"));
    VeskTest::writeFile(dir / (stem + "-2.mp4"), "");
    EXPECT_EQ(CameraVideoRecorder::makeRecordingURL(dir, date, "UTC"), dir / (stem + "-3.mp4"));
    // With -2 through -999 all taken, the next name carries six characters in place of a number:
    // stem, dash, six characters, .mp4. That file does not exist yet.
    for (int i = 3; i <= 999; ++i) VeskTest::writeFile(dir / (stem + "-" + std::to_string(i) + ".mp4"), "");
    const auto last = CameraVideoRecorder::makeRecordingURL(dir, date, "UTC").filename().string();
    ASSERT_EQ(last.size(), stem.size() + 1 + 6 + 4);
    EXPECT_EQ(last.substr(0, stem.size() + 1), stem + "-");
    EXPECT_FALSE(std::filesystem::exists(dir / last));
}

TEST(CameraRecorder, RecordsAnEvenSizedH264HighFile) {
    const auto dir = VeskTest::makeTempDirectory("rec");
    CameraVideoRecorder rec(logger());
    Collected collected;
    rec.setOnStatusChange(collected.callback());
    const auto url = rec.startRecording(dir, std::chrono::system_clock::now());
    EXPECT_EQ(url.parent_path(), dir);
    EXPECT_TRUE(rec.isRecording());
    // The file appears with the first frame, not at start.
    EXPECT_FALSE(std::filesystem::exists(url));   // nothing until the first frame
    EXPECT_TRUE(logged("MP4 recording started: " + url.filename().string()));

    const int frames = 75;   // 2.5 s at 30 frames per second
    for (int i = 0; i < frames; ++i)
        ASSERT_TRUE(appendPatiently(rec, RecorderTest::frame(1279, 721, i), 1000.0 + i / 30.0)) << i;
    // A timestamp equal to the last accepted one is refused and not counted.
    EXPECT_FALSE(rec.append(RecorderTest::frame(1279, 721, 99), 1000.0 + (frames - 1) / 30.0));   // same time again
    const auto snap = rec.currentSnapshot();
    EXPECT_TRUE(snap.isRecording);
    EXPECT_EQ(snap.frameCount, frames);

    const auto result = rec.stopRecording();
    EXPECT_FALSE(rec.isRecording());
    EXPECT_EQ(result.url, url);
    EXPECT_EQ(result.frameCount, frames);
    // The duration is at least the media span of 74 intervals, 74 / 30 ≈ 2.47 s.
    EXPECT_GE(result.durationSeconds, (frames - 1) / 30.0 - 1e-9);
    EXPECT_TRUE(logged("MP4 recording saved: " + url.filename().string()));

    const auto video = stream(probe(url), "video");
    ASSERT_FALSE(video.is_null());
    EXPECT_EQ(video.value("codec_name", ""), "h264");
    EXPECT_EQ(video.value("profile", ""), "High");
    EXPECT_EQ(video.value("width", 0), 1278);
    EXPECT_EQ(video.value("height", 0), 720);
    EXPECT_EQ(video.value("nb_read_frames", ""), std::to_string(frames));
    EXPECT_TRUE(stream(probe(url), "audio").is_null());

    // Reports: the start, the first frame, then once per new whole second, then idle.
    std::lock_guard lock(collected.m);
    const auto& s = collected.snapshots;
    // Five reports: the start with no frames, the first frame, frame 31 at 1.0 s and frame 61 at
    // 2.0 s of media time, then the idle default after the stop.
    ASSERT_EQ(s.size(), 5u);
    EXPECT_EQ(s[0], (CameraRecordingSnapshot{true, 0, 0, url}));
    EXPECT_EQ(s[1], (CameraRecordingSnapshot{true, 0, 1, url}));
    EXPECT_EQ(s[2].frameCount, 31);
    EXPECT_EQ(s[3].frameCount, 61);
    EXPECT_EQ(s[4], CameraRecordingSnapshot{});
}

TEST(CameraRecorder, UnusableFirstFramesAreDroppedAndRecordingGoesOn) {
    const auto dir = VeskTest::makeTempDirectory("rec1px");
    CameraVideoRecorder rec(logger());
    const auto url = rec.startRecording(dir, std::chrono::system_clock::now());
    // A 1x1 frame has no even size, so it is dropped with a logged message while recording goes
    // on.
    EXPECT_FALSE(rec.append(RecorderTest::frame(1, 1, 0), 1.0));
    EXPECT_TRUE(logged("Invalid frame dimensions for MP4 recording: (1.0, 1.0)"));
    EXPECT_FALSE(rec.append(QImage(), 1.1));
    // NaN and infinite timestamps are refused as well.
    EXPECT_FALSE(rec.append(RecorderTest::frame(64, 48, 0), std::nan("")));
    EXPECT_FALSE(rec.append(RecorderTest::frame(64, 48, 0), INFINITY));
    EXPECT_TRUE(rec.isRecording());
    EXPECT_FALSE(std::filesystem::exists(url));
    EXPECT_TRUE(appendPatiently(rec, RecorderTest::frame(64, 48, 0), 1.2));
    EXPECT_EQ(rec.stopRecording().frameCount, 1);
    EXPECT_EQ(stream(probe(url), "video").value("width", 0), 64);
}

TEST(CameraRecorder, LifecycleErrors) {
    const auto dir = VeskTest::makeTempDirectory("recerr");
    CameraVideoRecorder rec(logger());
    Collected collected;
    rec.setOnStatusChange(collected.callback());
    // Passes only if body throws a CameraRecorderError of the given kind. Any other exception type
    // escapes the lambda and fails the test.
    auto expectError = [](Kind kind, const std::function<void()>& body) {
        try {
            body();
            ADD_FAILURE() << "no error";
        } catch (const CameraRecorderError& e) {
            EXPECT_EQ(e.kind(), kind) << e.what();
        }
    };
    expectError(Kind::notRecording, [&] { rec.stopRecording(); });
    EXPECT_FALSE(rec.append(RecorderTest::frame(64, 48, 0), 1));   // not recording

    const auto url = rec.startRecording(dir, std::chrono::system_clock::now());
    expectError(Kind::alreadyRecording, [&] { rec.startRecording(dir, std::chrono::system_clock::now()); });
    // Stopped before any frame: nothing on disk, idle reported, noFramesCaptured.
    expectError(Kind::noFramesCaptured, [&] { rec.stopRecording(); });
    EXPECT_TRUE(logged("MP4 recording stopped before any video frames were captured."));
    EXPECT_FALSE(std::filesystem::exists(url));
    {
        std::lock_guard lock(collected.m);
        ASSERT_FALSE(collected.snapshots.empty());
        EXPECT_EQ(collected.snapshots.back(), CameraRecordingSnapshot{});
    }
    expectError(Kind::notRecording, [&] { rec.stopRecording(); });

    // Cancelled: the file is deleted and the recorder is free again.
    const auto second = rec.startRecording(dir, std::chrono::system_clock::now());
    ASSERT_TRUE(appendPatiently(rec, RecorderTest::frame(64, 48, 0), 5));
    EXPECT_TRUE(std::filesystem::exists(second));
    // Cancelling removes the written file and resets the snapshot to its default.
    rec.cancelRecording();
    EXPECT_FALSE(std::filesystem::exists(second));
    EXPECT_FALSE(rec.isRecording());
    EXPECT_EQ(rec.currentSnapshot(), CameraRecordingSnapshot{});
    EXPECT_TRUE(logged("MP4 recording cancelled: " + second.filename().string()));
    rec.cancelRecording();   // nothing to cancel: no effect

    // what() prefixes the given detail with a fixed message for each kind.
    EXPECT_EQ(CameraRecorderError(Kind::writerFailed, "disk full").what(),
              std::string("Failed to finalize MP4 video recording: disk full"));
    EXPECT_EQ(CameraRecorderError(Kind::invalidDimensions).what(),
              std::string("Video frame dimensions are invalid for H.264 encoding."));
}

TEST(CameraRecorder, FolderThatCannotBeMadeIsAnError) {
    const auto dir = VeskTest::makeTempDirectory("recdir");
    VeskTest::writeFile(dir / "file", "x");
    CameraVideoRecorder rec(logger());
    // A folder below an existing regular file cannot be made. The filesystem_error passes through,
    // and the recorder stays idle.
    EXPECT_THROW(rec.startRecording(dir / "file" / "sub", std::chrono::system_clock::now()),
                 std::filesystem::filesystem_error);
    EXPECT_FALSE(rec.isRecording());
}

TEST(CameraRecorder, DurationIsTheLongerOfWallTimeAtStopAndMediaTime) {
    struct Case {
        double wallAtStop;
        double expected;
    };
    for (const Case c : {Case{10.4, 10.4}, Case{5.0, 10.0}}) {
        std::chrono::steady_clock::time_point now{};
        // The recorder reads wall time from this lambda, so the test moves now by hand and no real
        // time passes.
        CameraVideoRecorder rec(logger(), [&] { return now; });
        rec.startRecording(VeskTest::makeTempDirectory("recdur"), std::chrono::system_clock::now());
        // Eleven frames 1 s apart in media time, from 50.0 to 60.0, a span of 10 s.
        for (int i = 0; i <= 300; i += 30)   // media time 0 ... 10 s
            ASSERT_TRUE(appendPatiently(rec, RecorderTest::frame(64, 48, i), 50.0 + i / 30.0));
        now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(c.wallAtStop));
        // The larger of wall and media time is reported: a wall time of 10.4 beats the 10 s of
        // media, while a wall time of 5 gives 10.
        EXPECT_NEAR(rec.currentSnapshot().elapsedSeconds, c.expected, 1e-6);
        EXPECT_NEAR(rec.stopRecording().durationSeconds, c.expected, 1e-6);
    }
}

} // namespace
