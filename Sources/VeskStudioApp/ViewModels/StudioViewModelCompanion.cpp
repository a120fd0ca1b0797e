// The companion camera application: its store (followed live, pulled and pushed),
// its status and launch, its teleprompter remote, and the notch prompter that stands
// in when the companion does not answer.
#include "StudioViewModel.h"

#include "TeleprompterPacingEngine.h"
#include "VeskAppLogger.h"
#include "VeskCamBridgeService.h"
#include "VeskCamSourceService.h"
#include "VeskSerialQueue.h"
#include "VeskUUID.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {
// Keeps this studio's camera look, teleprompter scripts and settings in step with the companion
// application's store. Reads come from the store watcher or from a pull. They pass through
// checkedCompanionValues and adoptCompanionValues into the view model's properties and the camera
// source. Writes go through pushToCompanionStore, which folds pushes made while one is queued into
// a single write on companionQueue_. Teleprompter commands go to the companion's remote first.
// With no answer they drive the local notch prompter, whose scroll follows a precise QTimer and
// the real time between ticks.
constexpr const char* bridgeCategory = "veskcam-bridge";
using Seconds = std::chrono::duration<double>;

// A finite value held to [lo, hi]; a non-finite one keeps `current`.
double checked(double value, double current, double lo, double hi) {
    // Example: checked(NaN, 0.5, 0, 1) → 0.5; checked(3, 0.5, 0, 1) → 1; checked(0.2, 0.5, 0, 1) →
    // 0.2.
    return std::isfinite(value) ? std::clamp(value, lo, hi) : current;
}

struct PullOutcome {
    std::optional<VeskCamBridgeService::PullResult> result;
};
} // namespace

// Pushes waiting for the companion queue; the job that runs takes them all at once.
struct StudioViewModel::CompanionPushQueue {
    // Guards both fields, which the main thread and the companion job both touch.
    std::mutex lock;
    // A push not yet taken by the job. While it is set a job is already queued, so new pushes
    // merge into it instead of starting another.
    std::optional<CompanionPush> pending;
    // Callbacks for every push folded into pending; all of them get the one write's result.
    std::vector<CompanionPushDone> waiting;
};

// ---- values from the store -------------------------------------------------

VeskCamLiveSyncSnapshot StudioViewModel::checkedCompanionValues(VeskCamLiveSyncSnapshot snapshot,
                                                                const CameraAdjustments& currentLook,
                                                                const TeleprompterSettings& currentSettings) {
    CameraAdjustments& look = snapshot.cameraAdjustments;
    // Out-of-range numbers are clamped and non-finite ones keep the current value. Example:
    // exposure 2.4 → 1.5; zoom 0.5 → 1.
    look.exposureEV = checked(look.exposureEV, currentLook.exposureEV, -1.5, 1.5);
    look.digitalZoom = checked(look.digitalZoom, currentLook.digitalZoom, 1, 2);
    // The other look numbers pass through the camera's own filters, which bound them.
    TeleprompterSettings& t = snapshot.teleprompterSettings;
    // The teleprompter bounds here are wider than the local font steps in
    // applyPrompterCommandLocally, which stop at 16 and 44.
    t.wordsPerMinute = checked(t.wordsPerMinute, currentSettings.wordsPerMinute, 50, 320);
    t.fontSize = checked(t.fontSize, currentSettings.fontSize, 14, 56);
    t.panelWidth = checked(t.panelWidth, currentSettings.panelWidth, 240, 2000);
    t.panelHeight = checked(t.panelHeight, currentSettings.panelHeight, 80, 1200);
    t.panelOpacity = checked(t.panelOpacity, currentSettings.panelOpacity, 0, 1);
    return snapshot;
}

void StudioViewModel::keepOrSelectFirstScript() {
    const auto& selected = selectedScriptID();
    const auto& scripts = veskCamScripts();
    const bool keep = selected && std::any_of(scripts.begin(), scripts.end(),
                                              [&](const TeleprompterScript& s) { return s.id == *selected; });
    // Keeps the selection if the script still exists. Otherwise the first script is selected, or
    // none when there are no scripts.
    if (!keep) selectedScriptID.set(scripts.empty() ? std::nullopt : std::optional<std::string>(scripts.front().id));
}

