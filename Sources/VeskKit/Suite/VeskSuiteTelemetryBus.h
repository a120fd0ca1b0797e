#pragma once

#include "VeskDate.h"
#include "VeskFocusLiveStatus.h"
#include "VeskKillLiveStatus.h"
#include "VeskLiveActivityTile.h"
#include "VeskMixerLiveStatus.h"
#include "VeskMusicLiveStatus.h"
#include "VeskPulseLiveStatus.h"
#include "VeskRAMLiveStatus.h"
#include "VeskSuiteApp.h"
#include "VeskSuiteHostMemory.h"
#include "VeskSuiteNotifications.h"
#include "VeskSuiteRect.h"
#include "VeskTaskLiveStatus.h"
#include "VeskVirtualMemorySummary.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The live-status exchange between the maker's applications: one compact JSON file
// per sibling in a per-user folder (mode 0700), replaced atomically; readers trust a
// record only while it is fresh and its sender runs. Nothing throws, nothing logs:
// failures read as absent or are ignored. Holds no lock: every call goes to the
// file system afresh.
class VeskSuiteTelemetryBus {
public:
    static constexpr const char* telemetryUpdatedNotification = "com.brennark.suite.telemetryUpdated";
    static constexpr const char* focusDockHoverNotification = "com.brennark.suite.focusDockHover";

    // Absent: $XDG_DATA_HOME/Brennark/SuiteTelemetry.
    explicit VeskSuiteTelemetryBus(std::optional<std::filesystem::path> baseDirectory = std::nullopt);

    static VeskSuiteTelemetryBus& shared();
    static std::filesystem::path defaultDirectory();

    const std::filesystem::path& baseDirectory() const { return baseDirectory_; }
    // The status file of a sibling, when it has one.
    std::optional<std::filesystem::path> statusFile(VeskSuiteApp app) const;
    std::filesystem::path liveTileFile(VeskSuiteApp app) const;

    void publishRAMStatus(const VeskRAMLiveStatus& status, bool notifyPeers) const;
    void publishPulseStatus(const VeskPulseLiveStatus& status) const;
    void publishKillStatus(const VeskKillLiveStatus& status) const;
    void publishMixerStatus(const VeskMixerLiveStatus& status, bool notifyPeers) const;
    void publishMusicStatus(const VeskMusicLiveStatus& status, bool notifyPeers) const;
    void publishFocusStatus(const VeskFocusLiveStatus& status, bool notifyPeers) const;
    void publishTaskStatus(const VeskTaskLiveStatus& status, bool notifyPeers) const;

    std::optional<VeskRAMLiveStatus> readRAMStatus(VeskDate now, double maxAgeSeconds) const;
    std::optional<VeskPulseLiveStatus> readPulseStatus(VeskDate now, double maxAgeSeconds) const;
    std::optional<VeskKillLiveStatus> readKillStatus(VeskDate now, double maxAgeSeconds) const;
    std::optional<VeskMixerLiveStatus> readMixerStatus(VeskDate now, double maxAgeSeconds) const;
    std::optional<VeskMusicLiveStatus> readMusicStatus(VeskDate now, double maxAgeSeconds) const;
    std::optional<VeskFocusLiveStatus> readFocusStatus(VeskDate now, double maxAgeSeconds) const;
    std::optional<VeskTaskLiveStatus> readTaskStatus(VeskDate now, double maxAgeSeconds) const;

    // Removes the sibling's status file; nothing for siblings without one.
    void clearStatus(VeskSuiteApp app) const;

    void publishLiveTile(const VeskLiveActivityTile& tile, bool notifyPeers) const;
    void clearLiveTile(VeskSuiteApp app) const;
    // Fresh tiles only, higher priority first, then the newer; ties keep listing order.
    std::vector<VeskLiveActivityTile> readLiveTiles(VeskDate now, double maxAgeSeconds) const;

    VeskVirtualMemorySummary readVirtualMemorySummary(VeskDate now) const;
    VeskVirtualMemorySummary readVirtualMemorySummary(VeskDate now, const VeskSuiteHostSources& sources) const;

    // The handler runs on the main thread, once per delivery. Keep the token.
    VeskSuiteObserverToken observeTelemetryUpdates(std::function<void()> handler) const;
    // Posts "mini", "studio" or "none" (absent).
    void postFocusDockHoverTarget(const std::optional<std::string>& target) const;
    // The handler gets "mini" or "studio"; anything else arrives as absent.
    VeskSuiteObserverToken observeFocusDockHover(std::function<void(std::optional<std::string>)> handler) const;

    // "mini", "studio" or absent: the first target that holds the dragged frame's
    // centre or covers at least 22 % of its area.
    static std::optional<std::string> detectDockDropTarget(const VeskSuiteRect& draggedFrame,
                                                           const std::optional<VeskSuiteRect>& miniTarget,
                                                           const std::optional<VeskSuiteRect>& studioTarget);
    static bool isPIDAlive(std::int32_t pid);

private:
    template <class T>
    void publish(VeskSuiteApp app, const T& record, bool notify) const;
    template <class T>
    std::optional<T> read(VeskSuiteApp app, VeskDate now, double maxAgeSeconds) const;
    void postUpdate() const;

    std::filesystem::path baseDirectory_;
};
