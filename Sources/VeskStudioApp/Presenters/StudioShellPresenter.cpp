/*
 * Turns the controller's recording, streaming, layout, persona and export state into labels,
 * symbols, tints and flags for the header, the post-export card, the tray icon and its popover.
 * Each function is a stateless mapping from its arguments, so calls may come in any order and
 * repeat freely. Bilingual strings go through StudioShellText::text, which picks the English or
 * Turkish form of each pair by language, and colours come from VeskGlassTokens, StudioShellText or
 * fixed RGB values.
 */
#include "StudioShellPresenter.h"

#include "StudioShellText.h"
#include "StudioVideoRecorder.h"
#include "VeskGlassTokens.h"

#include <algorithm>

using StudioShellText::text;

namespace StudioShellPresenter {

std::string subtitle(VeskLanguage language) {
    // The compositor runs on the processor's cores; there is no GPU path to name.
    return text(language, "Multi-Core CPU Studio · Native VeskCam AI Sync",
                "Çok Çekirdekli CPU Yayın Stüdyosu · Canlı VeskCam AI Uyumlu");
}

std::string recordingPillText(bool isPaused, double elapsedSeconds) {
    // Only the duration varies. The prefix stays English, so the pill reads the same in every
    // language.
    return std::string(isPaused ? "PAUSED " : "REC ") + StudioVideoRecorder::formatDuration(elapsedSeconds);
}

std::string livePillText(const std::string& platformName) { return "LIVE · " + platformName; }

std::string connectingPillText(const std::string& platformName, VeskLanguage language) {
    // The platform name is inserted unchanged into both language forms; only the surrounding words
    // are translated.
    return text(language, "CONNECTING · " + platformName + "…", "BAĞLANIYOR · " + platformName + "…");
}

std::vector<SwitchItem> layoutSwitch(StudioInterfaceLayout current, VeskLanguage language) {
    std::vector<SwitchItem> items;
    // Items come in a fixed order, easy focus then pro workbench, and at most one carries
    // isCurrent, the one equal to current.
    for (const auto layout : {StudioInterfaceLayout::easyFocus, StudioInterfaceLayout::proWorkbench})
        items.push_back({text(language, labelEN(layout), labelTR(layout)), symbolName(layout), layout == current});
    return items;
}

std::vector<SwitchItem> personaSwitch(StudioPersonaMode current, VeskLanguage language) {
    std::vector<SwitchItem> items;
    // Educator, gamer, hybrid in that order, with the same single-current marking as the layout
    // switch.
    for (const auto persona : {StudioPersonaMode::educator, StudioPersonaMode::gamer, StudioPersonaMode::hybrid})
        items.push_back({text(language, labelEN(persona), labelTR(persona)), symbolName(persona), persona == current});
    return items;
}

std::optional<StudioInspectorTab> inspectorTabForPersona(StudioPersonaMode persona) {
    switch (persona) {
    case StudioPersonaMode::educator: return StudioInspectorTab::educator;
    case StudioPersonaMode::gamer: return StudioInspectorTab::gamer;
    // A hybrid click turns no tab, so the caller leaves the inspector where it is.
    case StudioPersonaMode::hybrid: return std::nullopt;
    }
    // Reached only for a value outside the three listed personas.
    return std::nullopt;
}

std::vector<HeaderButton> headerButtons(const HeaderState& s, VeskLanguage language) {
    // Six buttons, always in this order. The fifth field is isShown and the sixth isActive. Studio
    // Mode is shown only in the pro workbench layout. Deck is active while its server runs or
    // while live. Library and Settings are never active. The camera has no symbol because it shows
    // a dot.
    return {
        {HeaderAction::miniHUD, text(language, "Mini HUD", "Mini Bar"), "capsule.portrait.tophalf.filled",
         text(language, "Floating Recording Pill (⌥⌘H)", "Yüzen Mini Yayın Çubuğu (⌥⌘H)"), true,
         s.isFloatingPillVisible},
        {HeaderAction::studioMode, text(language, "Studio Mode", "Stüdyo Modu"), "rectangle.split.2x1", {},
         s.layout == StudioInterfaceLayout::proWorkbench, s.studioModeEnabled},
        {HeaderAction::camera, "VeskCam", {}, {}, true, s.isVeskCamLive},
        {HeaderAction::library, text(language, "Library", "Kayıtlar"), "film.stack", {}, true, false},
        {HeaderAction::deck, text(language, "Deck", "Yayın"), "qrcode", {}, true, s.isDeckServerRunning || s.isLive},
        {HeaderAction::settings, {}, "gearshape.fill", text(language, "Settings", "Ayarlar"), true, false},
    };
}

QColor cameraDotColor(bool isVeskCamLive, bool isCompanionRunning) {
    // Either the camera or the companion running is enough for the success colour; with neither
    // running the dot is coral.
    return isVeskCamLive || isCompanionRunning ? VeskGlassTokens::success() : StudioShellText::coral();
}

ExportCard exportCard(const RecentExportBannerInfo& banner, VeskLanguage language) {
    ExportCard card;
    // A replay clip gets a bolt in the warning colour; any other export gets a check in the
    // success colour.
    card.symbol = banner.isReplayClip ? "bolt.circle.fill" : "checkmark.circle.fill";
    card.symbolColor = banner.isReplayClip ? VeskGlassTokens::warning() : VeskGlassTokens::success();
    const std::string& d = banner.durationText;
    card.title = banner.isReplayClip ? text(language, "Instant Replay Clip Saved (" + d + ")",
                                            "Anlık Klip Kaydedildi (" + d + ")")
                                     : text(language, "Recording Saved (" + d + ")", "Kayıt Tamamlandı (" + d + ")");
    // Only the last path component is shown, not the folder.
    card.fileName = banner.url.filename().string();
    // A replay clip never shows chapters, even when the banner reports some.
    card.showsChapters = banner.hasChapters && !banner.isReplayClip;
    return card;
}

// Fixed RGB values for the tray icon's dot and the popover's record tint.
QColor systemRed() { return QColor(255, 59, 48); }
QColor systemGreen() { return QColor(52, 199, 89); }
QColor systemPurple() { return QColor(175, 82, 222); }

StatusIcon statusIcon(bool isRecording, bool isLive) {
    StatusIcon icon;
    icon.symbol = isLive ? "dot.radiowaves.left.and.right" : "play.tv.fill";
    // Recording takes precedence. Recording while live gives a red dot, live alone gives green,
    // and neither gives no dot at all. The symbol depends only on isLive.
    if (isRecording) icon.dot = systemRed();
    else if (isLive) icon.dot = systemGreen();
    return icon;
}

PopoverRecordButton popoverRecordButton(bool isRecording, VeskLanguage language) {
    // While recording the button stops and is red; otherwise it records and is purple.
    if (isRecording) return {text(language, "Stop Rec", "Durdur"), "stop.fill", systemRed()};
    return {text(language, "Record", "Kaydet"), "record.circle.fill", systemPurple()};
}

std::optional<std::string> popoverTimer(bool isRecording, double elapsedSeconds) {
    // None when idle, so the popover can hide the timer row entirely.
    if (!isRecording) return std::nullopt;
    return "REC " + StudioVideoRecorder::formatDuration(elapsedSeconds);
}

std::vector<PopoverScene> popoverScenes(const std::vector<StudioScene>& scenes, const std::string& activeSceneID) {
    std::vector<PopoverScene> rows;
    // Caps the list at five rows; fewer scenes give fewer rows, and an empty list gives none.
    const std::size_t count = std::min<std::size_t>(scenes.size(), 5);
    for (std::size_t i = 0; i < count; ++i)
        rows.push_back({scenes[i].id(), scenes[i].name, scenes[i].iconSymbol, scenes[i].id() == activeSceneID});
    return rows;
}

} // namespace StudioShellPresenter
