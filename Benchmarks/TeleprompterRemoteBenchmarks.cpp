// The teleprompter remote under load: GET /api/state with 50 scripts from eight
// loopback clients (one connection per request, as the protocol has it), from
// keep-alive clients up to the connection cap, and the pure parse-and-route path alone.
#include "HTTPLoadClients.h"
#include "TeleprompterRemoteProtocol.h"
#include "TeleprompterRemoteServer.h"
#include "VeskAppLogger.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Builds the served state: 50 script summaries whose ids differ only in a two-digit suffix (10
// through 59), titles with non-ASCII characters, and a third value growing by 7 per script (100,
// 107, …, 443). The fourth script is the selected one.
TeleprompterRemoteState fiftyScripts() {
    std::vector<TeleprompterRemoteScriptSummary> scripts;
    for (int i = 0; i < 50; ++i)
        scripts.push_back({"22222222-2222-4222-8222-2222222222" + std::to_string(10 + i),
                           "Script number " + std::to_string(i + 1) + " — bölüm", 100 + i * 7});
    return TeleprompterRemoteState(true, true, 150, 28, 0.42, scripts[3].id, scripts[3].title, scripts);
}

// One server for every benchmark in the process, logging to a temp folder named after the process
// id. Its state provider replies at once with the same prebuilt 50-script state, so building state
// is never part of a timed request.
struct RunningServer {
    RunningServer() {
        auto dir = std::filesystem::temp_directory_path() / ("vesk-remote-bench-" + std::to_string(::getpid()));
        logger = std::make_unique<VeskAppLogger>("VeskCamBench", dir);
        server = std::make_unique<TeleprompterRemoteServer>(*logger);
        const auto state = fiftyScripts();
        server->setStateProvider([state](TeleprompterRemoteServer::StateReply reply) { reply(state); });
        port = HTTPLoad::freeLoopbackPort();
        server->start(port);
    }
    std::unique_ptr<VeskAppLogger> logger;
    std::unique_ptr<TeleprompterRemoteServer> server;
    std::uint16_t port = 0;
};

// The function-local static starts the server on first use and keeps it until the process exits.
// Later benchmarks reuse its port instead of starting another server.
RunningServer& runningServer() {
    static RunningServer instance;
    return instance;
}

// One request on its own connection; returns false unless a whole 200 answer came.
bool getState(std::uint16_t port, const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Nagle's algorithm is turned off so the short request is sent at once rather than held back
    // to be coalesced.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return false;
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[16384];
    std::string head;
    ssize_t n;
    // Reads until the server closes the connection (recv returns 0) or an error occurs. Only the
    // first bytes are kept, enough for the status line, but the whole answer is drained, so each
    // timing covers the full reply.
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        if (head.size() < 16) head.append(buffer, static_cast<size_t>(std::min<ssize_t>(n, 16)));
    ::close(fd);
    // rfind with position 0 can only match at the start, so this is a prefix test on the status
    // line.
    return head.rfind("HTTP/1.1 200", 0) == 0;
}

