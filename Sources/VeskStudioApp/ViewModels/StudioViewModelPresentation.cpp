// Live presentation on the canvas: alerts and drawings.
#include "StudioViewModel.h"

#include "KeystrokeMonitorService.h"
#include "VeskUUID.h"

void StudioViewModel::triggerAlert(AlertStyleKind kind, const std::string& headline, const std::string& subtitle) {
    activeAlerts.modify([&](auto& alerts) {
        alerts.emplace_back(VeskUUID::make(), kind, headline, subtitle, now(), alertSeconds);
        if (alerts.size() > maxActiveAlerts)
            alerts.erase(alerts.begin(), alerts.end() - static_cast<std::ptrdiff_t>(maxActiveAlerts));
    });
    syncRenderPipelineState();
}

void StudioViewModel::clearAnnotations() {
    annotations.set({});
    spotlightPoint.set(std::nullopt);
    nextStampNumber.set(1);
    syncRenderPipelineState();
}

void StudioViewModel::toggleKeystrokeHUD() {
    keystrokeHUDEnabled.set(!keystrokeHUDEnabled());
    if (keystrokeHUDEnabled()) {
        keystrokeMonitor_->start();
        return;
    }
    keystrokeMonitor_->stop();
    activeKeystrokes.set({});
    syncRenderPipelineState();
}
