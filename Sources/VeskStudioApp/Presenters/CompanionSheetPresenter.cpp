/*
 * Builds the companion sheet's view data as plain values. It covers localized title, subtitle and
 * button texts, three status chips from the bridge status, the teleprompter pace read-out and HUD
 * button, and one row per script. Each script row carries a one-line preview, a word count and a
 * selected flag. Every function is a pure mapping from its arguments, so calling one again with
 * the same input gives an equal result.
 */
#include "CompanionSheetPresenter.h"

#include "StudioDisplayText.h"
#include "TeleprompterPacingEngine.h"
#include "VeskUUID.h"

#include <algorithm>
#include <cmath>

namespace CompanionSheetPresenter {
using StudioDisplayText::text;

std::string title(VeskLanguage l) {
    return text(l, "VeskCam Bridge & Teleprompter Sync", "VeskCam Köprüsü & Teleprompter Senkronu");
}

std::string subtitle(VeskLanguage l) {
    return text(l, "Shared VeskCamCore AI pipeline · Two-way veskcam-store.json sync · LAN Remote",
             "Paylaşımlı VeskCamCore AI motoru · Çift yönlü ayar senkronu · Canlı Teleprompter");
}

std::vector<StatusChip> statusChips(const VeskCamBridgeStatus& s, VeskLanguage l) {
    // The installed check comes first, so the app reads Not Installed even when the running flag
    // is set; the chip's ok dot follows installation alone.
    std::string appText = !s.isAppInstalled ? text(l, "Not Installed", "Kurulu Değil")
                          : s.isAppRunning  ? text(l, "Running", "Çalışıyor")
                                            : text(l, "Installed", "Kurulu");
    return {
        {"VeskCam", s.isAppInstalled, std::move(appText)},
        {"Store JSON", s.storeFileExists, s.storeFileExists ? "veskcam-store.json" : text(l, "Defaults", "Varsayılan")},
        {"LAN Remote", s.isRemoteReachable,
         s.isRemoteReachable ? "127.0.0.1:" + std::to_string(s.remotePort)
                             : text(l, "Built-in HUD Fallback", "Dahili HUD Aktif")},
    };
}

Texts texts(VeskLanguage l) {
    // The braces fill Texts by position, so this order must match the order of Texts' members.
    return {
        text(l, "VeskCam Companion Status", "VeskCam Bağlantı Durumu"),
        text(l, "Check", "Kontrol Et"),
        text(l, "Auto-sync camera looks & Lower-Third with VeskCam",
          "Kamera LUT ve Alt Bant değişikliklerini VeskCam ile otomatik eşitle"),
        text(l, "Pull from VeskCam", "VeskCam’den Çek"),
        text(l, "Push to VeskCam", "VeskCam’e Gönder"),
        text(l, "Open VeskCam", "VeskCam’i Aç"),
        text(l, "Shared Broadcast Lower-Third", "Ortak Yayın Alt Bandı (Lower-Third)"),
        text(l, "Speaker / Gamer Name", "Eğitmen / Yayıncı Adı"),
        text(l, "Role / Channel Subtitle", "Unvan / Kanal Alt Başlığı"),
        text(l, "VeskCam Teleprompter Scripts", "VeskCam Teleprompter Senaryoları"),
        text(l, "Play / Pause", "Oynat / Duraklat"),
        text(l, "Rewind", "Başa Sar"),
    };
}

std::string paceText(double wordsPerMinute) {
    // The store's value as it stands, like every other pace read-out.
    const auto whole = StudioDisplayText::truncated(wordsPerMinute);
    return whole ? std::to_string(*whole) + " WPM" : std::string("— WPM");
}

NotchButton notchButton(bool isVisible, VeskLanguage l) {
    // X11 has no notch and cannot hide a window from capture: the top-of-screen HUD.
    if (isVisible) return {text(l, "Hide Built-in Top-Screen HUD", "Üst Ekran HUD Gizle"), true};
    return {text(l, "Launch Built-in Top-Screen HUD", "Üst Ekran HUD Aç"), false};
}

std::vector<ScriptRow> scriptRows(const std::vector<TeleprompterScript>& scripts,
                                  const std::optional<std::string>& selectedID) {
    std::vector<ScriptRow> rows;
    rows.reserve(scripts.size());
    for (const auto& script : scripts) {
        ScriptRow row;
        row.id = script.id;
        row.title = script.title;
        row.preview = script.body;
        // One line: each line break reads as a space (a carriage return too, so a
        // script written on another system does not break the row).
        std::replace(row.preview.begin(), row.preview.end(), '\n', ' ');
        std::replace(row.preview.begin(), row.preview.end(), '\r', ' ');
        // Words are counted on the original body, not on the flattened preview.
        row.wordCount = std::to_string(TeleprompterPacingEngine::wordCount(script.body)) + " w";
        // With no selection, no row is selected; a duplicated id would mark every row that carries
        // it.
        row.selected = selectedID && *selectedID == script.id;
        rows.push_back(std::move(row));
    }
    return rows;
}

// An id that does not normalize as a UUID is passed on unchanged rather than dropped.
std::string remoteScriptID(const std::string& id) { return VeskUUID::normalized(id).value_or(id); }

} // namespace CompanionSheetPresenter
