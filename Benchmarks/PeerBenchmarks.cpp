// The studio side by side with ffmpeg's own screen recorder, in one run, on the rig's
// 1920 × 1080 Xvfb screen while an animator process changes it about 120 times a
// second: ffmpeg x11grab + libx264 veryfast (libx265 ultrafast for HEVC) at the
// studio's bitrate, then the studio's whole recording path (X11 capture, render
// pipeline, compositor, recorder) in a process of its own, each for the same window.
// Figures per case:
// - processor seconds per recorded second of each process with its children, and
//   the ratio studio / ffmpeg;
// - page faults per second of each;
// - new screen frames in each recording: the animator shows its frame number as a
//   row of black and white blocks, read back from the decoded files, so a repeated
//   picture is counted the same way for both;
// - for record + stream + replay at once: each output's dropped frames against an
//   ffmpeg that encodes the screen twice (file + RTMP);
// - at 60 fps: the pipeline's missed ticks against an idle 60 Hz timer thread that
//   runs in this process in the same seconds (the host's own preemption floor).
// The machine is shared, so every case reports the load average around it; the
// order of the two runs alternates between rounds (VESK_PEER_ROUNDS, default 1), and
// with several rounds the medians are printed as well.
// VESK_PEER_SECONDS shortens every window for a quick look.
// Run it with the rig: scripts/bench.sh peer

#include "BenchmarkApplication.h"
#include "MasterAudioFanOut.h"
#include "RTMPStreamPublisher.h"
#include "RecordingQualityPreset.h"
#include "ReplayBufferEngine.h"
#include "SceneCompositorEngine.h"
#include "ScreenSourceCaptureService.h"
#include "StudioBenchmarkSupport.h"
#include "StudioOutputGraph.h"
#include "StudioRenderPipelineEngine.h"
#include "StudioVideoRecorder.h"
#include "VeskAppLogger.h"
#include "VeskChildProcess.h"
#include "VeskUUID.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <poll.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace StudioBenchmarkSupport;

namespace {

// The warm-up is used in several places: the measuring side sleeps it before sampling, the studio
// child starts counting ticks after it, ffmpeg's duration includes it, and decoding skips it.
constexpr double warmSeconds = 3;

// The animator's frame number on screen: a white and a black reference block, then
// 16 bits, most significant first, each a block of blockSize pixels.
constexpr int patternX = 576, patternY = 420, blockSize = 36, patternBits = 16;
// 2 reference blocks plus 16 bits gives 18 blocks, 648 pixels wide, from x 576 to 1224.
constexpr int patternBlocks = patternBits + 2;

// ---------------------------------------------------------------------------------
// Child processes

// A child with its standard output collected by a reader thread.
class Child {
public:
    // process_ is declared first, so it exists before the reader thread starts in the body. The
    // thread drains the child's standard output until end of file and wakes every waiter after
    // each chunk.
    explicit Child(std::vector<std::string> argv, std::map<std::string, std::string> environment = {})
        : process_(options(std::move(argv), std::move(environment))) {
        reader_ = std::thread([this] {
            char buffer[4096];
            const int fd = process_.pipes().output.get();
            for (;;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                // A read interrupted by a signal is retried, not taken as the end.
                if (n < 0 && errno == EINTR) continue;
                std::lock_guard lock(mutex_);
                // 0 (end of file) and any other error both count as closed, so waiters stop
                // waiting.
                if (n <= 0) {
                    closed_ = true;
                    changed_.notify_all();
                    return;
                }
                output_.append(buffer, static_cast<std::size_t>(n));
                changed_.notify_all();
            }
        });
    }
    // A running child is ended first so its pipe reaches end of file. Only then can the reader
    // thread return and be joined.
    ~Child() {
        if (!process_.hasExited()) process_.terminate(2);
        reader_.join();
    }

    pid_t pid() const { return process_.pid(); }
    bool hasExited() { return process_.hasExited(); }

    // True once a line beginning with `prefix` was written.
    bool waitForLine(const std::string& prefix, double seconds) {
        // Matches the prefix only at the start of a line. The wait also ends on close, so the
        // result is checked again: a closed pipe or a timeout without the line gives false.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            return output_.rfind(prefix, 0) == 0 || output_.find("\n" + prefix) != std::string::npos || closed_;
        }) && (output_.rfind(prefix, 0) == 0 || output_.find("\n" + prefix) != std::string::npos);
    }

    // Waits for the end; the exit status, or -1 when it had to be killed.
    int finish(double seconds) {
        // A child still running at the deadline is ended and reported as -1, never as its own
        // status.
        if (!process_.waitForExit(seconds)) {
            process_.terminate(2);
            return -1;
        }
        return process_.wait();
    }

    std::string output() {
        std::lock_guard lock(mutex_);
        return output_;
    }

private:
    // Standard output is piped to the reader and standard error discarded. The environment is set
    // only when the caller gave one. The path search lets argv[0] be a bare name such as "ffmpeg".
    static VeskChildProcess::Options options(std::vector<std::string> argv, std::map<std::string, std::string> environment) {
        VeskChildProcess::Options o;
        o.argv = std::move(argv);
        if (!environment.empty()) o.environment = std::move(environment);
        o.searchPath = true;
        o.output = VeskChildProcess::Stream::pipe;
        o.error = VeskChildProcess::Stream::null;
        return o;
    }

    VeskChildProcess process_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
    // Guarded by mutex_ together with output_.
    bool closed_ = false;
};

// Processor seconds and page faults of a process and all its descendants (the
// studio's own ffmpeg child for a stream), from /proc.
struct Usage {
    double cpuSeconds = 0;
    double faults = 0;
};

// Reads every /proc/<pid>/stat once into a map of parent and usage, then walks down from root
// through every descendant and sums them. The c* fields add children already reaped, so helpers
// that exited still count. With a tick of 100, utime 250 + stime 50 gives 3 s.
Usage usageOfTree(pid_t root) {
    struct Entry {
        pid_t ppid = 0;
        Usage usage;
    };
    std::map<pid_t, Entry> all;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    if (DIR* proc = opendir("/proc")) {
        while (dirent* e = readdir(proc)) {
            char* end = nullptr;
            const long pid = std::strtol(e->d_name, &end, 10);
            // Skips non-numeric entries such as "self".
            if (!end || *end || pid <= 0) continue;
            std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const auto paren = text.rfind(')');
            // The name is parsed from after the last ')' because it may hold spaces or
            // parentheses. A process that vanished leaves empty text and is skipped.
            if (paren == std::string::npos) continue;
            std::istringstream fields(text.substr(paren + 2));
            std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
            if (f.size() < 15) continue;
            // After the name: state ppid pgrp session tty tpgid flags minflt cminflt
            // majflt cmajflt utime stime cutime cstime ...
            Entry entry;
            entry.ppid = static_cast<pid_t>(std::stol(f[1]));
            entry.usage.faults = std::stod(f[7]) + std::stod(f[8]) + std::stod(f[9]) + std::stod(f[10]);
            entry.usage.cpuSeconds = (std::stod(f[11]) + std::stod(f[12]) + std::stod(f[13]) + std::stod(f[14])) / tick;
            all[static_cast<pid_t>(pid)] = entry;
        }
        closedir(proc);
    }
    Usage total;
    // Depth-first walk. A root missing from the map adds nothing, and the pid != p test keeps an
    // entry from queueing itself.
    std::vector<pid_t> pending{root};
    while (!pending.empty()) {
        const pid_t p = pending.back();
        pending.pop_back();
        if (auto it = all.find(p); it != all.end()) {
            total.cpuSeconds += it->second.usage.cpuSeconds;
            total.faults += it->second.usage.faults;
        }
        for (const auto& [pid, entry] : all)
            if (entry.ppid == p && pid != p) pending.push_back(pid);
    }
    return total;
}

