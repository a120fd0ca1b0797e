/*
 * Builds the telemetry bar from one snapshot of health metrics, output settings, disk status and
 * the companion sync flag, with each label in the chosen language, plus the performance menu's
 * title and items. bar() fills the leading and trailing tag lists in a fixed order, so a view can
 * compare two bars and redraw only on a change. Some tags appear only when their condition holds:
 * lost frames above zero, a GPU temperature present, or the replay buffer switched on.
 */
#include "StudioTelemetryPresenter.h"

#include "StudioShellText.h"
#include "VeskGlassTokens.h"

using StudioShellText::roundedText;
using StudioShellText::text;

namespace StudioTelemetryPresenter {

Bar bar(const Inputs& in, VeskLanguage language) {
    const StudioHealthMetrics& h = in.health;
    Bar b;
    // The frame time is the CPU compositor's.
    b.leading.push_back({"speedometer",
                         roundedText(h.renderFPS()) + " FPS · CPU " + StudioShellText::oneDecimal(h.frameRenderTimeMs()) +
                             "ms",
                         VeskGlassTokens::success()});
    // The hit rate is a fraction, scaled to a percentage before rounding: 0.5 reads "Cache 50%".
    const std::string hitRate = roundedText(h.overlayCacheHitRate() * 100) + "%";
    b.leading.push_back({"memorychip", text(language, "Cache " + hitRate, "Önbellek " + hitRate),
                         StudioShellText::cyan()});
    // The codec's raw value in capitals.
    const std::string codec = in.output.codec == VideoCodecOption::h264 ? "H264" : "HEVC";
    // Width and height of the output preset, then the codec name, as in "1920×1080 · H264" for a
    // 1920 by 1080 preset.
    b.leading.push_back({"aspectratio",
                         std::to_string(width(in.output.resolution)) + "×" + std::to_string(height(in.output.resolution)) +
                             " · " + codec,
                         VeskGlassTokens::textPrimary()});
    b.leading.push_back({"cpu", "CPU " + roundedText(h.cpuPercent()) + "% · RAM " + roundedText(h.memoryUsedPercent()) + "%",
                         VeskGlassTokens::textSecondary()});
    // Frames the recording and the stream lost, whatever the cause (an encoder that
    // fell behind, or late ticks that never drew them): more than the recorder's own
    // "dropped" in its log, so named apart. Shown once there are any.
    if (h.droppedFrames() > 0)
        b.leading.push_back({"exclamationmark.triangle.fill",
                             text(language, "Frames lost " + std::to_string(h.droppedFrames()),
                                  "Kayıp kare " + std::to_string(h.droppedFrames())),
                             VeskGlassTokens::warning()});
    // Added only when the metrics carry a GPU temperature; with none, the tag is left out.
    if (const auto temperature = h.gpuTempCelsius())
        b.leading.push_back({"thermometer.medium", roundedText(*temperature) + "°C", VeskGlassTokens::warning()});

    // Seconds buffered so far against the configured clip length, as in "Clip 12s/30s", or "sn" in
    // Turkish.
    if (in.output.replayBufferEnabled) {
        const std::string buffered = roundedText(h.replayBufferedSeconds()), length = std::to_string(in.output.replayBufferSeconds);
        b.trailing.push_back({"clock.arrow.circlepath",
                              text(language, "Clip " + buffered + "s/" + length + "s", "Klip " + buffered + "sn/" + length + "sn"),
                              StudioShellText::cyan()});
    }
    const std::string free = in.disk.formattedFreeGB();
    // The colour turns to the warning colour when the disk reports low space.
    b.trailing.push_back({"internaldrive", text(language, "Free " + free, "Boş " + free),
                          in.disk.isLowSpaceWarning ? VeskGlassTokens::warning() : VeskGlassTokens::textSecondary()});
    // The same text in both languages.
    b.trailing.push_back({"camera.aperture", in.autoSyncVeskCam ? "VeskCam Live-Sync ✓" : "VeskCam Manual",
                          StudioShellText::coral()});
    return b;
}

// Picks the English or Turkish label of the mode.
std::string profileTitle(StudioPerformanceMode mode, VeskLanguage language) {
    return text(language, labelEN(mode), labelTR(mode));
}

std::vector<ProfileItem> profileItems(StudioPerformanceMode current, VeskLanguage language) {
    std::vector<ProfileItem> items;
    // Always the same three modes in this order; whichever equals `current` is flagged, and none
    // is if `current` is another mode.
    for (const auto mode : {StudioPerformanceMode::ecoLowCPU, StudioPerformanceMode::balanced,
                            StudioPerformanceMode::ultra60})
        items.push_back({mode, profileTitle(mode, language), mode == current});
    return items;
}

} // namespace StudioTelemetryPresenter
