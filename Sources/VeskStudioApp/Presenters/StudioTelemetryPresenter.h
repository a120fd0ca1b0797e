#pragma once

#include "BroadcastOutputSettings.h"
#include "StudioHealthMetrics.h"
#include "StudioLibraryService.h"
#include "StudioPerformanceMode.h"
#include "VeskLanguage.h"

#include <QColor>

#include <string>
#include <vector>

// What the telemetry bar shows: metric tags before the performance menu and after
// it, and the menu's face and items.
namespace StudioTelemetryPresenter {

struct Tag {
    std::string symbol;
    std::string label;
    QColor color;
    friend bool operator==(const Tag&, const Tag&) = default;
};

struct Inputs {
    StudioHealthMetrics health{0, 0, 0, 0, 0, 0, std::nullopt, 0, 0, 0, false, false};
    BroadcastOutputSettings output = BroadcastOutputSettings::studioDefaults();
    DiskSpaceStatus disk{0};
    bool autoSyncVeskCam = true;
};

struct Bar {
    std::vector<Tag> leading;    // render, cache, output, CPU/RAM, temperature
    std::vector<Tag> trailing;   // clip buffer, free disk, companion sync
    friend bool operator==(const Bar&, const Bar&) = default;
};
Bar bar(const Inputs& in, VeskLanguage language);

struct ProfileItem {
    StudioPerformanceMode mode;
    std::string title;
    bool isCurrent = false;
};
std::string profileTitle(StudioPerformanceMode mode, VeskLanguage language);
std::vector<ProfileItem> profileItems(StudioPerformanceMode current, VeskLanguage language);

} // namespace StudioTelemetryPresenter
