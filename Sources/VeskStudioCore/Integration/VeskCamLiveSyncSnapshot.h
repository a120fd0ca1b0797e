/*
 * Holds one timed reading of the companion's shared store: camera look, teleprompter settings,
 * scripts and drawing tool, stamped with the time it was taken. It is built either field by field
 * or from a stored payload.
 */
#pragma once

#include "CamPersistedPayload.h"
#include "VeskDate.h"

#include <vector>

// One reading of the shared store file.
struct VeskCamLiveSyncSnapshot {
    CameraAdjustments cameraAdjustments;
    TeleprompterSettings teleprompterSettings;
    std::vector<TeleprompterScript> scripts;   // never empty when built from a payload
    PresentationOverlayMode overlayMode = PresentationOverlayMode::fadingLaser;
    VeskDate syncedAt;

    VeskCamLiveSyncSnapshot(CameraAdjustments cameraAdjustments, TeleprompterSettings teleprompterSettings,
                            std::vector<TeleprompterScript> scripts, PresentationOverlayMode overlayMode,
                            VeskDate syncedAt)
        : cameraAdjustments(std::move(cameraAdjustments)), teleprompterSettings(std::move(teleprompterSettings)),
          scripts(std::move(scripts)), overlayMode(overlayMode), syncedAt(syncedAt) {}

    // The payload's values; the sample scripts when it holds none.
    VeskCamLiveSyncSnapshot(const CamPersistedPayload& payload, VeskDate syncedAt)
        : VeskCamLiveSyncSnapshot(payload.camera, payload.teleprompter,
                                  payload.scripts.empty() ? TeleprompterScript::sampleScripts() : payload.scripts,
                                  payload.overlayMode, syncedAt) {}

    // Compares syncedAt too, so two readings of identical content taken at different times are
    // unequal.
    bool operator==(const VeskCamLiveSyncSnapshot&) const = default;
};
