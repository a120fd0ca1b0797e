// Live presentation on the canvas and the soundboard: drawing on the stage, the
// countdown overlay, the keystroke HUD, alerts and sound pads.
#include "StudioViewModel.h"

#include "AudioMixerEngine.h"
#include "KeystrokeMonitorService.h"
#include "VeskAppLogger.h"
#include "VeskSerialQueue.h"
#include "VeskUUID.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace {

// Turns presses, drags, timers and user choices into live presentation state: annotation strokes,
// the spotlight point, stamp numbers, the countdown, the keystroke HUD, alerts and sound pads.
// Each change is written to an observable property of the view model, and many handlers end with
// syncRenderPipelineState so the renderer sees the new state. A drag is a begin, append, end
// sequence. activeAnnotationID_ ties the appends to the stroke that the press created, and the end
// clears it. Sound pads play through jobs posted to soundQueue_, and an imported file is probed
// there first, with the result handled in the second callback passed to ioWork.
StudioPoint clampedPoint(StudioPoint p) {
    // NaN fails both comparisons of std::clamp's contract: treat it as 0.
    const auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : (v > 0 ? 1.0 : 0.0); };
    // Each coordinate ends up in 0...1. For example, (1.4, -0.1) becomes (1, 0), +infinity becomes
    // 1 and -infinity becomes 0.
    return {unit(p.x), unit(p.y)};
}

// Fading laser strokes get width 7 and every other mode gets 5. The width is fixed into an
// annotation when it is created.
double strokeWidth(PresentationOverlayMode mode) { return mode == PresentationOverlayMode::fadingLaser ? 7 : 5; }

// The decodable start of a pad file: enough to know it is audio.
constexpr double padProbeSeconds = 0.25;

} // namespace

// ---- drawing on the stage --------------------------------------------------

void StudioViewModel::beginAnnotationStroke(StudioPoint point) {
    const StudioPoint p = clampedPoint(point);
    const PresentationOverlayMode mode = activeAnnotationMode();
    // An ID left over from an earlier press is dropped first, so a new press never extends an old
    // stroke. Only the default branch sets a new one.
    activeAnnotationID_.reset();
    switch (mode) {
    // The spotlight adds no annotation. It only moves spotlightPoint, so undo and the annotation
    // list never hold it.
    case PresentationOverlayMode::cursorSpotlight:
        spotlightPoint.set(p);
        break;
    // A stamp is one point placed on press. It gets no active ID, so the appends of this drag are
    // ignored. If stamps 1 and 2 are placed, the next one shows 3.
    case PresentationOverlayMode::numberedStamp: {
        const std::int64_t number = nextStampNumber();
        annotations.modify([&](auto& list) {
            list.emplace_back(VeskUUID::make(), mode, StudioPointList{p}, annotationColorHex(), strokeWidth(mode), number,
                              now());
        });
        nextStampNumber.set(number + 1);
        break;
    }
    // Every other mode starts a stroke whose ID is remembered, so that appendAnnotationPoint can
    // find it and extend it.
    default:
        activeAnnotationID_ = VeskUUID::make();
        annotations.modify([&](auto& list) {
            list.emplace_back(*activeAnnotationID_, mode, StudioPointList{p}, annotationColorHex(), strokeWidth(mode),
                              std::nullopt, now());
        });
        break;
    }
    syncRenderPipelineState();
}

