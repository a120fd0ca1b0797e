#pragma once

#include <QColor>

#include <cstdint>

// A colour from a packed 0xRRGGBB value (bits 24-31 are ignored, they carry no
// alpha) at the given opacity.
QColor veskColor(std::uint32_t hex, double opacity = 1.0);
// `color` with its opacity multiplied by `opacity` (0...1).
QColor veskWithOpacity(QColor color, double opacity);

// The fixed colours of glass over a dark ground. Each is built once, on first use
// (thread-safe function statics), and shared for the rest of the process.
namespace VeskGlassTokens {
const QColor& surface1();       // white 0.06: glass card fill
const QColor& surface2();       // white 0.10: idle glass button, input field
const QColor& surface3();       // white 0.16: active glass button
const QColor& borderSubtle();   // white 0.14
const QColor& borderStrong();   // white 0.28
const QColor& textPrimary();    // white 0.96
const QColor& textSecondary();  // white 0.72
const QColor& textMuted();      // white 0.50
const QColor& success();        // 62, 230, 168
const QColor& warning();        // 255, 184, 77
const QColor& danger();         // 255, 100, 124
} // namespace VeskGlassTokens
