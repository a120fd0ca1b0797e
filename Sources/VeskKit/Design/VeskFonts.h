#pragma once

#include <QFont>

// Fonts of the interface. Sizes are in design points, which map 1:1 to
// device-independent pixels, whatever the screen's logical DPI.
namespace VeskFonts {

// Inter: the interface face (the stand-in for the system font).
QFont interface(double points, QFont::Weight weight = QFont::Normal);

// JetBrains Mono: figures, timecodes and logs.
QFont monospace(double points, QFont::Weight weight = QFont::Normal);

// Named text styles ("callout" is 16 pt).
inline QFont callout(QFont::Weight weight = QFont::Normal) { return interface(16, weight); }

} // namespace VeskFonts
