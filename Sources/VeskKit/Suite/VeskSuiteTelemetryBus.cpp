/*
 * Publishes and reads each suite app's live status and live-tile JSON in an owner-only folder,
 * always writing atomically and reading back with a size cap, a full decode and a freshness check.
 * Publishing can post a telemetry-updated notification, which observers receive without the
 * object. The virtual-memory summary prefers a fresh status from the memory utility and otherwise
 * uses kernel figures plus a sparse-disk scan. Dock hover names travel as notification objects,
 * and drop targets are chosen from rectangle geometry.
 */
#include "VeskSuiteTelemetryBus.h"

#include "VeskAtomicFile.h"
#include "VeskPaths.h"
#include "VeskSuiteFreshness.h"
#include "VeskSuiteJSON.h"

#include <algorithm>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Owner-only permissions for the folders and files.
constexpr unsigned kFolderMode = 0700;
constexpr unsigned kFileMode = 0600;

// Both rectangles must be wider and taller than 1 point. The drop qualifies when the dragged
// centre falls inside the target, using half-open edges, or when the overlap covers at least 22 %
// of the dragged area. For a 100×100 drag at (0,0): a target at x 70 gives 30×100/10000 = 0.30 and
// passes, while one at x 80 gives 0.20 and fails.
bool qualifies(const VeskSuiteRect& dragged, const std::optional<VeskSuiteRect>& target) {
    if (!target) return false;
    const auto& t = *target;
    if (!(dragged.width > 1 && dragged.height > 1 && t.width > 1 && t.height > 1)) return false;
    const double cx = dragged.x + dragged.width / 2, cy = dragged.y + dragged.height / 2;
    if (cx >= t.x && cx < t.x + t.width && cy >= t.y && cy < t.y + t.height) return true;
    const double ix = std::max(dragged.x, t.x), iy = std::max(dragged.y, t.y);
    const double iw = std::min(dragged.x + dragged.width, t.x + t.width) - ix;
    const double ih = std::min(dragged.y + dragged.height, t.y + t.height) - iy;
    if (!(iw > 0 && ih > 0)) return false;
    return iw * ih / (dragged.width * dragged.height) >= 0.22;
}

} // namespace

VeskSuiteTelemetryBus::VeskSuiteTelemetryBus(std::optional<fs::path> baseDirectory)
    : baseDirectory_(baseDirectory ? std::move(*baseDirectory) : defaultDirectory()) {}

VeskSuiteTelemetryBus& VeskSuiteTelemetryBus::shared() {
    // Built on first use with the default folder.
    static VeskSuiteTelemetryBus bus;
    return bus;
}

fs::path VeskSuiteTelemetryBus::defaultDirectory() { return VeskPaths::makerSupportDirectory() / "SuiteTelemetry"; }

std::optional<fs::path> VeskSuiteTelemetryBus::statusFile(VeskSuiteApp app) const {
    // Seven apps map to "<lowercased raw value>-live.json". veskCam has no status file and gets
    // nullopt.
    switch (app) {
    case VeskSuiteApp::veskRAM:
    case VeskSuiteApp::veskPulse:
    case VeskSuiteApp::veskKill:
    case VeskSuiteApp::veskMixer:
    case VeskSuiteApp::veskMusic:
    case VeskSuiteApp::veskFocus:
    case VeskSuiteApp::veskTask:
        return baseDirectory_ / (app.lowercasedRawValue() + "-live.json");
    case VeskSuiteApp::veskCam:
        break;
    }
    return std::nullopt;
}

fs::path VeskSuiteTelemetryBus::liveTileFile(VeskSuiteApp app) const {
    // Every app, veskCam included, has a tile file under LiveTiles.
    return baseDirectory_ / "LiveTiles" / (app.lowercasedRawValue() + ".json");
}

