/*
 * Reads and writes the companion's shared store file and watches it for changes made by other
 * writers. The Watch object owns the serial queue, a lock and the remembered file versions, and
 * the repeating timer reaches it only through a weak pointer. Pushes record the version they
 * produce under that same lock, so the polling tick can tell its own writes from foreign ones. A
 * tick compares the file's modification time, size and inode with those records, and it reloads
 * and reports only a version that is new, not older, and readable.
 */
#include "VeskCamBridgeService.h"

#include "VeskAppLogger.h"
#include "VeskJSON.h"
#include "VeskSerialQueue.h"

#include <cmath>
#include <mutex>
#include <sys/stat.h>

namespace {
constexpr const char* kCategory = "veskcam-bridge";
// Bounds for the polling interval, from 200 ms up to one day.
constexpr std::int64_t kShortestIntervalMs = 200;
constexpr std::int64_t kLongestIntervalMs = 86'400'000;
} // namespace

// Held by a shared_ptr so that the timer's callback can hold it weakly and the destructor can
// drain its queue before it is freed.
struct VeskCamBridgeService::Watch {
    Watch(const CamScriptStore& store, VeskAppLogger& logger) : store(store), logger(logger) {}

    const CamScriptStore& store;
    VeskAppLogger& logger;
    VeskSerialQueue queue{"com.brennark.veskstudio.veskcam-watch"};

    std::mutex lock;   // guards the fields below
    std::unique_ptr<VeskRepeatingTimer> timer;
    std::optional<FileVersion> lastObserved;    // as last seen or written by us
    std::optional<FileVersion> lastSelfWrite;   // the version our last push produced
    // The version last warned about as unreadable, so each unreadable version is logged once
    // rather than on every tick.
    std::optional<FileVersion> reportedUnreadable;

    // Runs on the watch queue. It stats the file, skips versions already seen or written by a
    // push, and reloads anything else; it reports the change only when the reload succeeded.
    void tick(const std::function<void(VeskCamLiveSyncSnapshot)>& onChange) {
        const auto version = fileVersion(store.fileURL());
        if (!version) return;   // missing: nothing to report, nothing stored
        {
            std::lock_guard guard(lock);
            // Seeing our own write or an unchanged file only refreshes lastObserved, with no
            // reload and no callback.
            if (version == lastSelfWrite || version == lastObserved) {
                lastObserved = version;
                return;
            }
            // An older file (restored from a backup, say) is not a change of the companion's.
            if (lastObserved && version->modifiedNanoseconds < lastObserved->modifiedNanoseconds) return;
        }
        auto read = store.loadReportingStatus();
        if (read.status != CamScriptStore::LoadStatus::loaded) {
            // Half-written by a writer without our lock, or vanished: the next tick retries.
            std::lock_guard guard(lock);
            // A file missing after a changed stat stays silent. An unreadable one warns once per
            // version: two ticks over the same half-written file log one warning.
            if (read.status == CamScriptStore::LoadStatus::unreadable && reportedUnreadable != version) {
                reportedUnreadable = version;
                logger.warn("VeskCam store changed but cannot be read yet: " + read.error, kCategory);
            }
            return;
        }
        {
            std::lock_guard guard(lock);
            // Recorded only after a successful load, so a failed read leaves the version unseen
            // and the next tick tries it again.
            lastObserved = version;
        }
        VeskCamLiveSyncSnapshot snapshot(read.payload, std::chrono::system_clock::now());
        logger.info("Auto-synced live update from VeskCam store.", kCategory);
        if (onChange) onChange(std::move(snapshot));
    }
};

VeskCamBridgeService::VeskCamBridgeService(std::optional<std::filesystem::path> storeDirectory, VeskAppLogger& logger)
    : store_(std::move(storeDirectory)), logger_(logger), watch_(std::make_shared<Watch>(store_, logger)) {}

// The timer is cancelled first. The empty task posted to the serial queue and awaited then returns
// only after any tick already running has finished.
VeskCamBridgeService::~VeskCamBridgeService() {
    stopWatchingStore();
    // Let a tick in progress finish before the watch (and its queue) goes away here.
    watch_->queue.postAndWait([] {});
}

bool VeskCamBridgeService::storeExistsOnDisk() const {
    std::error_code ec;
    return std::filesystem::exists(store_.fileURL(), ec);
}

std::optional<VeskCamBridgeService::FileVersion> VeskCamBridgeService::fileVersion(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    // Nanoseconds since the epoch from the stat time: 5 s and 250 ns give 5,000,000,250. Size and
    // inode are added so that a rewrite with an unchanged timestamp but a different size or inode
    // still counts as new.
    return FileVersion{static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                       static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_ino)};
}

