#pragma once

#include "StreamPlatformPreset.h"
#include "VeskLanguage.h"

#include <QColor>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the stream and deck sheet shows: the phone remote's card (address, start and
// stop, QR caption) and the live card (ffmpeg, platform, key, bitrate, Go Live).
namespace StreamDeckSheetPresenter {

struct Texts {
    std::string title;
    std::string subtitle;
    std::string deckTitle;
    std::string deckDescription;
    std::string copyAddress;     // tooltip of the copy button
    std::string openInBrowser;
    std::string liveTitle;
    std::string platform;
    std::string ingestCaption;
    std::string keyCaption;
    std::string keyStored;       // the badge
    std::string keyPlaceholder;
    std::string saveKey;
    std::string deleteKey;
    std::string bitrateCaption;
    std::string ffmpegTip;
};
Texts texts(VeskLanguage language);

struct DeckCard {
    std::string startStopTitle;
    std::string startStopSymbol;
    bool showsOpenInBrowser = false;
    std::string qrCaption;   // "LIVE QR" / "OFFLINE"
    QColor qrCaptionColor;
    friend bool operator==(const DeckCard&, const DeckCard&) = default;
};
DeckCard deckCard(bool isRunning, const std::string& url, VeskLanguage language);
// An http(s) address with a host.
bool isOpenableURL(const std::string& url);

struct FFmpegChip {
    std::string text;
    QColor color;
    bool showsTip = false;
    friend bool operator==(const FFmpegChip&, const FFmpegChip&) = default;
};
FFmpegChip ffmpegChip(bool found);

struct PlatformSegment {
    StreamPlatformPreset platform;
    std::string title;         // shown as written
    std::string placeholder;   // the platform's own ingest address
};
const std::vector<PlatformSegment>& platformSegments();

// The typed key can be saved once it holds more than white space.
bool canSaveKey(const std::string& typed);

// The bitrate slider: 2000...15000 kbps in steps of 500.
constexpr std::int64_t bitrateMinimum = 2000;
constexpr std::int64_t bitrateMaximum = 15000;
constexpr std::int64_t bitrateStep = 500;
// The slider's step for a stored bitrate (held to the ends).
int bitrateSliderIndex(std::int64_t kbps);
std::int64_t bitrateForSliderIndex(int index);
int bitrateSliderSteps();
// "6000 kbps": the stored value, inside the slider's range or not.
std::string bitrateText(std::int64_t kbps);

std::string liveButtonTitle(bool isLive, VeskLanguage language);

} // namespace StreamDeckSheetPresenter
