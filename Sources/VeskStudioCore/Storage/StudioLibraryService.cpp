/*
 * Builds the media library from the recordings and replay-clips folders, reports free disk space,
 * and moves items to the Trash. scanDirectory turns each visible regular .mp4/.mov file into a
 * StudioMediaItem with its size, creation time, playing time and chapter text sidecar.
 * loadLibraryItems merges both folders, sorts them newest first and trims the list. Playing times
 * come from libavformat, opened only on regular files and limited to the MOV demuxer and local
 * files. Nothing is cached between calls.
 */
#include "StudioLibraryService.h"

#include "ReplayBufferEngine.h"
#include "StudioRecordingNames.h"
#include "VeskDesktop.h"
#include "VeskRegularFile.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

// Casting to unsigned char keeps tolower defined for bytes above 127; this lets ".MP4" match
// ".mp4".
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Only the last extension is swapped: "show.mp4" with ".chapters.txt" gives "show.chapters.txt".
std::filesystem::path withSuffix(const std::filesystem::path& media, const char* suffix) {
    std::filesystem::path base = media;
    base.replace_extension();
    return base.string() + suffix;
}

// The error_code overload turns a missing or unreadable path into false instead of an exception.
bool isFile(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec);
}

bool trash(const std::filesystem::path& p) { return VeskDesktop::moveToTrash(p); }

} // namespace

StudioMediaItem::StudioMediaItem(std::filesystem::path url_, bool isReplayClip_, std::int64_t fileSizeBytes_,
                                 VeskDate createdAt_, std::optional<double> durationSeconds_,
                                 std::optional<std::filesystem::path> chaptersTextURL_)
    : id(url_.string()), url(std::move(url_)), filename(url.filename().string()), isReplayClip(isReplayClip_),
      fileSizeBytes(fileSizeBytes_), createdAt(createdAt_), durationSeconds(durationSeconds_),
      chaptersTextURL(std::move(chaptersTextURL_)) {}

// The flags test the unclamped count: 1'000'000'000 bytes warns but does not block, and a negative
// count becomes 0 with both flags set.
DiskSpaceStatus::DiskSpaceStatus(std::int64_t bytes)
    : availableBytes(std::max<std::int64_t>(bytes, 0)), isLowSpaceWarning(bytes < lowSpaceWarningBytes),
      isCriticalBlock(bytes < criticalBlockBytes) {}

std::string DiskSpaceStatus::formattedFreeGB() const {
    const double gb = static_cast<double>(availableBytes) / 1e9;
    char text[64];
    // The choice is made before rounding: 12.3e9 bytes gives "12 GB", 2.5e9 gives "2.5 GB", and
    // 9.97e9 gives "10.0 GB".
    std::snprintf(text, sizeof text, gb >= 10 ? "%.0f GB" : "%.1f GB", gb);
    return text;
}

namespace StudioLibraryService {

DiskSpaceStatus currentDiskSpaceStatus(const std::optional<std::filesystem::path>& folder) {
    // The folder may not exist yet: its nearest existing ancestor is on the file system
    // the recording will be written to.
    std::error_code ec;
    std::filesystem::path path =
        std::filesystem::absolute(folder.value_or(StudioRecordingNames::defaultOutputDirectory()), ec);
    while (!std::filesystem::exists(path, ec) && path.has_relative_path()) path = path.parent_path();
    struct statvfs vfs {};
    // An unreadable volume reports 0 bytes, which sets both flags, so a recording is blocked
    // rather than started blind.
    if (::statvfs(path.c_str(), &vfs) != 0) return DiskSpaceStatus(0);
    // Space an unprivileged user may fill.
    return DiskSpaceStatus(static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize));
}