// Processor seconds per thread name (digits dropped, so numbered workers add up) of a
// process and its descendants.
std::map<std::string, double> threadTimes(pid_t root) {
    std::map<std::string, double> out;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    std::vector<pid_t> pids{root};
    if (DIR* proc = opendir("/proc")) {
        while (dirent* e = readdir(proc)) {
            // Keeps the numeric directories, since a pid never begins with 0.
            if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
            std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const auto paren = text.rfind(')');
            if (paren == std::string::npos) continue;
            std::istringstream fields(text.substr(paren + 2));
            std::string state;
            long ppid = 0;
            fields >> state >> ppid;
            if (ppid == root) pids.push_back(static_cast<pid_t>(std::atol(e->d_name)));
        }
        closedir(proc);
    }
    for (pid_t pid : pids) {
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        DIR* dir = opendir(tasks.c_str());
        if (!dir) continue;
        while (dirent* e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(tasks + "/" + e->d_name + "/stat");
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // From the first '(' to the last ')', so a thread name holding parentheses stays
            // whole.
            const auto open = text.find('('), close = text.rfind(')');
            if (open == std::string::npos || close == std::string::npos) continue;
            std::string name = text.substr(open + 1, close - open - 1);
            // "worker3" and "worker12" both become "worker", so numbered workers add into one
            // entry.
            std::erase_if(name, [](char ch) { return ch >= '0' && ch <= '9'; });
            std::istringstream fields(text.substr(close + 2));
            std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
            if (f.size() < 13) continue;
            out[name] += (std::stod(f[11]) + std::stod(f[12])) / tick;
        }
        closedir(dir);
    }
    return out;
}

// The first field of /proc/loadavg, the one-minute load. It stays 0 when the file cannot be read.
double loadAverage() {
    std::ifstream in("/proc/loadavg");
    double one = 0;
    in >> one;
    return one;
}

// The running executable, started again with --peer-child for the animator and the studio.
std::string selfPath() { return fs::read_symlink("/proc/self/exe").string(); }

// Arguments without '=' are ignored. A repeated key keeps its last value.
std::map<std::string, std::string> keyValues(int argc, char** argv, int from) {
    std::map<std::string, std::string> out;
    for (int i = from; i < argc; ++i) {
        const std::string arg = argv[i];
        if (const auto eq = arg.find('='); eq != std::string::npos) out[arg.substr(0, eq)] = arg.substr(eq + 1);
    }
    return out;
}

// "result key=value" lines of a child's output.
std::map<std::string, double> results(const std::string& output) {
    std::map<std::string, double> out;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("result ", 0) != 0) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        try {
            out[line.substr(7, eq - 7)] = std::stod(line.substr(eq + 1));
        } catch (...) {
        }
    }
    return out;
}

std::string resultText(const std::string& output, const std::string& key) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("result " + key + "=", 0) == 0) return line.substr(8 + key.size());
    return {};
}

// ---------------------------------------------------------------------------------
// The animated screen (child mode "animate")

class Animator final : public QRasterWindow {
public:
    // Frameless, bypassing the window manager, and sized to the whole screen, so the capture sees
    // only this window. The 8 ms precise timer steps about 125 times a second.
    Animator() {
        setFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(screen()->geometry());
        clock_.start();
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(8);
        QObject::connect(&timer_, &QTimer::timeout, [this] { step(); });
        timer_.start();
    }

protected:
    // Paints only the damaged rect. Block 0 is drawn white. Block 1 stays black from the area
    // fill, giving the reader its two reference levels.
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.fillRect(event->rect(), QColor(30, 34, 48));
        p.fillRect(box_, QColor::fromHsv(static_cast<int>(frame_ * 3) % 360, 200, 230));
        const double t = clock_.elapsed() / 1000.0;
        for (int i = 0; i < 48; ++i) {
            const double v = 0.5 + 0.5 * std::sin(t * 3 + i * 0.4);
            p.fillRect(barsArea().x() + i * 27, barsArea().bottom() - static_cast<int>(v * 300), 20,
                       static_cast<int>(v * 300), QColor(90, 200, 160));
        }
        p.fillRect(patternArea(), Qt::black);
        // The number wraps every 65536 frames, about nine minutes at 125 steps a second.
        const auto code = static_cast<std::uint32_t>(frame_ & 0xFFFF);
        for (int b = 0; b < patternBlocks; ++b) {
            // Block b holds bit 15 − (b − 2). For frame 5 (binary 101) blocks 15 and 17 are white
            // and all other bit blocks black.
            const bool white = b == 0 || (b >= 2 && ((code >> (patternBits - 1 - (b - 2))) & 1u));
            if (white) p.fillRect(patternX + b * blockSize, patternY, blockSize, blockSize, Qt::white);
        }
        // "ready" is printed after the first paint, so the parent's wait ends only once the screen
        // shows the pattern.
        if (!announced_) {
            announced_ = true;
            std::printf("ready\n");
            std::fflush(stdout);
        }
    }

private:
    static QRect barsArea() { return {40, 600, 48 * 27, 320}; }
    static QRect patternArea() { return {patternX - 8, patternY - 8, patternBlocks * blockSize + 16, blockSize + 16}; }

    // The box moves between 5 % and 95 % of width − 240. The old box is part of the update region
    // so its last position is painted over with the background.
    void step() {
        ++frame_;
        const double t = clock_.elapsed() / 1000.0;
        const QRect old = box_;
        box_ = QRect(static_cast<int>((0.5 + 0.45 * std::sin(t * 1.7)) * (width() - 240)), 180, 240, 160);
        update(QRegion(old) + QRegion(box_) + QRegion(barsArea()) + QRegion(patternArea()));
    }

    QElapsedTimer clock_;
    QTimer timer_;
    QRect box_{0, 180, 240, 160};
    std::uint64_t frame_ = 0;
    bool announced_ = false;
};

// Uses the xcb platform so the window appears on the X display that ffmpeg and the studio capture.
int runAnimator() {
    QGuiApplication& app = benchmarkApplication("xcb");
    Animator window;
    window.show();
    return app.exec();
}

// ---------------------------------------------------------------------------------
// The studio (child mode "studio")

// The camera layer's source: a new picture 30 times a second, as the camera service
// hands over its newest: a still room with a head that sways a little, looped from a
// ring of prepared frames.
class RingCamera final : public StudioCameraFrameSource {
public:
    // Builds 30 frames once: the head sways ±14 px sideways once per loop and ±5 px vertically
    // twice, and the mouth height varies between 12 and 22 px.
    RingCamera() {
        QImage room(1280, 720, QImage::Format_ARGB32_Premultiplied);
        {
            QPainter p(&room);
            QLinearGradient g(0, 0, 1280, 720);
            g.setColorAt(0, QColor(70, 80, 96));
            g.setColorAt(1, QColor(28, 30, 40));
            p.fillRect(room.rect(), g);
            p.fillRect(880, 120, 260, 360, QColor(120, 96, 70));   // a bookshelf
            for (int i = 0; i < 8; ++i) p.fillRect(900 + i * 28, 140, 20, 120, QColor::fromHsv(i * 40, 120, 160));
        }
        for (int i = 0; i < 30; ++i) {
            QImage frame = room.copy();
            QPainter p(&frame);
            p.setRenderHint(QPainter::Antialiasing);
            const double phase = 2 * M_PI * i / 30;
            const QPointF head(620 + 14 * std::sin(phase), 330 + 5 * std::sin(2 * phase));
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(60, 70, 110));
            p.drawEllipse(QPointF(head.x(), 720), 260, 190);   // shoulders
            p.setBrush(QColor(224, 186, 160));
            p.drawEllipse(head, 140, 175);
            p.setBrush(QColor(40, 30, 30));
            p.drawEllipse(QPointF(head.x() - 50, head.y() - 30), 14, 10);
            p.drawEllipse(QPointF(head.x() + 50, head.y() - 30), 14, 10);
            p.drawRoundedRect(QRectF(head.x() - 40, head.y() + 70, 80, 12 + 10 * std::abs(std::sin(3 * phase))), 6, 6);
            frames_.push_back(frame);
        }
    }
    void setActiveDemand(bool, bool) override {}
    std::optional<QImage> currentFrame() override {
        // The index is milliseconds since Clock's epoch divided by 33, so the picture changes
        // about every 33 ms however often it is asked for. It loops over the 30 frames in about a
        // second.
        const auto n = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count() / 33;
        return frames_[static_cast<std::size_t>(n) % frames_.size()];
    }

private:
    std::vector<QImage> frames_;
};

// The replay buffer, with the time of every JPEG it was given.
class CountingReplay final : public StudioReplayJPEGSink {
public:
    explicit CountingReplay(VeskAppLogger& logger) : engine(30, 512 << 20, logger) {}
    // Each JPEG goes to the engine, then its timestamp is recorded under the mutex. runStudio
    // reads the times under the same lock to count late replay pushes.
    void appendPreEncodedJPEG(std::vector<std::uint8_t> jpeg, int width, int height,
                              Clock::time_point timestamp) override {
        engine.appendPreEncodedJPEG(std::move(jpeg), width, height, timestamp);
        std::lock_guard lock(mutex);
        times.push_back(timestamp);
    }
    void appendMasterSound(const std::vector<std::uint8_t>& pcm, std::int64_t frames, double at) override {
        engine.appendMasterSound(pcm, frames, at);
    }
    ReplayBufferEngine engine;
    std::mutex mutex;
    std::vector<Clock::time_point> times;
};

