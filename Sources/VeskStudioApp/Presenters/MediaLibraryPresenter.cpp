/*
 * Turns the library's media items into the texts, colours and flags the media library sheet shows,
 * with each text picked for the interface language by StudioDisplayText::text. filteredItems
 * selects the items for the chosen filter, and row builds one Row per item, formatting its
 * duration, size and date. The header functions give the folder with the free disk space, coloured
 * by the low-space warning.
 */
#include "MediaLibraryPresenter.h"

#include "StudioDisplayText.h"
#include "StudioShellText.h"
#include "StudioVideoRecorder.h"
#include "VeskByteFormatter.h"
#include "VeskGlassTokens.h"

#include <QDateTime>
#include <QLocale>

#include <chrono>

namespace MediaLibraryPresenter {
using StudioDisplayText::text;

std::string title(VeskLanguage l) {
    return text(l, "Recordings & Instant Replay Library", "Kayıtlar & Anlık Klip Kütüphanesi");
}

// Only the label between the folder and the size is translated; the folder comes from
// homeRelativePath and the size from formattedFreeGB, unchanged.
std::string folderAndSpace(const std::filesystem::path& folder, const DiskSpaceStatus& space, VeskLanguage l) {
    const std::string where = StudioShellText::homeRelativePath(folder);
    return text(l, where + " · Free Disk: ", where + " · Boş Disk: ") + space.formattedFreeGB();
}

QColor folderAndSpaceColor(const DiskSpaceStatus& space) {
    return space.isLowSpaceWarning ? VeskGlassTokens::warning() : VeskGlassTokens::textSecondary();
}

std::vector<FilterSegment> filterSegments(VeskLanguage l) {
    return {{MediaFilter::all, text(l, "All", "Tümü")},
            {MediaFilter::recordings, text(l, "Recordings", "Kayıtlar")},
            {MediaFilter::clips, text(l, "Clips", "Klipler")}};
}

// Copies the items it keeps, in their order: all passes every item, recordings drops replay clips,
// clips keeps only replay clips.
std::vector<StudioMediaItem> filteredItems(const std::vector<StudioMediaItem>& items, MediaFilter filter) {
    std::vector<StudioMediaItem> shown;
    for (const auto& item : items) {
        if (filter == MediaFilter::recordings && item.isReplayClip) continue;
        if (filter == MediaFilter::clips && !item.isReplayClip) continue;
        shown.push_back(item);
    }
    return shown;
}

std::string emptyTitle(VeskLanguage l) {
    return text(l, "No recordings or replay clips yet.", "Henüz kayıt veya anlık klip bulunmuyor.");
}

std::string emptyHint(VeskLanguage l) {
    return text(l, "Start a recording (⇧⌘R) or press Save Clip (⌥⌘R) to see your videos here.",
             "Yeni kayıt başlatın (⇧⌘R) veya Anlık Klip (⌥⌘R) kaydedin; videolarınız burada listelenir.");
}

std::string dateText(VeskDate date, VeskLanguage l) {
    // The date passes through milliseconds since the epoch, so any finer part is dropped, and it
    // is then shown in local time.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
    // The interface language decides the month names and the order; the time follows
    // the locale's short form.
    const bool turkish = l == VeskLanguage::tr;
    // Turkish always uses the Turkish locale; English follows the system locale, so its month
    // names and time form come from the system settings.
    const QLocale locale = turkish ? QLocale(QLocale::Turkish, QLocale::Turkey) : QLocale::system();
    const QString day = locale.toString(local.date(), turkish ? QStringLiteral("d MMM yyyy") : QStringLiteral("MMM d, yyyy"));
    // The shortened time: hours and minutes (some locales' short form keeps seconds).
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // Example: a short format "HH:mm:ss" becomes "HH:mm", and "h.mm.ss" becomes "h.mm".
    timeFormat.remove(QStringLiteral(":ss")).remove(QStringLiteral(".ss"));
    const QString text = day + QStringLiteral(" ") + locale.toString(local.time(), timeFormat);
    return text.toStdString();
}

// A replay clip gets the bolt symbol, the warning colour and "CLIP"; a recording gets the film
// symbol, the caller's accent and "REC". The badge always takes the kind colour.
Row row(const StudioMediaItem& item, const QColor& accent, VeskLanguage l) {
    Row r;
    r.id = item.id;
    r.filename = item.filename;
    r.isClip = item.isReplayClip;
    r.kindSymbol = item.isReplayClip ? "bolt.circle.fill" : "film.fill";
    r.kindColor = item.isReplayClip ? VeskGlassTokens::warning() : accent;
    r.badge = item.isReplayClip ? text(l, "CLIP", "KLİP") : text(l, "REC", "KAYIT");
    r.badgeColor = r.kindColor;
    r.hasChapters = item.hasChapters();
    // durationText stays empty when the item has no duration.
    if (item.durationSeconds) r.durationText = StudioVideoRecorder::formatDuration(*item.durationSeconds);
    r.sizeText = VeskByteFormatter::format(item.fileSizeBytes);
    r.dateText = dateText(item.createdAt, l);
    return r;
}

// The texts fill ActionTexts by position, so their order must stay play, copyChapters, convert,
// reveal, trash.
ActionTexts actionTexts(VeskLanguage l) {
    return {text(l, "Play", "Oynat"), text(l, "Copy YouTube chapters", "YouTube bölümlerini kopyala"),
            text(l, "Open in VeskConvert", "VeskConvert ile Sıkıştır"),
            text(l, "Show in file manager", "Dosya yöneticisinde göster"), text(l, "Move to Trash", "Çöp Sepetine Taşı")};
}

} // namespace MediaLibraryPresenter