VeskCamLiveSyncSnapshot VeskCamBridgeService::pullFromVeskCamStore() const {
    return VeskCamLiveSyncSnapshot(store_.load(), std::chrono::system_clock::now());
}

VeskCamBridgeService::PullResult VeskCamBridgeService::pullReportingStatus() const {
    auto read = store_.loadReportingStatus();
    return PullResult{read.status, VeskCamLiveSyncSnapshot(read.payload, std::chrono::system_clock::now()),
                      std::move(read.error)};
}

bool VeskCamBridgeService::pushToVeskCamStore(const CameraAdjustments& cameraAdjustments,
                                              const std::optional<TeleprompterSettings>& teleprompterSettings,
                                              const std::optional<std::vector<TeleprompterScript>>& scripts,
                                              const std::optional<PresentationOverlayMode>& overlayMode,
                                              std::string* error) {
    const std::string what = std::string("VeskStudio camera look (") + VeskJSON::rawValue(cameraAdjustments.lookPreset) +
                             ", portrait=" + VeskJSON::rawValue(cameraAdjustments.portraitBackgroundMode) + ")";
    auto existing = store_.loadReportingStatus();
    if (existing.status == CamScriptStore::LoadStatus::unreadable) {
        logger_.error("Not syncing " + what + ": the VeskCam store cannot be read (" + existing.error +
                          "); leaving it untouched.",
                      kCategory);
        if (error) *error = "the settings file cannot be read (" + existing.error + "); it was left untouched";
        return false;
    }
    CamScriptStore::SaveResult result;
    {
        // Held across the write, so a tick sees either the old version or ours, never
        // our write as somebody else's.
        std::lock_guard guard(watch_->lock);
        result = store_.update([&](CamPersistedPayload& payload) {
            payload.camera = cameraAdjustments;
            if (teleprompterSettings) payload.teleprompter = *teleprompterSettings;
            // An empty script list is never written, so the store's existing scripts survive a
            // push that carries none.
            if (scripts && !scripts->empty()) payload.scripts = *scripts;
            if (overlayMode) payload.overlayMode = *overlayMode;
        });
        const auto version = fileVersion(store_.fileURL());
        // lastSelfWrite is set only on success but lastObserved is set either way, so whatever a
        // failed write did to the file is not reported as a foreign change.
        if (result) watch_->lastSelfWrite = version;
        watch_->lastObserved = version;
    }
    if (!result) {
        logger_.error("Failed to sync " + what + " -> VeskCam store: " + result.error, kCategory);
        if (error) *error = result.error;
        return false;
    }
    logger_.info("Synced " + what + " -> VeskCam store.", kCategory);
    return true;
}

std::int64_t VeskCamBridgeService::pollIntervalMilliseconds(double seconds) {
    if (!std::isfinite(seconds)) return kShortestIntervalMs;
    // For example, 0.25 s gives 250; 0.1 s gives 100, raised to 200; a negative value also ends at
    // 200; 100,000 s is beyond a day and gives 86,400,000. The cap is tested on the double before
    // the cast, so a huge value never reaches the int64 conversion.
    const double ms = std::round(seconds * 1000);
    if (ms > static_cast<double>(kLongestIntervalMs)) return kLongestIntervalMs;
    return std::max<std::int64_t>(kShortestIntervalMs, static_cast<std::int64_t>(ms));
}

void VeskCamBridgeService::startWatchingStore(double pollIntervalSeconds,
                                              std::function<void(VeskCamLiveSyncSnapshot)> onChange) {
    stopWatchingStore();
    // The stat is taken before the timer starts and stored as lastObserved, so the file as it is
    // now is not reported on the first tick.
    const auto version = fileVersion(store_.fileURL());
    const double interval = static_cast<double>(pollIntervalMilliseconds(pollIntervalSeconds)) / 1000.0;
    // The callback holds only a weak pointer, so a tick that fires after the Watch is gone does
    // nothing.
    std::weak_ptr<Watch> weak = watch_;
    auto timer = std::make_unique<VeskRepeatingTimer>(watch_->queue, interval, [weak, onChange = std::move(onChange)] {
        if (auto watch = weak.lock()) watch->tick(onChange);
    });
    std::lock_guard guard(watch_->lock);
    watch_->lastObserved = version;
    watch_->timer = std::move(timer);
}

void VeskCamBridgeService::stopWatchingStore() {
    std::unique_ptr<VeskRepeatingTimer> timer;
    {
        std::lock_guard guard(watch_->lock);
        // Moved out under the lock and cancelled after the lock is released, so the lock is not
        // held during the cancel; with no watch running this does nothing.
        timer = std::move(watch_->timer);
    }
    if (timer) timer->cancel();
}
