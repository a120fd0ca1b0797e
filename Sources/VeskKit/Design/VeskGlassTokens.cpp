/*
 * Builds colours from packed 0xRRGGBB values and defines the shared glass palette. Every token is
 * a function-local static, built on its first call and returned by const reference, so callers
 * hold no copy and pay the construction once.
 */
#include "VeskGlassTokens.h"

#include <algorithm>
#include <cmath>

QColor veskColor(std::uint32_t hex, double opacity) {
    // QColor cannot hold an alpha outside 0...1; out-of-range opacities saturate.
    const double a = std::isnan(opacity) ? 0.0 : std::clamp(opacity, 0.0, 1.0);
    // Each channel is shifted down, masked to one byte and scaled to 0...1, so the top byte of
    // `hex` never reaches the colour; 0xFF647C gives 255, 100 and 124.
    return QColor::fromRgbF(static_cast<float>(((hex >> 16) & 0xFF) / 255.0),
                            static_cast<float>(((hex >> 8) & 0xFF) / 255.0),
                            static_cast<float>((hex & 0xFF) / 255.0), static_cast<float>(a));
}

QColor veskWithOpacity(QColor color, double opacity) {
    // The opacity is clamped and then multiplied into the existing alpha. borderStrong (0.28) at
    // 0.5 therefore comes out at 0.14, never above the colour's own alpha.
    color.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0) * color.alphaF()));
    return color;
}

namespace {
QColor white(double opacity) { return veskColor(0xFFFFFF, opacity); }
} // namespace

namespace VeskGlassTokens {
// The neutral tokens are white at a fixed opacity; the three status colours further down are fully
// opaque.
const QColor& surface1() { static const QColor c = white(0.06); return c; }
const QColor& surface2() { static const QColor c = white(0.10); return c; }
const QColor& surface3() { static const QColor c = white(0.16); return c; }
const QColor& borderSubtle() { static const QColor c = white(0.14); return c; }
const QColor& borderStrong() { static const QColor c = white(0.28); return c; }
const QColor& textPrimary() { static const QColor c = white(0.96); return c; }
const QColor& textSecondary() { static const QColor c = white(0.72); return c; }
const QColor& textMuted() { static const QColor c = white(0.50); return c; }
const QColor& success() { static const QColor c = veskColor(0x3EE6A8); return c; }
const QColor& warning() { static const QColor c = veskColor(0xFFB84D); return c; }
const QColor& danger() { static const QColor c = veskColor(0xFF647C); return c; }
} // namespace VeskGlassTokens
