#include "VeskFonts.h"

namespace {
QFont make(const char* family, double points, QFont::Weight weight) {
    QFont f(QString::fromLatin1(family));
    f.setStyleHint(QFont::SansSerif);
    // Design points are device-independent pixels; QFont points are 1/72 inch at 96 dpi.
    f.setPointSizeF(points * 72.0 / 96.0);
    f.setWeight(weight);
    return f;
}
} // namespace

namespace VeskFonts {

QFont interface(double points, QFont::Weight weight) { return make("Inter", points, weight); }

QFont monospace(double points, QFont::Weight weight) {
    QFont f = make("JetBrains Mono", points, weight);
    f.setStyleHint(QFont::Monospace);
    return f;
}

} // namespace VeskFonts
