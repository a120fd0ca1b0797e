/*
 * Implements the file-based command bus. send checks the target and writes one envelope atomically
 * to the target's command file. It then either posts a wake-up to a running target or starts an
 * installed one, and withdraws the file if that start fails. Receivers claim the file by renaming
 * it to a unique hidden name before reading, so each file reaches at most one consumer and a
 * command written after the claim lands in a fresh file. startListening consumes on each wake-up
 * and once more after a short delay on the main thread; the delayed run is skipped if the token's
 * alive flag is cleared first.
 */
#include "VeskSuiteCommandBus.h"

#include "VeskAtomicFile.h"
#include "VeskChildProcess.h"
#include "VeskDesktopEntry.h"
#include "VeskMainThread.h"
#include "VeskPaths.h"
#include "VeskSuiteFreshness.h"
#include "VeskSuiteJSON.h"
#include "VeskSuiteTelemetryBus.h"
#include "VeskUUID.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Folders are owner-only (0700) and files owner read/write (0600).
constexpr unsigned kFolderMode = 0700;
constexpr unsigned kFileMode = 0600;
// Listeners accept commands up to 25 seconds old.
constexpr double kListenerMaxAge = 25;

// Renames `from` to a fresh hidden name beside it; nullopt when there was nothing
// to take (or someone else took it first).
std::optional<fs::path> claim(const fs::path& from) {
    // Example: "veskram-cmd.json" becomes ".veskram-cmd.json.claim-<uuid>" in the same directory,
    // so the rename stays a single step within one filesystem.
    std::string name = ".";
    name += from.filename().string();
    name += ".claim-";
    name += VeskUUID::make();
    const fs::path claimed = from.parent_path() / name;
    // rename fails when the file is already gone, which is what a competing consumer that claimed
    // it first leaves behind.
    if (::rename(from.c_str(), claimed.c_str()) != 0) return std::nullopt;
    return claimed;
}

bool isPendingFor(const VeskSuiteCommandEnvelope& e, VeskSuiteApp app, VeskDate now, double maxAgeSeconds) {
    // The target must match and the timestamp must be within the age; either failing drops the
    // command.
    return e.targetApp == app && VeskSuiteFreshness::isWithinAge(e.timestamp, now, maxAgeSeconds);
}

} // namespace

VeskSuiteCommandBus::VeskSuiteCommandBus(std::optional<fs::path> baseDirectory)
    : commandsDirectory_((baseDirectory ? *baseDirectory : VeskSuiteTelemetryBus::defaultDirectory()) / "Commands") {}

VeskSuiteCommandBus& VeskSuiteCommandBus::shared() {
    static VeskSuiteCommandBus bus;
    return bus;
}

std::string VeskSuiteCommandBus::notificationName(VeskSuiteApp app) {
    return "com.brennark.suite.command." + app.lowercasedRawValue();
}

fs::path VeskSuiteCommandBus::commandFile(VeskSuiteApp app) const {
    return commandsDirectory_ / (app.lowercasedRawValue() + "-cmd.json");
}

bool VeskSuiteCommandBus::write(const VeskSuiteCommandEnvelope& envelope, std::string* writtenBytes) const {
    // The base folder and Commands are both created owner-only before anything is written.
    if (!VeskPaths::ensureDirectory(commandsDirectory_.parent_path(), kFolderMode) ||
        !VeskPaths::ensureDirectory(commandsDirectory_, kFolderMode))
        return false;
    std::string bytes;
    try {
        // Serialization errors become a false return, keeping the bus free of exceptions.
        bytes = VeskSuiteJSON::dump(envelope.toJSON());
    } catch (const std::exception&) {
        return false;
    }
    // An atomic replace means a reader sees either the old command or the new one whole; an unread
    // older command for the same target is overwritten.
    if (!VeskAtomicFile::write(commandFile(envelope.targetApp), bytes, kFileMode, kFolderMode)) return false;
    // The exact bytes are handed back so withdraw can later recognise this very file.
    if (writtenBytes) *writtenBytes = std::move(bytes);
    return true;
}

// Takes back a command this process wrote, unless a newer one has replaced it.
void VeskSuiteCommandBus::withdraw(VeskSuiteApp app, const std::string& bytes) const {
    const fs::path file = commandFile(app);
    auto claimed = claim(file);
    if (!claimed) return;
    auto content = VeskSuiteJSON::readSmallFile(*claimed, maxCommandBytes);
    // A byte-for-byte match identifies our own write; because every envelope carries a fresh UUID,
    // another sender's command differs.
    if (content && *content == bytes) {
        ::unlink(claimed->c_str());
        return;
    }
    // Not ours: put it back, unless an even newer command arrived meanwhile.
    if (::renameat2(AT_FDCWD, claimed->c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) != 0)
        ::unlink(claimed->c_str());
}