template <class T>
void VeskSuiteTelemetryBus::publish(VeskSuiteApp app, const T& record, bool notify) const {
    VeskPaths::ensureDirectory(baseDirectory_, kFolderMode);
    std::optional<std::string> bytes;
    try {
        bytes = VeskSuiteJSON::dump(record.toJSON());
    } catch (const std::exception&) {
    }
    // If encoding throws, nothing is written, but the notification below is still posted when
    // notify is set.
    if (bytes) VeskAtomicFile::write(*statusFile(app), *bytes, kFileMode, kFolderMode);
    if (notify) postUpdate();
}

template <class T>
std::optional<T> VeskSuiteTelemetryBus::read(VeskSuiteApp app, VeskDate now, double maxAgeSeconds) const {
    auto bytes = VeskSuiteJSON::readSmallFile(*statusFile(app));
    if (!bytes) return std::nullopt;
    auto record = VeskSuiteJSON::decode<T>(*bytes);
    // An unreadable file, a failed decode or a stale record all come back as nullopt.
    if (!record || !record->isFresh(now, maxAgeSeconds)) return std::nullopt;
    return record;
}

void VeskSuiteTelemetryBus::postUpdate() const { VeskSuiteNotifications::post(telemetryUpdatedNotification); }

void VeskSuiteTelemetryBus::publishRAMStatus(const VeskRAMLiveStatus& s, bool n) const { publish(VeskSuiteApp::veskRAM, s, n); }
// Pulse and Kill status writes never post a notification.
void VeskSuiteTelemetryBus::publishPulseStatus(const VeskPulseLiveStatus& s) const { publish(VeskSuiteApp::veskPulse, s, false); }
void VeskSuiteTelemetryBus::publishKillStatus(const VeskKillLiveStatus& s) const { publish(VeskSuiteApp::veskKill, s, false); }
void VeskSuiteTelemetryBus::publishMixerStatus(const VeskMixerLiveStatus& s, bool n) const { publish(VeskSuiteApp::veskMixer, s, n); }
void VeskSuiteTelemetryBus::publishMusicStatus(const VeskMusicLiveStatus& s, bool n) const { publish(VeskSuiteApp::veskMusic, s, n); }
void VeskSuiteTelemetryBus::publishFocusStatus(const VeskFocusLiveStatus& s, bool n) const { publish(VeskSuiteApp::veskFocus, s, n); }
void VeskSuiteTelemetryBus::publishTaskStatus(const VeskTaskLiveStatus& s, bool n) const { publish(VeskSuiteApp::veskTask, s, n); }

std::optional<VeskRAMLiveStatus> VeskSuiteTelemetryBus::readRAMStatus(VeskDate now, double a) const {
    return read<VeskRAMLiveStatus>(VeskSuiteApp::veskRAM, now, a);
}
std::optional<VeskPulseLiveStatus> VeskSuiteTelemetryBus::readPulseStatus(VeskDate now, double a) const {
    return read<VeskPulseLiveStatus>(VeskSuiteApp::veskPulse, now, a);
}
std::optional<VeskKillLiveStatus> VeskSuiteTelemetryBus::readKillStatus(VeskDate now, double a) const {
    return read<VeskKillLiveStatus>(VeskSuiteApp::veskKill, now, a);
}
std::optional<VeskMixerLiveStatus> VeskSuiteTelemetryBus::readMixerStatus(VeskDate now, double a) const {
    return read<VeskMixerLiveStatus>(VeskSuiteApp::veskMixer, now, a);
}
std::optional<VeskMusicLiveStatus> VeskSuiteTelemetryBus::readMusicStatus(VeskDate now, double a) const {
    return read<VeskMusicLiveStatus>(VeskSuiteApp::veskMusic, now, a);
}
std::optional<VeskFocusLiveStatus> VeskSuiteTelemetryBus::readFocusStatus(VeskDate now, double a) const {
    return read<VeskFocusLiveStatus>(VeskSuiteApp::veskFocus, now, a);
}
std::optional<VeskTaskLiveStatus> VeskSuiteTelemetryBus::readTaskStatus(VeskDate now, double a) const {
    return read<VeskTaskLiveStatus>(VeskSuiteApp::veskTask, now, a);
}

