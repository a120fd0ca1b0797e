/*
 * Builds the names and paths of recordings and a clock-style duration label. makeDatedBaseName
 * formats a date in a chosen or system time zone. makeUniqueFileURL picks a free name in a folder,
 * and makeRecordingURL chains the two with the given or default folder. Nothing here keeps state,
 * and the disk is only queried for existing items.
 */
#include "StudioRecordingNames.h"

#include "VeskPaths.h"
#include "VeskUUID.h"

#include <QDateTime>
#include <QTimeZone>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace StudioRecordingNames {

std::filesystem::path defaultOutputDirectory() { return VeskPaths::videosDirectory() / "VeskStudio"; }

std::string makeDatedBaseName(const std::string& prefix, VeskDate date, const std::string& timeZoneId) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    // An unknown zone id gives an invalid QTimeZone; falling back to the system zone keeps the
    // name well formed instead of failing.
    QTimeZone zone = timeZoneId.empty() ? QTimeZone::systemTimeZone() : QTimeZone(QByteArray::fromStdString(timeZoneId));
    if (!zone.isValid()) zone = QTimeZone::systemTimeZone();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, zone);
    // Fixed digits, independent of any locale.
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", local.date().year(), local.date().month(),
                  local.date().day(), local.time().hour(), local.time().minute(), local.time().second());
    return prefix + text;
}

std::string makeRecordingFilename(VeskDate date, const std::string& timeZoneId) {
    return makeDatedBaseName("VeskStudio-", date, timeZoneId) + ".mp4";
}

std::filesystem::path makeUniqueFileURL(const std::filesystem::path& directory, const std::string& fileName) {
    std::error_code ec;
    const std::filesystem::path first = directory / fileName;
    // symlink_status makes a dangling symbolic link count as taken. A status that cannot be read
    // (error set) reports no file, so that name counts as free.
    if (!std::filesystem::exists(std::filesystem::symlink_status(first, ec))) return first;
    const std::filesystem::path namePath(fileName);
    const std::string base = namePath.stem().string();
    const std::string extension = namePath.extension().string();
    for (int n = 2; n <= 999; ++n) {
        const std::filesystem::path candidate = directory / (base + "-" + std::to_string(n) + extension);
        if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, ec))) return candidate;
    }
    // Reached only when the name and base-2 through base-999 all exist; e.g. clip.mp4 then becomes
    // clip- plus six characters of a fresh UUID plus .mp4.
    return directory / (base + "-" + VeskUUID::make().substr(0, 6) + extension);
}

std::filesystem::path makeRecordingURL(const std::optional<std::filesystem::path>& directory, VeskDate date,
                                       const std::string& timeZoneId) {
    return makeUniqueFileURL(directory.value_or(defaultOutputDirectory()), makeRecordingFilename(date, timeZoneId));
}

std::string formatDuration(double seconds) {
    // Examples: 3725.9 floors to 3725 and gives "1:02:05"; 59.99 gives "00:59"; NaN, infinity or
    // -3 give "00:00". Values above 9e15 also become 0, keeping the cast to long long in range.
    const double floored = std::isfinite(seconds) ? std::floor(std::max(0.0, seconds)) : 0.0;
    const long long total = floored > 9e15 ? 0 : static_cast<long long>(floored);
    char text[48];
    if (total < 3600)
        std::snprintf(text, sizeof text, "%02lld:%02lld", total / 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, (total % 3600) / 60, total % 60);
    return text;
}

} // namespace StudioRecordingNames
