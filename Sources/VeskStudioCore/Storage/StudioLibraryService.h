#pragma once

#include "VeskDate.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// One recording or replay clip in the media library.
struct StudioMediaItem {
    std::string id;   // the file's path
    std::filesystem::path url;
    std::string filename;
    bool isReplayClip = false;
    std::int64_t fileSizeBytes = 0;
    VeskDate createdAt;   // birth time, else modification time, else the epoch
    std::optional<double> durationSeconds;
    std::optional<std::filesystem::path> chaptersTextURL;

    StudioMediaItem(std::filesystem::path url, bool isReplayClip, std::int64_t fileSizeBytes, VeskDate createdAt,
                    std::optional<double> durationSeconds, std::optional<std::filesystem::path> chaptersTextURL);
    bool hasChapters() const { return chaptersTextURL.has_value(); }
    bool operator==(const StudioMediaItem&) const = default;
};

// Free space on the recordings volume, with the warning and blocking thresholds.
struct DiskSpaceStatus {
    static constexpr std::int64_t lowSpaceWarningBytes = 3'000'000'000;
    static constexpr std::int64_t criticalBlockBytes = 800'000'000;

    std::int64_t availableBytes = 0;   // never below 0
    bool isLowSpaceWarning = true;
    bool isCriticalBlock = true;

    explicit DiskSpaceStatus(std::int64_t availableBytes);
    // "12 GB" from 10 GB up, "2.5 GB" below (decimal gigabytes).
    std::string formattedFreeGB() const;
    bool operator==(const DiskSpaceStatus&) const = default;
};

// Lists recordings and clips, trashes them with their chapter files, reports free
// space. Stateless; loadLibraryItems blocks on file and media reads, so run it off
// the main thread.
namespace StudioLibraryService {

// statvfs of the folder (default: the recordings folder; its nearest existing
// ancestor while it does not exist); 0 bytes when it cannot be read.
DiskSpaceStatus currentDiskSpaceStatus(const std::optional<std::filesystem::path>& folder = std::nullopt);

// Recordings then clips (regular .mp4/.mov files, not hidden, not recursive), newest first (stable),
// at most `limit`. Durations are read with libavformat.
std::vector<StudioMediaItem> loadLibraryItems(const std::optional<std::filesystem::path>& recordingsDirectory,
                                              const std::optional<std::filesystem::path>& clipsDirectory, int limit);

std::vector<StudioMediaItem> scanDirectory(const std::filesystem::path& folder, bool isReplayClip);

// Moves the file to the freedesktop Trash (throws std::runtime_error when that
// fails), then its chapter sidecars (failures ignored).
void moveToTrash(const StudioMediaItem& item);

// The playing time of a media file, when it is a regular file that can be read and
// the time is positive.
std::optional<double> mediaDuration(const std::filesystem::path& file);

} // namespace StudioLibraryService
