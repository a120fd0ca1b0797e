/*
 * Tests for VeskMP4Writer that open a writer from Settings, feed it timestamped video frames
 * (images or planar bytes) and optionally audio, then call finish or cancel and inspect the
 * result. The file is checked with ffprobe through RecorderTest::probe and stream. One test
 * decodes the pixels with ffmpeg. The tests cover the codec, profile, size and frame count, and
 * the track start and duration. They also cover which settings, timestamps and frame sizes are
 * refused, and partial conversion driven by a changed-parts callback. The remaining areas are
 * encoder thread counts, background opening, cancel, and a recording killed by SIGKILL.
 */
#include "RecorderTestSupport.h"
#include "VeskMP4Writer.h"
#include "VeskProcessRunner.h"
#include "VeskThreadPool.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

// libx265 keeps a few frame-filter buffers past encoder close; not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace {

using RecorderTest::probe;
using RecorderTest::stream;

// One row of the parameterised test: name becomes the test-name suffix, codec and audio go into
// Settings, and the last three strings are the exact values ffprobe must report for codec_name,
// profile and codec_tag_string.
struct WriterCase {
    const char* name;
    VeskMP4Writer::VideoCodec codec;
    bool audio;
    const char* codecName;
    const char* profile;
    const char* tag;
};

// Parameterised fixture with no state of its own; each instance reads its WriterCase through
// GetParam.
class MP4WriterFiles : public ::testing::TestWithParam<WriterCase> {};

// Writes 45 frames at 30 fps, with a stereo tone alongside when the case asks for audio, then
// checks every stream property ffprobe reports.
TEST_P(MP4WriterFiles, FfprobeReadsWhatWasWritten) {
    const auto c = GetParam();
    const auto file = VeskTest::makeTempDirectory("mp4") / "out.mp4";
    VeskMP4Writer::Settings s;
    s.width = 320;
    s.height = 180;
    s.codec = c.codec;
    s.audio = c.audio;
    s.expectsRealTime = false;   // every frame waits for room: an exact count
    s.preset = "ultrafast";
    s.encoderThreads = 2;
    std::string error;
    auto writer = VeskMP4Writer::create(file, s, error);
    ASSERT_TRUE(writer) << error;
    // Interleaved stereo buffer for 1600 sample frames per video frame; 1600 samples × 30 frames
    // per second = 48000, the sample rate expected at the end.
    std::vector<float> tone(2 * 1600);
    for (int i = 0; i < 45; ++i) {
        const double t = 500.0 + i / 30.0;   // any clock: the first frame is time zero
        ASSERT_TRUE(writer->appendVideo(RecorderTest::frame(320, 180, i), t));
        if (c.audio) {
            // Both channels get the same sine, and the phase index i * 1600 + k runs on across
            // frames so the tone has no jump between blocks.
            for (int k = 0; k < 1600; ++k) tone[2 * k] = tone[2 * k + 1] = float(0.2 * std::sin((i * 1600 + k) * 0.05));
            // The count passed is sample frames (1600), not floats (3200), stamped with the same
            // time as the video frame it accompanies.
            ASSERT_TRUE(writer->appendAudio(tone.data(), 1600, t));
        }
    }
    ASSERT_TRUE(writer->finish(error)) << error;
    // With expectsRealTime off no frame is dropped, so the writer's own count must equal the 45
    // appended.
    EXPECT_EQ(writer->writtenVideoFrames(), 45);

    // probe yields an empty object when ffprobe fails, and stream then yields null, so the dump
    // printed below shows what ffprobe saw.
    const auto probed = probe(file);
    const auto video = stream(probed, "video");
    ASSERT_FALSE(video.is_null()) << probed.dump();
    EXPECT_EQ(video.value("codec_name", ""), c.codecName);
    EXPECT_EQ(video.value("profile", ""), c.profile);
    EXPECT_EQ(video.value("codec_tag_string", ""), c.tag);
    EXPECT_EQ(video.value("width", 0), 320);
    EXPECT_EQ(video.value("height", 0), 180);
    // ffprobe's JSON gives nb_read_frames as a string, hence the string comparison, while width
    // and height compare as numbers.
    EXPECT_EQ(video.value("nb_read_frames", ""), "45");
    const auto audio = stream(probed, "audio");
    if (c.audio) {
        ASSERT_FALSE(audio.is_null());
        EXPECT_EQ(audio.value("codec_name", ""), "aac");
        EXPECT_EQ(audio.value("sample_rate", ""), "48000");
        EXPECT_EQ(audio.value("channels", 0), 2);
    } else {
        EXPECT_TRUE(audio.is_null());
    }
}