// A persona scene with every kind of layer the issue names: the educator pack's
// lesson scene (backdrop, display with rounded corners, border and shadow, camera
// bubble with border and shadow, keystroke HUD) with its nameplate shown and the
// gamer pack's telemetry HUD at the top right.
StudioScene peerPersonaScene() {
    // Shows the lower third and adds the gamer HUD at (0.69, 0.03, 0.28, 0.11). On 1920 × 1080
    // that is x 1324.8, y 32.4, 537.6 × 118.8, ending at 97 % of the width.
    StudioScene scene = personaScene(StudioPersonaMode::educator);
    for (auto& layer : scene.layers)
        if (layer.kind == StudioSourceKind::lowerThird) layer.isVisible = true;
    for (const auto& layer : personaScene(StudioPersonaMode::gamer).layers) {
        if (layer.kind != StudioSourceKind::telemetryHUD) continue;
        StudioSourceLayer hud = layer;
        hud.rect = NormalizedLayerRect(0.69, 0.03, 0.28, 0.11);
        scene.layers.push_back(hud);
    }
    return scene;
}

// The gamer pack's display layer alone, over the whole canvas.
StudioScene displayOnlyScene() {
    StudioScene scene = personaScene(StudioPersonaMode::gamer);
    // Keeps only display-capture layers.
    std::erase_if(scene.layers, [](const StudioSourceLayer& l) { return l.kind != StudioSourceKind::displayCapture; });
    return scene;
}

// Filled by main from the key=value arguments the parent passes.
struct StudioRun {
    bool persona = true;
    bool hevc = false;
    int fps = 30;
    double window = 30;     // measured seconds after the warm-up
    bool record = true;
    bool stream = false;
    bool replay = false;
    fs::path dir;
    std::string rtmpBase;
};

// Runs in the child process. The outputs are started before the pipeline ticks, and "ready" is
// printed once it runs. Sound and health updates are fed until a second past the window. Shutdown
// is pipeline, sound, then outputs. Every figure is printed as a "result key=value" line for
// results() in the parent.
int runStudio(const StudioRun& run) {
    benchmarkApplication("offscreen");
    VeskAppLogger logger("PeerStudio", run.dir / "logs");
    auto capture = std::make_shared<ScreenSourceCaptureService>(logger);
    capture->startDisplayCapture(std::nullopt, std::nullopt, run.fps, false);
    auto recorder = run.record ? std::make_shared<StudioVideoRecorder>(logger) : nullptr;
    auto publisher = run.stream ? std::make_shared<RTMPStreamPublisher>(logger) : nullptr;
    auto replay = run.replay ? std::make_shared<CountingReplay>(logger) : nullptr;
    auto camera = run.persona ? std::make_shared<RingCamera>() : nullptr;
    auto clock = std::make_shared<MeasuringClock>(capture);
    const StudioScene scene = run.persona ? peerPersonaScene() : displayOnlyScene();
    // 50 fps or more (the 60 fps cases) selects ultra60; 30 fps selects balanced.
    const auto mode = run.fps >= 50 ? StudioPerformanceMode::ultra60 : StudioPerformanceMode::balanced;
    const auto codec = run.hevc ? VideoCodecOption::hevc : VideoCodecOption::h264;
    StudioRecordingResult recorded;
    RTMPStreamSnapshot streamed;
    auto compositor = std::make_shared<SceneCompositorEngine>();
    Clock::time_point from, until;
    {
        // The studio's own wiring: picture through the pipeline, sound through the graph.
        StudioOutputGraph outputs({recorder, publisher, replay, nullptr});
        StudioRenderPipelineEngine pipeline(compositor, capture, camera, outputs.outputs(), clock);
        // The first snapshot is given before start, so the first tick already has the scene.
        pipeline.updateState(snapshotFor(scene, mode, healthMetrics(run.fps), run.replay));
        if (recorder)
            recorder->startRecording(BroadcastOutputSettings(CanvasResolutionPreset::fullHD1080, run.fps, codec,
                                                             RecordingQualityPreset::high, 6000, run.replay, 30, false,
                                                             false),
                                     true, run.dir);
        if (publisher)
            publisher->startStream(StreamDestinationConfig(StreamPlatformPreset::custom, run.rtmpBase, ""),
                                   BroadcastOutputSettings(CanvasResolutionPreset::fullHD1080, run.fps,
                                                           VideoCodecOption::h264, RecordingQualityPreset::balanced,
                                                           6000, run.replay, 30, false, false));
        pipeline.start(run.fps);
        const auto ready = Clock::now();
        // The counted span starts warmSeconds after ready, matching measure, which sleeps the same
        // warm-up after the parent sees "ready".
        from = ready + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(warmSeconds));
        until = from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(run.window));
        clock->countBetween(from, until);
        std::printf("ready\n");
        std::fflush(stdout);
        {
            // The tone feeds the graph only while this block lives, so sound stops before the
            // pipeline is stopped.
            ToneFeeder tone([&](const std::vector<std::uint8_t>& pcm, std::int64_t frames, double at) {
                outputs.pushMasterSound(pcm, frames, at);
            });
            // The controller pushes new health figures once a second (the HUD redraws).
            const auto end = until + std::chrono::seconds(1);
            for (int second = 1; Clock::now() < end; ++second) {
                // Wakes on each whole second after ready, capped at the end. The fps figure cycles
                // 29.9, 29.8, 29.7, 30 at 30 fps, so each snapshot differs from the one before.
                std::this_thread::sleep_until(std::min(end, ready + std::chrono::seconds(second)));
                pipeline.updateState(snapshotFor(scene, mode, healthMetrics(run.fps - 0.1 * (second % 4)), run.replay));
            }
        }
        // Taken before stopping, while the stream can still report itself live.
        if (publisher) streamed = publisher->snapshot();
        // The pipeline is stopped and drained before the sound is flushed and the recorder
        // stopped, so no frame or sound block arrives after its output has ended.
        pipeline.stop();
        pipeline.waitUntilIdle();
        outputs.soundFanOut()->flush();
        if (recorder) recorded = recorder->stopRecording();
        if (publisher) publisher->stopStream();
    }
    // The statistics are read before the capture is stopped.
    const auto captureStats = capture->captureStats();
    capture->stopCapture();
    std::printf("result capture_buffers_made=%llu\n", static_cast<unsigned long long>(captureStats.buffersMade));
    std::printf("result capture_unchanged_skips=%llu\n", static_cast<unsigned long long>(captureStats.unchangedSkips));
    std::printf("result canvases_made=%zu\n", compositor->canvasAllocations());
    // The share of rows read. It is 0 when no rows were counted, avoiding a division by zero.
    std::printf("result capture_rows_read_percent=%.1f\n",
                captureStats.rowsTotal ? 100.0 * static_cast<double>(captureStats.rowsRead) /
                                             static_cast<double>(captureStats.rowsTotal)
                                       : 0.0);
    // The clock's counters are shared with the timer thread, so the lock is held while they are
    // printed.
    std::lock_guard lock(clock->mutex);
    std::printf("result ticks=%lld\n", static_cast<long long>(clock->ticks));
    // Average canvas pixels drawn per counted tick, or 0 with no ticks.
    std::printf("result canvas_pixels_drawn_per_tick=%.0f\n",
                clock->ticks ? static_cast<double>(compositor->drawnPixelsSoFar()) / static_cast<double>(clock->ticks) : 0.0);
    std::printf("result missed_ticks=%lld\n", static_cast<long long>(clock->missed));
    std::printf("result new_capture_frames=%lld\n", static_cast<long long>(clock->newCaptureFrames));
    std::printf("result tick_p50_ms=%.3f\n", percentile(clock->tickMs, 0.5));
    std::printf("result tick_p99_ms=%.3f\n", percentile(clock->tickMs, 0.99));
    std::printf("result tick_max_ms=%.3f\n", percentile(clock->tickMs, 1.0));
    // A skipped deadline after a tick that ran over half an interval: the tick was held
    // up while it ran (preempted, or waiting on a helper), not woken late.
    const double halfIntervalMs = 500.0 / run.fps;
    std::printf("result missed_after_long_tick=%lld\n",
                static_cast<long long>(std::count_if(clock->missedAfterTickMs.begin(), clock->missedAfterTickMs.end(),
                                                     [&](double ms) { return ms > halfIntervalMs; })));
    if (recorder) {
        std::printf("result recorded_frames=%lld\n", static_cast<long long>(recorded.frameCount));
        std::printf("result record_dropped=%lld\n", static_cast<long long>(recorded.droppedFrames));
        std::printf("result file=%s\n", recorded.url.c_str());
    }
    if (publisher) {
        std::printf("result stream_live=%d\n", streamed.isLive ? 1 : 0);
        std::printf("result stream_sent=%lld\n", static_cast<long long>(streamed.sentFrames));
        std::printf("result stream_dropped=%lld\n", static_cast<long long>(streamed.droppedFrames));
    }
    if (replay) {
        std::lock_guard replayLock(replay->mutex);
        // A push is due every interval; one that came more than half an interval late
        // (or never) counts as a dropped replay frame.
        const double interval = StudioRenderPipelineEngine::replayPushInterval(mode);
        long long frames = 0, late = 0;
        std::optional<Clock::time_point> previous;
        for (const auto& t : replay->times) {
            // Only pushes inside the measured window count, as with the ticks.
            if (t < from || t >= until) continue;
            ++frames;
            if (previous) {
                const double gap = std::chrono::duration<double>(t - *previous).count();
                if (gap > 1.5 * interval) late += static_cast<long long>(std::lround(gap / interval)) - 1;
            }
            previous = t;
        }
        std::printf("result replay_frames=%lld\n", frames);
        std::printf("result replay_dropped=%lld\n", late);
    }
    std::fflush(stdout);
    return 0;
}

