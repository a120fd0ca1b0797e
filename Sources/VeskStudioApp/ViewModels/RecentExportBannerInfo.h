#pragma once

#include <filesystem>
#include <string>

// The banner shown for a while after a recording or a replay clip was saved.
struct RecentExportBannerInfo {
    std::string id;                 // new for each banner
    std::filesystem::path url;      // the saved file
    std::string durationText;       // as the recorder formats durations
    bool isReplayClip = false;
    bool hasChapters = false;       // the chapter sidecars were written beside it

    friend bool operator==(const RecentExportBannerInfo&, const RecentExportBannerInfo&) = default;
};