void VeskSuiteTelemetryBus::clearStatus(VeskSuiteApp app) const {
    // The return value of unlink is ignored, so a missing file is not an error.
    if (auto file = statusFile(app)) ::unlink(file->c_str());
}

void VeskSuiteTelemetryBus::publishLiveTile(const VeskLiveActivityTile& tile, bool notifyPeers) const {
    VeskPaths::ensureDirectory(baseDirectory_, kFolderMode);
    VeskPaths::ensureDirectory(baseDirectory_ / "LiveTiles", kFolderMode);
    std::string bytes;
    try {
        bytes = VeskSuiteJSON::dump(tile.toJSON());
    } catch (const std::exception&) {
        return;   // nothing written, nothing posted
    }
    VeskAtomicFile::write(liveTileFile(tile.app()), bytes, kFileMode, kFolderMode);
    if (notifyPeers) postUpdate();
}

void VeskSuiteTelemetryBus::clearLiveTile(VeskSuiteApp app) const { ::unlink(liveTileFile(app).c_str()); }

std::vector<VeskLiveActivityTile> VeskSuiteTelemetryBus::readLiveTiles(VeskDate now, double maxAgeSeconds) const {
    std::vector<VeskLiveActivityTile> tiles;
    std::error_code ec;
    fs::directory_iterator it(baseDirectory_ / "LiveTiles", ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const auto& entry = *it;
        const std::string name = entry.path().filename().string();
        // Hidden names are skipped before anything is read.
        if (name.empty() || name[0] == '.') continue;
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        // Only ".json" files count, compared without regard to case.
        if (ext != ".json") continue;
        auto bytes = VeskSuiteJSON::readSmallFile(entry.path());
        if (!bytes) continue;
        auto tile = VeskSuiteJSON::decode<VeskLiveActivityTile>(*bytes);
        // Undecodable or stale tiles are skipped quietly, so one bad file never hides the others.
        if (!tile || !tile->isFresh(now, maxAgeSeconds)) continue;
        tiles.push_back(std::move(*tile));
    }
    // stable_sort keeps directory order among tiles that compare equal, and that order is not
    // specified.
    std::stable_sort(tiles.begin(), tiles.end(), VeskLiveActivityTile::displaysBefore);
    return tiles;
}

VeskVirtualMemorySummary VeskSuiteTelemetryBus::readVirtualMemorySummary(VeskDate now) const {
    return readVirtualMemorySummary(now, VeskSuiteHostSources::system());
}

