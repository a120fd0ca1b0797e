#include "VeskLANAccessRules.h"
#include "VeskLANServer.h"
#include "VeskProcessRunner.h"
#include "VeskTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr const char* kThreadName = "lan-test-io";

// A minimal protocol's answers.
VeskLANServerDialect plainDialect() {
    VeskLANServerDialect d;
    d.errorAnswer = [](int status, const std::string& reason, const std::string& message) {
        return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " +
               std::to_string(message.size()) + "\r\nConnection: close\r\n\r\n" + message;
    };
    d.tooLargeMessage = "too large";
    d.ownerTimeoutMessage = "owner late";
    d.maxRequestBytes = 4096;
    d.trustsLoopbackPrograms = true;   // as the teleprompter remote
    return d;
}

std::string okAnswer(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

bool connectTo(int fd, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

// Everything the server sends until it closes or `seconds` pass.
std::string readUntilClosed(int fd, double seconds) {
    std::string out;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

std::string fetch(std::uint16_t port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::string answer;
    if (connectTo(fd, port) && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0)
        answer = readUntilClosed(fd, 10);
    ::close(fd);
    return answer;
}

struct AnswerCase {
    const char* name;
    std::string request;
    const char* answerStart;
};

// Sends each request on a connection of its own; its answer must begin as given.
void expectAnswers(std::uint16_t port, const std::vector<AnswerCase>& cases) {
    for (const auto& c : cases) EXPECT_EQ(fetch(port, c.request).rfind(c.answerStart, 0), 0u) << c.name;
}

// Sockets only: other threads of the process open and close files meanwhile.
std::size_t openSocketCount() {
    std::size_t count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec))
        if (std::filesystem::read_symlink(entry.path(), ec).string().rfind("socket:", 0) == 0) ++count;
    return count;
}

// The stat file of this process's thread with the given name, opened now (reading it
// later needs no new descriptor).
int openThreadStat(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string text;
        std::getline(comm, text);
        if (text == name) return ::open((task.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
    }
    return -1;
}

// User plus system CPU time of the thread, in seconds.
double threadCPUSeconds(int statFd) {
    char text[1024] = {};
    const ssize_t n = ::pread(statFd, text, sizeof text - 1, 0);
    if (n <= 0) return -1;
    // Fields after the command name (which is in parentheses): state is field 3,
    // utime 14 and stime 15.
    const char* p = std::strrchr(text, ')');
    if (!p) return -1;
    p += 2;
    unsigned long long utime = 0, stime = 0;
    for (int field = 3; field <= 15 && *p; ++field) {
        if (field == 14) utime = std::strtoull(p, nullptr, 10);
        if (field == 15) stime = std::strtoull(p, nullptr, 10);
        p = std::strchr(p, ' ');
        if (!p) break;
        ++p;
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// True once both of the server's worker threads have run a job. They are started
// with the server but, on a busy machine, may first run much later; a thread's first
// steps can need a descriptor (the sanitizer checks a new object type through a
// pipe), so a test that takes every descriptor waits for them first.
bool bothWorkersRan(const VeskLANServer& server) {
    struct Meeting {
        std::mutex lock;
        std::condition_variable arrived;
        int count = 0;
    };
    auto meeting = std::make_shared<Meeting>();
    const auto onWorkers = server.workerRunner();
    for (int i = 0; i < 2; ++i)
        onWorkers([meeting] {
            // Held until the other job arrives, so the two run on different threads.
            std::unique_lock guard(meeting->lock);
            ++meeting->count;
            meeting->arrived.notify_all();
            meeting->arrived.wait_for(guard, std::chrono::seconds(60), [&] { return meeting->count >= 2; });
        });
    std::unique_lock guard(meeting->lock);
    return meeting->arrived.wait_for(guard, std::chrono::seconds(60), [&] { return meeting->count >= 2; });
}

class LANServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<VeskLANServer>(kThreadName, plainDialect(), 8000);
        server->setRequestHandler([this](VeskLANRequest request, VeskLANReply reply) {
            if (request.path == "/big") {
                std::lock_guard guard(lock);
                reply.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bigBody->size()) +
                               "\r\nConnection: close\r\n\r\n",
                           bigBody);
                return;
            }
            reply.send(okAnswer(request.method + " " + request.path));
        });
        server->setStartedHandler([this](const std::string&, std::uint16_t p) {
            std::lock_guard guard(lock);
            startedPort = p;
        });
        port = VeskTest::freeLoopbackPort();
        server->start(port, VeskLANServer::BindMode::now);
    }

    static std::string bigBytes() {
        std::string bytes(16 << 20, '\0');
        std::uint32_t x = 1;
        for (char& c : bytes) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
        return bytes;
    }

    std::unique_ptr<VeskLANServer> server;
    std::shared_ptr<const VeskLANSharedBody> bigBody;   // guarded by `lock`
    std::uint16_t port = 0;
    std::mutex lock;
    std::uint16_t startedPort = 0;
};