void StudioViewModel::appendAnnotationPoint(StudioPoint point) {
    const StudioPoint p = clampedPoint(point);
    const PresentationOverlayMode mode = activeAnnotationMode();
    // The spotlight follows the pointer without any stroke ID.
    if (mode == PresentationOverlayMode::cursorSpotlight) {
        spotlightPoint.set(p);
        syncRenderPipelineState();
        return;
    }
    // Only the stroke this press began: once a laser has faded away (or the stroke was
    // undone) the rest of the drag draws nothing, never extending another annotation.
    const auto& list = annotations();
    if (!activeAnnotationID_) return;
    // The search runs from the back because the active stroke is normally the newest one.
    const auto it = std::find_if(list.rbegin(), list.rend(),
                                 [&](const StudioCanvasAnnotation& a) { return a.id() == *activeAnnotationID_; });
    if (it == list.rend()) {
        activeAnnotationID_.reset();
        return;
    }
    // Turns the reverse iterator into a forward index. With 5 annotations and the match at rbegin,
    // the distance is 1, so the index is 4.
    const auto index = static_cast<std::size_t>(std::distance(it, list.rend()) - 1);
    // The copy shares the stroke's points; adding one touches only its last chunk.
    annotations.modify([&](auto& strokes) {
        StudioCanvasAnnotation& stroke = strokes[index];
        StudioPointList& points = stroke.points;
        // Arrows and highlight boxes keep only a start and an end. Once the second point exists it
        // is moved to follow the pointer, so a drag through 10 positions still leaves 2 points.
        // Other tools keep every point.
        const bool twoPointTool = stroke.mode() == PresentationOverlayMode::arrowTool ||
                                  stroke.mode() == PresentationOverlayMode::highlightBox;
        if (twoPointTool && points.size() >= 2) points[1] = p;
        else points.push_back(p);
        stroke.touch(now());
    });
    syncRenderPipelineState();
}

void StudioViewModel::endAnnotationStroke() {
    // A laser fades from its release.
    if (const auto id = std::exchange(activeAnnotationID_, std::nullopt)) {
        const auto& list = annotations();
        // Only a fading laser is re-touched on release. Other strokes keep the time of their last
        // point.
        const auto it = std::find_if(list.begin(), list.end(), [&](const StudioCanvasAnnotation& a) {
            return a.id() == *id && a.mode() == PresentationOverlayMode::fadingLaser;
        });
        if (it != list.end()) {
            const auto index = static_cast<std::size_t>(it - list.begin());
            annotations.modify([&](auto& strokes) { strokes[index].touch(now()); });
            syncRenderPipelineState();
        }
    }
    // The spotlight is hidden on release only if spotlight is still the selected mode. If the mode
    // changed during the drag, the point stays until the next spotlight press or clearAnnotations.
    if (activeAnnotationMode() != PresentationOverlayMode::cursorSpotlight) return;
    spotlightPoint.set(std::nullopt);
    syncRenderPipelineState();
}

void StudioViewModel::undoLastAnnotation() {
    if (annotations().empty()) return;
    // Only the newest annotation is removed. If it was a stamp, the counter steps back so the next
    // stamp reuses its number, and it never goes below 1.
    const bool wasStamp = annotations().back().mode() == PresentationOverlayMode::numberedStamp;
    annotations.modify([](auto& list) { list.pop_back(); });
    if (wasStamp && nextStampNumber() > 1) nextStampNumber.set(nextStampNumber() - 1);
    syncRenderPipelineState();
}

void StudioViewModel::setAnnotationDrawingEnabled(bool enabled) { annotationDrawingEnabled.set(enabled); }

void StudioViewModel::setActiveAnnotationMode(PresentationOverlayMode mode) { activeAnnotationMode.set(mode); }

void StudioViewModel::setAnnotationColor(std::uint32_t hex) { annotationColorHex.set(hex); }

void StudioViewModel::clearAnnotations() {
    // Also hides the spotlight and restarts stamp numbering at 1.
    annotations.set({});
    spotlightPoint.set(std::nullopt);
    nextStampNumber.set(1);
    syncRenderPipelineState();
}

// ---- countdown overlay -----------------------------------------------------

