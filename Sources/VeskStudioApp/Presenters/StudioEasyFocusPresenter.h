#pragma once

#include "PortraitBackgroundMode.h"
#include "SoundPadItem.h"
#include "StudioPersonaMode.h"
#include "StudioScene.h"
#include "VeskLanguage.h"

#include <QColor>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the easy-focus workspace shows: the one-click button, the magic pills, the
// scene strip and the action deck, as plain values.
namespace StudioEasyFocusPresenter {

struct OneClick {
    std::string label;
    std::string symbol;
};
OneClick oneClickButton(bool allCoreSourcesReady, VeskLanguage language);

enum class PillKind { centerStage, aiBlur, camShape, greenScreen, cursorZoom, screenDraw, teleprompter, keyHUD, soundPad };
struct Pill {
    PillKind kind;
    std::string padID;   // sound pads only
    std::string symbol;
    std::string label;
    bool isOn = false;
    QColor tint;
    // For a pill whose label is its state (AI Blur reads "Soft"): the name a screen
    // reader keeps, and the state as its description. Empty: the label, none.
    std::string spokenName = {};
    std::string spokenDescription = {};
    friend bool operator==(const Pill&, const Pill&) = default;
};

struct PillInputs {
    bool autoFaceFraming = false;
    PortraitBackgroundMode portraitMode = PortraitBackgroundMode::off;
    bool chromaKeyEnabled = false;
    bool cursorZoomEnabled = false;
    bool screenDrawVisible = false;
};
// The six effect pills, in order.
std::vector<Pill> effectPills(const PillInputs& in, VeskLanguage language);
// The educator's Teleprompter and Key HUD pills; every other persona's first three
// sound pads.
std::vector<Pill> personaPills(StudioPersonaMode persona, bool prompterVisible, bool keystrokeHUDEnabled,
                               const std::vector<SoundPadItem>& pads, VeskLanguage language);
// A pad's colour as an opaque colour.
QColor padColor(std::uint32_t hex);

std::string audioPresetMenuTitle(VeskLanguage language);

// ---- scene strip ----
std::string stripTitle(VeskLanguage language);
struct SceneCard {
    std::string id;
    std::string name;
    std::string symbol;
    bool isActive = false;
    std::optional<std::string> shortcutHint;   // the first four only
    friend bool operator==(const SceneCard&, const SceneCard&) = default;
};
std::vector<SceneCard> sceneCards(const std::vector<StudioScene>& scenes, const std::string& activeSceneID);
// "Ctrl+Shift+<n>" for positions 0 to 3, none after.
std::optional<std::string> sceneShortcutHint(std::size_t position);

struct TemplateItem {
    StudioPersonaMode persona;
    std::string title;
};
std::vector<TemplateItem> templateItems(VeskLanguage language);

// ---- action deck ----
struct RecordLook {
    std::string symbol;
    QColor symbolColor;
    std::string label;
    QColor fill;
    QColor textColor;
    // What a screen reader hears: a name that keeps still while the label counts
    // ("Stop recording"), and the changing part (the time, the countdown) apart.
    std::string spokenName;
    std::string spokenDescription;
};
RecordLook deckRecordButton(std::int64_t countdownRemaining, bool isRecording, double elapsedSeconds,
                            VeskLanguage language);
// "30s" for 29.6 buffered seconds; "—s" when the figure is not a number.
std::string replayLabel(double bufferedSeconds);

struct MuteLook {
    std::string symbol;
    QColor color;
    std::string label;
};
MuteLook micButton(bool muted);
MuteLook systemButton(bool muted, VeskLanguage language);
// The level a channel's meter shows: none while muted.
double shownLevel(bool muted, double level);

} // namespace StudioEasyFocusPresenter