std::optional<double> mediaDuration(const std::filesystem::path& file) {
    // libavformat would wait forever on a FIFO and read a device without end.
    if (!VeskRegularFile::open(file, VeskRegularFile::noSizeLimit)) return std::nullopt;
    // Only MP4/MOV, read from this one file: a playlist or concat file named .mp4 would
    // otherwise make libavformat open other files or network addresses.
    AVDictionary* openOptions = nullptr;
    av_dict_set(&openOptions, "format_whitelist", "mov", 0);
    av_dict_set(&openOptions, "protocol_whitelist", "file", 0);
    AVFormatContext* context = nullptr;
    // When the open fails, libavformat frees the context itself, so the early return leaves
    // nothing to close.
    const int opened = avformat_open_input(&context, file.c_str(), nullptr, &openOptions);
    av_dict_free(&openOptions);
    if (opened < 0) return std::nullopt;
    std::optional<double> seconds;
    if (avformat_find_stream_info(context, nullptr) >= 0 && context->duration != AV_NOPTS_VALUE) {
        // The duration is in AV_TIME_BASE units (microseconds): 90'500'000 gives 90.5 seconds.
        const double s = static_cast<double>(context->duration) / AV_TIME_BASE;
        if (std::isfinite(s) && s > 0) seconds = s;
    }
    avformat_close_input(&context);
    return seconds;
}

std::vector<StudioMediaItem> scanDirectory(const std::filesystem::path& folder, bool isReplayClip) {
    std::vector<StudioMediaItem> items;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    if (ec) return items;
    // An error while advancing ends the scan; the items already found are still returned.
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const std::filesystem::path path = it->path();
        const std::string name = path.filename().string();
        if (name.empty() || name[0] == '.') continue;
        const std::string extension = lower(path.extension().string());
        if (extension != ".mp4" && extension != ".mov") continue;
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;   // a folder or FIFO so named is no recording
        std::int64_t size = 0;
        VeskDate created{};
        struct statx sx {};
        // Some file systems give no birth time, so the modification time is used instead. If statx
        // fails, the item keeps size 0 and the epoch.
        if (::statx(AT_FDCWD, path.c_str(), 0, STATX_SIZE | STATX_BTIME | STATX_MTIME, &sx) == 0) {
            size = static_cast<std::int64_t>(sx.stx_size);
            const auto& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
            created = VeskDate(std::chrono::duration_cast<VeskDate::duration>(std::chrono::seconds(t.tv_sec) +
                                                                             std::chrono::nanoseconds(t.tv_nsec)));
        }
        const auto sidecar = withSuffix(path, ".chapters.txt");
        // Each file is opened with libavformat here, so the scan time grows with the number of
        // files.
        items.emplace_back(path, isReplayClip, size, created, mediaDuration(path),
                           isFile(sidecar) ? std::optional(sidecar) : std::nullopt);
    }
    return items;
}

std::vector<StudioMediaItem> loadLibraryItems(const std::optional<std::filesystem::path>& recordingsDirectory,
                                              const std::optional<std::filesystem::path>& clipsDirectory, int limit) {
    auto items = scanDirectory(recordingsDirectory.value_or(StudioRecordingNames::defaultOutputDirectory()), false);
    auto clips = scanDirectory(clipsDirectory.value_or(ReplayBufferEngine::defaultClipsDirectory()), true);
    items.insert(items.end(), clips.begin(), clips.end());
    // Because the sort is stable, a recording stays ahead of a clip with the same timestamp.
    std::stable_sort(items.begin(), items.end(),
                     [](const StudioMediaItem& a, const StudioMediaItem& b) { return a.createdAt > b.createdAt; });
    // A negative limit keeps nothing, so the list comes back empty.
    const auto keep = static_cast<std::size_t>(std::max(limit, 0));
    if (items.size() > keep) items.erase(items.begin() + static_cast<std::ptrdiff_t>(keep), items.end());
    return items;
}

void moveToTrash(const StudioMediaItem& item) {
    // The sidecars are trashed only after the media file has gone. The .chapters.json sidecar is
    // found from the media path, since the item does not hold it.
    if (!trash(item.url)) throw std::runtime_error("Could not move " + item.filename + " to the Trash.");
    if (item.chaptersTextURL && isFile(*item.chaptersTextURL)) trash(*item.chaptersTextURL);
    if (const auto json = withSuffix(item.url, ".chapters.json"); isFile(json)) trash(json);
}

} // namespace StudioLibraryService