// The name lambda turns each WriterCase name into the test suffix, so names must stay distinct and
// usable as identifiers.
INSTANTIATE_TEST_SUITE_P(Codecs, MP4WriterFiles,
                         ::testing::Values(WriterCase{"h264", VeskMP4Writer::VideoCodec::h264, false, "h264", "High", "avc1"},
                                           WriterCase{"h264WithAudio", VeskMP4Writer::VideoCodec::h264, true, "h264", "High", "avc1"},
                                           WriterCase{"hevc", VeskMP4Writer::VideoCodec::hevc, false, "hevc", "Main", "hvc1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The track is as long as its pictures plus a frame, however they were spaced: the
// first frame alone and the rest half a second later (the first tick waited for the
// encoder to open), pictures slower than the expected rate, an end that slows down (a
// replay clip of a buffer that thinned out) or speeds up.
TEST(MP4Writer, TheTrackIsAsLongAsItsPicturesHoweverTheyAreSpaced) {
    // One frame interval at 30 fps; each case expects a duration of its last frame time plus this
    // interval.
    constexpr double rate = 1 / 30.0;
    // Captureless lambdas below convert to the plain function pointer in time, which receives the
    // frame index and the case's frame count.
    struct Case {
        const char* name;
        VeskMP4Writer::VideoCodec codec;
        const char* preset;
        int frames;
        double (*time)(int i, int frames);
    };
    // Worked numbers for 45 frames: late puts frame 1 at 0.533 s; slowEnd adds 0.25 s and 0.5 s to
    // frames 43 and 44 (last 1.967 s, duration 2.0 s); fastEnd spaces frames 2/30 s apart until
    // frame 42, then 1/30 s.
    const auto even = [](int i, int) { return i * rate; };
    const auto late = [](int i, int) { return i == 0 ? 0 : 0.5 + i * rate; };
    const auto slower = [](int i, int) { return i * 2 * rate; };
    const auto lateAndSlower = [](int i, int) { return i == 0 ? 0 : 0.5 + i * 2 * rate; };
    const auto slowEnd = [](int i, int n) { return i * rate + std::max(0, i - (n - 3)) * 0.25; };
    const auto fastEnd = [](int i, int n) { return i * 2 * rate - std::max(0, i - (n - 3)) * rate; };
    // In h264LateTwoFrames the frames fall at 0 s and 0.533 s, so a 0.567 s track is expected.
    for (const Case c : {Case{"h264Even", VeskMP4Writer::VideoCodec::h264, "veryfast", 45, even},
                         Case{"h264Late", VeskMP4Writer::VideoCodec::h264, "veryfast", 45, late},
                         Case{"h264LateTwoFrames", VeskMP4Writer::VideoCodec::h264, "veryfast", 2, late},
                         Case{"h264Slower", VeskMP4Writer::VideoCodec::h264, "veryfast", 45, slower},
                         Case{"h264LateAndSlower", VeskMP4Writer::VideoCodec::h264, "veryfast", 45, lateAndSlower},
                         Case{"h264SlowEnd", VeskMP4Writer::VideoCodec::h264, "veryfast", 45, slowEnd},
                         Case{"h264FastEnd", VeskMP4Writer::VideoCodec::h264, "veryfast", 45, fastEnd},
                         Case{"hevcLate", VeskMP4Writer::VideoCodec::hevc, "ultrafast", 45, late},
                         Case{"hevcSlowEnd", VeskMP4Writer::VideoCodec::hevc, "ultrafast", 45, slowEnd}}) {
        const auto file = VeskTest::makeTempDirectory("mp4late") / "late.mp4";
        VeskMP4Writer::Settings s;
        s.width = 320, s.height = 180, s.codec = c.codec, s.preset = c.preset;
        s.expectsRealTime = false, s.encoderThreads = 2;
        std::string error;
        auto writer = VeskMP4Writer::create(file, s, error);
        ASSERT_TRUE(writer) << c.name << ": " << error;
        // Keeps the relative time of the last frame appended, from which the expected duration is
        // derived.
        double last = 0;
        for (int i = 0; i < c.frames; ++i) {
            last = c.time(i, c.frames);
            // The 100-second offset tests that the writer measures from the first frame:
            // start_time must still come out as zero.
            ASSERT_TRUE(writer->appendVideo(RecorderTest::frame(320, 180, i), 100 + last)) << c.name;
        }
        ASSERT_TRUE(writer->finish(error)) << c.name << ": " << error;
        const auto video = stream(probe(file), "video");
        EXPECT_EQ(video.value("nb_read_frames", ""), std::to_string(c.frames)) << c.name;
        EXPECT_NEAR(std::stod(video.value("start_time", "-1")), 0, 0.001) << c.name;
        // A tolerance of 0.01 s is under a third of a frame, so a track off by one whole frame
        // interval fails.
        EXPECT_NEAR(std::stod(video.value("duration", "-1")), last + rate, 0.01) << c.name;
    }
}

// Each bad case must fail create, give a message and leave no file behind.
TEST(MP4Writer, RefusesBadSettingsAndExistingFiles) {
    const auto dir = VeskTest::makeTempDirectory("mp4bad");
    struct Case {
        const char* name;
        int w, h;
        double fps;
    };
    // Odd width, zero size, an oversized width and a NaN expected frame rate are each expected to
    // be refused.
    for (const Case c : {Case{"odd", 321, 180, 30}, Case{"tiny", 0, 0, 30}, Case{"huge", 10000, 180, 30},
                         Case{"nanRate", 320, 180, NAN}}) {
        VeskMP4Writer::Settings s;
        s.width = c.w, s.height = c.h, s.expectedFrameRate = c.fps;
        std::string error;
        EXPECT_FALSE(VeskMP4Writer::create(dir / (std::string(c.name) + ".mp4"), s, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir / (std::string(c.name) + ".mp4"))) << c.name;
    }
    // An existing file must be neither accepted nor overwritten; its content is checked
    // afterwards.
    VeskTest::writeFile(dir / "taken.mp4", "precious");
    VeskMP4Writer::Settings s;
    s.width = 64, s.height = 64;
    std::string error;
    EXPECT_FALSE(VeskMP4Writer::create(dir / "taken.mp4", s, error));
    EXPECT_EQ(VeskTest::readFile(dir / "taken.mp4"), "precious");
    // A path whose folder does not exist is refused too.
    EXPECT_FALSE(VeskMP4Writer::create(dir / "missing-folder" / "x.mp4", s, error));
}

// Only strictly increasing, finite timestamps and non-null images are accepted, and refused calls
// do not count as frames.
TEST(MP4Writer, TimeStampsMustIncreaseAndOtherSizesArePlacedNotScaled) {
    const auto file = VeskTest::makeTempDirectory("mp4ts") / "ts.mp4";
    VeskMP4Writer::Settings s;
    s.width = 64, s.height = 48, s.expectsRealTime = false, s.preset = "ultrafast";
    std::string error;
    auto writer = VeskMP4Writer::create(file, s, error);
    ASSERT_TRUE(writer) << error;
    EXPECT_TRUE(writer->appendVideo(RecorderTest::frame(64, 48, 0), 1.0));
    // A refused frame leaves the last accepted time at 1.0, so the check at 1.04 below still
    // applies against it.
    EXPECT_FALSE(writer->appendVideo(RecorderTest::frame(64, 48, 1), 1.0));       // same time
    EXPECT_FALSE(writer->appendVideo(RecorderTest::frame(64, 48, 1), 0.5));       // earlier
    EXPECT_FALSE(writer->appendVideo(RecorderTest::frame(64, 48, 1), NAN));
    EXPECT_FALSE(writer->appendVideo(QImage(), 2.0));
    // Frames of other sizes are accepted, yet the file stays 64 wide.
    EXPECT_TRUE(writer->appendVideo(RecorderTest::frame(100, 30, 2), 1.04));      // larger and smaller
    EXPECT_TRUE(writer->appendVideo(RecorderTest::frame(10, 10, 3), 1.08));
    ASSERT_TRUE(writer->finish(error)) << error;
    // After finish every append is refused.
    EXPECT_FALSE(writer->appendVideo(RecorderTest::frame(64, 48, 4), 2.0));       // finished
    const auto video = stream(probe(file), "video");
    EXPECT_EQ(video.value("nb_read_frames", ""), "3");
    EXPECT_EQ(video.value("width", 0), 64);
}

// Planar frames are taken only in the file's own layout; a wrong size is refused, not
// read past its end.
TEST(MP4Writer, PlanarFramesMustMatchTheFileSize) {
    // Planar input must be exactly planarFrameBytes long.
    const auto file = VeskTest::makeTempDirectory("mp4planar") / "p.mp4";
    VeskMP4Writer::Settings s;
    s.width = 64, s.height = 48, s.expectsRealTime = false, s.preset = "ultrafast";
    std::string error;
    auto writer = VeskMP4Writer::create(file, s, error);
    ASSERT_TRUE(writer) << error;
    // One full-size luma plane plus two half-width, half-height chroma planes: 64×48 + 2×32×24 =
    // 3072 + 1536 = 4608 bytes; an odd width gives 0.
    const std::size_t bytes = VeskMP4Writer::planarFrameBytes(64, 48);
    EXPECT_EQ(bytes, 64u * 48 + 2 * 32 * 24);
    EXPECT_EQ(VeskMP4Writer::planarFrameBytes(63, 48), 0u);
    // These refusals happen before any frame is taken, so the first real frame at time 0.0 below
    // is still accepted.
    EXPECT_FALSE(writer->appendPlanarVideo({}, 0.0));
    EXPECT_FALSE(writer->appendPlanarVideo(std::vector<std::uint8_t>(bytes - 1, 128), 0.0));
    EXPECT_FALSE(writer->appendPlanarVideo(std::vector<std::uint8_t>(bytes + 1, 128), 0.0));
    for (int i = 0; i < 5; ++i) {
        // Chroma at 128 is neutral; only luma varies per frame, 40, 70, 100, 130, 160.
        std::vector<std::uint8_t> planes(bytes, 128);
        std::fill_n(planes.begin(), 64 * 48, static_cast<std::uint8_t>(40 + i * 30));
        EXPECT_TRUE(writer->appendPlanarVideo(std::move(planes), i / 30.0));
    }
    // 4/30 equals the last accepted time, so it is refused as not later.
    EXPECT_FALSE(writer->appendPlanarVideo(std::vector<std::uint8_t>(bytes, 128), 4 / 30.0));   // not later
    ASSERT_TRUE(writer->finish(error)) << error;
    const auto video = stream(probe(file), "video");
    EXPECT_EQ(video.value("nb_read_frames", ""), "5");
    EXPECT_EQ(video.value("width", 0), 64);
}

// Told which parts changed since the frame converted last, the writer converts only
// those and keeps the rest of its last picture; told nothing, or of another frame, it
// converts the whole frame.
TEST(MP4Writer, ConvertsOnlyThePartsItIsToldChanged) {
    // Checks decoded pixels per row band, comparing columns 0–27 and 36–63, to see which parts of
    // each picture were converted.
    const auto file = VeskTest::makeTempDirectory("mp4rows") / "rows.mp4";
    constexpr int W = 64, H = 48;
    VeskMP4Writer::Settings s;
    s.width = W, s.height = H, s.expectsRealTime = false, s.preset = "ultrafast";
    std::string error;
    auto writer = VeskMP4Writer::create(file, s, error);
    ASSERT_TRUE(writer) << error;

    // Takes the image by value and fills rows [first, last) with one 32-bit colour across the full
    // width.
    auto withRows = [](QImage image, int first, int last, QRgb colour) {
        for (int y = first; y < last; ++y) std::fill_n(reinterpret_cast<QRgb*>(image.scanLine(y)), image.width(), colour);
        return image;
    };
    const QRgb dark = qRgb(30, 30, 30), light = qRgb(230, 230, 230), grey = qRgb(128, 128, 128);
    std::vector<qint64> asked;   // the earlier keys the writer asked about
    using Parts = std::vector<VeskMP4Writer::ChangedPart>;
    // Builds a changed-parts callback that records the key it is asked about and always returns
    // the given answer; std::nullopt stands for not known.
    auto telling = [&](std::optional<Parts> rows) {
        return [&asked, rows](qint64 earlier) {
            asked.push_back(earlier);
            return rows;
        };
    };
    // The expected colours of one output frame, by row band; the right-hand colour of rows 10 to
    // 13 can differ when only the left columns were reported changed.
    struct Step {
        QImage image;
        VeskMP4Writer::ChangedRows changes;
        QRgb expectedInRows10To14, expectedInRows30To34, expectedElsewhere;
        QRgb expectedRightOfRows10To14 = expectedInRows10To14;   // columns 32 and on
    };
    // f0 is all dark, f1 adds light rows 10–13, f2 adds light rows 30–33 as well, f3 is all grey.
    const QImage f0 = withRows(QImage(W, H, QImage::Format_ARGB32_Premultiplied), 0, H, dark);
    const QImage f1 = withRows(f0, 10, 14, light);
    const QImage f2 = withRows(f1, 30, 34, light);
    const QImage f3 = withRows(f2, 0, H, grey);
    std::vector<Step> steps;
    // Told from row 11 and column 1: row 10 and column 0 share their chroma, so they are converted too.
    steps.push_back({f0, telling(Parts{}), dark, dark, dark});   // nothing converted yet: whole
    // Told only columns 1 to 30 of those rows changed, the right-hand side keeps the dark of the
    // last picture.
    steps.push_back({f1, telling(Parts{{11, 14, 1, 31}}), light, dark, dark, dark});
    steps.push_back({f1, telling(Parts{{10, 14}}), light, dark, dark});   // the rest of those rows
    // The image now has light rows 30–33, but being told nothing changed, the output keeps them
    // dark.
    steps.push_back({f2, telling(Parts{}), light, dark, dark});           // told: nothing changed
    steps.push_back({f3, telling(std::nullopt), grey, grey, grey});       // not known: whole
    steps.push_back({withRows(f3, 30, 34, light), {}, grey, light, grey});   // no history: whole
    for (std::size_t i = 0; i < steps.size(); ++i)
        ASSERT_TRUE(writer->appendVideo(steps[i].image, 1.0 + i / 30.0, steps[i].changes));
    ASSERT_TRUE(writer->finish(error)) << error;

    // The first frame had nothing to be linked to; each later one was asked about the
    // frame before it.
    ASSERT_EQ(asked.size(), 4u);
    // Callback number i was asked for the cache key of the image in step i, which is the frame
    // before the one being appended.
    for (std::size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i], steps[i].image.cacheKey()) << i;

    // Decodes every frame as one grey byte per pixel; passthrough keeps ffmpeg from duplicating or
    // dropping frames, so the output is exactly 6 × 64 × 48 = 18432 bytes.
    const auto r = VeskProcessRunner::run("/usr/bin/ffmpeg",
                                          {"-v", "error", "-i", file.string(), "-fps_mode", "passthrough", "-pix_fmt",
                                           "gray", "-f", "rawvideo", "-"},
                                          std::nullopt, std::nullopt, true);
    ASSERT_EQ(r.standardOutput.size(), steps.size() * W * H);
    // Average grey value of row y between columns x0 and x1 of the given decoded frame.
    auto rowMean = [&](std::size_t frame, int y, int x0, int x1) {
        double sum = 0;
        for (int x = x0; x < x1; ++x)
            sum += static_cast<unsigned char>(r.standardOutput[frame * W * H + std::size_t(y) * W + x]);
        return sum / (x1 - x0);
    };
    auto luma = [](QRgb c) { return double(qGray(c)); };   // decoded to full-range grey
    for (std::size_t i = 0; i < steps.size(); ++i)
        for (int y : {2, 10, 12, 13, 20, 31, 33, 40}) {
            const QRgb expected = (y >= 10 && y < 14)   ? steps[i].expectedInRows10To14
                                  : (y >= 30 && y < 34) ? steps[i].expectedInRows30To34
                                                        : steps[i].expectedElsewhere;
            // A tolerance of 12 grey levels absorbs compression error while still telling dark,
            // grey and light apart.
            EXPECT_NEAR(rowMean(i, y, 0, 28), luma(expected), 12) << "frame " << i << ", row " << y;
            // Only rows 10 to 13 were ever reported changed in part of their width, so only there
            // may the right side differ.
            const bool told = y >= 10 && y < 14;
            EXPECT_NEAR(rowMean(i, y, 36, W), luma(told ? steps[i].expectedRightOfRows10To14 : expected), 12)
                << "frame " << i << ", right of row " << y;
        }
}

// x265 sizes its pool by the machine's processors; a studio held to fewer (a cpuset,
// taskset) must not start threads that only wait their turn.
TEST(MP4Writer, HEVCThreadsFollowTheProcessorsWeMayRunOn) {
    // The process's current processor mask; the test needs at least two processors so a
    // one-processor mask is a real restriction.
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "needs two processors";
    const auto dir = VeskTest::makeTempDirectory("mp4threads");
    // Counts the entries in /proc/self/task, which is the number of threads in this process.
    auto threadsNow = [] {
        int n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
        return n;
    };
    // Threads an HEVC writer adds when opened on a thread with this mask.
    auto threadsOpened = [&](const cpu_set_t& mask, unsigned& seen, const char* name) {
        int added = -1;
        std::thread([&] {
            ASSERT_EQ(sched_setaffinity(0, sizeof mask, &mask), 0);
            // Records what VeskThreadPool reports under the mask, checked against the mask's own
            // count afterwards.
            seen = VeskThreadPool::processorsAvailable();
            VeskMP4Writer::Settings s;
            s.width = 64, s.height = 48, s.codec = VeskMP4Writer::VideoCodec::hevc, s.preset = "ultrafast";
            std::string error;
            const int before = threadsNow();
            auto writer = VeskMP4Writer::create(dir / name, s, error);
            ASSERT_TRUE(writer) << error;
            // Counted while the writer is still open, so the difference is the threads it started.
            added = threadsNow() - before;
            // Cancelled before the thread ends so nothing is left running or written.
            writer->cancel();
        }).join();
        return added;
    };
    // A mask holding only the first processor found in the process mask.
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    unsigned seenAll = 0, seenOne = 0;
    const int withAll = threadsOpened(all, seenAll, "all.mp4");
    const int withOne = threadsOpened(one, seenOne, "one.mp4");
    EXPECT_EQ(seenAll, static_cast<unsigned>(CPU_COUNT(&all)));
    EXPECT_EQ(seenOne, 1u);
    ASSERT_GT(withOne, 0);
    // With one processor the HEVC writer must start fewer threads than with all of them.
    EXPECT_LT(withOne, withAll) << "x265 started as many threads on one processor as on " << CPU_COUNT(&all);
}

// x265 encodes several pictures at once where the processors allow it, as it does under
// ffmpeg: with one frame thread each picture waits for the one before, and 1080p30
// barely keeps real time on a busy machine. Its options travel in the file (an SEI).
TEST(MP4Writer, HEVCEncodesSeveralPicturesAtOnce) {
    // The frame-threads check is meaningless below four processors, so the test is skipped there.
    if (VeskThreadPool::processorsAvailable() < 4) GTEST_SKIP() << "x265 uses one frame thread below 4 processors";
    const auto file = VeskTest::makeTempDirectory("mp4frames") / "hevc.mp4";
    VeskMP4Writer::Settings s;
    s.width = 1280, s.height = 720, s.codec = VeskMP4Writer::VideoCodec::hevc, s.preset = "ultrafast";
    s.expectsRealTime = false;
    std::string error;
    auto writer = VeskMP4Writer::create(file, s, error);
    ASSERT_TRUE(writer) << error;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(writer->appendVideo(RecorderTest::frame(1280, 720, i), i / 30.0));
    ASSERT_TRUE(writer->finish(error)) << error;
    const std::string bytes = VeskTest::readFile(file);
    // Looks for x265's option string inside the raw file bytes; 14 is the length of
    // "frame-threads=", so atoi reads the number that follows.
    const auto at = bytes.find("frame-threads=");
    ASSERT_NE(at, std::string::npos) << "no x265 options in the file";
    EXPECT_GE(std::atoi(bytes.c_str() + at + 14), 2) << bytes.substr(at, 20);
}

// Opened on the writer's own thread: frames queue while the encoder opens and all of
// them reach the file; an encoder that cannot open fails the writer and leaves no file.
TEST(MP4Writer, AnEncoderOpenedInTheBackgroundKeepsEveryFrameOrLeavesNoFile) {
    // For each codec, ten frames with audio are queued while the encoder opens on the writer's own
    // thread, and all must reach the file.
    const auto dir = VeskTest::makeTempDirectory("mp4background");
    for (const auto codec : {VeskMP4Writer::VideoCodec::h264, VeskMP4Writer::VideoCodec::hevc}) {
        const auto file = dir / (codec == VeskMP4Writer::VideoCodec::hevc ? "hevc.mp4" : "h264.mp4");
        VeskMP4Writer::Settings s;
        s.width = 160, s.height = 120, s.codec = codec, s.preset = "ultrafast", s.openInBackground = true;
        // The queue capacity equals the ten frames appended, so all of them fit while the encoder
        // is still opening.
        s.queueCapacity = 10, s.audio = true;
        std::string error;
        auto writer = VeskMP4Writer::create(file, s, error);
        ASSERT_TRUE(writer) << error;
        for (int i = 0; i < 10; ++i) {
            EXPECT_TRUE(writer->appendVideo(RecorderTest::frame(160, 120, i), i / 30.0)) << i;
            const std::vector<float> quiet(1600 * 2, 0.01f);
            EXPECT_TRUE(writer->appendAudio(quiet.data(), 1600, i / 30.0)) << i;
        }
        ASSERT_TRUE(writer->finish(error)) << error;
        EXPECT_EQ(writer->writtenVideoFrames(), 10);
        const auto probed = probe(file);
        EXPECT_EQ(stream(probed, "video").value("nb_read_frames", ""), "10") << probed.dump();
        EXPECT_TRUE(stream(probed, "audio").is_object()) << probed.dump();
    }
    VeskMP4Writer::Settings s;
    // An unknown preset can only fail when the background open runs, so create still succeeds and
    // the failure is reported by finish.
    s.width = 160, s.height = 120, s.preset = "no-such-preset", s.openInBackground = true;
    std::string error;
    auto writer = VeskMP4Writer::create(dir / "broken.mp4", s, error);
    ASSERT_TRUE(writer) << error;
    // The result is ignored because the background open may or may not have failed yet at this
    // point.
    writer->appendVideo(RecorderTest::frame(160, 120, 0), 0);
    EXPECT_FALSE(writer->finish(error));
    EXPECT_TRUE(writer->hasFailed());
    EXPECT_NE(error.find("Cannot open the video encoder"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir / "broken.mp4"));
}

TEST(MP4Writer, CancelDeletesTheFile) {
    const auto file = VeskTest::makeTempDirectory("mp4cancel") / "c.mp4";
    VeskMP4Writer::Settings s;
    s.width = 64, s.height = 48, s.preset = "ultrafast";
    std::string error;
    auto writer = VeskMP4Writer::create(file, s, error);
    ASSERT_TRUE(writer);
    // Without openInBackground the file already exists once create returns.
    EXPECT_TRUE(std::filesystem::exists(file));
    writer->appendVideo(RecorderTest::frame(64, 48, 0), 0);
    writer->cancel();
    EXPECT_FALSE(std::filesystem::exists(file));
    // After cancel the writer reports no room for further video frames.
    EXPECT_FALSE(writer->hasRoomForVideoFrame());
}

// A writer in a child process that is killed with SIGKILL while it records.
TEST(MP4Writer, AKilledRecordingLeavesAPlayableFile) {
    const auto file = VeskTest::makeTempDirectory("mp4kill") / "killed.mp4";
    // The child writes one byte to this pipe once 100 frames are in the file, telling the parent
    // it may kill it.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        VeskMP4Writer::Settings s;
        s.width = 320, s.height = 180, s.expectsRealTime = false, s.preset = "ultrafast", s.encoderThreads = 1;
        std::string error;
        auto writer = VeskMP4Writer::create(file, s, error);
        // _exit leaves the child without running the test framework's exit handlers inherited from
        // the parent.
        if (!writer) _exit(2);
        bool told = false;
        // Loops until killed; after signalling it sleeps 5 ms per frame so the kill lands
        // mid-recording.
        for (int i = 0;; ++i) {
            writer->appendVideo(RecorderTest::frame(320, 180, i), i / 30.0);
            if (!told && writer->writtenVideoFrames() >= 100) {
                const char byte = 1;
                if (write(ready[1], &byte, 1) != 1) _exit(3);
                told = true;
            }
            if (told) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // The parent closes its write end so the read below sees end-of-file, rather than blocking, if
    // the child dies early.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the child never got its frames written";
    close(ready[0]);
    // Lets the child write for another 300 ms before it is killed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Confirms the child ended by the signal, not by one of its _exit codes.
    ASSERT_TRUE(WIFSIGNALED(status));

    const auto video = stream(probe(file), "video");
    ASSERT_FALSE(video.is_null()) << "ffprobe cannot read the killed recording";
    EXPECT_EQ(video.value("codec_name", ""), "h264");
    // At least 90 frames must still be readable from a file that was never finished.
    EXPECT_GE(std::stoi(video.value("nb_read_frames", "0")), 90);
}

} // namespace
