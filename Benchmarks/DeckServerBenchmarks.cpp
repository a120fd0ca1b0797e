// The phone remote under load: GET /api/state from eight loopback clients, one
// connection per request, while a 30 fps producer keeps replacing the preview JPEG.
// Goal: at least 2,000 requests per second with p99 at or below 5 ms.
// Keep-alive clients (as phones' browsers are): up to the connection cap polling the
// state get no 503 and p99 at or below 10 ms; eight clients fetching the preview reach
// at least 40 % of what nginx serves for a file of the same size in the same run.
// Commands cost the studio's main thread one run each; the page costs it none.
#include "HTTPLoadClients.h"
#include "StudioAuxiliaryJPEGEncoder.h"
#include "StudioDeckRemoteProtocol.h"
#include "StudioDeckRemoteServer.h"
#include "VeskAppLogger.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>
#include <chrono>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

StudioDeckState busyStudio() {
    StudioDeckState s;
    s.activeSceneId = "SCENE-3";
    s.activeSceneName = "Sahne 3";
    s.isRecording = true;
    s.recordingDuration = "12:34";
    for (int i = 0; i < 12; ++i) s.scenes.push_back({"SCENE-" + std::to_string(i), "Sahne " + std::to_string(i), i == 3});
    for (int i = 0; i < 9; ++i) s.soundPads.push_back({"PAD-" + std::to_string(i), "Efekt " + std::to_string(i)});
    return s;
}

