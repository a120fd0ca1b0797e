/*
 * Supplies layout and labels for the floating windows. For the recording pill it gives the status
 * text, dot colour, scene chips, record button and icon buttons, its position on a screen, and
 * whether a screen change must move it. For the teleprompter panel it gives a clamped size and a
 * position, plus the title, pace text, badge and buttons. The functions are pure; colours come
 * from the glass tokens and the shell palette. prompterPanelSize passes stored settings through
 * clampedPrompterSettings before turning them into pixels.
 */
#include "FloatingWindowsPresenter.h"

#include "StudioShellPresenter.h"
#include "StudioShellText.h"
#include "StudioVideoRecorder.h"
#include "VeskGlassTokens.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using StudioShellText::text;

namespace FloatingWindowsPresenter {

std::string pillStatusText(bool isRecording, double elapsedSeconds) {
    return isRecording ? StudioVideoRecorder::formatDuration(elapsedSeconds) : std::string("VeskStudio");
}

QColor pillStatusDotColor(bool isRecording, bool isLive) {
    // Recording outranks live: a stream that is live and recording shows the danger colour.
    if (isRecording) return VeskGlassTokens::danger();
    if (isLive) return VeskGlassTokens::success();
    return StudioShellText::accent();
}

std::vector<PillChip> pillChips(const std::vector<StudioScene>& scenes, const std::string& activeSceneID) {
    std::vector<PillChip> chips;
    // Only the first pillChipCount scenes get chips, labelled 1, 2, 3… in scene order.
    const std::size_t count = std::min<std::size_t>(scenes.size(), pillChipCount);
    for (std::size_t i = 0; i < count; ++i)
        chips.push_back({scenes[i].id(), std::to_string(i + 1), scenes[i].name, scenes[i].id() == activeSceneID});
    return chips;
}

PillRecordButton pillRecordButton(bool isRecording, VeskLanguage language) {
    if (isRecording)
        return {"stop.fill", text(language, "Stop", "Durdur"), VeskGlassTokens::danger(),
                text(language, "Stop Recording", "Kaydı Durdur")};
    return {"record.circle.fill", text(language, "REC", "KAYIT"),
            veskWithOpacity(StudioShellPresenter::systemRed(), 0.75), text(language, "Start Recording", "Kaydı Başlat")};
}

std::vector<PillIconButton> pillIconButtons(const PillState& s, VeskLanguage language) {
    const QColor white(Qt::white);
    std::vector<PillIconButton> buttons;
    auto add = [&](PillIcon icon, const char* symbol, QColor tint, bool active, bool shown, std::string tooltip,
                   std::string name) {
        // An empty accessible name falls back to the tooltip; the buttons given an empty tooltip
        // carry only their state-dependent name.
        if (name.empty()) name = tooltip;
        buttons.push_back({icon, symbol, tint, active, shown, std::move(tooltip), std::move(name)});
    };
    // The pause button is shown only while recording, and it turns into play once recording is
    // paused.
    add(PillIcon::pause, s.isRecordingPaused ? "play.fill" : "pause.fill", white, s.isRecordingPaused, s.isRecording,
        {}, s.isRecordingPaused ? text(language, "Resume Recording", "Kayda Devam Et")
                                : text(language, "Pause Recording", "Kaydı Duraklat"));
    add(PillIcon::replay, "bolt.circle.fill", VeskGlassTokens::warning(), false, true,
        text(language, "Save Instant Replay Clip (⌥⌘R)", "Anlık Klip Kaydet (⌥⌘R)"), {});
    add(PillIcon::chapter, "bookmark.fill", StudioShellText::cobalt(), false, true,
        text(language, "Stamp Chapter (⌥⌘B)", "Bölüm Damgası (⌥⌘B)"), {});
    add(PillIcon::microphone, s.isMicMuted ? "mic.slash.fill" : "mic.fill",
        s.isMicMuted ? VeskGlassTokens::danger() : VeskGlassTokens::success(), s.isMicMuted, true, {},
        s.isMicMuted ? text(language, "Unmute Microphone", "Mikrofonu Aç")
                     : text(language, "Mute Microphone", "Mikrofonu Sustur"));
    add(PillIcon::cursorZoom, "plus.magnifyingglass", StudioShellText::cyan(), s.isCursorZoomEnabled, true,
        text(language, "Smooth Cursor Zoom (⌥⌘Z)", "Akıllı İmleç Zoom (⌥⌘Z)"), {});
    add(PillIcon::screenDraw, "pencil.tip.crop.circle", StudioShellText::coral(), s.isFullScreenDrawVisible, true,
        text(language, "Full-Screen Draw over Any App (⌥⌘D)", "Tüm Uygulamalar Üzerinde Tam Ekran Çizim (⌥⌘D)"), {});
    add(PillIcon::prompter, "text.viewfinder", StudioShellText::coral(), s.isNotchPrompterVisible, true, {},
        s.isNotchPrompterVisible ? text(language, "Hide Teleprompter", "Teleprompter'ı Gizle")
                                 : text(language, "Show Teleprompter", "Teleprompter'ı Göster"));
    add(PillIcon::openStudio, "macwindow", white, false, true,
        text(language, "Open VeskStudio Window", "VeskStudio Penceresini Aç"), {});
    add(PillIcon::close, "xmark", white, false, true, {},
        text(language, "Close Floating Mini HUD", "Yüzen Mini Yayın Çubuğunu Kapat"));
    return buttons;
}

QPoint pillOrigin(const VeskScreen& screen) {
    // An invalid available area falls back to the whole screen frame.
    const QRect& free = screen.available.isValid() ? screen.available : screen.frame;
    // The middle of the free area less half the width, in whole pixels.
    const int x = free.x() + free.width() / 2 - pillSize.width() / 2;
    // The pill's bottom edge sits pillBottomMargin above the bottom of the free area.
    const int y = free.y() + free.height() - pillBottomMargin - pillSize.height();
    return {x, y};
}

std::optional<QPoint> pillOriginAfterScreensChanged(const QRect& pillFrame, const std::vector<VeskScreen>& screens) {
    // With no screens there is nowhere to move the pill, so the result is none.
    if (screens.empty()) return std::nullopt;
    // Any overlap with any screen's frame keeps the pill where it is; only a pill left entirely
    // off every screen is moved, to the first screen's default spot.
    for (const auto& screen : screens)
        if (screen.frame.intersects(pillFrame)) return std::nullopt;
    return pillOrigin(screens.front());
}

// ---- teleprompter ----

namespace {
double held(double value, double fallback, double low, double high) {
    // A NaN or infinite value takes the default, because std::clamp would pass NaN through
    // unchanged.
    if (!std::isfinite(value)) return fallback;
    return std::clamp(value, low, high);
}
} // namespace

TeleprompterSettings clampedPrompterSettings(TeleprompterSettings s) {
    // A default-constructed settings object supplies the fallback for each field.
    const TeleprompterSettings defaults;
    s.panelWidth = held(s.panelWidth, defaults.panelWidth, prompterMinWidth, prompterMaxWidth);
    s.panelHeight = held(s.panelHeight, defaults.panelHeight, prompterMinHeight, prompterMaxHeight);
    s.fontSize = held(s.fontSize, defaults.fontSize, prompterMinFont, prompterMaxFont);
    s.panelOpacity = held(s.panelOpacity, defaults.panelOpacity, 0, 1);
    return s;
}

QSize prompterPanelSize(const TeleprompterSettings& settings) {
    const TeleprompterSettings s = clampedPrompterSettings(settings);
    // Rounds to the nearest pixel, with halves rounded away from zero: a width of 420.5 becomes
    // 421.
    return {static_cast<int>(std::lround(s.panelWidth)), static_cast<int>(std::lround(s.panelHeight))};
}

QPoint prompterOrigin(QSize panel, const VeskScreen& screen) {
    const QRect& f = screen.frame;
    // Centred on the full frame rather than the available area, and prompterTopMargin below the
    // frame's top edge.
    return {f.x() + f.width() / 2 - panel.width() / 2, f.y() + prompterTopMargin};
}

std::string prompterTitle(const std::optional<TeleprompterScript>& script) {
    // Without a script, the title ends in "Script".
    return "VeskCam Prompter · " + (script ? script->title : std::string("Script"));
}

std::string prompterPaceText(double wordsPerMinute) {
    // Whole part only (135.9 reads 135); a value with no whole-number form shows a dash.
    const auto whole = StudioDisplayText::truncated(wordsPerMinute);
    return whole ? std::to_string(*whole) + " WPM" : std::string("— WPM");
}

std::string prompterBadge(VeskLanguage language) {
    // X11 cannot keep a window out of a screen capture, so the badge says whom the
    // window is for, not that nobody else sees it.
    return text(language, "PRESENTER", "SUNUCU");
}

PrompterButton prompterButton(PrompterAction action, bool isScrolling, VeskLanguage language) {
    switch (action) {
    case PrompterAction::slower: return {"minus.circle", text(language, "Slower", "Daha Yavaş")};
    case PrompterAction::faster: return {"plus.circle", text(language, "Faster", "Daha Hızlı")};
    case PrompterAction::restart: return {"backward.end.fill", text(language, "Back to Start", "Başa Dön")};
    case PrompterAction::playPause:
        return isScrolling ? PrompterButton{"pause.fill", text(language, "Pause", "Duraklat")}
                           : PrompterButton{"play.fill", text(language, "Play", "Oynat")};
    case PrompterAction::close: return {"xmark.circle.fill", text(language, "Close Teleprompter", "Teleprompter'ı Kapat")};
    }
    // Reached only for a value outside PrompterAction's cases; it returns an empty button.
    return {};
}

} // namespace FloatingWindowsPresenter
