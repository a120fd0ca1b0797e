#pragma once

#include "CamScriptStore.h"
#include "TeleprompterRemoteCommand.h"
#include "TeleprompterRemoteState.h"
#include "VeskCamBridgeStatus.h"
#include "VeskCamLiveSyncSnapshot.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VeskAppLogger;

// The studio's one access point to the companion camera application (VeskCam): its
// store file (pull, push, and a polling watch that reports other writers' changes),
// its running state, launching or focusing it, and its loopback teleprompter remote.
//
// Threads: pull and push run on the caller's thread; the watch ticks and its change
// callback run on the "com.brennark.veskstudio.veskcam-watch" queue; the status and
// remote calls block the calling thread (call them off the UI thread); the launch runs
// on the caller's thread. Logs under "veskcam-bridge".
class VeskCamBridgeService {
public:
    // Identity of one version of the store file: a write by anyone makes a new one.
    struct FileVersion {
        std::int64_t modifiedNanoseconds = 0;
        std::uint64_t size = 0;
        std::uint64_t inode = 0;
        bool operator==(const FileVersion&) const = default;
    };

    // `storeDirectory` defaults to CamScriptStore::defaultDirectory().
    VeskCamBridgeService(std::optional<std::filesystem::path> storeDirectory, VeskAppLogger& logger);
    ~VeskCamBridgeService();   // stops the watch
    VeskCamBridgeService(const VeskCamBridgeService&) = delete;
    VeskCamBridgeService& operator=(const VeskCamBridgeService&) = delete;

    const std::filesystem::path& storeFileURL() const { return store_.fileURL(); }
    bool storeExistsOnDisk() const;

    // The store as it is now (defaults and the sample scripts when missing or unreadable).
    VeskCamLiveSyncSnapshot pullFromVeskCamStore() const;

    struct PullResult {
        CamScriptStore::LoadStatus status;
        VeskCamLiveSyncSnapshot snapshot;   // the defaults unless status is loaded
        std::string error;                  // English, for the log; set when unreadable
    };
    // The same reading, telling a store that was read from a missing or unreadable one.
    PullResult pullReportingStatus() const;

    // Read-modify-write under the store's lock: always the camera look; the settings,
    // a non-empty script list and the drawing tool when given. Refuses (false) when
    // the store exists but cannot be read, rather than writing defaults over it; a
    // failed write returns false and is logged as a failure. `error` receives why.
    bool pushToVeskCamStore(const CameraAdjustments& cameraAdjustments,
                            const std::optional<TeleprompterSettings>& teleprompterSettings = std::nullopt,
                            const std::optional<std::vector<TeleprompterScript>>& scripts = std::nullopt,
                            const std::optional<PresentationOverlayMode>& overlayMode = std::nullopt,
                            std::string* error = nullptr);

    // Polls the file's version every interval (at least 200 ms) and calls `onChange`
    // on the watch queue with a fresh snapshot when someone else changed it. Replaces
    // a running watch.
    void startWatchingStore(double pollIntervalSeconds, std::function<void(VeskCamLiveSyncSnapshot)> onChange);
    void stopWatchingStore();
    // Interval in whole milliseconds: rounded half away from zero, at least 200; a
    // value that is not finite or beyond a day counts as 200 / a day.
    static std::int64_t pollIntervalMilliseconds(double seconds);

    static std::optional<FileVersion> fileVersion(const std::filesystem::path& path);

    // ---- the companion application --------------------------------------------

    // The companion's application id (its .desktop file is named after it).
    static std::string veskCamBundleID() { return "com.brennark.veskcam"; }
    // The desktop entry "com.brennark.veskcam.desktop" in the XDG application folders
    // (user folder first), else a `veskcam` executable found by the binary locator.
    static std::optional<std::filesystem::path> installedVeskCamURL();
    // A process of this user named "veskcam" (any letter case).
    static bool isVeskCamRunning();
    // Focuses the running companion's window, or launches it (argv, own session);
    // false when it is neither running nor installed.
    bool launchOrFocusVeskCam();

    VeskCamBridgeStatus refreshBridgeStatus(const std::optional<VeskDate>& lastSyncedAt) const;
    // GET http://127.0.0.1:<port>/api/state; none on any failure.
    std::optional<TeleprompterRemoteState> fetchVeskCamRemoteState(std::uint16_t port) const;
    // POST http://127.0.0.1:<port>/api/command; the state after the command, or none.
    std::optional<TeleprompterRemoteState> sendVeskCamTeleprompterCommand(const TeleprompterRemoteCommand& command,
                                                                          std::uint16_t port) const;
    // The JSON body of a command: "command" and, for selectScript, "scriptId".
    static std::string commandRequestBody(const TeleprompterRemoteCommand& command);
    // The state in a command answer: its "state" member, else the whole answer.
    static std::optional<TeleprompterRemoteState> stateFromCommandAnswer(const std::string& body);

private:
    struct Watch;
    CamScriptStore store_;
    VeskAppLogger& logger_;
    std::shared_ptr<Watch> watch_;
};
