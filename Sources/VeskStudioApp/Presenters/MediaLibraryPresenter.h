#pragma once

#include "StudioLibraryService.h"
#include "VeskJSON.h"
#include "VeskLanguage.h"

#include <QColor>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Which files the media library lists.
enum class MediaFilter { all, recordings, clips };

template <>
struct VeskEnumNames<MediaFilter> {
    static constexpr std::array values{std::pair{MediaFilter::all, "all"},
                                       std::pair{MediaFilter::recordings, "recordings"},
                                       std::pair{MediaFilter::clips, "clips"}};
};

// What the media library sheet shows: its header, filter and one row per file.
namespace MediaLibraryPresenter {

std::string title(VeskLanguage language);
// "<folder> · Free Disk: 12 GB", the folder as a person reads it ("~/Videos/VeskStudio").
std::string folderAndSpace(const std::filesystem::path& folder, const DiskSpaceStatus& space, VeskLanguage language);
// Warning colour below the low-space threshold, else the secondary text colour.
QColor folderAndSpaceColor(const DiskSpaceStatus& space);

struct FilterSegment {
    MediaFilter filter;
    std::string title;
};
std::vector<FilterSegment> filterSegments(VeskLanguage language);

// The items the filter lets through, in their order.
std::vector<StudioMediaItem> filteredItems(const std::vector<StudioMediaItem>& items, MediaFilter filter);

std::string emptyTitle(VeskLanguage language);
std::string emptyHint(VeskLanguage language);

struct Row {
    std::string id;
    std::string filename;
    bool isClip = false;
    std::string kindSymbol;
    QColor kindColor;
    std::string badge;        // "CLIP" / "REC"
    QColor badgeColor;        // the capsule's colour (drawn at 0.28)
    bool hasChapters = false; // the "YT CHAPTERS" badge and the copy button
    std::optional<std::string> durationText;
    std::string sizeText;
    std::string dateText;
    friend bool operator==(const Row&, const Row&) = default;
};
// `accent` colours recordings.
Row row(const StudioMediaItem& item, const QColor& accent, VeskLanguage language);
// Local date and time, abbreviated date and short time in the language's locale.
std::string dateText(VeskDate date, VeskLanguage language);

struct ActionTexts {
    std::string play;
    std::string copyChapters;   // tooltips of the icon buttons
    std::string convert;
    std::string reveal;
    std::string trash;
};
ActionTexts actionTexts(VeskLanguage language);

} // namespace MediaLibraryPresenter
