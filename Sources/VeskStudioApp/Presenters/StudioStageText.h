#pragma once

#include "CanvasResolutionPreset.h"
#include "PresentationOverlayMode.h"
#include "SceneTransitionStyle.h"
#include "StudioCaptureTargets.h"
#include "VeskLanguage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The texts of the canvas stage and the inspector: titles, chip labels, capture menu
// rows and the figures the inspector's sliders and rows read out.
namespace StudioStageText {

// ---- stage ----
// "LIVE STAGE · name", "PREVIEW · name", "PROGRAM · name".
std::string liveStageTitle(VeskLanguage language, const std::string& sceneName);
std::string previewTitle(VeskLanguage language, const std::string& sceneName);
std::string programTitle(VeskLanguage language, const std::string& sceneName);
std::string transitionCaption(VeskLanguage language, SceneTransitionStyle style);

// ---- toolbar ----
// The screen chip: "Screen" while capture is off, else the target summary and " ✓".
std::string screenChipTitle(VeskLanguage language, bool capturing, const std::string& targetSummary);
std::string cameraChipTitle(VeskLanguage language, bool live);
std::string microphoneChipTitle(VeskLanguage language, bool active);
std::string drawChipTitle(VeskLanguage language, bool drawing);
std::string toolTitle(VeskLanguage language, PresentationOverlayMode mode);
// The capture menu's row of a window: the application, " — " and the first 34
// characters (grapheme clusters) of the title, "&" doubled for the menu.
std::string windowMenuLabel(const StudioWindowTarget& window);
// A display's row: its title, "&" doubled for the menu.
std::string displayMenuLabel(const StudioDisplayTarget& display);
// The first `count` grapheme clusters of `text`.
std::string firstCharacters(const std::string& text, int count);
// "&" doubled, so a menu shows it instead of taking it as a mnemonic.
std::string menuEscaped(const std::string& text);
inline constexpr std::size_t windowMenuRowLimit = 14;
inline constexpr int windowTitleCharacters = 34;
// "16:9" or "9:16".
std::string orientationTitle(CanvasResolutionPreset resolution);
// The canvas the orientation chip switches to.
CanvasResolutionPreset toggledOrientation(CanvasResolutionPreset resolution);

// ---- inspector figures (StudioDisplayText rounds and formats them) ----
// round(value × 100) and "%": 0.785 -> "79%"; "—" when not a number.
std::string percentText(double fraction);
// The value cut toward zero and "px": 23.9 -> "23px".
std::string pixelText(double value);
std::string exposureText(double ev);        // "+0.0 EV"
std::string warmthText(double shift);       // "+0.00"
std::string zoomText(double zoom);          // "1.00x"
std::string toleranceText(double value);    // "0.28"
std::string wordsPerMinuteText(double wpm); // "135"

} // namespace StudioStageText