void StudioViewModel::toggleCountdownTimer(std::int64_t defaultSeconds) {
    // A second toggle pauses the countdown. The timer stops but the remaining seconds stay, so the
    // next toggle resumes from there.
    if (isCountdownRunning()) {
        if (countdownTimer_) countdownTimer_->stop();
        isCountdownRunning.set(false);
        return;
    }
    // A finished countdown restarts from defaultSeconds. With 0 left and a default of 300 it
    // starts at 300, while 42 left resumes at 42.
    if (countdownRemainingSeconds() < 1) countdownRemainingSeconds.set(defaultSeconds);
    isCountdownRunning.set(true);
    // The timer is created once, parented to this object, and reused by later toggles and resets.
    if (!countdownTimer_) {
        countdownTimer_ = new QTimer(this);
        countdownTimer_->setTimerType(Qt::PreciseTimer);
        connect(countdownTimer_, &QTimer::timeout, this, [this] { countdownTick(); });
    }
    countdownTimer_->start(1000);
}

void StudioViewModel::countdownTick() {
    // Each tick takes off one second. With 2 left, the ticks show 1, then 0, and the third tick
    // stops the timer and plays the first quizCorrect pad if the list has one.
    if (countdownRemainingSeconds() >= 1) {
        countdownRemainingSeconds.set(countdownRemainingSeconds() - 1);
        syncRenderPipelineState();
        return;
    }
    if (countdownTimer_) countdownTimer_->stop();
    isCountdownRunning.set(false);
    if (auto pad = firstSoundPad(BuiltInSoundEffect::quizCorrect)) playSoundPad(*pad);
}

void StudioViewModel::resetCountdownTimer(std::int64_t seconds) {
    if (countdownTimer_) countdownTimer_->stop();
    isCountdownRunning.set(false);
    // Stops without any sound and never sets fewer seconds than shortestCountdownSeconds.
    countdownRemainingSeconds.set(std::max(seconds, shortestCountdownSeconds));
    syncRenderPipelineState();
}

// ---- keystroke HUD ---------------------------------------------------------

void StudioViewModel::toggleKeystrokeHUD() {
    if (keystrokeHUDEnabled()) {
        keystrokeHUDEnabled.set(false);
        keystrokeMonitor_->stop();
        // Clears the keys on screen so a later enable does not show stale ones.
        activeKeystrokes.set({});
        syncRenderPipelineState();
        return;
    }
    // Without XInput2 on the display no key would ever show: say so instead of
    // showing an empty HUD as if it were on.
    if (!keystrokeMonitor_->start()) {
        showToast(text("The keystroke overlay cannot watch the keyboard: this display offers no X input extension "
                       "(XInput2).",
                       "Tuş gösterimi klavyeyi izleyemiyor: bu ekran X giriş eklentisi (XInput2) sunmuyor."),
                  true);
        return;
    }
    // The flag is set only after the monitor has started, so a failed start leaves the HUD off.
    keystrokeHUDEnabled.set(true);
}

// ---- alerts ----------------------------------------------------------------

void StudioViewModel::triggerAlert(AlertStyleKind kind, const std::string& headline, const std::string& subtitle) {
    activeAlerts.modify([&](auto& alerts) {
        // Each alert gets a fresh ID and lasts alertSeconds from now.
        alerts.emplace_back(VeskUUID::make(), kind, headline, subtitle, now(), alertSeconds);
        // Keeps at most maxActiveAlerts and drops the oldest from the front. With a limit of 3 and
        // 4 alerts, the first one is erased.
        if (alerts.size() > maxActiveAlerts)
            alerts.erase(alerts.begin(), alerts.end() - static_cast<std::ptrdiff_t>(maxActiveAlerts));
    });
    syncRenderPipelineState();
}

