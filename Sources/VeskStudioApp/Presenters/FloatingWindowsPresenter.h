#pragma once

#include "StudioScene.h"
#include "TeleprompterScript.h"
#include "TeleprompterSettings.h"
#include "VeskLanguage.h"
#include "VeskScreenLayout.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>
#include <string>
#include <vector>

// What the control pill and the teleprompter window show and where they go, as plain
// values computed from the controller's state. Coordinates are Qt's: root pixels,
// origin at the top left.
namespace FloatingWindowsPresenter {

// ---- control pill ----
inline constexpr QSize pillSize{688, 52};
inline constexpr int pillBottomMargin = 18;   // above the bottom of the free area
inline constexpr int pillChipCount = 4;

// The recording time while recording, else "VeskStudio".
std::string pillStatusText(bool isRecording, double elapsedSeconds);
// Recording wins over live; idle shows the accent.
QColor pillStatusDotColor(bool isRecording, bool isLive);

struct PillChip {
    std::string sceneID;
    std::string label;     // "1" ... "4": the position, not a scene property
    std::string tooltip;   // the scene's name
    bool isActive = false;
    friend bool operator==(const PillChip&, const PillChip&) = default;
};
// One chip for each of the first four scenes; the program scene is highlighted.
std::vector<PillChip> pillChips(const std::vector<StudioScene>& scenes, const std::string& activeSceneID);

struct PillRecordButton {
    std::string symbol;
    std::string label;
    QColor fill;
    std::string accessibleName;   // what it does ("Start Recording"), not its short label
    friend bool operator==(const PillRecordButton&, const PillRecordButton&) = default;
};
PillRecordButton pillRecordButton(bool isRecording, VeskLanguage language);

enum class PillIcon { pause, replay, chapter, microphone, cursorZoom, screenDraw, prompter, openStudio, close };

struct PillState {
    bool isRecording = false;
    bool isRecordingPaused = false;
    bool isMicMuted = false;
    bool isCursorZoomEnabled = false;
    bool isFullScreenDrawVisible = false;
    bool isNotchPrompterVisible = false;
};

struct PillIconButton {
    PillIcon icon;
    std::string symbol;
    QColor tint;
    bool isActive = false;
    bool isShown = true;
    std::string tooltip;          // empty: no help text
    std::string accessibleName;   // the tooltip, or what the button does when it has none
    friend bool operator==(const PillIconButton&, const PillIconButton&) = default;
};
// The nine circular buttons, left to right.
std::vector<PillIconButton> pillIconButtons(const PillState& state, VeskLanguage language);

// Where a new pill goes on `screen` (its top-left corner): centred on the free area,
// 18 px above its bottom.
QPoint pillOrigin(const VeskScreen& screen);
// After the screens changed: a new place on the primary screen when the pill no
// longer meets any screen, else none (it stays where the user put it).
std::optional<QPoint> pillOriginAfterScreensChanged(const QRect& pillFrame, const std::vector<VeskScreen>& screens);

// ---- teleprompter window ----
inline constexpr int prompterTopMargin = 8;
inline constexpr double prompterMinWidth = 240, prompterMaxWidth = 2000;
inline constexpr double prompterMinHeight = 80, prompterMaxHeight = 1200;
inline constexpr double prompterMinFont = 14, prompterMaxFont = 56;

// The window size, the font and the opacity held to what the window can show:
// 240...2000 × 80...1200, font 14...56, opacity 0...1; a value that is not a number
// takes the default.
TeleprompterSettings clampedPrompterSettings(TeleprompterSettings settings);
QSize prompterPanelSize(const TeleprompterSettings& settings);
// Centred at the top of `screen`'s full frame, 8 px below its top edge.
QPoint prompterOrigin(QSize panel, const VeskScreen& screen);

// "VeskCam Prompter · " and the script's title, or "Script" without a script.
std::string prompterTitle(const std::optional<TeleprompterScript>& script);
// The pace's whole part and " WPM" ("135 WPM" for 135.9); "— WPM" without one.
std::string prompterPaceText(double wordsPerMinute);
// The badge beside the title.
std::string prompterBadge(VeskLanguage language);

struct PrompterButton {
    std::string symbol;
    std::string accessibleName;
};
enum class PrompterAction { slower, faster, restart, playPause, close };
PrompterButton prompterButton(PrompterAction action, bool isScrolling, VeskLanguage language);

} // namespace FloatingWindowsPresenter
