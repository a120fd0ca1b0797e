/*
 * Drives a headless Chromium through its DevTools protocol over a pair of pipes. The constructor
 * spawns the browser in its own process group, with a throwaway profile and the chosen language,
 * then attaches to its page target and keeps the session id. call() is the single channel: it
 * writes one NUL-terminated JSON request and reads NUL-separated messages until the answer with
 * the same id arrives, dropping everything else. navigate(), evaluate() and waitFor() are built on
 * it. Failures do not throw; they leave a message in error_ and return an empty object, null or
 * false.
 */
#include "HeadlessChromium.h"

#include "VeskTestSupport.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using nlohmann::json;

std::optional<std::filesystem::path> HeadlessChromium::executable() {
    // Takes the first of three fixed paths that the current user may execute; PATH is not
    // searched.
    for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser", "/usr/bin/google-chrome"})
        if (::access(p, X_OK) == 0) return std::filesystem::path(p);
    return std::nullopt;
}

// Each failure returns early with error_ set, so the later steps are not attempted.
HeadlessChromium::HeadlessChromium(const std::string& language) {
    auto exe = executable();
    if (!exe) {
        error_ = "chromium is not installed";
        return;
    }
    // The profile lives outside the test home: the browser's helper processes may
    // still write there for a moment after it is told to quit.
    char profileTemplate[] = "/tmp/vesk-chromium-XXXXXX";
    if (!::mkdtemp(profileTemplate)) {
        error_ = "cannot make a profile folder";
        return;
    }
    profile_ = profileTemplate;
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return;
    }
    // Move the child's ends out of the way of 3 and 4, so both dup2 calls below are
    // real copies (which drop close-on-exec) and neither overwrites the other.
    auto high = [](int fd) {
        // Duplicates to the lowest free descriptor at or above 100, keeping close-on-exec, and
        // closes the original.
        int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 100);
        ::close(fd);
        return moved;
    };
    in[0] = high(in[0]);
    out[1] = high(out[1]);
    // Chromium reads requests on fd 3 and writes answers on fd 4.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 3);
    posix_spawn_file_actions_adddup2(&actions, out[1], 4);
    // The browser's standard input, output and error go to /dev/null, so none of its output
    // reaches the test's own streams.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args{exe->string(),
                                  "--headless",
                                  "--no-sandbox",
                                  "--disable-gpu",
                                  "--disable-quic",
                                  "--no-first-run",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--disable-sync",
                                  "--disable-extensions",
                                  "--disable-dev-shm-usage",
                                  "--no-proxy-server",
                                  "--remote-debugging-pipe",
                                  "--lang=" + language,
                                  "--accept-lang=" + language,
                                  "--user-data-dir=" + profile_.string(),
                                  "about:blank"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // LANGUAGE/LANG decide navigator.language on Linux as well.
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("LANGUAGE=", 0) == 0 || entry.rfind("LANG=", 0) == 0 || entry.rfind("LC_ALL=", 0) == 0)
            continue;
        envStrings.push_back(entry);
    }
    // Language tags use '-' while locale variables use '_'; for example "pt-BR" becomes
    // LANGUAGE=pt_BR. LANG and LC_ALL were dropped above and are not set again.
    std::string underscored = language;
    for (char& c : underscored)
        if (c == '-') c = '_';
    envStrings.push_back("LANGUAGE=" + underscored);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Its own process group, so the browser and its helpers end together.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Process group 0 makes the child lead a new group whose id is its own pid, which the
    // destructor's kill(-pid_) relies on.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    int rc = ::posix_spawn(&pid_, exe->c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The parent keeps the writing end of the request pipe and the reading end of the answer pipe;
    // its copies of the child's ends were closed just above.
    toBrowser_ = in[1];
    fromBrowser_ = out[0];
    if (rc != 0) {
        pid_ = -1;
        error_ = "cannot start chromium";
        return;
    }
    // Attach to the page the browser opened.
    json targets;
    // Polls up to 100 times, 50 ms apart, until a page target is listed. Any call error ends the
    // wait early, since that call has already waited up to 20 s.
    for (int attempt = 0; attempt < 100; ++attempt) {
        targets = call("Target.getTargets", json::object(), false);
        bool found = false;
        for (const auto& t : targets.value("targetInfos", json::array()))
            if (t.value("type", "") == "page") found = true;
        if (found || !error_.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (const auto& t : targets.value("targetInfos", json::array())) {
        if (t.value("type", "") != "page") continue;
        // With flatten, the page session's messages travel on this same pipe, tagged with the
        // session id that call() adds to in-session requests.
        auto attached = call("Target.attachToTarget", {{"targetId", t["targetId"]}, {"flatten", true}}, false);
        if (attached.contains("sessionId")) sessionId_ = attached["sessionId"].get<std::string>();
        break;
    }
    if (!sessionId_ && error_.empty()) error_ = "no page target";
    // Page.enable is sent only when a session exists.
    if (sessionId_) call("Page.enable", json::object(), true);
}

// The pipes are closed first, then SIGTERM goes to the whole group. The browser gets 50 polls of
// 50 ms (about 2.5 s) to exit; SIGKILL then goes to the group anyway, and only after that is a
// blocking wait used.
HeadlessChromium::~HeadlessChromium() {
    if (toBrowser_ >= 0) ::close(toBrowser_);
    if (fromBrowser_ >= 0) ::close(fromBrowser_);
    if (pid_ > 0) {
        ::kill(-pid_, SIGTERM);   // the browser's own process group
        bool exited = false;
        for (int i = 0; i < 50 && !exited; ++i) {
            exited = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
            if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(-pid_, SIGKILL);   // helpers that outlived it
        if (!exited) ::waitpid(pid_, nullptr, 0);
    }
    if (!profile_.empty()) {
        std::error_code ignored;
        // Makes up to five removal attempts, pausing 50 ms after each one that reports an error.
        for (int i = 0; i < 5 && std::filesystem::exists(profile_, ignored); ++i) {
            std::filesystem::remove_all(profile_, ignored);
            if (ignored) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

json HeadlessChromium::call(const std::string& method, const json& params, bool inSession) {
    // Returns an empty object without sending anything when the pipe was never opened.
    if (toBrowser_ < 0) return json::object();
    // Ids rise per instance, so a late answer to an earlier request that timed out never matches a
    // newer id and is dropped.
    const int id = nextId_++;
    json message{{"id", id}, {"method", method}, {"params", params}};
    if (inSession && sessionId_) message["sessionId"] = *sessionId_;
    std::string bytes = message.dump();
    // A NUL byte ends each message on the pipe.
    bytes.push_back('\0');
    size_t sent = 0;
    // Loops over partial writes; a failed or zero-length write ends the call.
    while (sent < bytes.size()) {
        ssize_t n = ::write(toBrowser_, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) {
            error_ = "browser pipe closed";
            return json::object();
        }
        sent += static_cast<size_t>(n);
    }
    // One 20 s deadline covers all the reading for this request.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char buffer[65536];
    for (;;) {
        size_t zero;
        // pending_ persists across calls, so bytes that follow a matched answer stay for the next
        // call to parse.
        while ((zero = pending_.find('\0')) != std::string::npos) {
            std::string one = pending_.substr(0, zero);
            pending_.erase(0, zero + 1);
            json answer = json::parse(one, nullptr, false);
            // Unparseable messages, events without an id, and answers to other ids are all
            // discarded.
            if (answer.is_discarded() || !answer.contains("id") || answer["id"] != id) continue;   // events
            if (answer.contains("error")) {
                error_ = answer["error"].dump();
                return json::object();
            }
            return answer.value("result", json::object());
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            error_ = "no answer to " + method;
            return json::object();
        }
        pollfd p{fromBrowser_, POLLIN, 0};
        // A poll that times out or is interrupted goes back round, where the deadline check can
        // end the call.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        ssize_t n = ::read(fromBrowser_, buffer, sizeof buffer);
        if (n <= 0) {
            error_ = "browser pipe closed";
            return json::object();
        }
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

// A reply carrying a frameId means the navigation began. The call then waits up to 15 s for the
// new document's readyState to reach complete.
bool HeadlessChromium::navigate(const std::string& url) {
    auto r = call("Page.navigate", {{"url", url}}, true);
    if (!r.contains("frameId")) return false;
    return waitFor("document.readyState === 'complete'", 15);
}

json HeadlessChromium::evaluate(const std::string& expression) {
    // Promises are awaited and results are returned by value as JSON. A thrown exception, a failed
    // call or a missing value all give null.
    auto r = call("Runtime.evaluate", {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}},
                  true);
    if (r.contains("exceptionDetails")) return nullptr;
    return r.contains("result") ? r["result"].value("value", json()) : json();
}

// The expression is wrapped in Boolean(), so any truthy value counts. It polls every 50 ms, and
// each poll is itself bounded only by call()'s 20 s, so the real wait can run past timeoutSeconds.
bool HeadlessChromium::waitFor(const std::string& expression, double timeoutSeconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (std::chrono::steady_clock::now() < end) {
        auto v = evaluate("Boolean(" + expression + ")");
        if (v.is_boolean() && v.get<bool>()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}