VeskVirtualMemorySummary VeskSuiteTelemetryBus::readVirtualMemorySummary(VeskDate now,
                                                                         const VeskSuiteHostSources& sources) const {
    // The kernel figures are always read, so the utility's zero fields can fall back to them.
    const auto kernel = VeskSuiteHostMemory::readKernelMemoryAndSwap(sources);
    VeskVirtualMemorySummary s;
    // The memory utility's record counts only within 18 s, whatever age callers use.
    if (auto ram = readRAMStatus(now, 18)) {
        // A utility figure below 1 falls back to the kernel's. Swap sizes take the larger of the
        // two, so a utility swap total of 0 against a kernel's 4 GiB gives 4 GiB.
        s.physicalTotalBytes = ram->physicalTotalBytes >= 1 ? ram->physicalTotalBytes : kernel.physicalTotalBytes;
        s.physicalUsedBytes = ram->physicalUsedBytes >= 1 ? ram->physicalUsedBytes : kernel.physicalUsedBytes;
        s.compressedBytes = ram->compressedBytes >= 1 ? ram->compressedBytes : kernel.compressedBytes;
        s.swapTotalBytes = std::max(ram->swapTotalBytes, kernel.swapTotalBytes);
        s.swapUsedBytes = std::max(ram->swapUsedBytes, kernel.swapUsedBytes);
        s.swapFileCount = ram->swapFileCount;
        s.swapEncrypted = ram->swapEncrypted;
        s.pressureLevel = ram->pressureLevel;
        s.isVeskRAMRunning = true;
        s.activeDiskPoolCount = ram->activeDiskPoolCount;
        s.diskPoolVirtualBytes = ram->diskPoolVirtualBytes;
        s.diskPoolActualDiskBytes = ram->diskPoolActualDiskBytes;
        s.diskPoolNames = ram->diskPoolNames;
        s.mountedSparseDiskCount = ram->mountedSparseDiskCount;
        s.sparseDiskVirtualBytes = ram->sparseDiskVirtualBytes;
        s.sparseDiskActualBytes = ram->sparseDiskActualBytes;
        s.sparseDiskNames = ram->sparseDiskNames;
        s.mountedRAMDiskCount = ram->mountedRAMDiskCount;
        s.ramDiskTotalBytes = ram->ramDiskTotalBytes;
        s.ramDiskNames = ram->ramDiskNames;
        s.frozenAppCount = ram->frozenAppCount;
        s.frozenPIDs = ram->frozenPIDs;
        s.reclaimedFromFrozenBytes = ram->reclaimedFromFrozenBytes;
        return s;
    }
    s.physicalTotalBytes = kernel.physicalTotalBytes;
    s.physicalUsedBytes = kernel.physicalUsedBytes;
    s.compressedBytes = kernel.compressedBytes;
    s.swapTotalBytes = kernel.swapTotalBytes;
    s.swapUsedBytes = kernel.swapUsedBytes;
    // Without the utility, the swap file count is 0 and the disk-pool, RAM-disk and frozen-app
    // fields keep their defaults. Only the sparse disks are filled, by scanning the pool folders.
    s.swapFileCount = 0;
    s.swapEncrypted = kernel.swapEncrypted;
    s.pressureLevel = kernel.pressureLevel;
    s.isVeskRAMRunning = false;
    const auto sparse = VeskSuiteHostMemory::detectMountedVeskRAMSparseDisks(sources);
    s.mountedSparseDiskCount = sparse.count;
    s.sparseDiskVirtualBytes = sparse.capacityBytes;
    s.sparseDiskActualBytes = sparse.usedBytes;
    s.sparseDiskNames = sparse.names;
    return s;
}

VeskSuiteObserverToken VeskSuiteTelemetryBus::observeTelemetryUpdates(std::function<void()> handler) const {
    return VeskSuiteNotifications::observe(telemetryUpdatedNotification,
                                           [handler = std::move(handler)](std::optional<std::string>) { handler(); });
}

void VeskSuiteTelemetryBus::postFocusDockHoverTarget(const std::optional<std::string>& target) const {
    // Clearing the target posts "none" rather than a bare signal.
    VeskSuiteNotifications::post(focusDockHoverNotification, target.value_or("none"));
}

VeskSuiteObserverToken VeskSuiteTelemetryBus::observeFocusDockHover(
    std::function<void(std::optional<std::string>)> handler) const {
    return VeskSuiteNotifications::observe(focusDockHoverNotification,
                                           [handler = std::move(handler)](std::optional<std::string> object) {
                                               // Observers see only "mini" or "studio". Any other
                                               // object, including "none" and none at all, arrives
                                               // as nullopt.
                                               if (object && *object != "mini" && *object != "studio") object.reset();
                                               handler(object);
                                           });
}

std::optional<std::string> VeskSuiteTelemetryBus::detectDockDropTarget(const VeskSuiteRect& dragged,
                                                                       const std::optional<VeskSuiteRect>& mini,
                                                                       const std::optional<VeskSuiteRect>& studio) {
    // mini is checked first, so it wins when both targets qualify.
    if (qualifies(dragged, mini)) return std::string("mini");
    if (qualifies(dragged, studio)) return std::string("studio");
    return std::nullopt;
}

bool VeskSuiteTelemetryBus::isPIDAlive(std::int32_t pid) { return VeskSuiteFreshness::isPIDAlive(pid); }
