// The phone remote under load: GET /api/state from eight loopback clients, one
// connection per request, while a 30 fps producer keeps replacing the preview JPEG.
// Goal: at least 2,000 requests per second with p99 at or below 5 ms.
#include "StudioDeckRemoteProtocol.h"
#include "StudioDeckRemoteServer.h"
#include "VeskAppLogger.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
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

std::uint16_t pickPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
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
    const std::uint16_t port = pickPort();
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

    const std::string request = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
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
}
BENCHMARK(BM_DeckStateWhilePreviewUpdates)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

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