TEST_F(LANServerTest, OutOfDescriptorsRestsAndServesAgain) {
    const std::string request = "GET /api/x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    const std::size_t openBefore = openSocketCount();
    ASSERT_EQ(fetch(port, request).rfind("HTTP/1.1 200", 0), 0u);
    // The server closes its end only after it has seen ours close: wait for that, or
    // the descriptor it frees later would let the server accept while the test means
    // it to be out of descriptors.
    ASSERT_TRUE(VeskTest::waitUntil([&] { return openSocketCount() <= openBefore; }, 30))
        << openSocketCount() << " sockets open, " << openBefore << " before the request";

    const int stat = openThreadStat(kThreadName);
    ASSERT_GE(stat, 0);
    ASSERT_TRUE(bothWorkersRan(*server));
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);

    // Lower the descriptor limit a little above what is open and fill the rest, so the
    // server's accept fails with EMFILE while the client waits in the backlog.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::atoi(entry.path().filename().c_str()));
    rlimit lowered = before;
    lowered.rlim_cur = static_cast<rlim_t>(highest + 16);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> fillers;
    for (int fd; (fd = ::dup(client)) >= 0;) fillers.push_back(fd);
    const int fillError = errno;
    const bool connected = connectTo(client, port);
    if (connected) ::send(client, request.data(), request.size(), MSG_NOSIGNAL);

    const double cpuBefore = threadCPUSeconds(stat);
    const auto wallBefore = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double cpu = threadCPUSeconds(stat) - cpuBefore;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    pollfd p{client, POLLIN, 0};
    const int answeredMeanwhile = ::poll(&p, 1, 0);

    for (int fd : fillers) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &before);

    ASSERT_EQ(fillError, EMFILE);
    ASSERT_TRUE(connected);
    EXPECT_EQ(answeredMeanwhile, 0) << "the server could accept: the test did not run out of descriptors";
    // A spinning listener would take most of a core; resting, it wakes ten times a second.
    EXPECT_GE(cpuBefore, 0);
    EXPECT_LT(cpu, 0.1 * wall) << cpu << " s of CPU in " << wall << " s";

    // With descriptors free again the waiting client is served.
    const std::string answer = readUntilClosed(client, 10);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    ::close(client);
    ::close(stat);
    EXPECT_EQ(fetch(port, request).rfind("HTTP/1.1 200", 0), 0u);
}

