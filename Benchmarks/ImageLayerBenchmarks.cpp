// Speed of the CPU image layer and the camera picture path.
// Goals: the look chain on a 720p frame < 4 ms on one core; a whole camera frame
// (YUYV or MJPEG in, styled frame out, face detection on its frames) < 25 ms on one
// core; the camera-only recorder above 60 frames/s at 720p.

#include "CameraCaptureService.h"
#include "CameraColorFilterEngine.h"
#include "CameraFaceDetector.h"
#include "VeskImageKernels.h"
#include "VeskImageOps.h"
#include "VeskAppLogger.h"
#include "VeskMP4Writer.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QColor>
#include <QPainter>

#include <libyuv.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <dirent.h>
#include <sched.h>
#include <unistd.h>

namespace {

QImage cameraLikeFrame(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 rng(1);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int n = int(rng() % 24);
            row[x] = qRgb(std::min(255, x * 255 / w + n), std::min(255, y * 255 / h + n), std::min(255, 120 + n));
        }
    }
    QPainter p(&img);
    p.setBrush(QColor(220, 170, 140));
    p.drawEllipse(w / 2 - h / 8, h / 4, h / 4, h / 3);
    return img;
}

// Runs the body on one core when the first argument is 1.
struct Threads {
    explicit Threads(const benchmark::State& state) {
        if (state.range(0) == 1) scope.emplace();
    }
    std::optional<VeskImageSingleThreadScope> scope;
};

void threadLabels(benchmark::internal::Benchmark* b) { b->ArgName("oneCore")->Arg(1)->Arg(0); }