// Each iteration starts eight threads, each making 400 sequential one-connection requests (3,200
// per iteration) and timing every request, failed ones included. Each thread merges its latencies
// and failure count under the lock only once, after its last request, so locking stays out of the
// timed requests.
void BM_RemoteStateEightClients(benchmark::State& state) {
    auto& running = runningServer();
    const std::string request =
        "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(running.port) + "\r\n\r\n";
    constexpr int clients = 8;
    constexpr int perClient = 400;
    std::vector<double> latencies;
    std::mutex latencyLock;
    long failures = 0;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&] {
                std::vector<double> mine;
                mine.reserve(perClient);
                long failed = 0;
                for (int i = 0; i < perClient; ++i) {
                    const auto t0 = std::chrono::steady_clock::now();
                    if (!getState(running.port, request)) ++failed;
                    mine.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
                }
                std::lock_guard guard(latencyLock);
                latencies.insert(latencies.end(), mine.begin(), mine.end());
                failures += failed;
            });
        }
        for (auto& t : threads) t.join();
    }
    // Percentiles come from all requests of all iterations, sorted. Index p × count is capped at
    // the last element: with 5 iterations (16,000 latencies), p99 is element 15,840.
    std::sort(latencies.begin(), latencies.end());
    auto percentile = [&](double p) {
        return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, static_cast<size_t>(p * latencies.size()))];
    };
    // kIsRate divides the total by the measured time, which is wall time under UseRealTime. The
    // counter is therefore requests per wall-clock second across all threads.
    state.counters["requests_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * clients * perClient, benchmark::Counter::kIsRate);
    state.counters["p50_ms"] = percentile(0.50);
    state.counters["p99_ms"] = percentile(0.99);
    state.counters["failures"] = static_cast<double>(failures);
}
BENCHMARK(BM_RemoteStateEightClients)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Keep-alive clients (phones' browsers) up to the connection cap, each polling again
// as soon as its answer came: no 503, p99 at or below 10 ms.
void BM_RemoteStateKeepAliveClients(benchmark::State& state) {
    auto& running = runningServer();
    const std::string request = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(running.port) +
                                "\r\nAccept: */*\r\n\r\n";
    HTTPLoad::Result all;
    // The client count comes from the benchmark argument (64 as registered). Results of all three
    // iterations are accumulated and reported once at the end.
    for (auto _ : state) all.add(HTTPLoad::run(running.port, request, static_cast<int>(state.range(0)), 100));
    HTTPLoad::report(state, all);
}
BENCHMARK(BM_RemoteStateKeepAliveClients)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// 64 clients each polling the state every 10 ms (phones poll about once a second).
void BM_RemoteStatePolling64(benchmark::State& state) {
    auto& running = runningServer();
    const std::string request = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(running.port) + "\r\n\r\n";
    HTTPLoad::Result all;
    // Paced load: 64 clients with the 10 ms interval; a single iteration supplies all the samples
    // the report uses.
    for (auto _ : state) all.add(HTTPLoad::runPaced(running.port, request, 64, 200, std::chrono::milliseconds(10)));
    HTTPLoad::report(state, all);
}
BENCHMARK(BM_RemoteStatePolling64)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The smallest request, with no Host header, on a fresh connection each iteration. It times one
// connect, send, drain and close round trip with no concurrency.
void BM_RemoteStateOneClient(benchmark::State& state) {
    auto& running = runningServer();
    const std::string request = "GET /api/state HTTP/1.1\r\n\r\n";
    for (auto _ : state) benchmark::DoNotOptimize(getState(running.port, request));
}
BENCHMARK(BM_RemoteStateOneClient)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Parses and routes the same command request every iteration, with no socket or thread involved,
// so only protocol work is timed. The snapshot is built once, outside the loop.
void BM_ProtocolParseAndRoute(benchmark::State& state) {
    const auto snapshot = fiftyScripts();
    const std::string bytes = "POST /api/command?token=0123 HTTP/1.1\r\nHost: 127.0.0.1:8791\r\n"
                              "Content-Type: application/json\r\nContent-Length: 31\r\n\r\n"
                              "{\"command\":\"wpm_up\",\"delta\":5}";
    for (auto _ : state) {
        auto request = TeleprompterRemoteProtocol::parseHTTPRequest(bytes);
        auto result = TeleprompterRemoteProtocol::route(*request, snapshot);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_ProtocolParseAndRoute);

// Times building and serializing the 50-script state reply alone, the part of each GET /api/state
// answer that grows with the script count.
void BM_StateResponse50Scripts(benchmark::State& state) {
    const auto snapshot = fiftyScripts();
    for (auto _ : state) benchmark::DoNotOptimize(TeleprompterRemoteProtocol::makeStateResponse(snapshot).serialized());
}
BENCHMARK(BM_StateResponse50Scripts);

} // namespace
