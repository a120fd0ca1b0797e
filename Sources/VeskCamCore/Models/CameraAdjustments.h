#pragma once

#include "CameraLookPreset.h"
#include "PortraitBackgroundMode.h"
#include "VeskJSON.h"

#include <string>

// How the presenter's camera looks. A plain value: nothing here clamps, the
// controls that edit a field and the engines that read it own its range.
// Aggregate, so `CameraAdjustments{.lookPreset = ..., ...}` names every field.
struct CameraAdjustments {
    CameraLookPreset lookPreset = CameraLookPreset::natural;
    PortraitBackgroundMode portraitBackgroundMode = PortraitBackgroundMode::off;
    bool isMirrored = true;
    bool autoFaceFraming = true;
    bool showFramingGrid = false;
    bool showLowerThird = false;
    std::string lowerThirdName = "Ilka Varden";
    std::string lowerThirdTitle = "Brennark Suite";
    double exposureEV = 0;
    double warmthShift = 0;
    double saturation = 1.05;
    double contrast = 1.02;
    double vignetteIntensity = 0.15;
    double digitalZoom = 1.0;
    // Key name kept for the shared file; on Linux it reveals in the file manager.
    bool revealRecordingInFinder = false;

    // Tolerant: starts from the defaults; a missing key or null keeps a default, a
    // present value of the wrong type or an unknown enum string throws VeskJSONError.
    static CameraAdjustments fromJSON(const nlohmann::json& json);
    // All 15 keys; throws VeskJSONError for a non-finite number.
    nlohmann::json toJSON() const;

    bool operator==(const CameraAdjustments&) const = default;
};