// ---------------------------------------------------------------------------------
// Reading the frame numbers back from a recording

// Where a screen pixel lands in the recording of `scene` (identity for ffmpeg's).
struct Mapping {
    // A screen pixel sx lands at x + scale·sx in the recording.
    double scale = 1, x = 0, y = 0;
    double mapX(double sx) const { return x + scale * sx; }
    double mapY(double sy) const { return y + scale * sy; }
};

// Uses the first visible display layer. Its placement is rounded to whole pixels, fitted with min
// (or filled with max) and centred. A target of 1536 × 864 at (192, 108) gives scale 0.8 and
// offsets 192 and 108. With no such layer the mapping is the identity.
Mapping mappingFor(const StudioScene& scene) {
    for (const auto& layer : scene.layers) {
        if (layer.kind != StudioSourceKind::displayCapture || !layer.isVisible) continue;
        const StudioRect rect = layer.rect.toTopLeftRect(StudioSize{1920, 1080});
        const StudioRect target = SceneCompositorEngine::placementTarget(
            rect, layer.cornerRadius > 0 ? CameraMaskShape::roundedRect : CameraMaskShape::fullFrame);
        const double tx = std::lround(target.x), ty = std::lround(target.y);
        const double tw = std::lround(target.x + target.width) - tx, th = std::lround(target.y + target.height) - ty;
        const double sx = tw / 1920, sy = th / 1080;
        const double s = layer.fitMode == LayerFitMode::aspectFill ? std::max(sx, sy) : std::min(sx, sy);
        return {s, tx + (tw - 1920 * s) / 2, ty + (th - 1080 * s) / 2};
    }
    return {};
}

struct Freshness {
    long long frames = 0;       // frames read in the window
    long long repeats = 0;      // the same number as the frame before
    long long unreadable = 0;   // pattern not legible (counted as neither)
    // Pairs are adjacent legible frames. 900 frames with 10 unreadable and 45 repeats give 889
    // pairs and 100·844/889 ≈ 94.9 % new.
    double newPercent() const {
        const long long pairs = frames - 1 - unreadable;
        return pairs > 0 ? 100.0 * static_cast<double>(pairs - repeats) / static_cast<double>(pairs) : 0;
    }
};

// Decodes the pattern area of every frame between skipSeconds and skipSeconds +
// seconds of the file with ffmpeg (grey, cropped) and compares each number with the
// one before.
Freshness readFreshness(const fs::path& file, const Mapping& map, double skipSeconds, double seconds) {
    // The crop corner is rounded down to even coordinates and the size up to even, matching the
    // 4:2:0 chroma blocks. Under the identity this gives origin 576, 420 and size 648 × 36.
    const int x0 = static_cast<int>(std::floor(map.mapX(patternX))) & ~1;
    const int y0 = static_cast<int>(std::floor(map.mapY(patternY))) & ~1;
    const int x1 = static_cast<int>(std::ceil(map.mapX(patternX + patternBlocks * blockSize)));
    const int y1 = static_cast<int>(std::ceil(map.mapY(patternY + blockSize)));
    const int w = (x1 - x0 + 1) & ~1, h = (y1 - y0 + 1) & ~1;
    // -ss before -i seeks the input. -fps_mode passthrough keeps each decoded frame as is, so
    // repeats counted are the file's own. gray rawvideo is one byte per pixel.
    Child decoder({"ffmpeg", "-nostdin", "-v", "error", "-ss", std::to_string(skipSeconds), "-t", std::to_string(seconds),
                   "-i", file.string(), "-vf",
                   "crop=" + std::to_string(w) + ":" + std::to_string(h) + ":" + std::to_string(x0) + ":" +
                       std::to_string(y0) + ",format=gray",
                   "-fps_mode", "passthrough", "-f", "rawvideo", "pipe:1"});
    // Decoding may take up to 10 minutes. The whole raw output is then held in memory: 648 × 36
    // bytes per frame at scale 1.
    decoder.finish(600);
    const std::string raw = decoder.output();
    const std::size_t frameBytes = static_cast<std::size_t>(w) * h;
    Freshness out;
    std::optional<std::uint32_t> previous;
    // Averages a square of side 2r + 1 around block b's mapped centre, clipped to the crop. At
    // scale 1, r = 7, giving 225 pixels.
    auto blockLevel = [&](const unsigned char* f, int b) {
        const double cx = map.mapX(patternX + (b + 0.5) * blockSize) - x0;
        const double cy = map.mapY(patternY + 0.5 * blockSize) - y0;
        const int r = std::max(2, static_cast<int>(blockSize * map.scale * 0.2));
        double sum = 0;
        int n = 0;
        for (int y = static_cast<int>(cy) - r; y <= static_cast<int>(cy) + r; ++y)
            for (int x = static_cast<int>(cx) - r; x <= static_cast<int>(cx) + r; ++x)
                if (x >= 0 && y >= 0 && x < w && y < h) sum += f[static_cast<std::size_t>(y) * w + x], ++n;
        return n ? sum / n : 0.0;
    };
    // Only whole frames are read; a trailing partial frame is ignored.
    for (std::size_t at = 0; at + frameBytes <= raw.size(); at += frameBytes) {
        const auto* f = reinterpret_cast<const unsigned char*>(raw.data() + at);
        ++out.frames;
        const double white = blockLevel(f, 0), black = blockLevel(f, 1);
        // The white and black references must differ by more than 100 grey levels.
        bool legible = white - black > 100;
        std::uint32_t code = 0;
        for (int bit = 0; bit < patternBits && legible; ++bit) {
            const double v = blockLevel(f, bit + 2);
            const double mid = (white + black) / 2;
            // A bit within a quarter of the contrast from the midpoint is ambiguous. With white
            // 235 and black 16 (mid 125.5), levels from about 71 to 180 make the frame unreadable.
            if (std::abs(v - mid) < 0.25 * (white - black)) legible = false;
            // Bits are read most significant first, in the animator's order.
            code = code << 1 | (v > mid ? 1u : 0u);
        }
        if (!legible) {
            // An unreadable frame breaks the chain. It counts only when it follows a read frame,
            // and the next frame is not compared across it.
            if (previous) ++out.unreadable;
            previous.reset();
            continue;
        }
        if (previous && *previous == code) ++out.repeats;
        previous = code;
    }
    return out;
}

// ---------------------------------------------------------------------------------
// One side of a comparison

struct Side {
    // Each thread's processor seconds over the window, divided by its length.
    std::map<std::string, double> threads;   // processor seconds per second by thread name
    double cpuPerSecond = 0;
    double faultsPerSecond = 0;
    double seconds = 0;
    std::map<std::string, double> results;
    fs::path file;
    std::optional<Freshness> freshness;
    int exitStatus = 0;
};

