#pragma once

#include "VeskDate.h"
#include "VeskSuiteApp.h"
#include "VeskSuiteCommandEnvelope.h"
#include "VeskSuiteCommandKind.h"
#include "VeskSuiteNotifications.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// Commands between the maker's applications without a server: one pending command
// file per target ("<target lower-cased>-cmd.json" in SuiteTelemetry/Commands),
// replaced atomically, plus a session-bus wake-up
// "com.brennark.suite.command.<target lower-cased>". A consumer first claims the
// file by renaming it to a name of its own, so a command written meanwhile is never
// deleted unread and no command is taken twice. Nothing throws or logs.
class VeskSuiteCommandBus {
public:
    // Absent: $XDG_DATA_HOME/Brennark/SuiteTelemetry; the files live in its "Commands".
    // A command file is a few hundred bytes; anything far larger is not one of ours.
    static constexpr std::size_t maxCommandBytes = 64 * 1024;

    explicit VeskSuiteCommandBus(std::optional<std::filesystem::path> baseDirectory = std::nullopt);

    static VeskSuiteCommandBus& shared();
    static std::string notificationName(VeskSuiteApp app);

    const std::filesystem::path& commandsDirectory() const { return commandsDirectory_; }
    std::filesystem::path commandFile(VeskSuiteApp app) const;

    // Writes one command for `to` and wakes it (running) or starts it (installed,
    // `launchIfNeeded`). False, with no command file left behind, when targetPID is
    // below 2, the target can neither be reached nor started, or writing fails.
    bool send(VeskSuiteCommandKind kind, VeskSuiteApp from, VeskSuiteApp to,
              std::optional<std::int32_t> targetPID = std::nullopt,
              std::optional<std::string> targetName = std::nullopt,
              std::optional<std::string> payload = std::nullopt, bool launchIfNeeded = true,
              bool bringToFront = false) const;

    // Writes the envelope to its target's file; posts and launches nothing.
    bool enqueue(const VeskSuiteCommandEnvelope& envelope) const;

    // The pending command for `app` within `maxAgeSeconds` of `now`; the file stays.
    std::optional<VeskSuiteCommandEnvelope> peekPendingCommand(VeskSuiteApp app, VeskDate now,
                                                               double maxAgeSeconds) const;
    // Claims and removes the pending file; returns its command when it is valid,
    // addressed to `app` and within the age.
    std::optional<VeskSuiteCommandEnvelope> consumePendingCommand(VeskSuiteApp app, VeskDate now,
                                                                  double maxAgeSeconds) const;

    // Consumes (25 s limit) on every wake-up and once 0.35 s after the call, and
    // hands each command to `handler` on the main thread, until the token goes.
    VeskSuiteObserverToken startListening(VeskSuiteApp app,
                                          std::function<void(const VeskSuiteCommandEnvelope&)> handler) const;

private:
    bool write(const VeskSuiteCommandEnvelope& envelope, std::string* writtenBytes) const;
    void withdraw(VeskSuiteApp app, const std::string& bytes) const;

    std::filesystem::path commandsDirectory_;
};
