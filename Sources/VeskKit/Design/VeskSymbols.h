#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

// The one table from the symbol names kept in our data (e.g. "checkmark.circle.fill")
// to Material Design icon glyphs, drawn with the
// Material Icons font through its ligatures and tinted when drawn.
namespace VeskSymbols {

// The Material icon ligature for a symbol name; "help_outline" for unknown names.
QString materialName(const QString& symbolName);

// True when the table knows the symbol.
bool isKnown(const QString& symbolName);

// The Material Icons font at the given size in design points (loaded once).
QFont font(double points);

// Draws the symbol centred in `rect` at `points` size in `color`.
void draw(QPainter& painter, const QString& symbolName, const QRectF& rect, double points, const QColor& color);

// The symbol as a square tinted image (device pixel ratio applied).
QImage image(const QString& symbolName, double points, const QColor& color, double devicePixelRatio = 1.0);

} // namespace VeskSymbols