// Samples the process tree at warm-up's end and `window` seconds later; `onWindow`
// runs at both edges (true at the start).
Side measure(Child& child, double window, const std::function<void(bool)>& onWindow = nullptr) {
    Side side;
    std::this_thread::sleep_for(std::chrono::duration<double>(warmSeconds));
    const Usage u0 = usageOfTree(child.pid());
    const auto threads0 = threadTimes(child.pid());
    const auto t0 = Clock::now();
    if (onWindow) onWindow(true);
    std::this_thread::sleep_for(std::chrono::duration<double>(window));
    const Usage u1 = usageOfTree(child.pid());
    const auto threads1 = threadTimes(child.pid());
    const auto t1 = Clock::now();
    if (onWindow) onWindow(false);
    // The length measured between the samples, not the requested window, so a late wake does not
    // inflate the rates.
    side.seconds = std::chrono::duration<double>(t1 - t0).count();
    for (const auto& [name, seconds] : threads1) {
        const auto before = threads0.find(name);
        side.threads[name] = (seconds - (before == threads0.end() ? 0.0 : before->second)) / side.seconds;
    }
    side.cpuPerSecond = (u1.cpuSeconds - u0.cpuSeconds) / side.seconds;
    side.faultsPerSecond = (u1.faults - u0.faults) / side.seconds;
    return side;
}

struct Case {
    std::string name;
    bool persona = true;
    bool hevc = false;
    int fps = 30;
    double window = 30;
    // In the studio child, replay follows this flag too.
    bool stream = false;   // record + stream + replay against ffmpeg encoding twice
    bool tickFloor = false;
};

std::string display() {
    const char* d = std::getenv("DISPLAY");
    // Falls back to ":0" when DISPLAY is unset, though prepare has already required it.
    return d ? d : ":0";
}

Side runPeerFFmpeg(const Case& c, const fs::path& dir, const std::string& rtmpBase) {
    // The studio's own bitrate for high quality at 1080p and this fps, in kbit/s. The second input
    // is a 440 Hz sine so ffmpeg also encodes sound.
    const auto bitrate = std::to_string(videoBitrate(RecordingQualityPreset::high, CanvasResolutionPreset::fullHD1080, c.fps) / 1000) + "k";
    const fs::path file = dir / ("ffmpeg-" + VeskUUID::make() + ".mp4");
    std::vector<std::string> a = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "x11grab",
                                  "-framerate", std::to_string(c.fps), "-video_size", "1920x1080", "-draw_mouse", "1",
                                  "-i", display(), "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"};
    // Warm-up + window + 1.5 s, for example 3 + 30 + 1.5 = 34.5 s, so the encoding outlasts
    // measure's window.
    const std::string duration = std::to_string(warmSeconds + c.window + 1.5);
    auto fileOutput = [&] {
        a.insert(a.end(), {"-map", "0:v", "-map", "1:a", "-t", duration, "-pix_fmt", "yuv420p", "-b:v", bitrate,
                           "-g", std::to_string(c.fps)});
        if (c.hevc)
            a.insert(a.end(), {"-c:v", "libx265", "-preset", "ultrafast", "-tag:v", "hvc1", "-x265-params",
                               "log-level=error"});
        else
            a.insert(a.end(), {"-c:v", "libx264", "-preset", "veryfast", "-profile:v", "high", "-x264-params", "8x8dct=1"});
        // A fragmented MP4, written as the recording goes.
        a.insert(a.end(), {"-c:a", "aac", "-b:a", "192k", "-movflags", "+frag_keyframe+empty_moov", file.string()});
    };
    fileOutput();
    // A second encode of the same capture to RTMP, with a keyframe every two seconds and a stream
    // name of its own.
    if (c.stream) {
        // The same encoder settings as the studio's stream.
        a.insert(a.end(), {"-map", "0:v", "-map", "1:a", "-t", duration, "-c:v", "libx264", "-preset", "veryfast", "-tune",
                           "zerolatency", "-threads", "4", "-x264-params", "sliced-threads=0", "-b:v", "6000k",
                           "-maxrate", "6000k", "-bufsize", "12000k", "-g", std::to_string(2 * c.fps), "-pix_fmt",
                           "yuv420p", "-c:a", "aac", "-b:a", "160k", "-f", "flv",
                           rtmpBase + "/peer-ffmpeg-" + VeskUUID::make()});
    }
    Child ffmpeg(a);
    Side side = measure(ffmpeg, c.window);
    // Waits up to 2 minutes for ffmpeg to end on its own -t, else it is ended and the status is
    // -1.
    side.exitStatus = ffmpeg.finish(120);
    side.file = file;
    return side;
}

// Starts this executable as the studio child with the case as key=value arguments; replay is on
// whenever stream is. If "ready" never comes, the side returns with no results, which runCase
// marks as a failed run.
Side runPeerStudio(const Case& c, const fs::path& dir, const std::string& rtmpBase, std::int64_t* idleMissed) {
    Child studio({selfPath(), "--peer-child", "studio", "persona=" + std::to_string(c.persona ? 1 : 0),
                  "hevc=" + std::to_string(c.hevc ? 1 : 0), "fps=" + std::to_string(c.fps),
                  "window=" + std::to_string(c.window), "stream=" + std::to_string(c.stream ? 1 : 0),
                  "replay=" + std::to_string(c.stream ? 1 : 0), "dir=" + dir.string(), "rtmp=" + rtmpBase});
    Side side;
    if (!studio.waitForLine("ready", 60)) {
        side.exitStatus = studio.finish(5);
        return side;
    }
    // The host's preemption floor: an idle timer thread at the pipeline's rate on the
    // same timer code, counting its missed deadlines in the same seconds.
    std::optional<VeskSerialQueue> idleQueue;
    std::unique_ptr<StudioRenderTimer> idleTimer;
    std::shared_ptr<MeasuringClock> idleClock;
    // The idle timer is started and stopped at the window's edges, and only when idleMissed is
    // given (the tick-floor case).
    side = measure(studio, c.window, [&](bool starting) {
        if (!idleMissed) return;
        if (starting) {
            idleQueue.emplace("com.brennark.veskstudio.peer-idle-timer");
            // The idle thread is prepared the same way as the render thread, so both use the same
            // settings.
            idleQueue->postAndWait([] { StudioRenderClock::prepareRenderThread(); });
            idleClock = std::make_shared<MeasuringClock>();
            // 16 666 667 ns is one sixtieth of a second, the 60 fps interval.
            idleTimer = idleClock->startRepeating(*idleQueue, std::chrono::nanoseconds(16'666'667), [] {});
        } else {
            idleTimer->cancel();
            // An empty task after cancel lets any tick already queued run before the missed count
            // is read.
            idleQueue->postAndWait([] {});
            std::lock_guard lock(idleClock->mutex);
            *idleMissed = idleClock->missed;
        }
    });
    side.exitStatus = studio.finish(180);
    const std::string out = studio.output();
    side.results = results(out);
    // The recording's path from the "result file=" line; empty when the child printed none.
    side.file = resultText(out, "file");
    return side;
}

// Checks the rig and marks the case skipped on any missing piece. A stream case also needs the
// RTMP base and a stream key saved, which throws when there is no Secret Service.
bool prepare(benchmark::State& state, std::string& rtmpBase, bool needsStream) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("DISPLAY is not set (start the rig)");
        return false;
    }
    if (needsStream) {
        const char* base = std::getenv("VESK_TEST_RTMP_URL");
        if (!base) {
            state.SkipWithError("VESK_TEST_RTMP_URL is not set (start the rig)");
            return false;
        }
        rtmpBase = base;
        try {
            RTMPStreamPublisher::saveStreamKey("peer-" + VeskUUID::make(), StreamPlatformPreset::custom);
        } catch (...) {
            state.SkipWithError("no Secret Service (start the rig)");
            return false;
        }
    }
    return true;
}

// Makes the case's folder and starts the animated screen; none (the case skipped and
// its folder gone) when the animator did not come up.
std::unique_ptr<Child> startAnimator(benchmark::State& state, const fs::path& dir) {
    fs::create_directories(dir);
    auto animator = std::make_unique<Child>(std::vector<std::string>{selfPath(), "--peer-child", "animate"});
    if (animator->waitForLine("ready", 30)) return animator;
    state.SkipWithError("the animator did not come up on the X display");
    fs::remove_all(dir);
    return nullptr;
}

