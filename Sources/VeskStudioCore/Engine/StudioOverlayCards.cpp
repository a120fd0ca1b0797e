// The text cards and HUDs of StudioOverlayRenderer: lower third, text banner, timer,
// telemetry HUD and keystroke HUD.
#include "StudioOverlayRenderer.h"

#include "StudioOverlayKeys.h"
#include "StudioOverlayPainting.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

using namespace StudioOverlayPainting;
using StudioOverlayKeys::escaped;

namespace {
// Writes the colour's value in decimal, as one field of a cache key.
std::string hexKey(std::uint32_t hex) { return std::to_string(hex); }

// Nearest whole number, halves away from zero, as text; non-finite values show "--".
} // namespace

// Rounds the destination to whole pixels, gets the bitmap for `key` (drawing it with `draw` when
// needed) and places it at the destination's top-left. Every caller builds the key from all the
// inputs its drawing reads, plus the pixel size W×H.
template <typename Draw>
std::optional<StudioOverlayImage> StudioOverlayRenderer::textCard(const std::string& key, StudioRect destRect,
                                                                  Draw&& draw) {
    const int W = pixelDimension(destRect.width), H = pixelDimension(destRect.height);
    // std::ref passes the drawing callable by reference, so it is not copied into the bitmap
    // maker.
    auto image = cachedOptionalImage(key, [&]() { return makeOverlayBitmap(W, H, std::ref(draw)); });
    if (!image) return std::nullopt;
    // The placement takes the bitmap's own size, not the fractional destination size, so the
    // rectangle matches the pixels.
    const double w = image->width(), h = image->height();
    return StudioOverlayImage{std::move(*image), {destRect.x, destRect.y, w, h}};
}

std::string StudioOverlayRenderer::timerText(std::int64_t remainingSeconds) {
    // Negative times show as 00:00. Minutes are not wrapped into hours: 125 gives "02:05", and
    // 6000 gives "100:00".
    const std::int64_t s = std::max<std::int64_t>(0, remainingSeconds);
    return fmt::format("{:02d}:{:02d}", s / 60, s % 60);
}

namespace {
// The HUD's lines are formatted straight into the cache key on every frame, so they
// are appended without temporaries. They hold only numbers and fixed marks, never a
// separator, so they need no escaping.
void appendRounded(std::string& out, double v) {
    // Non-finite values and anything beyond ±9e15 show "--". Otherwise llround rounds halves away
    // from zero, so 59.5 gives "60" and −2.5 gives "−3".
    if (!std::isfinite(v) || std::abs(v) > 9e15)
        out += "--";
    else
        fmt::format_to(std::back_inserter(out), "{}", std::llround(v));
}

void appendLine1(std::string& out, const StudioHealthMetrics& m) {
    // The GPU temperature is added only when the metrics report one.
    out += "\u25CF LIVE HUD  ";
    appendRounded(out, m.renderFPS());
    out += " FPS  \u00B7  CPU ";
    appendRounded(out, m.cpuPercent());
    out += "%  \u00B7  RAM ";
    appendRounded(out, m.memoryUsedPercent());
    out += "%";
    if (const auto temp = m.gpuTempCelsius()) {
        out += " \u00B7 ";
        appendRounded(out, *temp);
        out += "\u00B0C";
    }
}

void appendLine2(std::string& out, const StudioHealthMetrics& m) {
    // The frame time shows one decimal, so 16.67 gives "16.7". A non-finite time gives "CPU --ms".
    const double ms = m.frameRenderTimeMs();
    if (std::isfinite(ms))
        fmt::format_to(std::back_inserter(out), "CPU {:.1f}ms", ms);
    else
        out += "CPU --ms";
    fmt::format_to(std::back_inserter(out), "  \u00B7  DROP {}  \u00B7  CLIP ", m.droppedFrames());
    appendRounded(out, m.replayBufferedSeconds());
    out += "s";
}
} // namespace

// Uses the same two helpers that build the HUD's cache key, so the drawn text and the key always
// agree.
std::pair<std::string, std::string> StudioOverlayRenderer::telemetryLines(const StudioHealthMetrics& m) {
    std::pair<std::string, std::string> lines;
    appendLine1(lines.first, m);
    appendLine2(lines.second, m);
    return lines;
}