bool VeskSuiteCommandBus::send(VeskSuiteCommandKind kind, VeskSuiteApp from, VeskSuiteApp to,
                               std::optional<std::int32_t> targetPID, std::optional<std::string> targetName,
                               std::optional<std::string> payload, bool launchIfNeeded, bool bringToFront) const {
    // PIDs 0, 1 and negatives are refused before anything is written.
    if (targetPID && *targetPID < 2) return false;
    const bool running = to.isRunning();
    // Fails early when the target neither runs nor may be started, so no file is written that
    // nobody would read.
    if (!running && !(launchIfNeeded && to.isInstalled())) return false;

    VeskSuiteCommandEnvelope envelope(VeskUUID::make(), std::chrono::system_clock::now(), from, to, kind, targetPID,
                                      std::move(targetName), std::move(payload));
    std::string bytes;
    if (!write(envelope, &bytes)) return false;

    if (running) {
        VeskSuiteNotifications::post(notificationName(to));
        // bringToFront reuses launch, which starts the installed program again.
        if (bringToFront) to.launch();
        return true;
    }
    // Not running: start it; it finds the command with its first read. A start
    // without a bring-to-front wish cannot be kept in the background here: the
    // sibling decides how it shows itself.
    auto installed = to.installedURL();
    const auto argv = installed ? VeskDesktopEntry::commandLine(*installed) : std::vector<std::string>{};
    // If there is no command line or the start fails, the command just written is taken back, so
    // no file outlives a false return.
    if (argv.empty() || !VeskChildProcess::startDetached(argv)) {
        withdraw(to, bytes);
        return false;
    }
    return true;
}

bool VeskSuiteCommandBus::enqueue(const VeskSuiteCommandEnvelope& envelope) const { return write(envelope, nullptr); }

std::optional<VeskSuiteCommandEnvelope> VeskSuiteCommandBus::peekPendingCommand(VeskSuiteApp app, VeskDate now,
                                                                                double maxAgeSeconds) const {
    // Reads the file in place without claiming it, so the command stays for a later consume.
    auto bytes = VeskSuiteJSON::readSmallFile(commandFile(app), maxCommandBytes);
    if (!bytes) return std::nullopt;
    auto envelope = VeskSuiteJSON::decode<VeskSuiteCommandEnvelope>(*bytes);
    if (!envelope || !isPendingFor(*envelope, app, now, maxAgeSeconds)) return std::nullopt;
    return envelope;
}

std::optional<VeskSuiteCommandEnvelope> VeskSuiteCommandBus::consumePendingCommand(VeskSuiteApp app, VeskDate now,
                                                                                   double maxAgeSeconds) const {
    auto claimed = claim(commandFile(app));
    if (!claimed) return std::nullopt;
    auto bytes = VeskSuiteJSON::readSmallFile(*claimed, maxCommandBytes);
    ::unlink(claimed->c_str());
    if (!bytes) return std::nullopt;
    auto envelope = VeskSuiteJSON::decode<VeskSuiteCommandEnvelope>(*bytes);
    if (!envelope || !isPendingFor(*envelope, app, now, maxAgeSeconds)) return std::nullopt;
    return envelope;
}

VeskSuiteObserverToken VeskSuiteCommandBus::startListening(
    VeskSuiteApp app, std::function<void(const VeskSuiteCommandEnvelope&)> handler) const {
    // Callbacks capture a copy of the bus, so they do not depend on this object outliving them.
    const VeskSuiteCommandBus bus = *this;
    auto consumeAndHandle = [bus, app, handler] {
        if (auto envelope = bus.consumePendingCommand(app, std::chrono::system_clock::now(), kListenerMaxAge))
            handler(*envelope);
    };
    VeskSuiteObserverToken token =
        VeskSuiteNotifications::observe(notificationName(app), [consumeAndHandle](std::optional<std::string>) {
            consumeAndHandle();
        });
    // Picks up a command written before this listener started (for example by the
    // sender that launched us).
    auto alive = token.aliveFlag();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(350);
    // A detached thread sleeps until 350 ms have passed, then posts to the main thread, so the
    // handler runs there. The alive flag skips the call if the token was released meanwhile.
    std::thread([alive, deadline, consumeAndHandle] {
        std::this_thread::sleep_until(deadline);
        VeskMainThread::post([alive, consumeAndHandle] {
            if (alive->load()) consumeAndHandle();
        });
    }).detach();
    return token;
}