// Every figure the studio printed is copied with a studio_ prefix. The ratio is 0 when ffmpeg used
// no processor time.
void report(benchmark::State& state, const Case& c, const Side& ff, const Side& st, double loadBefore,
            double loadAfter, std::int64_t idleMissed) {
    auto& k = state.counters;
    k["ffmpeg_cpu_per_s"] = ff.cpuPerSecond;
    k["studio_cpu_per_s"] = st.cpuPerSecond;
    k["cpu_ratio"] = ff.cpuPerSecond > 0 ? st.cpuPerSecond / ff.cpuPerSecond : 0;
    k["ffmpeg_faults_per_s"] = ff.faultsPerSecond;
    k["studio_faults_per_s"] = st.faultsPerSecond;
    k["load_before"] = loadBefore;
    k["load_after"] = loadAfter;
    for (const auto& [key, value] : st.results) k["studio_" + key] = value;
    if (ff.freshness) {
        k["ffmpeg_new_pct"] = ff.freshness->newPercent();
        k["ffmpeg_repeats"] = static_cast<double>(ff.freshness->repeats);
    }
    if (st.freshness) {
        k["studio_new_pct"] = st.freshness->newPercent();
        k["studio_repeats"] = static_cast<double>(st.freshness->repeats);
        k["studio_unreadable"] = static_cast<double>(st.freshness->unreadable);
    }
    if (c.tickFloor) k["idle_timer_missed"] = static_cast<double>(idleMissed);
    std::printf("%s: cpu/s ffmpeg %.3f studio %.3f ratio %.3f | faults/s ffmpeg %.0f studio %.0f", c.name.c_str(),
                ff.cpuPerSecond, st.cpuPerSecond, k["cpu_ratio"].value, ff.faultsPerSecond, st.faultsPerSecond);
    // Frame buffers the capture made in the whole run: more than it reserves at the
    // start means its pool grew while recording (fresh pages, a burst of faults).
    if (st.results.count("capture_buffers_made"))
        std::printf(" (studio capture buffers %.0f)", st.results.at("capture_buffers_made"));
    if (ff.freshness && st.freshness)
        std::printf(" | new frames ffmpeg %.2f%% (%lld repeats) studio %.2f%% (%lld repeats, %lld unreadable)",
                    ff.freshness->newPercent(), ff.freshness->repeats, st.freshness->newPercent(),
                    st.freshness->repeats, st.freshness->unreadable);
    if (c.tickFloor)
        std::printf(" | missed ticks pipeline %.0f (%.0f after a tick held up, longest tick %.1f ms) idle timer %lld",
                    st.results.count("missed_ticks") ? st.results.at("missed_ticks") : -1.0,
                    st.results.count("missed_after_long_tick") ? st.results.at("missed_after_long_tick") : -1.0,
                    st.results.count("tick_max_ms") ? st.results.at("tick_max_ms") : -1.0,
                    static_cast<long long>(idleMissed));
    if (c.stream)
        std::printf(" | dropped record %.0f stream %.0f replay %.0f (ffmpeg exit %d)",
                    st.results.count("record_dropped") ? st.results.at("record_dropped") : -1.0,
                    st.results.count("stream_dropped") ? st.results.at("stream_dropped") : -1.0,
                    st.results.count("replay_dropped") ? st.results.at("replay_dropped") : -1.0, ff.exitStatus);
    std::printf(" | load %.1f -> %.1f\n", loadBefore, loadAfter);
    for (const auto* side : {&ff, &st}) {
        std::vector<std::pair<double, std::string>> byTime;
        // Threads below 0.005 processor seconds per second are left out.
        for (const auto& [name, perSecond] : side->threads)
            if (perSecond >= 0.005) byTime.emplace_back(perSecond, name);
        // Reverse iterators sort in descending order, busiest thread first.
        std::sort(byTime.rbegin(), byTime.rend());
        std::printf("  %s threads:", side == &ff ? "ffmpeg" : "studio");
        for (const auto& [perSecond, name] : byTime) std::printf(" %s %.3f", name.c_str(), perSecond);
        std::printf("\n");
    }
    std::fflush(stdout);
}

// The case is taken by value so the VESK_PEER_SECONDS override stays local. The window is at least
// 5 s.
void runCase(benchmark::State& state, Case c) {
    // A shorter window for a quick look (VESK_PEER_SECONDS); the figures want the default.
    if (const char* seconds = std::getenv("VESK_PEER_SECONDS")) c.window = std::max(5.0, std::atof(seconds));
    std::string rtmpBase;
    if (!prepare(state, rtmpBase, c.stream)) return;
    const fs::path dir = fs::temp_directory_path() / ("vesk-peer-" + VeskUUID::make());
    const auto animator = startAnimator(state, dir);
    if (!animator) return;
    const char* roundsText = std::getenv("VESK_PEER_ROUNDS");
    // A missing or non-numeric VESK_PEER_ROUNDS gives 1.
    const int rounds = std::max(1, roundsText ? std::atoi(roundsText) : 1);
    int round = 0;
    // Each side's own figure swings by 10-15 % between rounds on a shared machine; with
    // several rounds the medians are what to judge.
    std::vector<double> ratios, ffmpegCPU, studioCPU, ffmpegFaults, studioFaults;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r, ++round) {
            const double loadBefore = loadAverage();
            std::int64_t idleMissed = 0;
            Side ff, st;
            // Alternate which side goes first, so a load that builds up over a round
            // does not always fall on the same one.
            if (round % 2 == 0) {
                ff = runPeerFFmpeg(c, dir, rtmpBase);
                st = runPeerStudio(c, dir, rtmpBase, c.tickFloor ? &idleMissed : nullptr);
            } else {
                st = runPeerStudio(c, dir, rtmpBase, c.tickFloor ? &idleMissed : nullptr);
                ff = runPeerFFmpeg(c, dir, rtmpBase);
            }
            const double loadAfter = loadAverage();
            // Only the plain recording cases decode the pattern; the stream and tick-floor cases
            // skip it.
            if (!c.stream && !c.tickFloor) {
                // The warm-up plus a second, then the measured window.
                if (fs::exists(ff.file)) ff.freshness = readFreshness(ff.file, Mapping{}, warmSeconds, c.window);
                if (!st.file.empty() && fs::exists(st.file))
                    st.freshness = readFreshness(st.file, mappingFor(c.persona ? peerPersonaScene() : displayOnlyScene()),
                                                 warmSeconds, c.window);
            }
            report(state, c, ff, st, loadBefore, loadAfter, idleMissed);
            // Only rounds where both sides used processor time feed the medians.
            if (ff.cpuPerSecond > 0 && st.cpuPerSecond > 0) {
                ratios.push_back(st.cpuPerSecond / ff.cpuPerSecond);
                ffmpegCPU.push_back(ff.cpuPerSecond);
                studioCPU.push_back(st.cpuPerSecond);
                ffmpegFaults.push_back(ff.faultsPerSecond);
                studioFaults.push_back(st.faultsPerSecond);
            }
            // Marks the case failed when the studio exited with a non-zero status or printed no
            // results.
            if (st.exitStatus != 0 || st.results.empty()) state.SkipWithError("the studio run failed");
            std::error_code ec;
            fs::remove(ff.file, ec);
            if (!st.file.empty()) fs::remove(st.file, ec);
        }
    }
    // Medians are reported only with more than one usable round.
    if (ratios.size() > 1) {
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            // {1.1, 1.3, 1.2, 1.4} sorts to an even count and gives (1.2 + 1.3) / 2 = 1.25.
            return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        };
        auto& k = state.counters;
        k["median_cpu_ratio"] = median(ratios);
        // The ratio of the two medians, besides the median of the per-round ratios; the two can
        // differ.
        k["median_ratio_of_medians"] = median(studioCPU) / median(ffmpegCPU);
        k["median_ffmpeg_faults_per_s"] = median(ffmpegFaults);
        k["median_studio_faults_per_s"] = median(studioFaults);
        std::printf("%s over %zu rounds: median ratio %.3f (%.3f to %.3f); median cpu/s ffmpeg %.3f (%.3f to %.3f) "
                    "studio %.3f (%.3f to %.3f), ratio of medians %.3f; median faults/s ffmpeg %.0f studio %.0f\n",
                    c.name.c_str(), ratios.size(), median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()), median(ffmpegCPU),
                    *std::min_element(ffmpegCPU.begin(), ffmpegCPU.end()),
                    *std::max_element(ffmpegCPU.begin(), ffmpegCPU.end()), median(studioCPU),
                    *std::min_element(studioCPU.begin(), studioCPU.end()),
                    *std::max_element(studioCPU.begin(), studioCPU.end()), k["median_ratio_of_medians"].value,
                    median(ffmpegFaults), median(studioFaults));
        std::fflush(stdout);
    }
    // Removes the stream key prepare saved.
    if (c.stream) RTMPStreamPublisher::deleteStreamKey(StreamPlatformPreset::custom);
    fs::remove_all(dir);
}