void StudioViewModel::setAutoSyncVeskCam(bool enabled) {
    // Stored through runEdit with the saved steps.
    runEdit(EditSteps::saved(), [&] { autoSyncVeskCam.set(enabled); });
}

void StudioViewModel::selectScript(std::string id) { selectedScriptID.set(std::move(id)); }

void StudioViewModel::adoptCompanionValues(const VeskCamLiveSyncSnapshot& read, bool takeDrawingTool) {
    const VeskCamLiveSyncSnapshot snapshot =
        checkedCompanionValues(read, veskCamAdjustments(), veskCamTeleprompterSettings());
    // The scripts are set before keepOrSelectFirstScript, which reads veskCamScripts to check the
    // selection.
    veskCamAdjustments.set(snapshot.cameraAdjustments);
    veskCamScripts.set(snapshot.scripts);
    keepOrSelectFirstScript();
    veskCamTeleprompterSettings.set(snapshot.teleprompterSettings);
    // Only an explicit pull takes the companion's drawing tool; watcher updates leave the current
    // mode.
    if (takeDrawingTool) activeAnnotationMode.set(snapshot.overlayMode);
    // The camera source gets the checked look, read back from the property.
    veskCamSource_->updateAdjustments(veskCamAdjustments());
    syncRenderPipelineState();
}

// ---- the store -------------------------------------------------------------

void StudioViewModel::startLiveVeskCamStoreWatcher() {
    // Each snapshot from the bridge is passed to hopToMain together with lifeToken() before it
    // touches this view model.
    veskCamBridge_->startWatchingStore(veskCamWatchIntervalSeconds,
                                       [this, weak = lifeToken()](VeskCamLiveSyncSnapshot snapshot) {
        hopToMain(weak, [this, snapshot = std::move(snapshot)] {
            // Auto sync is checked when each snapshot arrives, so turning it off stops adoption
            // without stopping the watcher.
            if (!autoSyncVeskCam()) return;
            adoptCompanionValues(snapshot, false);
            showToast(text("Auto-synced live changes from VeskCam.", "VeskCam değişiklikleri otomatik senkronize edildi."),
                      false);
        });
    });
}

void StudioViewModel::refreshVeskCamBridgeStatus() {
    // The status looks at processes and asks the companion's remote over HTTP.
    ioWork(*ioQueue_, [bridge = veskCamBridge_.get(), lastSynced = veskCamBridgeStatus->lastSyncedAt] {
        return bridge->refreshBridgeStatus(lastSynced);
    }, [this](VeskCamBridgeStatus status) { veskCamBridgeStatus.set(std::move(status)); });
}

void StudioViewModel::pullSettingsFromVeskCam(bool showFeedback) {
    ioWork(*companionQueue_, [bridge = veskCamBridge_.get()] { return PullOutcome{bridge->pullReportingStatus()}; },
           [this, showFeedback](PullOutcome outcome) {
        const auto& pulled = *outcome.result;
        using Status = CamScriptStore::LoadStatus;
        if (pulled.status != Status::loaded) {
            // Nothing is adopted: the defaults of a missing or damaged file would
            // replace the user's look and scripts.
            const std::string file = veskCamBridge_->storeFileURL().string();
            // A missing store is logged as a warning. Any other status that is not loaded is
            // logged as an error with its text. A toast follows only when feedback was asked for.
            if (pulled.status == Status::missing) {
                logger_->warn("Pull from VeskCam: no store at " + file + ".", bridgeCategory);
                if (showFeedback)
                    showToast(text("Nothing to sync: VeskCam has not saved its settings yet (" + file + ").",
                                   "Senkronize edilecek bir şey yok: VeskCam henüz ayarlarını kaydetmedi (" + file +
                                       ")."),
                              true);
            } else {
                logger_->error("Pull from VeskCam failed: " + pulled.error, bridgeCategory);
                if (showFeedback)
                    showToast(text("VeskCam's settings file could not be read, so nothing was synced: " + pulled.error,
                                   "VeskCam ayar dosyası okunamadı, hiçbir şey senkronize edilmedi: " + pulled.error),
                              true);
            }
            return;
        }
        // A successful pull takes the drawing tool and saves the project. It then refreshes the
        // bridge status using the snapshot's own sync time.
        adoptCompanionValues(pulled.snapshot, true);
        persistProject();
        ioWork(*ioQueue_, [bridge = veskCamBridge_.get(), syncedAt = pulled.snapshot.syncedAt] {
            return bridge->refreshBridgeStatus(syncedAt);
        }, [this](VeskCamBridgeStatus status) { veskCamBridgeStatus.set(std::move(status)); });
        if (showFeedback)
            showToast(text("Synced VeskCam LUT, AI Portrait, Face Tracking & Teleprompter scripts.",
                           "VeskCam LUT, AI Portre, Yüz Takibi ve Teleprompter senaryoları senkronize edildi."),
                      false);
    });
}