std::string StudioOverlayRenderer::keystrokeText(const std::vector<std::string>& keys) {
    // Keeps only the last four keys. With six keys, indices 2 to 5 are joined with three spaces
    // between them.
    const std::size_t first = keys.size() > 4 ? keys.size() - 4 : 0;
    std::string text;
    for (std::size_t i = first; i < keys.size(); ++i) {
        if (i > first) text += "   ";
        text += keys[i];
    }
    return text;
}

namespace {
// The shared body of the lower third and the text banner differs only in drawing.
void drawLowerThird(QPainter& p, int w, int h, const std::string& name, const std::string& subtitle,
                    std::uint32_t accent) {
    // The panel is inset 2 px, and its corner radius is 0.24 h capped at 18. At h = 100 that gives
    // a radius of 18, a 36 pt name and a 22 pt subtitle.
    drawRoundedRect(p, area(2, 2, w - 4, h - 4), std::min(0.24 * h, 18.0),
                  rgba(0.07, 0.06, 0.13, 0.88), rgba(1, 1, 1, 0.22), 1.5);
    drawRoundedRect(p, area(12, 14, 7, h - 28), 3.5, hexColor(accent, 1));
    // The text starts at x = 35, right of the accent bar. Its width is at least 40, so a very
    // narrow card still gets a positive text area.
    const double T = std::max(w - 55.0, 40.0);
    const double s1 = std::clamp(0.36 * h, 16.0, 38.0);
    drawText(p, name, area(35, 2 + 0.14 * h, T, 1.35 * s1), Face::system, Weight::bold, s1, Qt::white, Align::left);
    const double s2 = std::clamp(0.22 * h, 12.0, 24.0);
    drawText(p, subtitle, area(35, 2 + 0.56 * h, T, 1.35 * s2), Face::system, Weight::medium, s2,
             hexColor(accent, 0.95), Align::left);
}

void drawTextBanner(QPainter& p, int w, int h, const std::string& headline, const std::string& subtitle,
                    std::uint32_t accent) {
    drawRoundedRect(p, area(2, 2, w - 4, h - 4), std::min(0.26 * h, 20.0),
                  rgba(0.08, 0.06, 0.15, 0.86), hexColor(accent, 0.65), 2);
    const double s1 = std::clamp(0.34 * h, 15.0, 42.0);
    drawText(p, headline, area(18, 0.16 * h, w - 36, 1.3 * s1), Face::system, Weight::heavy, s1, Qt::white,
             Align::center);
    // Unlike the lower third, an empty subtitle draws nothing.
    if (!subtitle.empty()) {
        const double s2 = std::clamp(0.2 * h, 11.0, 24.0);
        drawText(p, subtitle, area(18, 0.57 * h, w - 36, 1.35 * s2), Face::system, Weight::medium, s2,
                 rgba(1, 1, 1, 0.78), Align::center);
    }
}

std::string upperCased(const std::string& text) {
    // Converts through UTF-8 and QString's toUpper, so non-ASCII letters are uppercased too.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUpper().toStdString();
}
} // namespace

std::optional<StudioOverlayImage> StudioOverlayRenderer::lowerThird(const std::string& name, const std::string& subtitle,
                                                                    std::uint32_t accentHex, StudioRect destRect) {
    const int W = pixelDimension(destRect.width), H = pixelDimension(destRect.height);
    // User text is escaped because "|" separates the fields. The "lt" prefix keeps lower thirds
    // apart from other cards with the same fields.
    const std::string key = "lt|" + escaped(name) + "|" + escaped(subtitle) + "|" + hexKey(accentHex) + "|" +
                            StudioOverlayKeys::size(W, H);
    // The reference captures stay valid because textCard runs the lambda before it returns.
    return textCard(key, destRect, [&](QPainter& p, int w, int h) { drawLowerThird(p, w, h, name, subtitle, accentHex); });
}

std::optional<StudioOverlayImage> StudioOverlayRenderer::textBanner(const std::string& headline,
                                                                    const std::string& subtitle,
                                                                    std::uint32_t accentHex, StudioRect destRect) {
    const int W = pixelDimension(destRect.width), H = pixelDimension(destRect.height);
    const std::string key = "tb|" + escaped(headline) + "|" + escaped(subtitle) + "|" + hexKey(accentHex) + "|" +
                            StudioOverlayKeys::size(W, H);
    return textCard(key, destRect,
                    [&](QPainter& p, int w, int h) { drawTextBanner(p, w, h, headline, subtitle, accentHex); });
}

