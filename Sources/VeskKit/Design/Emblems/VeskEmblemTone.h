#pragma once

#include <QColor>

class QPainter;
class QPainterPath;

// What one emblem shape is painted with: a colour (normal blending) or a cut-out that
// erases that fraction of what lies below (destination-out).
struct VeskFlatPaint {
    enum class Kind { color, cutout };
    Kind kind = Kind::color;
    QColor color;
    double strength = 0;

    static VeskFlatPaint solid(const QColor& c) { return {Kind::color, c, 0}; }
    static VeskFlatPaint cut(double s) { return {Kind::cutout, QColor(), s}; }

    // Each call draws in its own saved painter state.
    void fill(QPainter& painter, const QPainterPath& path) const;
    void stroke(QPainter& painter, const QPainterPath& path, double lineWidth) const;
};

// The colour tone of an emblem. White glass erases its cut-outs; a flat tone paints
// them in a light colour.
struct VeskEmblemTone {
    QColor primaryColor;
    QColor accentColor;
    bool isWhiteGlass = false;

    static const VeskEmblemTone& whiteGlass();
    static VeskEmblemTone flatLight(const QColor& primary, const QColor& accent);

    VeskFlatPaint primary() const;
    VeskFlatPaint accent() const;
    VeskFlatPaint mid() const;
    VeskFlatPaint soft() const;
    VeskFlatPaint stroke() const;
    VeskFlatPaint onPrimaryAccent() const;
    VeskFlatPaint cutout(double alpha) const;
    VeskFlatPaint primaryAlpha(double alpha) const;
    VeskFlatPaint accentAlpha(double alpha) const;
};
