/*
 * Holds the flat vector artwork drawn for emblems, each routine painting fixed coordinates through
 * the colours of a VeskEmblemTone. The VeskFlatDraw routines draw shared motifs: a display, a
 * folded sheet and a split shield. Each family namespace answers whether it drew an identity; the
 * productivity and system/network ones never do, and the media family covers both rows, with
 * VeskCam's lens shown here.
 */
#include "VeskEmblemArtwork.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
QPainterPath rounded(double x, double y, double w, double h, double r) {
    QPainterPath p;
    p.addRoundedRect(QRectF(x, y, w, h), r, r);
    return p;
}
QPainterPath ellipse(double x, double y, double w, double h) {
    QPainterPath p;
    p.addEllipse(QRectF(x, y, w, h));
    return p;
}
} // namespace

namespace VeskFlatDraw {

void displayFrame(QPainter& painter, const VeskEmblemTone& tone) {
    // The screen spans x 21 to 79; the stand below it at y 70 spans 38 to 62, centred under it.
    const QPainterPath screen = rounded(21, 25, 58, 39, 8.5);
    tone.soft().fill(painter, screen);
    tone.primary().stroke(painter, screen, 3);
    tone.primaryAlpha(0.82).fill(painter, rounded(38, 70, 24, 4.6, 2.3));
}

// The upper-right corner is cut from (56, 22) to (73, 39), and the other three corners are rounded
// with a 6-unit radius by the cubics.
void foldedSheet(QPainter& painter, const VeskEmblemTone& tone) {
    QPainterPath sheet;
    sheet.moveTo(33, 22);
    sheet.lineTo(56, 22);
    sheet.lineTo(73, 39);
    sheet.lineTo(73, 72);
    sheet.cubicTo(73, 75.3, 70.3, 78, 67, 78);
    sheet.lineTo(33, 78);
    sheet.cubicTo(29.7, 78, 27, 75.3, 27, 72);
    sheet.lineTo(27, 28);
    sheet.cubicTo(27, 24.7, 29.7, 22, 33, 22);
    sheet.closeSubpath();
    tone.primary().fill(painter, sheet);
    QPainterPath fold;
    fold.moveTo(56, 22);
    fold.lineTo(56, 34);
    fold.cubicTo(56, 36.8, 58.2, 39, 61, 39);
    fold.lineTo(73, 39);
    fold.closeSubpath();
    (tone.isWhiteGlass ? VeskFlatPaint::cut(0.55) : tone.accent()).fill(painter, fold);
}

// The two halves mirror each other about x = 50, leaving a 2.6-unit gap between 48.7 and 51.3.
void splitShield(QPainter& painter, const VeskEmblemTone& tone) {
    QPainterPath left;
    left.moveTo(48.7, 23);
    left.lineTo(27, 31.4);
    left.cubicTo(27, 49.4, 33.8, 65.4, 48.7, 76);
    left.closeSubpath();
    tone.primary().fill(painter, left);
    QPainterPath right;
    right.moveTo(51.3, 23);
    right.lineTo(73, 31.4);
    right.cubicTo(73, 49.4, 66.2, 65.4, 51.3, 76);
    right.closeSubpath();
    tone.mid().fill(painter, right);
}

} // namespace VeskFlatDraw

namespace VeskEmblemArtworkProductivity {
bool draw(VeskAppIdentity, QPainter&, const VeskEmblemTone&) { return false; }   // no productivity rows in this build
} // namespace VeskEmblemArtworkProductivity

namespace VeskEmblemArtworkSystemNet {
bool draw(VeskAppIdentity, QPainter&, const VeskEmblemTone&) { return false; }   // no system/network rows in this build
} // namespace VeskEmblemArtworkSystemNet

namespace VeskEmblemArtworkMedia {

bool contains(VeskAppIdentity identity) {
    return identity == VeskAppIdentity::veskCam || identity == VeskAppIdentity::veskStudio;
}

void drawVeskCam(QPainter& painter, const VeskEmblemTone& tone) {
    tone.primary().fill(painter, ellipse(24, 24, 52, 52));
    constexpr double pi = 3.14159265358979323846;
    for (int i = 0; i < 6; ++i) {
        // Six blades at 60° steps, each running from radius 10.5 at theta to radius 25.5 at 48°
        // further on; for i = 0 that is (60.5, 50) to about (67.1, 69.0).
        const double theta = 60.0 * i * pi / 180.0;
        const double phi = theta + 48.0 * pi / 180.0;
        QPainterPath blade;
        blade.moveTo(50 + 10.5 * std::cos(theta), 50 + 10.5 * std::sin(theta));
        blade.lineTo(50 + 25.5 * std::cos(phi), 50 + 25.5 * std::sin(phi));
        tone.cutout(1).stroke(painter, blade, 2.6);
    }
    // This disc also has radius 10.5, so drawing it after the blades covers their inner ends; the
    // accent pupil of radius 6.5 goes on top.
    tone.cutout(1).fill(painter, ellipse(39.5, 39.5, 21, 21));
    tone.accent().fill(painter, ellipse(43.5, 43.5, 13, 13));
}

} // namespace VeskEmblemArtworkMedia
