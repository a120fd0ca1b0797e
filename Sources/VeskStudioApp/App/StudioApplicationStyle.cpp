#include "StudioApplicationStyle.h"

#include "VeskAccessibility.h"
#include "VeskFocusRing.h"
#include "VeskFonts.h"
#include "VeskGlassTokens.h"
#include "VeskProductPalette.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

namespace StudioApplicationStyle {

namespace {

// A menu is its own window: without a compositor it cannot be see-through, so its
// fill is the ground's darkest stop under the glass card's white, made opaque.
QColor menuFill() {
    const QColor ground = VeskPalette::groundStops(VeskProductPalette::deepViolet).bottomRight;
    const QColor glass = VeskGlassTokens::surface1();
    const auto over = [&](int g, int w) { return static_cast<int>(g + (w - g) * glass.alphaF() + 0.5); };
    return QColor(over(ground.red(), glass.red()), over(ground.green(), glass.green()), over(ground.blue(), glass.blue()));
}

// The platform style leaves a menu's shortcut a few pixels from its title
// ("Quit VeskStudio" and "Ctrl+Q" ran together): items with a shortcut get a gap.
class MenuShortcutGapStyle : public QProxyStyle {
public:
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type == CT_MenuItem) {
            const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            if (item && item->text.contains(u'\t')) result.rwidth() += kShortcutGap;
        }
        return result;
    }
    static constexpr int kShortcutGap = 28;
};

} // namespace

QPalette menuPalette() {
    QPalette p = QApplication::palette("QMenu");
    const QColor fill = menuFill();
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) p.setColor(role, fill);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
        p.setColor(role, VeskGlassTokens::textPrimary());
    p.setColor(QPalette::Highlight, veskWithOpacity(VeskPalette::accentColor(VeskProductPalette::deepViolet), 0.38));
    // The shades a style draws frames and etched disabled texts with.
    for (const auto role : {QPalette::Dark, QPalette::Mid, QPalette::Shadow}) p.setColor(role, VeskGlassTokens::borderStrong());
    for (const auto role : {QPalette::Light, QPalette::Midlight}) p.setColor(role, VeskGlassTokens::borderSubtle());
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, VeskGlassTokens::textMuted());
    p.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
    return p;
}

void install() {
    // Once: replacing the style repolishes every widget, and tests install per fixture.
    static bool styled = false;
    if (!styled) {
        styled = true;
        QApplication::setStyle(new MenuShortcutGapStyle);
    }
    QApplication::setPalette(menuPalette(), "QMenu");
    QApplication::setFont(VeskFonts::interface(12.5), "QMenu");
    VeskFocusRing::install();
    VeskAccessibility::install();
}

} // namespace StudioApplicationStyle
