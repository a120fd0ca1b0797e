#pragma once

#include "RecentExportBannerInfo.h"
#include "StudioInspectorTab.h"
#include "StudioInterfaceLayout.h"
#include "StudioPersonaMode.h"
#include "StudioScene.h"
#include "VeskLanguage.h"

#include <QColor>

#include <optional>
#include <string>
#include <vector>

// What the header, the post-export card, the tray icon and its popover show, as
// plain values computed from the controller's state.
namespace StudioShellPresenter {

// ---- header ----
std::string subtitle(VeskLanguage language);
// "REC 01:05", or "PAUSED 01:05" while paused (English in every language).
std::string recordingPillText(bool isPaused, double elapsedSeconds);
// "LIVE · <platform>".
std::string livePillText(const std::string& platformName);
// While the server has not accepted the stream yet: "CONNECTING · <platform>…".
std::string connectingPillText(const std::string& platformName, VeskLanguage language);

struct SwitchItem {
    std::string label;
    std::string symbol;
    bool isCurrent = false;
};
std::vector<SwitchItem> layoutSwitch(StudioInterfaceLayout current, VeskLanguage language);
std::vector<SwitchItem> personaSwitch(StudioPersonaMode current, VeskLanguage language);
// The inspector tab a persona click turns to; none for the hybrid persona.
std::optional<StudioInspectorTab> inspectorTabForPersona(StudioPersonaMode persona);

enum class HeaderAction { miniHUD, studioMode, camera, library, deck, settings };
struct HeaderState {
    StudioInterfaceLayout layout = StudioInterfaceLayout::easyFocus;
    bool isFloatingPillVisible = false;
    bool studioModeEnabled = false;
    bool isVeskCamLive = false;
    bool isCompanionRunning = false;
    bool isDeckServerRunning = false;
    bool isLive = false;
};
struct HeaderButton {
    HeaderAction action;
    std::string label;     // empty for the icon-only settings button
    std::string symbol;    // empty for the camera button, which shows a dot
    std::string tooltip;   // the accessible name when there is no label
    bool isShown = true;
    bool isActive = false;
};
std::vector<HeaderButton> headerButtons(const HeaderState& state, VeskLanguage language);
// The camera button's dot: success while the camera runs or the companion does.
QColor cameraDotColor(bool isVeskCamLive, bool isCompanionRunning);

// ---- post-export card ----
struct ExportCard {
    std::string symbol;
    QColor symbolColor;
    std::string title;
    std::string fileName;
    bool showsChapters = false;
};
ExportCard exportCard(const RecentExportBannerInfo& banner, VeskLanguage language);

// ---- tray icon ----
struct StatusIcon {
    std::string symbol;
    std::optional<QColor> dot;
    friend bool operator==(const StatusIcon&, const StatusIcon&) = default;
};
StatusIcon statusIcon(bool isRecording, bool isLive);
QColor systemRed();
QColor systemGreen();
QColor systemPurple();

// ---- tray popover ----
struct PopoverRecordButton {
    std::string label;
    std::string symbol;
    QColor tint;
};
PopoverRecordButton popoverRecordButton(bool isRecording, VeskLanguage language);
// "REC 01:05" while recording, none otherwise.
std::optional<std::string> popoverTimer(bool isRecording, double elapsedSeconds);
struct PopoverScene {
    std::string id;
    std::string name;
    std::string symbol;
    bool isActive = false;
};
// The first five scenes; the row whose id is the program scene is active.
std::vector<PopoverScene> popoverScenes(const std::vector<StudioScene>& scenes, const std::string& activeSceneID);

} // namespace StudioShellPresenter