TEST_F(LANServerTest, SharedBodyReachesASlowReaderWhole) {
    // 16 MiB is more than the socket buffers hold: the server has to wait for the reader.
    const std::string bytes = bigBytes();
    {
        std::lock_guard guard(lock);
        bigBody = std::make_shared<const VeskLANSharedBody>(bytes);
        EXPECT_GE(bigBody->file(), 0) << "memory files are available here";
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_TRUE(connectTo(fd, port));
    const std::string request = "GET /big HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    ASSERT_GT(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Meanwhile other clients are served.
    EXPECT_EQ(fetch(port, "GET /x HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 200", 0), 0u);
    const std::string answer = readUntilClosed(fd, 30);
    ::close(fd);
    const auto headEnd = answer.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\nContent-Length: 16777216\r\n", 0), 0u);
    EXPECT_TRUE(answer.compare(headEnd + 4, std::string::npos, bytes) == 0) << "body differs";

    // A body below the file threshold stays in memory and goes out the same way.
    VeskLANSharedBody small("tiny");
    EXPECT_EQ(small.file(), -1);
    EXPECT_EQ(small.bytes(), "tiny");
    EXPECT_EQ(small.size(), 4u);
}

TEST_F(LANServerTest, LifecycleAndAccessRules) {
    EXPECT_TRUE(server->isRunning());
    const std::string token = server->pairingToken().value_or("");
    ASSERT_EQ(token.size(), 32u);
    const auto url = server->url().value_or("");
    EXPECT_EQ(url.substr(url.size() - token.size() - 8), "/?token=" + token);
    EXPECT_TRUE(VeskTest::waitUntil([&] {
        std::lock_guard guard(lock);
        return startedPort == port;
    }, 10));

    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    expectAnswers(port, {
        {"loopback program", "GET /api/x HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 200 OK"},
        {"foreign Origin", "GET /api/x?token=" + token + " HTTP/1.1\r\n" + host + "Origin: http://evil.example\r\n\r\n",
         "HTTP/1.1 403 Forbidden"},
        {"own Origin with the token",
         "GET /api/x?token=" + token + " HTTP/1.1\r\n" + host + "Origin: http://127.0.0.1:" + std::to_string(port) +
             "\r\n\r\n",
         "HTTP/1.1 200 OK"},
        {"own Origin without the token",
         "GET /api/x HTTP/1.1\r\n" + host + "Origin: http://127.0.0.1:" + std::to_string(port) + "\r\n\r\n",
         "HTTP/1.1 403 Forbidden"},
        {"rebound Host", "GET / HTTP/1.1\r\nHost: evil.example:" + std::to_string(port) + "\r\n\r\n",
         "HTTP/1.1 403 Forbidden"},
        {"malformed", "NONSENSE\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"too large", "GET / HTTP/1.1\r\nX-Fill: " + std::string(5000, 'a'), "HTTP/1.1 413 Payload Too Large"},
    });

    EXPECT_TRUE(server->stop());
    EXPECT_FALSE(server->stop());
    EXPECT_FALSE(server->isRunning());
    EXPECT_FALSE(server->url());
    EXPECT_FALSE(server->pairingToken());
    EXPECT_EQ(server->port(), port);
    EXPECT_EQ(fetch(port, "GET / HTTP/1.1\r\n\r\n"), "");
}

TEST_F(LANServerTest, LaterBindReportsFailure) {
    std::mutex failures;
    std::vector<std::string> messages;
    server->setFailedHandler([&](const std::string& message) {
        std::lock_guard guard(failures);
        messages.push_back(message);
    });
    // Someone else holds the port: binding later fails, is reported and stops the server.
    server->stop();
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    EXPECT_FALSE(server->start(port, VeskLANServer::BindMode::later).empty());
    ASSERT_TRUE(VeskTest::waitUntil([&] {
        std::lock_guard guard(failures);
        return !messages.empty();
    }, 10));
    {
        std::lock_guard guard(failures);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_FALSE(messages[0].empty());
    }
    EXPECT_FALSE(server->isRunning());
    EXPECT_THROW(server->start(port, VeskLANServer::BindMode::now), VeskLANServerListenError);
    EXPECT_FALSE(server->isRunning());
    ::close(holder);
}

TEST(LANServerWorkers, RepliesFromAnyThreadCountOnce) {
    VeskLANServer server(kThreadName, plainDialect(), 8000);
    const auto onWorkers = server.workerRunner();
    std::mutex lock;
    std::vector<int> seen;
    auto reply = VeskLANServer::once<int>(onWorkers, [&](int value) {
        std::lock_guard guard(lock);
        seen.push_back(value);
    });
    std::thread a([&] { reply(1); }), b([&] { reply(2); });
    a.join();
    b.join();
    reply(3);
    ASSERT_TRUE(VeskTest::waitUntil([&] {
        std::lock_guard guard(lock);
        return !seen.empty();
    }, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));   // a second run would come now
    std::lock_guard guard(lock);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0] == 1 || seen[0] == 2);
}

} // namespace

namespace {

// The owner keeps every reply and answers none.
struct SilentOwner {
    std::mutex lock;
    std::vector<VeskLANReply> replies;
    void attach(VeskLANServer& server) {
        server.setRequestHandler([this](VeskLANRequest, VeskLANReply reply) {
            std::lock_guard guard(lock);
            replies.push_back(std::move(reply));
        });
    }
    std::size_t count() {
        std::lock_guard guard(lock);
        return replies.size();
    }
};

} // namespace

TEST(LANServerOwner, AnOwnerThatDoesNotAnswerIsCutAtItsOwnDeadline) {
    // The connection may live 60 s, the owner has 0.3 s: the client hears 503 long
    // before the connection deadline (fetch gives up after 10 s).
    VeskLANServerLimits limits;
    limits.connectionDeadlineSeconds = 60;
    limits.ownerAnswerSeconds = 0.3;
    VeskLANServer server(kThreadName, plainDialect(), 8000, limits);
    SilentOwner owner;
    owner.attach(server);
    const auto port = VeskTest::freeLoopbackPort();
    server.start(port, VeskLANServer::BindMode::now);
    const std::string answer = fetch(port, "GET /api/state HTTP/1.1\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 503", 0), 0u) << answer;
    EXPECT_NE(answer.find("owner late"), std::string::npos);
    ASSERT_EQ(owner.count(), 1u);
    // The late answer goes nowhere.
    owner.replies[0].send(okAnswer("too late"));
}

