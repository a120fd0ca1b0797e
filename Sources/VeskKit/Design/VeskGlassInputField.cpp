/*
 * Turns a bare QLineEdit or QComboBox into a glass control by setting its font and one Qt style
 * sheet whose colours come from the shared glass tokens. Each token is written into the sheet
 * through the rgba() helper. Both functions do nothing when given a null widget.
 */
#include "VeskGlassInputField.h"

#include "VeskFonts.h"
#include "VeskGlassTokens.h"

#include <QComboBox>
#include <QLineEdit>

#include <algorithm>

namespace {
// Qt style sheets take rgba() with the alpha as a fraction, so alphaF() is printed with three
// decimals; surface2 (white at 0.10) becomes "rgba(255,255,255,0.100)".
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}
} // namespace

void veskGlassInputField(QLineEdit* field, double cornerRadius, double horizontalPadding, double verticalPadding) {
    if (!field) return;
    // The bezel is turned off so the style sheet's border and radius are the only frame drawn.
    field->setFrame(false);
    field->setFont(VeskFonts::interface(12.5));
    // Hides the macOS focus ring, which would otherwise be drawn outside the rounded plate.
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The border is 1 px inside the plate, so the padding is reduced by it.
    field->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3;"
                                        " border-radius: %4px; padding: %5px %6px; selection-background-color: %7; }")
                             .arg(rgba(VeskGlassTokens::textPrimary()), rgba(VeskGlassTokens::surface2()),
                                  rgba(VeskGlassTokens::borderSubtle()))
                             .arg(cornerRadius)
                             .arg(std::max(0.0, verticalPadding - 1))
                             .arg(std::max(0.0, horizontalPadding - 1))
                             .arg(rgba(VeskGlassTokens::surface3())));
}

void veskGlassComboBox(QComboBox* box, double points) {
    if (!box) return;
    box->setFont(VeskFonts::interface(points));
    // In a multi-argument arg() call every occurrence of a marker is replaced, so %1 colours both
    // the closed box and its pop-up list. The list sits on a fixed dark rgb(28,18,50) rather than
    // a translucent token.
    box->setStyleSheet(QStringLiteral("QComboBox { color: %1; background: %2; border: 1px solid %3; border-radius: 8px;"
                                      " padding: 3px 8px; }"
                                      "QComboBox QAbstractItemView { color: %1; background: rgb(28,18,50);"
                                      " selection-background-color: %4; }")
                           .arg(rgba(VeskGlassTokens::textPrimary()), rgba(VeskGlassTokens::surface2()),
                                rgba(VeskGlassTokens::borderSubtle()), rgba(VeskGlassTokens::surface3())));
}
