#pragma once

#include "CameraAdjustments.h"
#include "PresentationOverlayMode.h"
#include "TeleprompterScript.h"
#include "TeleprompterSettings.h"
#include "VeskJSON.h"

#include <vector>

// The content of the store file shared with the companion camera application.
// Default: the two sample scripts, default settings, the fading laser.
struct CamPersistedPayload {
    std::vector<TeleprompterScript> scripts = TeleprompterScript::sampleScripts();
    TeleprompterSettings teleprompter;
    CameraAdjustments camera;
    PresentationOverlayMode overlayMode = PresentationOverlayMode::fadingLaser;

    // Tolerant at the top level and inside "teleprompter" and "camera"; each script is
    // strict. Any present value that cannot be decoded throws VeskJSONError.
    static CamPersistedPayload fromJSON(const nlohmann::json& json);
    nlohmann::json toJSON() const;

    bool operator==(const CamPersistedPayload&) const = default;
};