void BM_PeerDisplayOnlyH264(benchmark::State& state) {
    // Fills name, persona, hevc and fps in order; the window keeps its 30 s default.
    runCase(state, {"display-only H.264 " + std::to_string(state.range(0)) + " fps", false, false,
                    static_cast<int>(state.range(0))});
}
void BM_PeerPersonaH264(benchmark::State& state) {
    runCase(state, {"persona H.264 " + std::to_string(state.range(0)) + " fps", true, false,
                    static_cast<int>(state.range(0))});
}
void BM_PeerPersonaHEVC(benchmark::State& state) {
    runCase(state, {"persona HEVC 30 fps", true, true, 30});
}
void BM_PeerRecordStreamReplay(benchmark::State& state) {
    // A 60 s window with stream on, so the studio also streams and keeps a replay.
    runCase(state, {"record + stream + replay, persona, 30 fps", true, false, 30, 60, true});
}
void BM_PeerTickFloor(benchmark::State& state) {
    // A 60 s window at 60 fps with tickFloor, so the idle timer runs beside the studio.
    runCase(state, {"ticks at 60 fps, persona", true, false, 60, 60, false, true});
}


// ---------------------------------------------------------------------------------
// The application a person runs: the Release veskstudio with its window open (1440 ×
// 880 on the animated screen), driven by its keyboard shortcuts through xdotool as a
// person would: 1-Click Ready (Ctrl+Shift+G), then Start / Stop Recording
// (Ctrl+Shift+R, after its countdown). Its own home folder holds a project with the
// output settings of the case; everything else is the studio's default.

struct AppCase {
    std::string name;
    int fps = 30;
    bool hevc = false;
    // record starts and stops a recording; idle only opens the window; ready presses 1-Click Ready
    // and does not record.
    enum class Mode { record, idle, ready } mode = Mode::record;
    double window = 25;
};

// Runs a command and returns its standard output. On timeout the command is ended and the output
// read so far is returned.
std::string commandOutput(std::vector<std::string> argv, double seconds) {
    Child c(std::move(argv));
    c.finish(seconds);
    return c.output();
}

// Succeeds only on exit status 0; a command killed after 60 s gives -1 and false.
bool xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    Child c(std::move(args));
    return c.finish(60) == 0;
}

// Frame times of a recording's video, in order.
std::vector<double> frameTimes(const fs::path& file) {
    const std::string out = commandOutput({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "frame=pts_time", "-of", "csv=p=0", file.string()},
                                          300);
    std::vector<double> times;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        try {
            if (!line.empty() && line != "N/A") times.push_back(std::stod(line));
        } catch (...) {
        }
    }
    return times;
}

// Frames kept: the count, the gaps longer than one and a half frames (and the frames
// they span), the longest gap and the first one.
void noteFrames(Side& side, const fs::path& file, int fps) {
    const auto times = frameTimes(file);
    side.results["frames"] = static_cast<double>(times.size());
    double longest = 0, missing = 0, gaps = 0, missingAtStart = 0;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const double gap = times[i] - times[i - 1];
        longest = std::max(longest, gap);
        if (gap > 1.5 / fps) {
            ++gaps;
            const double lost = std::round(gap * fps) - 1;
            missing += lost;
            if (times[i] < 1.0) missingAtStart += lost;
        }
    }
    side.results["frame_gaps"] = gaps;
    side.results["frames_missing"] = missing;
    side.results["frames_missing_first_second"] = missingAtStart;
    side.results["longest_gap_ms"] = longest * 1000;
    side.results["first_gap_ms"] = times.size() > 1 ? (times[1] - times[0]) * 1000 : 0;
    // The span from first to last frame time; 0 for an empty file.
    side.results["file_seconds"] = times.empty() ? 0 : times.back() - times.front();
}

// Gives the last .mp4 the directory listing yields. It is none when the folder is missing, since
// the error code swallows the failure, or when it holds no .mp4.
std::optional<fs::path> newestRecording(const fs::path& folder) {
    std::optional<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".mp4") found = e.path();
    return found;
}

// Checks once before sleeping, then every 100 ms. Returns true as soon as the predicate holds and
// false once past the deadline.
template <typename Predicate>
bool waitFor(Predicate done, double seconds) {
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// Builds a fresh home holding a project with the case's fps, codec and performance mode, and a
// Videos folder setting. The app's recordings then land in home/Videos/VeskStudio.
Side runPeerApp(const AppCase& c, const fs::path& dir, std::string& failure) {
    Side side;
    side.exitStatus = 1;
    const fs::path binary = fs::path(selfPath()).parent_path().parent_path() / "bin" / "veskstudio";
    if (!fs::exists(binary)) {
        failure = binary.string() + " is not built";
        return side;
    }
    const fs::path home = dir / ("home-" + VeskUUID::make());
    const fs::path runtime = home / "runtime";
    fs::create_directories(home / ".config");
    fs::create_directories(home / ".local/share/VeskStudio");
    fs::create_directories(runtime);
    // 0700, the mode the XDG Base Directory rules require for the runtime folder.
    fs::permissions(runtime, fs::perms::owner_all);
    std::ofstream(home / ".config/user-dirs.dirs") << "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n";
    {
        BroadcastOutputSettings output = BroadcastOutputSettings::studioDefaults();
        output.fps = c.fps;
        output.codec = c.hevc ? VideoCodecOption::hevc : VideoCodecOption::h264;
        const nlohmann::json settings = {{"output", output.toJSON()},
                                         {"performanceMode", c.fps >= 50 ? "ultra60" : "balanced"}};
        std::ofstream(home / ".local/share/VeskStudio/veskstudio-project.json") << settings.dump() << "\n";
    }
    // QT_QPA_PLATFORM xcb with WAYLAND_DISPLAY empty puts the app's window on the X display being
    // captured.
    std::map<std::string, std::string> env = {{"HOME", home.string()},
                                              {"XDG_CONFIG_HOME", (home / ".config").string()},
                                              {"XDG_DATA_HOME", (home / ".local/share").string()},
                                              {"XDG_CACHE_HOME", (home / ".cache").string()},
                                              {"XDG_RUNTIME_DIR", runtime.string()},
                                              {"QT_QPA_PLATFORM", "xcb"},
                                              {"WAYLAND_DISPLAY", ""}};
    Child studio({binary.string()}, env);
    // xdotool gives up on an X error, as when a window (of this studio starting, or of
    // the one before it going away) vanishes while it looks: ask again until the window
    // shows, the studio ends or the time is up.
    std::string window;
    waitFor(
        [&] {
            if (studio.hasExited()) return true;
            const std::string found = commandOutput(
                {"xdotool", "search", "--onlyvisible", "--pid", std::to_string(studio.pid()), "--name", "by Brennark"}, 10);
            // Each search may take up to 10 s. The first window id listed is used.
            window = found.substr(0, found.find('\n'));
            return !window.empty();
        },
        90);
    if (window.empty()) {
        // When no window appears, the last line of the studio's log is added to the failure text.
        std::ifstream log(home / ".local/share/Brennark/VeskStudio/logs/veskstudio.log");
        std::string line, last;
        while (std::getline(log, line)) last = line;
        failure = std::string(studio.hasExited() ? "the studio ended before its window appeared"
                                                 : "the studio window did not appear") +
                  (last.empty() ? "" : "; its log ends: " + last);
        return side;
    }
    // 1440 × 880 at (480, 100) ends exactly at the right edge of the 1920-pixel screen and at y
    // 980.
    xdotool({"windowsize", "--sync", window, "1440", "880"});
    xdotool({"windowmove", "--sync", window, "480", "100"});
    // The window is activated first so the keys reach it, and held modifiers are cleared so they
    // do not combine with the shortcut.
    auto press = [&](const char* keys) {
        xdotool({"windowactivate", "--sync", window});
        xdotool({"key", "--clearmodifiers", keys});
    };
    // A 2 s pause before any key press or measurement.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (c.mode == AppCase::Mode::idle) {
        side = measure(studio, c.window);
        return side;
    }
    press("ctrl+shift+g");   // 1-Click Ready
    std::this_thread::sleep_for(std::chrono::seconds(3));
    if (c.mode == AppCase::Mode::ready) {
        side = measure(studio, c.window);
        return side;
    }
    const fs::path folder = home / "Videos" / "VeskStudio";
    press("ctrl+shift+r");   // Start Recording, after the countdown
    // The countdown runs before a file exists, so this waits up to 60 s for the first .mp4.
    if (!waitFor([&] { return newestRecording(folder).has_value(); }, 60)) {
        failure = "no recording started";
        return side;
    }
    side = measure(studio, c.window);
    press("ctrl+shift+r");   // Stop
    // Finished once the file stops growing for two seconds.
    const fs::path file = *newestRecording(folder);
    std::uintmax_t lastSize = 0;
    int stable = 0;
    // 20 polls of 100 ms without a size change, that is 2 s, count as finished; it gives up after
    // 2 minutes.
    waitFor(
        [&] {
            std::error_code ec;
            const auto size = fs::file_size(file, ec);
            stable = size == lastSize ? stable + 1 : 0;
            lastSize = size;
            return stable >= 20;
        },
        120);
    side.file = file;
    noteFrames(side, file, c.fps);
    return side;
}