void StudioViewModel::triggerSampleAlert(AlertStyleKind kind) {
    // Each sample pairs an alert with a built-in pad. The sound is skipped silently when no pad
    // with that effect is in the list.
    switch (kind) {
    case AlertStyleKind::subscriber:
        triggerAlert(kind, text("NEW SUBSCRIBER!", "YENİ ABONE!"),
                     text("Welcome to the Brennark Crew!", "Brennark topluluğuna hoş geldin!"));
        if (auto pad = firstSoundPad(BuiltInSoundEffect::ggFanfare)) playSoundPad(*pad);
        break;
    case AlertStyleKind::question:
        triggerAlert(kind, text("STUDENT QUESTION", "ÖĞRENCİ SORUSU"),
                     text("Live Q&A Highlight Pinned", "Canlı soru-cevap vurgusu ekranda"));
        if (auto pad = firstSoundPad(BuiltInSoundEffect::quizCorrect)) playSoundPad(*pad);
        break;
    case AlertStyleKind::milestone: {
        const auto program = activeScene();
        // The subtitle is the on-air scene's name, or a fixed name when no scene is active.
        triggerAlert(kind, text("CHAPTER COMPLETED", "BÖLÜM TAMAMLANDI"), program ? program->name : "VeskStudio");
        if (auto pad = firstSoundPad(BuiltInSoundEffect::levelUp)) playSoundPad(*pad);
        break;
    }
    case AlertStyleKind::replaySaved:
        // The replay flow raises its own alert once the clip is written.
        saveInstantReplayClip();
        break;
    }
}

// ---- sound pads ------------------------------------------------------------

std::optional<SoundPadItem> StudioViewModel::firstSoundPad(BuiltInSoundEffect effect) const {
    const auto& pads = soundPads();
    // Returns a copy of the first pad in list order whose effect matches, or nullopt when none
    // does.
    const auto it = std::find_if(pads.begin(), pads.end(), [effect](const SoundPadItem& p) { return p.effect == effect; });
    if (it == pads.end()) return std::nullopt;
    return *it;
}

void StudioViewModel::playSoundPad(const SoundPadItem& pad) {
    // The queued job does not capture this. It captures only the mixer handle and a copy of the
    // pad.
    soundQueue_->post([mixer = audioMixer_, pad] { mixer->playSoundPad(pad); });
}

void StudioViewModel::importCustomSoundPad() {
    auto* dialog = new QFileDialog(QApplication::activeWindow(), QString::fromStdString(text("Choose a sound", "Bir ses seçin")));
    // The dialog deletes itself when closed. open() does not block, and the chosen path arrives
    // through fileSelected.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Lower-case and upper-case extensions are both listed so the filter matches either.
    dialog->setNameFilter(QString::fromStdString(text("Audio (*.mp3 *.wav *.m4a *.aif *.aiff *.MP3 *.WAV *.M4A *.AIF *.AIFF)",
                                                      "Ses (*.mp3 *.wav *.m4a *.aif *.aiff *.MP3 *.WAV *.M4A *.AIF *.AIFF)")));
    // The dialog is window-modal over the active window when there is one, and application-modal
    // otherwise.
    dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
        if (!file.isEmpty()) addCustomSoundPad(std::filesystem::path(file.toStdString()));
    });
    dialog->open();
}

void StudioViewModel::addCustomSoundPad(const std::filesystem::path& file) {
    // Reading the file waits on the disk; a file that is not audio would make a pad
    // that never plays.
    ioWork(*soundQueue_, [file] { return AudioMixerEngine::decodeAudioFile(file, padProbeSeconds).has_value(); },
           [this, file](bool readable) {
        // The stem names the pad, so "Drum Roll.wav" gives "Drum Roll", used for both name fields.
        const std::string name = file.stem().string();
        // An unreadable file is logged and reported, and no pad is added.
        if (!readable) {
            logger_->warn("Sound pad not added: " + file.string() + " is not readable audio.", "audio");
            showToast(text("Could not add a sound pad: " + file.filename().string() +
                               " is not an audio file this studio can play (MP3, WAV, M4A or AIFF).",
                           "Ses pedi eklenemedi: " + file.filename().string() +
                               " bu stüdyonun çalabildiği bir ses dosyası değil (MP3, WAV, M4A ya da AIFF)."),
                      true);
            return;
        }
        soundPads.modify([&](auto& pads) {
            pads.emplace_back(VeskUUID::make(), name, name, "waveform.circle.fill", 0x38E8FF,
                              BuiltInSoundEffect::customFile, file.string());
        });
        persistProject();
        showToast(text("Added sound pad: " + name, "Ses pedi eklendi: " + name), false);
    });
}