// One request, one connection; true for a complete 200 answer.
bool fetchState(std::uint16_t port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    std::string answer;
    char chunk[8192];
    for (ssize_t got; ok && (got = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) answer.append(chunk, static_cast<size_t>(got));
    ::close(fd);
    return answer.compare(0, 12, "HTTP/1.1 200") == 0;
}

void BM_DeckStateWhilePreviewUpdates(benchmark::State& state) {
    VeskAppLogger logger("VeskDeckBench", std::filesystem::temp_directory_path() / "vesk-deck-bench");
    StudioDeckRemoteServer server(logger);
    const StudioDeckState studio = busyStudio();
    server.setStateProvider([studio](StudioDeckRemoteServer::StateReply reply) { reply(studio); });
    const std::uint16_t port = HTTPLoad::freeLoopbackPort();
    server.start(port);
    while (!server.remoteURLString()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    std::atomic<bool> producing{true};
    std::thread producer([&] {
        std::string jpeg(60'000, '\x5A');
        for (unsigned frame = 0; producing; ++frame) {
            jpeg[0] = static_cast<char>(frame);
            server.updatePreviewJPEGData(jpeg);
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
    });

    // Phones carry the pairing token: without it every request is refused at once.
    const std::string request = "GET /api/state?token=" + server.pairingToken().value_or("") +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    constexpr int clients = 8, perClient = 400;
    std::vector<double> millis;
    std::mutex lock;
    std::atomic<long> failed{0};
    for (auto _ : state) {
        std::vector<std::thread> pool;
        for (int c = 0; c < clients; ++c)
            pool.emplace_back([&] {
                std::vector<double> own;
                for (int i = 0; i < perClient; ++i) {
                    const auto start = Clock::now();
                    if (!fetchState(port, request)) ++failed;
                    own.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                }
                std::lock_guard guard(lock);
                millis.insert(millis.end(), own.begin(), own.end());
            });
        for (auto& t : pool) t.join();
    }
    producing = false;
    producer.join();
    std::sort(millis.begin(), millis.end());
    state.counters["requests_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * clients * perClient, benchmark::Counter::kIsRate);
    state.counters["p99_ms"] = millis.empty() ? 0 : millis[millis.size() * 99 / 100];
    state.counters["failed"] = static_cast<double>(failed);
    if (failed > 0) state.SkipWithError("a state request failed");
}
BENCHMARK(BM_DeckStateWhilePreviewUpdates)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

struct RunningDeck {
    RunningDeck() : logger("VeskDeckBench", std::filesystem::temp_directory_path() / "vesk-deck-bench"), server(logger) {
        const StudioDeckState studio = busyStudio();
        server.setStateProvider([studio](StudioDeckRemoteServer::StateReply reply) { reply(studio); });
        port = HTTPLoad::freeLoopbackPort();
        server.start(port);
        while (!server.remoteURLString()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Started once the state answers.
        const std::string probe = stateRequest();
        for (int i = 0; i < 500; ++i) {
            HTTPLoad::KeepAliveClient client(port);
            if (client.get(probe) == 200) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    std::string stateRequest() const {
        return "GET /api/state?token=" + token() + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
               "\r\nAccept: */*\r\n\r\n";
    }
    std::string token() const { return server.pairingToken().value_or(""); }
    VeskAppLogger logger;
    StudioDeckRemoteServer server;
    std::uint16_t port = 0;
};

// Clients that each keep polling the state as fast as it answers, at and below the cap,
// one thread each. Past about 50 such threads on four cores the figure is the kernel
// sharing the cores among the client threads and the server's one I/O thread (which
// then idles half the time); the event-loop run below is the one to judge the server by.
void BM_DeckStateKeepAliveClients(benchmark::State& state) {
    RunningDeck deck;
    const int clients = static_cast<int>(state.range(0));
    HTTPLoad::Result all;
    const double cpuBefore = HTTPLoad::threadCPUSeconds("deck-server");
    for (auto _ : state) all.add(HTTPLoad::run(deck.port, deck.stateRequest(), clients, 100));
    HTTPLoad::report(state, all);
    if (all.failed > 0) state.SkipWithError("a state request failed");
    // How busy the server's I/O thread was while the clients ran.
    state.counters["io_thread_busy"] = (HTTPLoad::threadCPUSeconds("deck-server") - cpuBefore) / all.seconds;
}
BENCHMARK(BM_DeckStateKeepAliveClients)->Arg(48)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same 64 clients driven from two event loops, as load tools (ab -c 64, wrk) drive
// them: the latencies then leave out the kernel switching between 64 client threads.
void BM_DeckStateKeepAliveEventLoops(benchmark::State& state) {
    RunningDeck deck;
    const int clients = static_cast<int>(state.range(0));
    HTTPLoad::Result all;
    const double cpuBefore = HTTPLoad::threadCPUSeconds("deck-server");
    for (auto _ : state) all.add(HTTPLoad::runEventLoops(deck.port, deck.stateRequest(), clients, 100, 2));
    HTTPLoad::report(state, all);
    if (all.failed > 0) state.SkipWithError("a state request failed");
    state.counters["io_thread_busy"] = (HTTPLoad::threadCPUSeconds("deck-server") - cpuBefore) / all.seconds;
}
BENCHMARK(BM_DeckStateKeepAliveEventLoops)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// 64 clients each polling the state every 10 ms (phones poll about once a second).
void BM_DeckStatePolling64(benchmark::State& state) {
    RunningDeck deck;
    HTTPLoad::Result all;
    for (auto _ : state) all.add(HTTPLoad::runPaced(deck.port, deck.stateRequest(), 64, 200, std::chrono::milliseconds(10)));
    HTTPLoad::report(state, all);
    if (all.failed > 0) state.SkipWithError("a state request failed");
}
BENCHMARK(BM_DeckStatePolling64)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A preview JPEG as the pipeline makes it: a 1080p frame scaled to 1280 wide at the
// preview quality.
std::string previewJPEG() {
    QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    std::uint32_t noise = 12345;
    for (int y = 0; y < frame.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(frame.scanLine(y));
        for (int x = 0; x < frame.width(); ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int grain = static_cast<int>(noise >> 28);
            row[x] = qRgb((x * 255 / 1920 + grain) & 255, (y * 255 / 1080 + grain) & 255, ((x ^ y) >> 3) & 255);
        }
    }
    StudioAuxiliaryJPEGEncoder encoder;
    auto size = StudioAuxiliaryJPEGEncoder::reportedDimensions({1920, 1080});
    auto bytes = encoder.encode(frame, *size);
    return std::string(bytes.begin(), bytes.end());
}

// Eight clients fetching the preview from the deck, and the same bytes as a static
// file from nginx in the same run (keep-alive, and closing each connection).
void BM_DeckPreviewAgainstNginx(benchmark::State& state) {
    const std::string jpeg = previewJPEG();
    HTTPLoad::StaticNginx nginx("preview.jpg", jpeg);
    if (!nginx.ready()) {
        state.SkipWithError("nginx did not start");
        return;
    }
    RunningDeck deck;
    deck.server.updatePreviewJPEGData(jpeg);
    const std::string toDeck = "GET /api/preview.jpg?t=1&token=" + deck.token() + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                               std::to_string(deck.port) + "\r\nAccept: image/*\r\n\r\n";
    const std::string toNginx = "GET /preview.jpg HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: image/*\r\n\r\n";
    constexpr int clients = 8, perClient = 1000;
    double deckRate = 0, nginxRate = 0, closingNginxRate = 0, deckCPU = 0;
    HTTPLoad::Result deckAll;
    for (auto _ : state) {
        auto n = HTTPLoad::run(nginx.port(), toNginx, clients, perClient);
        auto closing = HTTPLoad::run(nginx.closingPort(), toNginx, clients, perClient);
        const double cpuBefore = HTTPLoad::threadCPUSeconds("deck-server");
        auto d = HTTPLoad::run(deck.port, toDeck, clients, perClient);
        deckCPU += HTTPLoad::threadCPUSeconds("deck-server") - cpuBefore;
        if (n.ok != n.requests || closing.ok != closing.requests || d.ok != d.requests)
            state.SkipWithError("a preview request failed");
        nginxRate += n.perSecond();
        closingNginxRate += closing.perSecond();
        deckRate += d.perSecond();
        deckAll.add(d);
    }
    HTTPLoad::report(state, deckAll);
    state.counters["jpeg_bytes"] = static_cast<double>(jpeg.size());
    state.counters["nginx_requests_per_second"] = nginxRate / static_cast<double>(state.iterations());
    state.counters["share_of_nginx"] = nginxRate > 0 ? deckRate / nginxRate : 0;
    // The same nginx closing every connection after its answer, as the deck's protocol does.
    state.counters["share_of_closing_nginx"] = closingNginxRate > 0 ? deckRate / closingNginxRate : 0;
    state.counters["io_thread_busy"] = deckAll.seconds > 0 ? deckCPU / deckAll.seconds : 0;
}
BENCHMARK(BM_DeckPreviewAgainstNginx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The studio's main thread as the deck's closures see it: one thread running posted
// work in order (the controller posts every provider and command run to it).
class MainThreadQueue {
public:
    MainThreadQueue() : thread_([this] { loop(); }) {}
    ~MainThreadQueue() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    void post(std::function<void()> work) {
        {
            std::lock_guard guard(lock_);
            queue_.push_back(std::move(work));
        }
        wake_.notify_one();
    }
    long runs() const { return runs_; }

private:
    void loop() {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock guard(lock_);
                wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) return;
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            work();
            ++runs_;
        }
    }
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::atomic<long> runs_{0};
    std::thread thread_;
};

// Eight phones sending commands (arg 0) or opening the page (arg 1) back to back, with
// the studio's closures running on one main thread as the controller's do; counts the
// main-thread runs each request cost.
void BM_DeckCommandsAndPageThroughTheMainThread(benchmark::State& state) {
    RunningDeck deck;
    MainThreadQueue main;
    StudioDeckState studio = busyStudio();
    deck.server.setStateProvider([&](StudioDeckRemoteServer::StateReply reply) {
        main.post([&studio, reply] { reply(studio); });
    });
    deck.server.setCommandHandler([&](StudioDeckCommand, StudioDeckRemoteServer::StateReply reply) {
        main.post([&studio, reply] {
            studio.micMuted = !studio.micMuted;
            reply(studio);
        });
    });
    const std::string token = deck.server.pairingToken().value_or("");
    const std::string body = R"({"command":"toggle_mic_mute"})";
    const std::string host = "Host: 127.0.0.1:" + std::to_string(deck.port) + "\r\n";
    const std::string request =
        state.range(0) == 0
            ? "POST /api/command?token=" + token + " HTTP/1.1\r\n" + host +
                  "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body
            : "GET / HTTP/1.1\r\n" + host + "Accept: text/html\r\n\r\n";
    constexpr int clients = 8, perClient = 500;
    HTTPLoad::Result all;
    const long runsBefore = main.runs();
    for (auto _ : state) all.add(HTTPLoad::run(deck.port, request, clients, perClient));
    HTTPLoad::report(state, all);
    state.counters["main_thread_runs_per_request"] =
        static_cast<double>(main.runs() - runsBefore) / (static_cast<double>(state.iterations()) * clients * perClient);
}
BENCHMARK(BM_DeckCommandsAndPageThroughTheMainThread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_DeckParseAndRouteState(benchmark::State& state) {
    const std::string raw = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:8795\r\nUser-Agent: phone\r\n\r\n";
    const StudioDeckState studio = busyStudio();
    for (auto _ : state) {
        auto request = StudioDeckRemoteProtocol::parseHTTPRequest(raw);
        benchmark::DoNotOptimize(StudioDeckRemoteProtocol::route(*request, studio).response.serialized());
    }
}
BENCHMARK(BM_DeckParseAndRouteState);

} // namespace
