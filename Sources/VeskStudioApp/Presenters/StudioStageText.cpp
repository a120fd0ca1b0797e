/*
 * Builds the text for the stage titles and toolbar chips, the capture-target menu labels and the
 * inspector's figures. Bilingual pairs go through StudioDisplayText::text, and figures go through
 * formatted, rounded and truncated, showing "—" when there is no whole number. Window titles are
 * cut by grapheme cluster with QTextBoundaryFinder, and menu labels double each ampersand.
 */
#include "StudioStageText.h"

#include "StudioDisplayText.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <cmath>
#include <cstdio>

namespace StudioStageText {

using StudioDisplayText::formatted;
using StudioDisplayText::rounded;
using StudioDisplayText::text;
using StudioDisplayText::truncated;

// ---- stage ------------------------------------------------------------------

std::string liveStageTitle(VeskLanguage language, const std::string& sceneName) {
    return text(language, "LIVE STAGE · ", "CANLI SAHNE · ") + sceneName;
}

std::string previewTitle(VeskLanguage language, const std::string& sceneName) {
    return text(language, "PREVIEW · ", "ÖNİZLEME · ") + sceneName;
}

std::string programTitle(VeskLanguage language, const std::string& sceneName) {
    // Both languages use the same "PROGRAM · " prefix.
    return text(language, "PROGRAM · ", "PROGRAM · ") + sceneName;
}

std::string transitionCaption(VeskLanguage language, SceneTransitionStyle style) {
    return text(language, labelEN(style), labelTR(style));
}

// ---- toolbar ----------------------------------------------------------------

std::string screenChipTitle(VeskLanguage language, bool capturing, const std::string& targetSummary) {
    // While capturing, the summary with a check mark shows in every language; only the idle title
    // is translated.
    return capturing ? targetSummary + " ✓" : text(language, "Screen", "Ekranı Aç");
}

std::string cameraChipTitle(VeskLanguage language, bool live) {
    // The check-marked titles here and for the microphone are the same in both languages.
    return live ? "VeskCam ✓" : text(language, "VeskCam", "VeskCam Aç");
}

std::string microphoneChipTitle(VeskLanguage language, bool active) {
    return active ? "Mic ✓" : text(language, "Mic", "Mikrofon");
}

std::string drawChipTitle(VeskLanguage language, bool drawing) {
    return drawing ? text(language, "Drawing ON", "Çizim AÇIK") : text(language, "Draw", "Sahne Çiz");
}

std::string toolTitle(VeskLanguage language, PresentationOverlayMode mode) {
    return text(language, labelEN(mode), labelTR(mode));
}

std::string firstCharacters(const std::string& text, int count) {
    const QString s = QString::fromStdString(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    int clusters = 0;
    while (clusters < count && finder.toNextBoundary() != -1) ++clusters;
    // A text with fewer clusters than count is returned unchanged.
    if (clusters < count) return text;
    // The position is in UTF-16 units at a cluster boundary, so left() never splits a cluster.
    return s.left(finder.position()).toStdString();
}

std::string menuEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        // Qt menus read a single & as a mnemonic marker; doubling it shows a literal ampersand, so
        // "A&B" becomes "A&&B".
        if (c == '&') out += '&';
    }
    return out;
}

std::string windowMenuLabel(const StudioWindowTarget& window) {
    // The app name is kept whole and only the title is shortened; escaping runs after joining, so
    // both parts are covered.
    return menuEscaped(window.appName + " — " + firstCharacters(window.title, windowTitleCharacters));
}

std::string displayMenuLabel(const StudioDisplayTarget& display) { return menuEscaped(display.title); }

std::string orientationTitle(CanvasResolutionPreset resolution) { return isVertical(resolution) ? "9:16" : "16:9"; }

CanvasResolutionPreset toggledOrientation(CanvasResolutionPreset resolution) {
    // Any vertical preset toggles to fullHD1080 and any other to verticalShorts1080, so a
    // different horizontal resolution is not kept.
    return isVertical(resolution) ? CanvasResolutionPreset::fullHD1080 : CanvasResolutionPreset::verticalShorts1080;
}

// ---- inspector figures ------------------------------------------------------

namespace {
std::string decimal(std::optional<std::int64_t> value, const char* suffix) {
    // A missing value reads "—" without its suffix.
    if (!value) return "—";
    char buffer[40];
    // 40 bytes hold any long long plus the short suffixes passed here.
    std::snprintf(buffer, sizeof buffer, "%lld%s", static_cast<long long>(*value), suffix);
    return buffer;
}
} // namespace

// Rounds half away from zero after scaling, so 0.857 gives "86%".
std::string percentText(double fraction) { return decimal(rounded(fraction * 100), "%"); }

// Truncates toward zero, so 24.9 gives "24px".
std::string pixelText(double value) { return decimal(truncated(value), "px"); }

// The sign is always shown, so 0.5 gives "+0.5 EV".
std::string exposureText(double ev) { return formatted("%+.1f EV", ev); }
std::string warmthText(double shift) { return formatted("%+.2f", shift); }
std::string zoomText(double zoom) { return formatted("%.2fx", zoom); }
std::string toleranceText(double value) { return formatted("%.2f", value); }
// Truncated like the pixel figure, with no suffix.
std::string wordsPerMinuteText(double wpm) { return decimal(truncated(wpm), ""); }

} // namespace StudioStageText