TEST(LANServerOwner, RepliesKeptPastTheServerAreHarmless) {
    // An owner's queued work may still hold replies when the server is gone (a main
    // thread's queue emptied at exit): dropping or using them later must not touch
    // the server's freed I/O objects (the sanitizers watch this).
    SilentOwner owner;
    std::vector<std::thread> clients;
    {
        VeskLANServer server(kThreadName, plainDialect(), 8000);
        owner.attach(server);
        const auto port = VeskTest::freeLoopbackPort();
        server.start(port, VeskLANServer::BindMode::now);
        for (int i = 0; i < 4; ++i)
            clients.emplace_back([port] { fetch(port, "GET /x HTTP/1.1\r\n\r\n"); });
        ASSERT_TRUE(VeskTest::waitUntil([&] { return owner.count() == 4; }, 10));
    }
    for (auto& c : clients) c.join();
    owner.replies[0].send(okAnswer("after the server"));
    owner.replies.clear();
}

// Run only inside the leak check below (LeakSanitizer on): servers destroyed while
// connections are still on their way from the listener to the second loop.
TEST(DISABLED_LANServerTeardownChild, ServersDestroyedWithConnectionsInFlight) {
    for (int round = 0; round < 12; ++round) {
        auto server = std::make_unique<VeskLANServer>(kThreadName, plainDialect(), 8000);
        server->setRequestHandler([](VeskLANRequest, VeskLANReply reply) { reply.send(okAnswer("x")); });
        const auto port = VeskTest::freeLoopbackPort();
        server->start(port, VeskLANServer::BindMode::now);
        std::vector<int> clients;
        const std::string request = "GET /x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
        for (int i = 0; i < 48; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (connectTo(fd, port)) ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            clients.push_back(fd);
        }
        server.reset();   // some connections are still queued for a loop
        for (int fd : clients) ::close(fd);
    }
}

// Teardown frees every loop, its queue and the connections still queued in it. The
// suite runs with leak detection off, so the check runs in a child with it on.
TEST(LANServerTeardown, LeavesNothingBehindUnderLeakSanitizer) {
    std::string options = "detect_leaks=1:abort_on_error=0";
    if (const char* inherited = std::getenv("ASAN_OPTIONS")) options = std::string(inherited) + ":" + options;
    const auto result = VeskProcessRunner::run(
        "/proc/self/exe",
        {"--gtest_also_run_disabled_tests", "--gtest_filter=DISABLED_LANServerTeardownChild.*"}, std::nullopt,
        std::map<std::string, std::string>{{"ASAN_OPTIONS", options}});
    const std::string errors = result.stderrString();
    EXPECT_EQ(result.exitCode, 0) << errors.substr(errors.size() > 4000 ? errors.size() - 4000 : 0);
    EXPECT_EQ(errors.find("LeakSanitizer"), std::string::npos) << errors.substr(0, 4000);
    EXPECT_NE(result.stdoutString().find("[  PASSED  ] 1 test"), std::string::npos) << result.stdoutString();
}

// A dialect that does not trust loopback programs (the deck) asks them for the token
// like any other client.
TEST(LANServerAccess, ALoopbackProgramNeedsTheTokenUnlessTheDialectTrustsIt) {
    auto dialect = plainDialect();
    dialect.trustsLoopbackPrograms = false;
    VeskLANServer server(kThreadName, dialect, 8000);
    server.setRequestHandler([](VeskLANRequest, VeskLANReply reply) { reply.send(okAnswer("in")); });
    const auto port = VeskTest::freeLoopbackPort();
    server.start(port, VeskLANServer::BindMode::now);
    const std::string token = server.pairingToken().value_or("");
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    expectAnswers(port, {
        {"loopback program without the token", "GET /api/x HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 403 Forbidden"},
        {"loopback program with the token", "GET /api/x?token=" + token + " HTTP/1.1\r\n" + host + "\r\n",
         "HTTP/1.1 200 OK"},
        {"loopback program, wrong token", "GET /api/x?token=" + std::string(32, '0') + " HTTP/1.1\r\n" + host + "\r\n",
         "HTTP/1.1 403 Forbidden"},
        {"a page needs no token", "GET / HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 200 OK"},
    });
}
