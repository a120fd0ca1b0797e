// The companion camera application: its store, followed live, and its status.
#include "StudioViewModel.h"

#include "VeskCamBridgeService.h"
#include "VeskCamSourceService.h"

#include <algorithm>

void StudioViewModel::startLiveVeskCamStoreWatcher() {
    veskCamBridge_->startWatchingStore(0.65, [this, weak = lifeToken()](VeskCamLiveSyncSnapshot snapshot) {
        hopToMain(weak, [this, snapshot = std::move(snapshot)] {
            if (!autoSyncVeskCam()) return;
            veskCamAdjustments.set(snapshot.cameraAdjustments);
            veskCamScripts.set(snapshot.scripts);
            veskCamTeleprompterSettings.set(snapshot.teleprompterSettings);
            // The selected script stays when the store still holds it.
            const auto& selected = selectedScriptID();
            const auto& scripts = veskCamScripts();
            const bool keep = selected && std::any_of(scripts.begin(), scripts.end(), [&](const TeleprompterScript& s) {
                                  return s.id == *selected;
                              });
            if (!keep)
                selectedScriptID.set(scripts.empty() ? std::nullopt : std::optional<std::string>(scripts.front().id));
            veskCamSource_->updateAdjustments(snapshot.cameraAdjustments);
            syncRenderPipelineState();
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

// ---- the teleprompter window -------------------------------------------------

void StudioViewModel::showNotchPrompterOverlay() {
    // The window follows these flags; it starts from the top of the script.
    notchPrompterOffset.set(0);
    isNotchPrompterVisible.set(true);
    isNotchPrompterScrolling.set(true);
}

void StudioViewModel::hideNotchPrompterOverlay() {
    isNotchPrompterScrolling.set(false);
    isNotchPrompterVisible.set(false);
}
