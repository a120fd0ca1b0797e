#pragma once

#include "VeskAppLogger.h"
#include "VeskLANServer.h"
#include "VeskLANServerEvent.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What the LAN remotes (the phone deck, the teleprompter remote) share above their
// server: the owner's closures, the lifecycle reports and their log lines, the
// owner's state asked for a request, a command carried out with its acknowledgement,
// and the state answer encoded again only when the state changed. Each remote adds
// its routes (`handle`), texts and start rules.
//
// The owner's closures must be safe to call from any thread: they run on the
// server's worker threads and may reply from any thread, now or later.
template <class State, class Command>
class VeskLANRemote {
public:
    // The owner answers by calling the reply once, from any thread, now or later.
    using StateReply = std::function<void(State)>;
    using StateProvider = std::function<void(StateReply reply)>;
    using CommandHandler = std::function<void(Command command, StateReply reply)>;
    using Event = VeskLANServerEvent;
    using EventHandler = std::function<void(const Event&)>;
    using Limits = VeskLANServerLimits;

    VeskLANRemote(const VeskLANRemote&) = delete;
    VeskLANRemote& operator=(const VeskLANRemote&) = delete;

    // A request uses the closures set when it arrived.
    void setStateProvider(StateProvider provider) {
        std::lock_guard guard(lock_);
        auto next = std::make_shared<Closures>(*closures_);
        next->provider = std::move(provider);
        closures_ = std::move(next);
    }
    void setCommandHandler(CommandHandler handler) {
        std::lock_guard guard(lock_);
        auto next = std::make_shared<Closures>(*closures_);
        next->commandHandler = std::move(handler);
        closures_ = std::move(next);
    }
    // `started` and `failed` are reported on the server's thread, `stopped` on the
    // thread calling stop.
    void setOnEvent(EventHandler handler) {
        std::lock_guard guard(lock_);
        onEvent_ = std::move(handler);
    }

    // Closes the listener and every open connection; with `silent` false a running
    // server logs and reports `stopped`.
    void stop(bool silent = false) {
        const bool wasRunning = server_->stop();
        serverStopped();
        if (!wasRunning || silent) return;
        logger_.info(texts_.stopped, texts_.category);
        if (auto handler = eventHandler()) handler(Event::stopped());
    }

    bool isRunning() const { return server_->isRunning(); }
    // The URL clients open while running (carries the pairing token).
    std::optional<std::string> remoteURLString() const { return server_->url(); }
    std::optional<std::string> pairingToken() const { return server_->pairingToken(); }

protected:
    // Log lines; the address in them never carries the token. Empty: not logged.
    struct Texts {
        std::string category;
        std::string starting;   // + address, when a start is accepted
        std::string listening;  // + address, when the listener is ready
        std::string failed;     // + message, at level error, when the listener fails
        std::string stopped;    // a stop that is not silent
    };

    VeskLANRemote(VeskAppLogger& logger, Texts texts, std::string threadName, VeskLANServerDialect dialect,
                  std::uint16_t defaultPort, Limits limits)
        : logger_(logger), texts_(std::move(texts)),
          server_(std::make_unique<VeskLANServer>(std::move(threadName), std::move(dialect), defaultPort, limits)) {
        server_->setRequestHandler([this](VeskLANRequest request, VeskLANReply reply) {
            handle(std::move(request), std::move(reply));
        });
        server_->setStartedHandler([this](const std::string& url, std::uint16_t port) {
            if (!texts_.listening.empty()) logger_.info(texts_.listening + withoutToken(url), texts_.category);
            if (auto handler = eventHandler()) handler(Event::started(url, port));
        });
        server_->setFailedHandler([this](const std::string& message) {
            if (!texts_.failed.empty()) logger_.error(texts_.failed + message, texts_.category);
            serverStopped();
            if (auto handler = eventHandler()) handler(Event::failed(message));
        });
    }
    // Remotes call closeServer() first in their own destructor, so no request or
    // owner's reply reaches a half-destroyed remote.
    virtual ~VeskLANRemote() { closeServer(); }

    // Stops silently and joins the server's threads; nothing runs for this remote after.
    void closeServer() { server_.reset(); }

    // The I/O thread's request, after the access rules. Must not block.
    virtual void handle(VeskLANRequest request, VeskLANReply reply) = 0;
    // The server stopped (by stop or a failure).
    virtual void serverStopped() {}

    // Replaces a running listener silently and listens on `port`; returns the URL.
    // `beforeReports` runs on the server's thread before anything is reported.
    std::string startServer(std::uint16_t port, VeskLANServer::BindMode mode,
                            const std::function<void()>& beforeReports = {}) {
        return server_->start(port, mode, [this, &beforeReports](const std::string& url) {
            if (beforeReports) beforeReports();
            if (!texts_.starting.empty()) logger_.info(texts_.starting + withoutToken(url), texts_.category);
        });
    }

    VeskLANServer& server() { return *server_; }
    const VeskLANServer& server() const { return *server_; }
    VeskAppLogger& logger() { return logger_; }
    const Texts& texts() const { return texts_; }