void StudioViewModel::pushToCompanionStore(CompanionPush push, CompanionPushDone done) {
    // The queue is created on the first push and shared with each job by pointer.
    if (!companionPushes_) companionPushes_ = std::make_shared<CompanionPushQueue>();
    bool startJob = false;
    {
        std::lock_guard guard(companionPushes_->lock);
        // An empty pending slot means no job is queued, so this push starts one. Otherwise it
        // merges: look always replaces, settings and overlay mode only when given, scripts only
        // when given and non-empty. Example: pending {look A, scripts S} plus new {look B, no
        // scripts} → {look B, scripts S}.
        if (!companionPushes_->pending) {
            companionPushes_->pending = std::move(push);
            startJob = true;
        } else {
            CompanionPush& merged = *companionPushes_->pending;
            merged.look = std::move(push.look);
            if (push.settings) merged.settings = std::move(push.settings);
            if (push.scripts && !push.scripts->empty()) merged.scripts = std::move(push.scripts);
            if (push.overlayMode) merged.overlayMode = push.overlayMode;
        }
        // A push without a callback still merges but adds nothing to wait on.
        if (done) companionPushes_->waiting.push_back(std::move(done));
    }
    if (!startJob) return;
    struct Written {
        bool ok = false;
        std::string error;
        std::vector<CompanionPushDone> waiting;
    };
    // The job takes and clears pending under the lock before writing. A push made during the write
    // therefore finds the slot empty and starts a new job.
    ioWork(*companionQueue_, [queue = companionPushes_, bridge = veskCamBridge_.get()] {
        CompanionPush push;
        Written written;
        {
            std::lock_guard guard(queue->lock);
            push = std::move(*queue->pending);
            queue->pending.reset();
            written.waiting = std::move(queue->waiting);
            queue->waiting.clear();
        }
        written.ok = bridge->pushToVeskCamStore(push.look, push.settings, push.scripts, push.overlayMode, &written.error);
        return written;
    }, [](Written written) {
        // Every waiting callback gets the same success flag and error text.
        for (const auto& done : written.waiting) done(written.ok, written.error);
    });
}

void StudioViewModel::autoSyncPush(CompanionPush push) {
    pushToCompanionStore(std::move(push), [this](bool ok, const std::string& error) {
        if (ok) {
            // A success ends a failure run, so the next failure is reported again.
            companionPushFailureStreak_ = false;
            return;
        }
        // A slider drag pushes on every step: one message per run of failures.
        if (companionPushFailureStreak_) return;
        companionPushFailureStreak_ = true;
        showToast(text("Auto sync could not write to VeskCam's settings file: " + error,
                       "Otomatik senkronizasyon VeskCam ayar dosyasına yazamadı: " + error),
                  true);
    });
}

void StudioViewModel::pushSettingsToVeskCam() {
    // A manual push sends everything, including the scripts and the current drawing mode.
    CompanionPush push{veskCamAdjustments(), veskCamTeleprompterSettings(), veskCamScripts(), activeAnnotationMode()};
    pushToCompanionStore(std::move(push), [this](bool ok, const std::string& error) {
        // The streak flag is set here too, so auto-sync failures right after a failed manual push
        // stay silent.
        companionPushFailureStreak_ = !ok;
        if (!ok) {
            showToast(text("Could not push to VeskCam: " + error, "VeskCam’e aktarılamadı: " + error), true);
            return;
        }
        // After a successful push the status is refreshed with the current time as the sync time.
        ioWork(*ioQueue_, [bridge = veskCamBridge_.get(), syncedAt = VeskDate(std::chrono::system_clock::now())] {
            return bridge->refreshBridgeStatus(syncedAt);
        }, [this](VeskCamBridgeStatus status) { veskCamBridgeStatus.set(std::move(status)); });
        showToast(text("Pushed camera look & scripts to VeskCam.", "Kamera ayarları ve senaryolar VeskCam’e aktarıldı."),
                  false);
    });
}

