/*
 * Builds the plain values the stream and deck sheet draws: localized strings, the remote card's
 * start and stop look, the ffmpeg chip, the platform segments and the bitrate slider mapping.
 * Every function is stateless apart from platformSegments, which builds its list once and hands
 * back the same reference on each call. The three bitrate functions work as a set:
 * bitrateSliderIndex turns a stored kbps into a slider step, bitrateForSliderIndex turns a step
 * back into kbps, and bitrateSliderSteps bounds both. The view is expected to show bitrateText of
 * the stored value, which is not clamped.
 */
#include "StreamDeckSheetPresenter.h"

#include "StudioDisplayText.h"
#include "VeskGlassTokens.h"
#include "VeskTextTrim.h"

#include <QUrl>

#include <algorithm>

namespace StreamDeckSheetPresenter {
using StudioDisplayText::text;

// The braces fill Texts by position, so each string must sit in the same order as the fields Texts
// declares; adding, removing or moving a field there needs the same change here. "Platform" is the
// one entry with no Turkish form.
Texts texts(VeskLanguage l) {
    return {
        text(l, "RTMP Live Streaming & VeskDeck Mobile Remote", "RTMP Canlı Yayın & VeskDeck Mobil Kumanda"),
        text(l, "Keyring-protected stream keys · Zero-dependency Wi-Fi Touch Control Deck",
          "Sistem anahtarlığı korumalı yayın anahtarları · Wi-Fi dokunmatik kontrol masası"),
        text(l, "VeskDeck — Mobile Remote Deck & LAN Preview", "VeskDeck — Mobil Kumanda Masası & LAN Önizleme"),
        text(l,
          "Scan the QR code from the browser of your phone or tablet on the same Wi-Fi to switch scenes, trigger "
          "soundboard pads, save instant clips, stamp chapters, and control VeskCam teleprompter with zero cloud or "
          "account.",
          "Aynı Wi-Fi’deki telefon veya tabletten QR kodu okutarak sahneleri değiştirin, ses tahtasını çalın, anlık "
          "klip kaydedin, bölüm damgası ekleyin ve VeskCam teleprompter’ı yönetin."),
        text(l, "Copy address", "Adresi kopyala"),
        text(l, "Open in Browser", "Tarayıcıda Aç"),
        text(l, "Live RTMP / RTMPS Broadcasting", "Canlı RTMP / RTMPS Yayını"),
        "Platform",
        text(l, "Ingest Server URL", "Yayın Sunucu Adresi (Ingest URL)"),
        text(l, "Stream Key (System Keyring Only)", "Yayın Anahtarı (Yalnızca Sistem Anahtarlığı)"),
        text(l, "Stored securely in the keyring ✓", "Anahtarlıkta güvende ✓"),
        text(l, "Paste stream key...", "Yayın anahtarını yapıştırın..."),
        text(l, "Save to Keyring", "Anahtarlığa Kaydet"),
        text(l, "Delete", "Sil"),
        text(l, "Stream Bitrate:", "Yayın Bit Hızı:"),
        text(l,
          "Tip: Install optional `ffmpeg` (`sudo apt install ffmpeg`) to enable RTMP push to YouTube/Twitch/Kick. "
          "Local H.264/HEVC Recording, Instant Replay, and VeskDeck work 100% natively without ffmpeg.",
          "İpucu: YouTube/Twitch/Kick canlı yayını için opsiyonel `ffmpeg` kurabilirsiniz (`sudo apt install "
          "ffmpeg`). Yerel H.264/HEVC Kayıt, Anlık Klip ve VeskDeck tamamen yerel çalışır."),
    };
}

bool isOpenableURL(const std::string& url) {
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    return parsed.isValid() && (parsed.scheme() == QLatin1String("http") || parsed.scheme() == QLatin1String("https")) &&
           !parsed.host().isEmpty();
}

// A stopped server keeps showsOpenInBrowser at its default false. A running one offers the browser
// button only when its address passes isOpenableURL, so a running server with an unusable address
// still shows Stop and "LIVE QR".
DeckCard deckCard(bool isRunning, const std::string& url, VeskLanguage l) {
    DeckCard card;
    if (isRunning) {
        card.startStopTitle = text(l, "Stop VeskDeck Server", "VeskDeck Sunucusunu Durdur");
        card.startStopSymbol = "stop.fill";
        card.showsOpenInBrowser = isOpenableURL(url);
        card.qrCaption = "LIVE QR";
        card.qrCaptionColor = VeskGlassTokens::success();
    } else {
        card.startStopTitle = text(l, "Start VeskDeck Server", "VeskDeck Sunucusunu Başlat");
        card.startStopSymbol = "play.fill";
        card.qrCaption = "OFFLINE";
        card.qrCaptionColor = VeskGlassTokens::textMuted();
    }
    return card;
}

// showsTip is true only when ffmpeg is missing, so the sheet shows the ffmpegTip text only then.
FFmpegChip ffmpegChip(bool found) {
    if (found) return {"ffmpeg ✓", VeskGlassTokens::success(), false};
    return {"ffmpeg missing", VeskGlassTokens::warning(), true};
}

// The function-local static is built on the first call and lives for the rest of the program, so
// the returned reference stays valid. The list order (YouTube, Twitch, Kick, Facebook, custom) is
// the segment order on screen.
const std::vector<PlatformSegment>& platformSegments() {
    static const std::vector<PlatformSegment> segments = [] {
        std::vector<PlatformSegment> list;
        for (const auto p : {StreamPlatformPreset::youtube, StreamPlatformPreset::twitch, StreamPlatformPreset::kick,
                             StreamPlatformPreset::facebook, StreamPlatformPreset::custom})
            list.push_back({p, displayName(p), defaultIngestURL(p)});
        return list;
    }();
    return segments;
}

// Text made only of spaces and newlines, such as " \n ", trims to empty and cannot be saved.
bool canSaveKey(const std::string& typed) { return !VeskTextTrim::whitespaceAndNewlines(typed).empty(); }

// (15000 − 2000) / 500 = 26, so slider indices run 0...26, which is 27 positions.
int bitrateSliderSteps() { return static_cast<int>((bitrateMaximum - bitrateMinimum) / bitrateStep); }

// The value is clamped first, so anything under 2000 maps to step 0 and anything over 15000 maps
// to step 26. For example, 6249 gives (4249 + 250) / 500 = 8, which is 6000 kbps, while 6250 gives
// 4500 / 500 = 9, which is 6500 kbps.
int bitrateSliderIndex(std::int64_t kbps) {
    const std::int64_t held = std::clamp(kbps, bitrateMinimum, bitrateMaximum);
    // Nearest step, halves up.
    return static_cast<int>((held - bitrateMinimum + bitrateStep / 2) / bitrateStep);
}

// The index is held to 0...26 before scaling. For example, 9 gives 2000 + 9 × 500 = 6500, and 40
// gives 15000.
std::int64_t bitrateForSliderIndex(int index) {
    return bitrateMinimum + std::clamp(index, 0, bitrateSliderSteps()) * bitrateStep;
}

std::string bitrateText(std::int64_t kbps) { return std::to_string(kbps) + " kbps"; }

std::string liveButtonTitle(bool isLive, VeskLanguage l) {
    return isLive ? text(l, "Stop Live Stream", "Canlı Yayını Durdur") : text(l, "Go Live Now", "Canlı Yayını Başlat");
}

} // namespace StreamDeckSheetPresenter