void BM_FusedColorPass1080p(benchmark::State& state) {
    Threads threads(state);
    const QImage source = cameraLikeFrame(1920, 1080);
    VeskImageOps::ColorPass pass;
    pass.exposureEV = 0.18;
    pass.colorControls = true;
    pass.saturation = 1.13;
    pass.contrast = 1.1;
    pass.temperature = true;
    pass.targetNeutral = {6500 - 1800 * 0.08, 0};
    pass.vignetteIntensity = 0.21;
    pass.vignetteRadius = 1.8;
    QImage img = source.copy();
    for (auto _ : state) {
        VeskImageOps::applyColorPass(img, pass);
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_FusedColorPass1080p)->Apply(threadLabels)->Unit(benchmark::kMillisecond);

void BM_LookChain720p(benchmark::State& state) {
    Threads threads(state);
    const QImage frame = cameraLikeFrame(1280, 720);
    CameraAdjustments a;   // defaults: mirrored, colour controls, vignette
    a.lookPreset = CameraLookPreset::crispDaylight;   // adds exposure and temperature
    a.digitalZoom = 1.2;
    a.autoFaceFraming = false;
    for (auto _ : state) benchmark::DoNotOptimize(CameraColorFilterEngine::process(frame, a, {0.5, 0.5}, 1.0));
}
BENCHMARK(BM_LookChain720p)->Apply(threadLabels)->Unit(benchmark::kMillisecond);

// The same chain on one core with the vector level held to AVX2 (processors without
// AVX-512) and to portable code.
void BM_LookChain720pAtLevel(benchmark::State& state) {
    VeskImageSingleThreadScope oneCore;
    const auto level = static_cast<VeskImageKernels::InstructionLevel>(state.range(0));
    VeskImageKernels::setInstructionLevelCap(level);
    state.SetLabel(level == VeskImageKernels::InstructionLevel::avx2 ? "avx2" : "portable");
    const QImage frame = cameraLikeFrame(1280, 720);
    CameraAdjustments a;
    a.lookPreset = CameraLookPreset::crispDaylight;
    a.digitalZoom = 1.2;
    a.autoFaceFraming = false;
    for (auto _ : state) benchmark::DoNotOptimize(CameraColorFilterEngine::process(frame, a, {0.5, 0.5}, 1.0));
    VeskImageKernels::setInstructionLevelCap(VeskImageKernels::InstructionLevel::avx512);
}
BENCHMARK(BM_LookChain720pAtLevel)
    ->ArgName("level")
    ->Arg(static_cast<int>(VeskImageKernels::InstructionLevel::avx2))
    ->Arg(static_cast<int>(VeskImageKernels::InstructionLevel::portable))
    ->Unit(benchmark::kMillisecond);

void BM_GaussianBlur1080p(benchmark::State& state) {
    Threads threads(state);
    const QImage frame = cameraLikeFrame(1920, 1080);
    const auto quality = state.range(1) ? VeskImageOps::BlurQuality::reduced : VeskImageOps::BlurQuality::exact;
    const double radius = double(state.range(2));
    for (auto _ : state) benchmark::DoNotOptimize(VeskImageOps::gaussianBlurred(frame, radius, quality));
}
BENCHMARK(BM_GaussianBlur1080p)
    ->ArgNames({"oneCore", "reduced", "radius"})
    ->ArgsProduct({{1, 0}, {0, 1}, {8, 24}})
    ->Unit(benchmark::kMillisecond);

void BM_ColorCube1080p(benchmark::State& state) {
    Threads threads(state);
    QImage img = cameraLikeFrame(1920, 1080);
    auto cube = VeskImageOps::ColorCube::identity(33);
    for (std::size_t i = 0; i < cube.data.size(); i += 4) std::swap(cube.data[i], cube.data[i + 2]);
    for (auto _ : state) {
        VeskImageOps::applyColorCube(img, cube);
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_ColorCube1080p)->Apply(threadLabels)->Unit(benchmark::kMillisecond);

void BM_BlendWithMask1080p(benchmark::State& state) {
    Threads threads(state);
    const QImage fg = cameraLikeFrame(1920, 1080);
    const QImage bg = VeskImageOps::gaussianBlurred(fg, 20);
    QImage mask(1920, 1080, QImage::Format_Grayscale8);
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x) mask.scanLine(y)[x] = uchar((x * 255) / 1919);
    for (auto _ : state) benchmark::DoNotOptimize(VeskImageOps::blendedWithMask(fg, bg, mask));
}
BENCHMARK(BM_BlendWithMask1080p)->Apply(threadLabels)->Unit(benchmark::kMillisecond);

void BM_Scale1080pTo720p(benchmark::State& state) {
    Threads threads(state);
    const QImage frame = cameraLikeFrame(1920, 1080);
    for (auto _ : state) benchmark::DoNotOptimize(VeskImageOps::scaled(frame, 1280, 720));
}
BENCHMARK(BM_Scale1080pTo720p)->Apply(threadLabels)->Unit(benchmark::kMillisecond);

// A whole camera frame: device buffer in, styled frame out, and the face detection
// that runs on every 6th frame counted at its full cost on every frame.
void BM_CameraFrame720p(benchmark::State& state) {
    Threads threads(state);
    const QImage frame = cameraLikeFrame(1280, 720);
    const bool mjpeg = state.range(1) == 1;
    std::vector<std::uint8_t> yuyv(std::size_t(1280) * 720 * 2);
    for (std::size_t i = 0; i < yuyv.size(); i += 4) {
        yuyv[i] = uchar(60 + (i / 7) % 120), yuyv[i + 1] = 120, yuyv[i + 2] = uchar(60 + (i / 5) % 120), yuyv[i + 3] = 135;
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    frame.save(&buffer, "JPG", 80);
    CameraFaceDetector detector;
    CameraAdjustments a;
    for (auto _ : state) {
        const QImage in = mjpeg ? VeskImageOps::fromJPEG(reinterpret_cast<const std::uint8_t*>(jpeg.constData()),
                                                         std::size_t(jpeg.size()))
                                : VeskImageOps::fromYUYV(yuyv.data(), yuyv.size(), 1280, 720);
        benchmark::DoNotOptimize(detector.detect(in));
        benchmark::DoNotOptimize(CameraColorFilterEngine::process(in, a, {0.5, 0.4}, 1.2));
    }
}
BENCHMARK(BM_CameraFrame720p)->ArgNames({"oneCore", "mjpeg"})->ArgsProduct({{1, 0}, {0, 1}})->Unit(benchmark::kMillisecond);

// The camera-only recorder's encoder: 720p BGRA frames through the MP4 writer at the
// recorder's settings (H.264 High, veryfast, 8 Mbit/s), as fast as it takes them.
void BM_RecorderWriter720p(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / ("vesk-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "bench.mp4";
    std::filesystem::remove(file);
    VeskMP4Writer::Settings s;
    s.width = 1280;
    s.height = 720;
    s.videoBitrate = 8'000'000;
    s.expectsRealTime = false;
    std::string error;
    auto writer = VeskMP4Writer::create(file, s, error);
    if (!writer) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<QImage> frames;
    for (int i = 0; i < 8; ++i) {
        QImage f = cameraLikeFrame(1280, 720);
        QPainter(&f).fillRect(i * 100, 200, 120, 120, QColor(30, 200, 90));
        frames.push_back(f);
    }
    std::int64_t n = 0;
    for (auto _ : state) {
        writer->appendVideo(frames[n % frames.size()], n / 30.0);
        ++n;
    }
    writer->finish(error);   // the queue drains inside the measurement's tail
    state.SetItemsProcessed(n);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RecorderWriter720p)->Unit(benchmark::kMillisecond)->Iterations(300)->UseRealTime();

// The whole process on one core: every thread that exists now is moved there, and
// threads started later inherit it. The old mask comes back at the end.
struct WholeProcessOnOneCore {
    WholeProcessOnOneCore() {
        sched_getaffinity(0, sizeof(saved), &saved);
        int core = 0;
        for (int c = CPU_SETSIZE - 1; c >= 0; --c)
            if (CPU_ISSET(c, &saved)) { core = c; break; }
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(core, &one);
        forEachThread([&](pid_t tid) { sched_setaffinity(tid, sizeof(one), &one); });
    }
    ~WholeProcessOnOneCore() {
        forEachThread([&](pid_t tid) { sched_setaffinity(tid, sizeof(saved), &saved); });
    }
    template <typename F> static void forEachThread(F f) {
        if (DIR* d = opendir("/proc/self/task")) {
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') f(pid_t(std::atoi(e->d_name)));
            closedir(d);
        }
    }
    cpu_set_t saved{};
};

// A camera frame as the service runs it: the device buffer through captureOutput,
// conversion, face detection on every 6th frame (a real face: the astronaut photo),
// framing, look, and the finished frame delivered. Everything, OpenCV's threads
// included, on one core; the time per frame is the mean over consecutive frames.
void BM_CameraServiceFrame720p(benchmark::State& state) {
    const bool mjpeg = state.range(0) == 1;
    QImage face(QString::fromStdString(std::string(VESK_SHARED_DIR) + "/fixtures/segmentation/astronaut_256x144.png"));
    if (face.isNull()) {
        state.SkipWithError("astronaut fixture missing");
        return;
    }
    // The fixture is stretched to 256x144: back to its square shape, centred.
    QImage frame(1280, 720, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::black);
    QPainter(&frame).drawImage(QRect(280, 0, 720, 720),
                               face.scaled(720, 720, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    std::vector<std::uint8_t> yuyv(std::size_t(1280) * 720 * 2);
    libyuv::ARGBToYUY2(frame.constBits(), int(frame.bytesPerLine()), yuyv.data(), 1280 * 2, 1280, 720);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    frame.save(&buffer, "JPG", 80);

    WholeProcessOnOneCore pin;
    const auto dir = std::filesystem::temp_directory_path() / ("vesk-camframe-" + std::to_string(getpid()));
    VeskAppLogger logger("CameraFrameBench", dir);
    CameraCaptureService service(logger);
    CameraAdjustments a;
    a.autoFaceFraming = true;
    a.lookPreset = CameraLookPreset::crispDaylight;
    service.updateAdjustments(a);
    std::atomic<int> delivered{0};
    service.setOnFrame([&](const QImage& styled) {
        benchmark::DoNotOptimize(styled.constBits());
        delivered++;
    });
    CameraBuffer b;
    b.format = mjpeg ? CameraBuffer::Format::mjpeg : CameraBuffer::Format::yuyv;
    b.width = 1280;
    b.height = 720;
    b.data = mjpeg ? reinterpret_cast<const std::uint8_t*>(jpeg.constData()) : yuyv.data();
    b.size = mjpeg ? std::size_t(jpeg.size()) : yuyv.size();
    double t = 0;
    for (auto _ : state) {
        b.timestamp = (t += 1.0 / 30);
        service.captureOutput(b);
        service.waitUntilIdle();
    }
    state.counters["faceFound"] = service.framingState().latestFaceRect ? 1 : 0;
    state.counters["delivered"] = delivered.load();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CameraServiceFrame720p)->ArgName("mjpeg")->Arg(0)->Arg(1)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
