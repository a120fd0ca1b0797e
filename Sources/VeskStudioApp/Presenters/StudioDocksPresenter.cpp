/*
 * Turns controller state into rows, channels, labels and colours for the workbench docks, without
 * keeping any state between calls. Scene rows follow the scene order and borrow shortcut hints
 * from StudioEasyFocusPresenter; source rows list a scene's layers in reverse order. The mixer
 * builds three channels from the mixer settings and the meter snapshot, and the broadcast helpers
 * choose titles and looks from recording, countdown, live and clip flags. Number formatting goes
 * through StudioShellText, so figures that do not fit show "—".
 */
#include "StudioDocksPresenter.h"

#include "StudioEasyFocusPresenter.h"
#include "StudioShellText.h"
#include "StudioVideoRecorder.h"
#include "VeskGlassTokens.h"

#include <cmath>

using StudioShellText::text;

namespace StudioDocksPresenter {

namespace {
// Takes the colour by value and returns it with only its alpha replaced; setAlphaF takes a float,
// hence the narrowing.
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}
} // namespace

// Each scene gets one row, in the order given. Program wins over preview: a scene that is both
// active and preview shows only as program, and preview shows only while studio mode is on. The
// shortcut comes from sceneShortcutHint, so only the first four rows carry one.
std::vector<SceneRow> sceneRows(const std::vector<StudioScene>& scenes, const std::string& activeSceneID,
                                const std::string& previewSceneID, bool studioModeEnabled) {
    const QColor accent = StudioShellText::accent();
    const QColor preview = StudioShellText::cobalt();
    std::vector<SceneRow> rows;
    rows.reserve(scenes.size());
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        const StudioScene& scene = scenes[i];
        SceneRow row;
        row.id = scene.id();
        row.name = scene.name;
        row.symbol = scene.iconSymbol;
        row.isProgram = scene.id() == activeSceneID;
        row.isPreview = !row.isProgram && studioModeEnabled && scene.id() == previewSceneID;
        row.shortcut = StudioEasyFocusPresenter::sceneShortcutHint(i);
        // The three looks are mutually exclusive: program uses the accent colour at a stronger
        // fill, preview uses cobalt, and every other row uses the plain surface colours.
        if (row.isProgram) {
            row.symbolColor = VeskGlassTokens::success();
            row.fill = withAlpha(accent, 0.28);
            row.border = withAlpha(accent, 0.75);
        } else if (row.isPreview) {
            row.symbolColor = preview;
            row.fill = withAlpha(preview, 0.2);
            row.border = withAlpha(preview, 0.6);
        } else {
            row.symbolColor = VeskGlassTokens::textSecondary();
            row.fill = VeskGlassTokens::surface1();
            row.border = VeskGlassTokens::borderSubtle();
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<PackItem> packItems(VeskLanguage language) {
    return {{StudioPersonaMode::educator, text(language, "Load Educator Pack", "Eğitimci Paketi Yükle"),
             "graduationcap.fill"},
            {StudioPersonaMode::gamer, text(language, "Load Gamer Pack", "Oyuncu Paketi Yükle"), "gamecontroller.fill"},
            {StudioPersonaMode::hybrid, text(language, "Load Full Pro Pack (8 Scenes)", "Tam Pro Paket (8 Sahne)"),
             "sparkles.tv.fill"}};
}

// With no scene the list is empty. Otherwise the loop walks the layers vector from back to front,
// so the last layer in the vector becomes the first row.
std::vector<SourceRow> sourceRows(const std::optional<StudioScene>& scene, const std::optional<std::string>& selectedID,
                                  VeskLanguage language) {
    std::vector<SourceRow> rows;
    if (!scene) return rows;
    const QColor accent = StudioShellText::accent();
    rows.reserve(scene->layers.size());
    for (auto it = scene->layers.rbegin(); it != scene->layers.rend(); ++it) {
        const StudioSourceLayer& layer = *it;
        SourceRow row;
        row.id = layer.id();
        row.name = layer.name;
        row.symbol = symbolName(layer.kind);
        row.symbolColor = layer.kind == StudioSourceKind::veskCam ? StudioShellText::coral() : accent;
        // A row is selected only when an id is chosen and it equals this layer's id; with no
        // selection, no row is selected.
        row.isSelected = selectedID && *selectedID == layer.id();
        row.nameColor = layer.isVisible ? VeskGlassTokens::textPrimary() : VeskGlassTokens::textMuted();
        row.eyeSymbol = layer.isVisible ? "eye.fill" : "eye.slash";
        row.eyeColor = layer.isVisible ? VeskGlassTokens::textSecondary() : VeskGlassTokens::textMuted();
        row.lockSymbol = layer.isLocked ? "lock.fill" : "lock.open";
        row.lockColor = layer.isLocked ? VeskGlassTokens::warning() : VeskGlassTokens::textMuted();
        row.fill = row.isSelected ? withAlpha(accent, 0.24) : VeskGlassTokens::surface1();
        // An unselected row still gets a border colour, only a transparent one.
        row.border = row.isSelected ? withAlpha(accent, 0.7) : QColor(Qt::transparent);
        row.isVisible = layer.isVisible;
        row.isLocked = layer.isLocked;
        // The accessible names add a localized suffix to the layer name, such as "Camera" + "
        // visible". The isVisible and isLocked flags carry the switch states beside them.
        row.visibilityName = layer.name + StudioShellText::text(language, " visible", " görünür");
        row.lockName = layer.name + StudioShellText::text(language, " locked", " kilitli");
        rows.push_back(std::move(row));
    }
    return rows;
}

StudioInspectorTab inspectorTabForKind(StudioSourceKind kind) {
    return kind == StudioSourceKind::veskCam ? StudioInspectorTab::veskCam : StudioInspectorTab::source;
}

// One item for each entry of VeskEnumNames<StudioSourceKind>::values, in that order, with
// localized label and symbol looked up by kind.
std::vector<AddItem> addSourceItems(VeskLanguage language) {
    std::vector<AddItem> items;
    for (const auto& [kind, name] : VeskEnumNames<StudioSourceKind>::values)
        items.push_back({kind, text(language, labelEN(kind), labelTR(kind)), symbolName(kind)});
    return items;
}

// The seconds are converted to milliseconds before rounding. For example, 0.35 gives 350 and so
// "350ms"; when rounded gives no value, the text is "—".
std::string transitionDurationText(double seconds) {
    const auto ms = StudioShellText::rounded(seconds * 1000);
    return ms ? std::to_string(*ms) + "ms" : std::string("—");
}

// The value is scaled by 100 before roundedText, so 1.0 reads as "100%".
std::string percentText(double value) { return StudioShellText::roundedText(value * 100) + "%"; }

// Anything below 0.01 counts as muted, so a volume of 0.005 shows as muted even though it is not
// zero.
bool isSoundboardMuted(double volume) { return volume < 0.01; }

// Acts as a toggle: a muted board comes back at 0.9, and any other level drops to 0.
double soundboardVolumeAfterMute(double volume) { return isSoundboardMuted(volume) ? 0.9 : 0.0; }

// Always returns three channels, in the order microphone, desktop, soundboard. A muted channel
// shows a meter fraction of 0 whatever its level.
std::vector<Channel> channels(const MixerInputs& in, VeskLanguage language) {
    const AudioMixerSettings& a = in.audio;
    const AudioMeterSnapshot& m = in.meters;
    const auto titleColor = [](bool muted) {
        return muted ? VeskGlassTokens::textMuted() : VeskGlassTokens::textPrimary();
    };
    const auto muteColor = [](bool muted) {
        return muted ? VeskGlassTokens::danger() : VeskGlassTokens::textPrimary();
    };
    const auto fraction = [](bool muted, double level) { return muted ? 0.0 : StudioShellText::meterFraction(level); };

    // The badge reads "OFF" while the microphone is inactive, and otherwise "OPEN" or "GATE" by
    // the gate state. The badge colour follows the gate alone. The gain slider runs 0...2.0.
    Channel mic{ChannelKind::microphone,
                a.micMuted ? "mic.slash.fill" : "mic.fill",
                muteColor(a.micMuted),
                text(language, "Microphone", "Mikrofon"),
                titleColor(a.micMuted),
                a.micMuted,
                fraction(a.micMuted, m.micLevel()),
                !in.isMicrophoneActive ? "OFF" : m.isMicGateOpen() ? "OPEN" : "GATE",
                m.isMicGateOpen() ? VeskGlassTokens::success() : VeskGlassTokens::textMuted(),
                a.micGain,
                0,
                2.0,
                percentText(a.micGain)};
    // The badge reads "48kHz" in cyan only while screen capture is active, and "IDLE" otherwise.
    // The slider runs 0...1.5.
    Channel desktop{ChannelKind::desktop,
                    a.systemAudioMuted ? "speaker.slash.fill" : "speaker.wave.2.fill",
                    muteColor(a.systemAudioMuted),
                    text(language, "Desktop / Game", "Sistem / Oyun Sesi"),
                    titleColor(a.systemAudioMuted),
                    a.systemAudioMuted,
                    fraction(a.systemAudioMuted, m.systemLevel()),
                    in.isScreenCaptureActive ? "48kHz" : "IDLE",
                    in.isScreenCaptureActive ? StudioShellText::cyan() : VeskGlassTokens::textMuted(),
                    a.systemAudioVolume,
                    0,
                    1.5,
                    percentText(a.systemAudioVolume)};
    // The soundboard has no mute flag of its own; its mute state comes from its volume through
    // isSoundboardMuted.
    const bool boardMuted = isSoundboardMuted(a.soundboardVolume);
    Channel board{ChannelKind::soundboard,
                  "waveform.circle.fill",
                  muteColor(boardMuted),
                  text(language, "Soundboard / SFX", "Ses Tahtası / Efekt"),
                  titleColor(boardMuted),
                  boardMuted,
                  fraction(boardMuted, m.soundboardLevel()),
                  "SFX",
                  StudioShellText::accent(),
                  a.soundboardVolume,
                  0,
                  1.5,
                  percentText(a.soundboardVolume)};
    return {mic, desktop, board};
}

// Recording takes precedence over live: with both on, the badge shows the elapsed time rather than
// "ON AIR". With neither on, there is no badge.
std::optional<Badge> statusBadge(bool isRecording, double elapsedSeconds, bool isLive) {
    if (isRecording) return Badge{StudioVideoRecorder::formatDuration(elapsedSeconds), VeskGlassTokens::danger(), true};
    if (isLive) return Badge{"ON AIR", VeskGlassTokens::success(), false};
    return std::nullopt;
}

// The checks run in order of priority: a countdown of 1 or more, then finalizing, then recording,
// then idle. A countdown of 0 or below counts as none.
std::string recordTitle(std::int64_t countdownRemaining, bool isFinalizing, bool isRecording, VeskLanguage language) {
    if (countdownRemaining >= 1) {
        const std::string n = std::to_string(countdownRemaining);
        return text(language, "Starting in " + n + "...", "Başlıyor: " + n + "...");
    }
    if (isFinalizing) return text(language, "Saving...", "Kaydediliyor...");
    if (isRecording) return text(language, "Stop Rec", "Kaydı Durdur");
    return text(language, "Start Recording", "Kaydı Başlat");
}

// The recording look is white on red; the idle look is a red symbol on a near-opaque white fill
// with near-black text.
RecordLook recordLook(bool isRecording) {
    if (isRecording) return {"stop.fill", Qt::white, VeskGlassTokens::danger(), Qt::white};
    return {"record.circle.fill", VeskGlassTokens::danger(), QColor::fromRgbF(1, 1, 1, 0.95f),
            QColor::fromRgbF(0, 0, 0, 0.9f)};
}

std::string liveLabel(bool isLive, VeskLanguage language) {
    return isLive ? text(language, "End Stream", "Yayını Bitir") : text(language, "Go Live", "Canlı Yayın");
}

// While saving, the label drops the duration. Otherwise it shows the buffered seconds through
// roundedText, for example "Clip (30s)".
std::string clipLabel(bool isSaving, double bufferedSeconds, VeskLanguage language) {
    if (isSaving) return text(language, "Clipping...", "Klip...");
    const std::string n = StudioShellText::roundedText(bufferedSeconds);
    return text(language, "Clip (" + n + "s)", "Klip (" + n + "sn)");
}

// The clip button works only with the replay buffer on and no save already running.
bool clipEnabled(bool replayBufferEnabled, bool isSaving) { return replayBufferEnabled && !isSaving; }

std::string chapterLabel(std::size_t markers, VeskLanguage language) {
    const std::string n = std::to_string(markers);
    return text(language, "Mark Chapter (" + n + ")", "Bölüm Ekle (" + n + ")");
}

// The Turkish form puts the folder first. Both forms show the path that homeRelativePath gives.
std::string folderTooltip(const std::filesystem::path& folder, VeskLanguage language) {
    const std::string shown = StudioShellText::homeRelativePath(folder);
    return text(language, "Open " + shown, shown + " klasörünü aç");
}

} // namespace StudioDocksPresenter