std::optional<StudioOverlayImage> StudioOverlayRenderer::timerCard(const std::string& label,
                                                                   std::int64_t remainingSeconds,
                                                                   std::uint32_t accentHex, StudioRect destRect) {
    const int W = pixelDimension(destRect.width), H = pixelDimension(destRect.height);
    // The key holds the formatted time rather than the raw seconds, so all negative values share
    // the single 00:00 card.
    const std::string time = timerText(remainingSeconds);
    const std::string key =
        "tm|" + escaped(label) + "|" + time + "|" + hexKey(accentHex) + "|" + StudioOverlayKeys::size(W, H);
    return textCard(key, destRect, [&](QPainter& p, int w, int h) {
        drawRoundedRect(p, area(3, 3, w - 6, h - 6), std::min(0.2 * h, 28.0),
                      rgba(0.06, 0.06, 0.12, 0.86), hexColor(accentHex, 0.78), 3);
        const double s1 = std::clamp(0.13 * h, 13.0, 28.0);
        // Only the drawn label is uppercased, and the key keeps the label as given, so labels
        // differing in case get separate entries that look the same.
        drawText(p, upperCased(label), area(16, 0.12 * h, w - 32, 1.4 * s1), Face::system, Weight::bold, s1,
                 hexColor(accentHex, 0.96), Align::center);
        // At h = 200 the time is 100 pt. Below h = 64 the 32 pt floor applies.
        const double s2 = std::clamp(0.5 * h, 32.0, 124.0);
        drawText(p, time, area(16, 0.3 * h, w - 32, 1.25 * s2), Face::monospacedDigit, Weight::heavy, s2, Qt::white,
                 Align::center);
    });
}

std::optional<StudioOverlayImage> StudioOverlayRenderer::telemetryHUD(const StudioHealthMetrics& metrics,
                                                                      std::uint32_t accentHex, StudioRect destRect) {
    const int W = pixelDimension(destRect.width), H = pixelDimension(destRect.height);
    std::string key;
    // Reserving space lets the per-frame key be built without reallocating. The colour is
    // formatted in decimal, as hexKey writes it.
    key.reserve(160);
    key += "hud|";
    appendLine1(key, metrics);
    key += '|';
    appendLine2(key, metrics);
    fmt::format_to(std::back_inserter(key), "|{}|{}x{}", accentHex, W, H);
    return textCard(key, destRect, [&](QPainter& p, int w, int h) {
        // The lines are formatted again here only when the bitmap is drawn.
        const auto [line1, line2] = telemetryLines(metrics);
        drawRoundedRect(p, area(2, 2, w - 4, h - 4), std::min(0.26 * h, 16.0),
                      rgba(0.05, 0.06, 0.11, 0.82), hexColor(accentHex, 0.55), 1.5);
        const double s1 = std::clamp(0.25 * h, 12.0, 22.0);
        drawText(p, line1, area(14, 0.18 * h, w - 28, 1.4 * s1), Face::monospaced, Weight::bold, s1,
                 hexColor(accentHex, 1), Align::left);
        const double s2 = std::clamp(0.19 * h, 10.0, 17.0);
        drawText(p, line2, area(14, 0.56 * h, w - 28, 1.4 * s2), Face::monospaced, Weight::medium, s2,
                 rgba(1, 1, 1, 0.78), Align::left);
    });
}

std::optional<StudioOverlayImage> StudioOverlayRenderer::keystrokeHUD(const std::vector<std::string>& keys,
                                                                      std::uint32_t accentHex, StudioRect destRect) {
    const int W = pixelDimension(destRect.width), H = pixelDimension(destRect.height);
    const std::string text = keystrokeText(keys);
    const std::string key = "keys|" + escaped(text) + "|" + hexKey(accentHex) + "|" + StudioOverlayKeys::size(W, H);
    return textCard(key, destRect, [&](QPainter& p, int w, int h) {
        drawRoundedRect(p, area(2, 2, w - 4, h - 4), std::min(0.3 * h, 14.0),
                      rgba(0.06, 0.07, 0.14, 0.88), hexColor(accentHex, 0.8), 2);
        const double s = std::clamp(0.42 * h, 15.0, 32.0);
        // Centres the text vertically. At h = 60, s is 25.2 and the top is (60 − 31.5) / 2 =
        // 14.25.
        drawText(p, text, area(14, (h - 1.25 * s) / 2, w - 28, 1.3 * s), Face::monospaced, Weight::bold, s,
                 Qt::white, Align::center);
    });
}
