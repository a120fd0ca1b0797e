/*
 * Builds the plain values for the easy-focus bar: the one-click button, the effect and persona
 * pills, scene cards with shortcut hints, template items, the deck record button and the mute
 * buttons. Each function reads only its arguments and returns a new value. sceneShortcutHint is
 * shared with StudioDocksPresenter's scene rows, so both views give the same scene the same
 * shortcut. Labels go through StudioShellText::text, and colours come from VeskGlassTokens or
 * StudioShellText.
 */
#include "StudioEasyFocusPresenter.h"

#include "StudioShellText.h"
#include "StudioVideoRecorder.h"
#include "VeskGlassTokens.h"

#include <algorithm>

using StudioShellText::text;

namespace StudioEasyFocusPresenter {

// Only the label and symbol change with readiness.
OneClick oneClickButton(bool ready, VeskLanguage language) {
    if (ready) return {text(language, "Studio Ready ✓", "Stüdyo Hazır ✓"), "checkmark.seal.fill"};
    return {text(language, "1-Click Ready (Screen + Cam + Mic)", "Tek Tıkla Hazırla (Ekran + Cam + Mic)"), "bolt.fill"};
}

std::vector<Pill> effectPills(const PillInputs& in, VeskLanguage language) {
    const QColor coral = StudioShellText::coral();
    const std::string blurName = text(language, "AI Blur", "AI Bulanıklık");
    const std::string blurMode = text(language, shortLabelEN(in.portraitMode), shortLabelTR(in.portraitMode));
    const std::string blurLabel = in.portraitMode == PortraitBackgroundMode::off ? blurName : blurMode;
    // The pills keep a fixed order, and the ai-blur pill must stay at index 1 for the spoken-name
    // lines below. Its label is the mode's short name unless the mode is off; camShape is never
    // shown as active.
    std::vector<Pill> pills{
        {PillKind::centerStage, {}, "faceid", text(language, "Face Tracking", "Yüz Takibi"), in.autoFaceFraming, coral},
        {PillKind::aiBlur, {}, "aqi.medium", blurLabel, in.portraitMode != PortraitBackgroundMode::off, coral},
        {PillKind::camShape, {}, "circle.square", text(language, "Cam Shape", "Kamera Şekli"), false, coral},
        {PillKind::greenScreen, {}, "checkerboard.rectangle", text(language, "Green Screen", "Yeşil Perde"),
         in.chromaKeyEnabled, VeskGlassTokens::success()},
        {PillKind::cursorZoom, {}, "plus.magnifyingglass", text(language, "Cursor Zoom", "İmleç Zoom"),
         in.cursorZoomEnabled, StudioShellText::cyan()},
        {PillKind::screenDraw, {}, "pencil.tip.crop.circle", text(language, "Screen Draw", "Ekran Çizimi"),
         in.screenDrawVisible, coral},
    };
    // The label shows the mode as it cycles; a screen reader keeps the pill's name.
    pills[1].spokenName = blurName;
    pills[1].spokenDescription = blurMode;
    return pills;
}

// Each byte is unpacked into an opaque QColor, and the top byte is ignored. For example, 0xFF5D9E
// gives (255, 93, 158).
QColor padColor(std::uint32_t hex) { return QColor((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF); }

// Educator gets the teleprompter and key-HUD pills. Every other persona gets a pill for each of
// the first three pads, or fewer when fewer pads exist, and each pad pill is never active.
std::vector<Pill> personaPills(StudioPersonaMode persona, bool prompterVisible, bool keystrokeHUDEnabled,
                               const std::vector<SoundPadItem>& pads, VeskLanguage language) {
    if (persona == StudioPersonaMode::educator)
        return {{PillKind::teleprompter, {}, "text.viewfinder", "Teleprompter", prompterVisible, StudioShellText::coral()},
                {PillKind::keyHUD, {}, "keyboard", text(language, "Key HUD", "Tuş HUD"), keystrokeHUDEnabled,
                 StudioShellText::cobalt()}};
    std::vector<Pill> pills;
    const std::size_t count = std::min<std::size_t>(pads.size(), 3);
    for (std::size_t i = 0; i < count; ++i) {
        const SoundPadItem& pad = pads[i];
        pills.push_back({PillKind::soundPad, pad.id(), pad.symbolName, text(language, pad.titleEN, pad.titleTR), false,
                         padColor(pad.colorHex)});
    }
    return pills;
}

std::string audioPresetMenuTitle(VeskLanguage language) { return text(language, "Audio Preset", "Ses Profili"); }

std::string stripTitle(VeskLanguage language) { return text(language, "Scenes (⇧⌘1–4)", "Sahneler (⇧⌘1–4)"); }

// Positions 0...3 map to "Ctrl+Shift+1"..."Ctrl+Shift+4", for example 2 gives "Ctrl+Shift+3";
// position 4 and later get no hint.
std::optional<std::string> sceneShortcutHint(std::size_t position) {
    if (position >= 4) return std::nullopt;
    return "Ctrl+Shift+" + std::to_string(position + 1);
}

// One card for each scene, in order; only the scene whose id equals activeSceneID is marked
// active.
std::vector<SceneCard> sceneCards(const std::vector<StudioScene>& scenes, const std::string& activeSceneID) {
    std::vector<SceneCard> cards;
    cards.reserve(scenes.size());
    for (std::size_t i = 0; i < scenes.size(); ++i)
        cards.push_back({scenes[i].id(), scenes[i].name, scenes[i].iconSymbol, scenes[i].id() == activeSceneID,
                         sceneShortcutHint(i)});
    return cards;
}

std::vector<TemplateItem> templateItems(VeskLanguage language) {
    return {{StudioPersonaMode::educator, text(language, "Educator Pack (4 Scenes)", "Eğitimci Paketi (4 Sahne)")},
            {StudioPersonaMode::gamer, text(language, "Gamer Pack (4 Scenes)", "Oyuncu Paketi (4 Sahne)")},
            {StudioPersonaMode::hybrid, text(language, "Full Pro Pack (8 Scenes)", "Tam Paket (8 Sahne)")}};
}

// The countdown replaces only the label and the spoken description. For example, a countdown of 3
// while idle gives "3..." with the idle colours and the spoken name "Record MP4", because
// spokenName was copied from the label before the override.
RecordLook deckRecordButton(std::int64_t countdownRemaining, bool isRecording, double elapsedSeconds,
                            VeskLanguage language) {
    // The look follows the recording alone; the countdown only changes the text.
    RecordLook look;
    if (isRecording) {
        look.symbol = "stop.fill";
        look.symbolColor = Qt::white;
        look.fill = VeskGlassTokens::danger();
        look.textColor = Qt::white;
        look.label = text(language, "Stop", "Durdur") + " " + StudioVideoRecorder::formatDuration(elapsedSeconds);
        look.spokenName = text(language, "Stop recording", "Kaydı Durdur");
        look.spokenDescription = StudioVideoRecorder::formatDuration(elapsedSeconds);
    } else {
        look.symbol = "record.circle.fill";
        look.symbolColor = VeskGlassTokens::danger();
        look.fill = QColor::fromRgbF(1, 1, 1, 0.96f);
        look.textColor = QColor::fromRgbF(0, 0, 0, 0.92f);
        look.label = text(language, "Record MP4", "Kayıt Başlat");
        look.spokenName = look.label;
    }
    if (countdownRemaining >= 1) {
        look.label = std::to_string(countdownRemaining) + "...";
        look.spokenDescription = text(language, "Starting in ", "Başlıyor: ") + std::to_string(countdownRemaining) + "...";
    }
    return look;
}

// Shows the rounded buffered seconds followed by "s", with no language form.
std::string replayLabel(double bufferedSeconds) { return StudioShellText::roundedText(bufferedSeconds) + "s"; }

// The label is "Mic" in both languages; only the symbol and the red or green colour change.
MuteLook micButton(bool muted) {
    return muted ? MuteLook{"mic.slash.fill", VeskGlassTokens::danger(), "Mic"}
                 : MuteLook{"mic.fill", VeskGlassTokens::success(), "Mic"};
}

MuteLook systemButton(bool muted, VeskLanguage language) {
    const std::string label = text(language, "Sys", "Sis");
    return muted ? MuteLook{"speaker.slash.fill", VeskGlassTokens::danger(), label}
                 : MuteLook{"speaker.wave.2.fill", StudioShellText::cyan(), label};
}

// A muted channel shows 0; otherwise the level goes through meterFraction, as the mixer channels
// do.
double shownLevel(bool muted, double level) { return muted ? 0.0 : StudioShellText::meterFraction(level); }

} // namespace StudioEasyFocusPresenter