void StudioViewModel::launchCompanionVeskCam() {
    // Finding the companion reads the process table and the application folders.
    ioWork(*companionQueue_, [bridge = veskCamBridge_.get()] { return bridge->launchOrFocusVeskCam(); },
           [this](bool launched) {
        // false is reported as a missing installation, and the built-in engine is noted as still
        // active.
        if (!launched) {
            showToast(text("VeskCam is not installed (no VeskCam application was found). Built-in VeskCamCore AI "
                           "engine remains active!",
                           "VeskCam yüklü değil (VeskCam uygulaması bulunamadı). Dahili VeskCamCore AI motoru aktif!"),
                      true);
            return;
        }
        showToast(text("Opened VeskCam companion app.", "VeskCam uygulaması açıldı."), false);
        // The companion needs a moment before its process and remote answer.
        QTimer::singleShot(700, this, [this] { refreshVeskCamBridgeStatus(); });
    });
}

// ---- teleprompter commands -------------------------------------------------

void StudioViewModel::sendRemoteCommandToVeskCam(const TeleprompterRemoteCommand& command) {
    // The port is read before the job and written back with the answer, together with reachability
    // and the sync time.
    const std::uint16_t port = veskCamBridgeStatus->remotePort;
    ioWork(*companionQueue_, [bridge = veskCamBridge_.get(), command, port] {
        return bridge->sendVeskCamTeleprompterCommand(command, port);
    }, [this, command, port](std::optional<TeleprompterRemoteState> answer) {
        if (!answer) {
            // With no answer from the remote, the command drives the local notch prompter instead.
            applyPrompterCommandLocally(command);
            return;
        }
        veskCamBridgeStatus.modify([&](VeskCamBridgeStatus& status) {
            status.remotePort = port;
            status.isRemoteReachable = true;
            status.remoteState = std::move(*answer);
            status.lastSyncedAt = std::chrono::system_clock::now();
        });
    });
}

void StudioViewModel::applyPrompterCommandLocally(const TeleprompterRemoteCommand& command) {
    using Kind = TeleprompterRemoteCommand::Kind;
    // Each kind reads only the command fields it needs; delta is used by the WPM and font steps.
    const auto delta = static_cast<double>(command.delta());
    switch (command.kind()) {
    case Kind::wpmUp: nudgePrompterWPM(delta); break;
    case Kind::wpmDown: nudgePrompterWPM(-delta); break;
    case Kind::fontUp:
        // Local font steps stop at 44 going up and 16 going down.
        veskCamTeleprompterSettings.modify([&](auto& t) { t.fontSize = std::min(t.fontSize + delta, 44.0); });
        break;
    case Kind::fontDown:
        veskCamTeleprompterSettings.modify([&](auto& t) { t.fontSize = std::max(t.fontSize - delta, 16.0); });
        break;
    case Kind::selectScript: {
        // Ids are compared in their normalized form, and an empty normalized command id matches
        // nothing. An unknown script leaves the selection and offset as they were.
        const auto wanted = VeskUUID::normalized(command.scriptId());
        const auto& scripts = veskCamScripts();
        const auto it = std::find_if(scripts.begin(), scripts.end(), [&](const TeleprompterScript& s) {
            return wanted && VeskUUID::normalized(s.id) == wanted;
        });
        if (it == scripts.end()) break;
        selectedScriptID.set(it->id);
        notchPrompterOffset.set(0);
        break;
    }
    case Kind::play:
        // play shows the overlay when hidden, which already starts scrolling, and then starts the
        // loop again either way.
        if (!isNotchPrompterVisible()) showNotchPrompterOverlay();
        isNotchPrompterScrolling.set(true);
        startPrompterScrollLoop();
        break;
    case Kind::pause: isNotchPrompterScrolling.set(false); break;
    case Kind::toggle: toggleNotchPrompterPlayback(); break;
    case Kind::reset: restartNotchPrompter(); break;
    }
}