// Recording cases default to 3 rounds, the others always run one. The rounds stop at the first
// failure.
void runAppCase(benchmark::State& state, AppCase c) {
    if (const char* seconds = std::getenv("VESK_PEER_SECONDS")) c.window = std::max(5.0, std::atof(seconds));
    std::string noStream;
    if (!prepare(state, noStream, false)) return;
    const fs::path dir = fs::temp_directory_path() / ("vesk-peer-app-" + VeskUUID::make());
    const auto animator = startAnimator(state, dir);
    if (!animator) return;
    const char* roundsText = std::getenv("VESK_PEER_ROUNDS");
    const int rounds = c.mode == AppCase::Mode::record ? std::max(1, roundsText ? std::atoi(roundsText) : 3) : 1;
    std::vector<double> ratios, ffmpegCPU, studioCPU;
    std::string failure;
    for (auto _ : state) {
        for (int r = 0; r < rounds && failure.empty(); ++r) {
            const double loadBefore = loadAverage();
            Side ff, st;
            // The ffmpeg peer records the same fps, codec and window. The persona flag is false
            // because no pattern decoding happens here.
            const Case peer{c.name, false, c.hevc, c.fps, c.window};
            const bool withFFmpeg = c.mode == AppCase::Mode::record;
            // ffmpeg goes first on even rounds and last on odd rounds, counted within this case.
            if (withFFmpeg && r % 2 == 0) ff = runPeerFFmpeg(peer, dir, "");
            st = runPeerApp(c, dir, failure);
            if (withFFmpeg && r % 2 == 1) ff = runPeerFFmpeg(peer, dir, "");
            if (withFFmpeg && fs::exists(ff.file)) noteFrames(ff, ff.file, c.fps);
            const double loadAfter = loadAverage();
            auto& k = state.counters;
            k["studio_cpu_per_s"] = st.cpuPerSecond;
            k["load_before"] = loadBefore;
            k["load_after"] = loadAfter;
            for (const auto& [key, value] : st.results) k["studio_" + key] = value;
            std::printf("%s round %d: studio %.3f cpu-s/s", c.name.c_str(), r + 1, st.cpuPerSecond);
            if (withFFmpeg) {
                k["ffmpeg_cpu_per_s"] = ff.cpuPerSecond;
                k["cpu_ratio"] = ff.cpuPerSecond > 0 ? st.cpuPerSecond / ff.cpuPerSecond : 0;
                for (const auto& [key, value] : ff.results) k["ffmpeg_" + key] = value;
                std::printf(" ffmpeg %.3f ratio %.3f", ff.cpuPerSecond, k["cpu_ratio"].value);
                if (ff.cpuPerSecond > 0 && st.cpuPerSecond > 0) {
                    ratios.push_back(st.cpuPerSecond / ff.cpuPerSecond);
                    ffmpegCPU.push_back(ff.cpuPerSecond);
                    studioCPU.push_back(st.cpuPerSecond);
                }
            }
            // Only sides with frame figures print. In idle and ready modes neither side has any,
            // and nothing is printed for them.
            for (const auto* side : {&st, &ff}) {
                if (side->results.empty()) continue;
                std::printf(" | %s frames %.0f in %.2f s, gaps %.0f (%.0f missing, %.0f in the first second), first gap "
                            "%.1f ms, longest %.1f ms",
                            side == &st ? "studio" : "ffmpeg", side->results.at("frames"),
                            side->results.at("file_seconds"), side->results.at("frame_gaps"),
                            side->results.at("frames_missing"), side->results.at("frames_missing_first_second"),
                            side->results.at("first_gap_ms"), side->results.at("longest_gap_ms"));
            }
            std::printf(" | load %.1f -> %.1f\n", loadBefore, loadAfter);
            std::vector<std::pair<double, std::string>> byTime;
            for (const auto& [name, perSecond] : st.threads)
                if (perSecond >= 0.005) byTime.emplace_back(perSecond, name);
            std::sort(byTime.rbegin(), byTime.rend());
            std::printf("  studio threads:");
            for (const auto& [perSecond, name] : byTime) std::printf(" %s %.3f", name.c_str(), perSecond);
            std::printf("\n");
            std::fflush(stdout);
            std::error_code ec;
            // Removes the ffmpeg file; the studio's recording lives under its home in dir and goes
            // with dir.
            if (!ff.file.empty()) fs::remove(ff.file, ec);
        }
    }
    // A failure ends the rounds and marks the whole case skipped with its text.
    if (!failure.empty()) state.SkipWithError(failure.c_str());
    if (!ratios.empty()) {
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        };
        auto& k = state.counters;
        k["median_cpu_ratio"] = median(ratios);
        k["median_ffmpeg_cpu_per_s"] = median(ffmpegCPU);
        k["median_studio_cpu_per_s"] = median(studioCPU);
        std::printf("%s over %zu rounds: median ratio %.3f (%.3f to %.3f); median cpu/s ffmpeg %.3f studio %.3f\n",
                    c.name.c_str(), ratios.size(), median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()), median(ffmpegCPU), median(studioCPU));
        std::fflush(stdout);
    }
    fs::remove_all(dir);
}

void BM_PeerAppRecord(benchmark::State& state) {
    // The first argument is fps, the second 1 for HEVC.
    const int fps = static_cast<int>(state.range(0));
    const bool hevc = state.range(1) != 0;
    runAppCase(state, {std::string("app, window open, default scene, ") + (hevc ? "HEVC " : "H.264 ") +
                           std::to_string(fps) + " fps",
                       fps, hevc});
}
void BM_PeerAppIdle(benchmark::State& state) {
    runAppCase(state, {"app, window open, idle", 30, false, AppCase::Mode::idle});
}
void BM_PeerAppReady(benchmark::State& state) {
    runAppCase(state, {"app, window open, ready, not recording", 30, false, AppCase::Mode::ready});
}
} // namespace

// Three app runs: 30 fps H.264, 60 fps H.264, 30 fps HEVC. Real time is reported because the work
// runs in child processes while this one mostly sleeps.
BENCHMARK(BM_PeerAppRecord)->Args({30, 0})->Args({60, 0})->Args({30, 1})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PeerAppIdle)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PeerAppReady)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PeerDisplayOnlyH264)->Arg(30)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PeerPersonaH264)->Arg(30)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PeerPersonaHEVC)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PeerRecordStreamReplay)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PeerTickFloor)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The same executable is the animator and the studio side: the parent starts it again
// with --peer-child.
int main(int argc, char** argv) {
    // The child modes run before Google Benchmark sees the arguments. An unknown mode exits with
    // 2.
    if (argc >= 3 && std::string(argv[1]) == "--peer-child") {
        const std::string mode = argv[2];
        if (mode == "animate") return runAnimator();
        if (mode == "studio") {
            const auto kv = keyValues(argc, argv, 3);
            auto get = [&](const char* key, const char* fallback) {
                auto it = kv.find(key);
                return it == kv.end() ? std::string(fallback) : it->second;
            };
            StudioRun run;
            run.persona = get("persona", "1") == "1";
            run.hevc = get("hevc", "0") == "1";
            // Missing keys take the defaults shown; a malformed number for fps or window throws in
            // stoi or stod.
            run.fps = std::stoi(get("fps", "30"));
            run.window = std::stod(get("window", "30"));
            run.stream = get("stream", "0") == "1";
            run.replay = get("replay", "0") == "1";
            run.dir = get("dir", "/tmp");
            run.rtmpBase = get("rtmp", "");
            return runStudio(run);
        }
        return 2;
    }
    // Without --peer-child the process is the parent and runs the registered benchmarks.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