    // I/O thread: asks the owner for its state on a worker (or takes `fallback` when no
    // provider is set); `then` runs on a worker with the state and the command handler
    // of the moment the request arrived.
    void withOwnerState(State fallback, std::function<void(const State&, const CommandHandler&)> then) {
        auto closures = currentClosures();
        auto withState = VeskLANServer::once<State>(
            server_->workerRunner(),
            [then = std::move(then), closures](State state) { then(state, closures->commandHandler); });
        if (!closures->provider) {
            withState(std::move(fallback));
            return;
        }
        server_->workerRunner()([closures, withState] { closures->provider(withState); });
    }

    // Any thread: hands `command` to the owner's command handler on a worker without
    // asking for the state first, so a command costs the owner one run; the answer is
    // `acknowledge` of the state the handler replies, made on a worker. False (nothing
    // done) when no handler is set.
    bool carryOut(Command command, const VeskLANReply& reply,
                  std::function<std::string(const Command&, const State&)> acknowledge) {
        auto closures = currentClosures();
        if (!closures->commandHandler) return false;
        auto done = VeskLANServer::once<State>(
            server_->workerRunner(), [command, reply, acknowledge = std::move(acknowledge)](State after) {
                reply.send(acknowledge(command, after));
            });
        server_->workerRunner()([closures, command = std::move(command), done = std::move(done)] {
            closures->commandHandler(command, done);
        });
        return true;
    }

    using StateEncoder = std::function<std::string(const State&)>;

    // I/O threads: answers a state poll with `encode` of the owner's state. Polls that
    // come while the owner is being asked wait for the next asking, so every answer
    // shows a state read after its request arrived, and many phones polling at once
    // cost the owner one run (and the server two thread hops) instead of one each.
    void answerStatePoll(State fallback, VeskLANReply reply, StateEncoder encode) {
        std::unique_lock guard(pollLock_);
        pollers_.push_back(std::move(reply));
        // An owner that leaves a round unanswered (its thread stuck) must not hold every
        // later poll: after a while a new round asks again.
        if (pollRoundOpen_ && std::chrono::steady_clock::now() - pollRoundStarted_ < kPollRoundPatience) return;
        auto round = openPollRound();
        guard.unlock();
        askForPollRound(std::move(round), std::move(fallback), std::move(encode));
    }

    // Phones poll the state about once a second each: it is encoded only when it changed.
    std::string stateAnswer(const State& state, const std::function<std::string(const State&)>& encode) {
        {
            std::lock_guard guard(lock_);
            if (stateAnswer_ && stateAnswer_->first == state) return stateAnswer_->second;
        }
        std::string bytes = encode(state);
        std::lock_guard guard(lock_);
        stateAnswer_.emplace(state, bytes);
        return bytes;
    }

    static std::string withoutToken(const std::string& url) { return url.substr(0, url.find("/?")); }

private:
    static constexpr std::chrono::seconds kPollRoundPatience{1};

    struct PollRound {
        std::uint64_t number = 0;
        std::vector<VeskLANReply> polls;
    };

    // With pollLock_ held: the polls waiting become a round.
    PollRound openPollRound() {
        PollRound round{++pollRound_, std::move(pollers_)};
        pollers_.clear();
        pollRoundOpen_ = true;
        pollRoundStarted_ = std::chrono::steady_clock::now();
        return round;
    }

    // Without pollLock_ (the owner may answer at once, on this thread). The next round
    // is asked for from the I/O thread, so rounds never pile up on one stack.
    void askForPollRound(PollRound round, State fallback, StateEncoder encode) {
        auto shared = std::make_shared<PollRound>(std::move(round));
        withOwnerState(fallback, [this, shared, fallback, encode, onIO = server_->ioRunner()](
                                     const State& state, const CommandHandler&) {
            const std::string bytes = stateAnswer(state, encode);
            for (const auto& reply : shared->polls) reply.send(bytes);
            std::lock_guard guard(pollLock_);
            if (shared->number != pollRound_) return;   // a later round has taken over
            pollRoundOpen_ = false;
            if (pollers_.empty()) return;
            auto next = std::make_shared<PollRound>(openPollRound());
            onIO([this, next, fallback, encode] { askForPollRound(std::move(*next), fallback, encode); });
        });
    }

    EventHandler eventHandler() {
        std::lock_guard guard(lock_);
        return onEvent_;
    }

    struct Closures;
    std::shared_ptr<const Closures> currentClosures() {
        std::lock_guard guard(lock_);
        return closures_;
    }

    VeskAppLogger& logger_;
    const Texts texts_;
    // The owner's closures, replaced whole so a request takes them without copying.
    struct Closures {
        StateProvider provider;
        CommandHandler commandHandler;
    };

    mutable std::mutex lock_;   // guards the fields below
    std::shared_ptr<const Closures> closures_ = std::make_shared<const Closures>();
    EventHandler onEvent_;
    std::optional<std::pair<State, std::string>> stateAnswer_;
    // State polls: those waiting for the next round, and the last round.
    std::mutex pollLock_;   // guards the four below
    std::vector<VeskLANReply> pollers_;
    std::uint64_t pollRound_ = 0;
    bool pollRoundOpen_ = false;   // its owner has not answered yet
    std::chrono::steady_clock::time_point pollRoundStarted_;
    // Last: its threads stop before the fields above go.
    std::unique_ptr<VeskLANServer> server_;
};