std::optional<TeleprompterScript> StudioViewModel::activePrompterScript() const {
    const auto& scripts = veskCamScripts();
    // With no selection, or a selection no longer listed, the first script is used. The result is
    // empty only when there are no scripts.
    if (scripts.empty()) return std::nullopt;
    if (const auto& selected = selectedScriptID()) {
        for (const auto& script : scripts)
            if (script.id == *selected) return script;
    }
    return scripts.front();
}

// ---- the notch prompter ----------------------------------------------------

void StudioViewModel::showNotchPrompterOverlay() {
    // The offset goes back to the top each time the overlay is shown.
    notchPrompterOffset.set(0);
    emit notchPrompterShown();
    isNotchPrompterVisible.set(true);
    isNotchPrompterScrolling.set(true);
    startPrompterScrollLoop();
}

void StudioViewModel::hideNotchPrompterOverlay() {
    // Hiding stops the timer; scrolling resumes only through startPrompterScrollLoop.
    if (prompterTimer_) prompterTimer_->stop();
    isNotchPrompterVisible.set(false);
    isNotchPrompterScrolling.set(false);
}

void StudioViewModel::toggleNotchPrompterPlayback() {
    // When hidden, the first toggle shows the overlay and starts scrolling rather than flipping
    // the flag.
    if (!isNotchPrompterVisible()) {
        showNotchPrompterOverlay();
        return;
    }
    isNotchPrompterScrolling.set(!isNotchPrompterScrolling());
    if (isNotchPrompterScrolling()) startPrompterScrollLoop();
}

void StudioViewModel::restartNotchPrompter() { notchPrompterOffset.set(0); }

void StudioViewModel::nudgePrompterWPM(double delta) {
    veskCamTeleprompterSettings.modify([delta](TeleprompterSettings& t) {
        const double sum = t.wordsPerMinute + delta;
        // The sum is clamped to [prompterMinWPM, prompterMaxWPM]; a sum at or below the minimum
        // gives the minimum.
        t.wordsPerMinute = sum <= prompterMinWPM ? prompterMinWPM : sum > prompterMaxWPM ? prompterMaxWPM : sum;
    });
    // With auto sync on, each nudge pushes the look and settings. Scripts and drawing mode are
    // left empty, so a merge keeps whatever is already queued for them.
    if (autoSyncVeskCam())
        autoSyncPush(CompanionPush{veskCamAdjustments(), veskCamTeleprompterSettings(), std::nullopt, std::nullopt});
}

void StudioViewModel::startPrompterScrollLoop() {
    // The timer is created once and reused; later calls only restart it.
    if (!prompterTimer_) {
        prompterTimer_ = new QTimer(this);
        prompterTimer_->setTimerType(Qt::PreciseTimer);
        connect(prompterTimer_, &QTimer::timeout, this, [this] { prompterScrollTick(); });
    }
    // Resetting the last tick keeps the first tick after a restart from counting the time before
    // it.
    lastPrompterTick_ = now();
    // The interval is converted to whole milliseconds; for example a 1/60 s tick gives 17.
    prompterTimer_->start(static_cast<int>(std::lround(prompterTickSeconds * 1000)));
}

void StudioViewModel::prompterScrollTick() {
    // The text moves by the time that really passed, so a busy main thread slows the
    // ticks but not the reading pace; a long stall moves it at most one short step.
    const Clock::time_point t = now();
    const double elapsed = std::clamp(Seconds(t - lastPrompterTick_).count(), 0.0, prompterLongestStepSeconds);
    lastPrompterTick_ = t;
    // The last tick is updated before this check, so time spent paused or hidden is never added
    // when scrolling resumes.
    if (!isNotchPrompterVisible() || !isNotchPrompterScrolling()) return;
    const TeleprompterSettings& s = veskCamTeleprompterSettings();
    const double speed = TeleprompterPacingEngine::scrollVelocityPointsPerSecond(s.wordsPerMinute, s.fontSize,
                                                                                 s.panelWidth);
    // A non-finite speed or no elapsed time leaves the offset as it is. Example: 40 points per
    // second over 0.05 s moves the text by 2 points.
    if (!std::isfinite(speed) || elapsed <= 0) return;
    notchPrompterOffset.set(notchPrompterOffset() + speed * elapsed);
}
