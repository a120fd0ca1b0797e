/*
 * Paints a centred capsule notice: a cheap blurred shadow, a dark translucent fill with a subtle
 * inner stroke, a status symbol and white, word-wrapped text. capsuleSizeFor() is the single size
 * rule, and sizeHint(), heightForWidth() and capsuleRect() all derive from it, adding
 * kShadowMargin on every side for the shadow.
 */
#include "VeskToastBanner.h"

#include "VeskContinuousShape.h"
#include "VeskFonts.h"
#include "VeskGlassTokens.h"
#include "VeskSymbols.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace {
constexpr double kHPad = 16, kVPad = 10, kSpacing = 8, kIcon = 18;

// A soft shadow of the capsule: drawn small and scaled up, which blurs it cheaply.
QImage shadowImage(QSizeF capsule, double ratio) {
    const int down = 4;
    // Adds 24 (12 per side) for the blur, converts to device pixels and divides by the factor. A
    // 200×38 capsule at ratio 2 gives 112×31, and the result is never below 1×1.
    const QSize small(std::max(1, static_cast<int>((capsule.width() + 24) * ratio / down)),
                      std::max(1, static_cast<int>((capsule.height() + 24) * ratio / down)));
    QImage img(small, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(ratio / down, ratio / down);
    VeskContinuousShape::fill(p, VeskContinuousShape::capsule(QRectF(12, 12, capsule.width(), capsule.height())),
                              veskColor(0x000000, 0.35));
    p.end();
    // Enlarging fourfold with smooth filtering softens the edges, which acts as the blur. The
    // 112×31 example comes back as 448×124 device pixels.
    return img.scaled(small * down, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
} // namespace

VeskToastBanner::VeskToastBanner(const QString& message, bool isError, QWidget* parent)
    : QWidget(parent), message_(message), isError_(isError) {
    setAttribute(Qt::WA_TranslucentBackground, true);
    setFont(VeskFonts::callout(QFont::Medium));
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
}

void VeskToastBanner::setMessage(const QString& message, bool isError) {
    message_ = message;
    isError_ = isError;
    updateGeometry();
    update();
}

QString VeskToastBanner::symbolName() const {
    return isError_ ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("checkmark.circle.fill");
}

QSizeF VeskToastBanner::capsuleSizeFor(double maxWidth) const {
    QFontMetricsF fm(font());
    // This is the text width left after both paddings, the icon and the spacing, for example 640 −
    // 32 − 18 − 8 = 582. It is clamped to 1 so a tiny width still gives a valid rect.
    const double textMax = std::max(1.0, maxWidth - 2 * kHPad - kIcon - kSpacing);
    QRectF text = fm.boundingRect(QRectF(0, 0, textMax, 1e6), Qt::TextWordWrap, message_);
    // The height is at least one line and the icon's height, plus both vertical paddings. A
    // one-line, 17 px tall text gives max(18, 17) + 20 = 38.
    const double h = std::max(kIcon, std::max(text.height(), fm.height())) + 2 * kVPad;
    return {text.width() + kIcon + kSpacing + 2 * kHPad, h};
}

QSize VeskToastBanner::sizeHint() const {
    // The natural size wraps at 640. Text 150 wide gives a capsule of 150 + 18 + 8 + 32 = 208, and
    // 240 with the shadow margins.
    QSizeF s = capsuleSizeFor(640);
    return QSize(static_cast<int>(std::ceil(s.width())) + 2 * kShadowMargin,
                 static_cast<int>(std::ceil(s.height())) + 2 * kShadowMargin);
}

int VeskToastBanner::heightForWidth(int width) const {
    return static_cast<int>(std::ceil(capsuleSizeFor(width - 2 * kShadowMargin).height())) + 2 * kShadowMargin;
}

QRectF VeskToastBanner::capsuleRect() const {
    QSizeF s = capsuleSizeFor(width() - 2 * kShadowMargin);
    s.setWidth(std::min(s.width(), static_cast<double>(width() - 2 * kShadowMargin)));
    return QRectF((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
}

void VeskToastBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF c = capsuleRect();
    QImage shadow = shadowImage(c.size(), devicePixelRatioF());
    // The shadow covers the capsule plus 12 per side and is shifted 4 px down.
    p.drawImage(QRectF(c.left() - 12, c.top() - 12 + 4, c.width() + 24, c.height() + 24), shadow);
    VeskContinuousShape::fill(p, VeskContinuousShape::capsule(c), veskColor(0x000000, 0.84));
    VeskContinuousShape::strokeCapsuleInside(p, c, VeskGlassTokens::borderSubtle());
    const QRectF icon(c.left() + kHPad, c.center().y() - kIcon / 2, kIcon, kIcon);
    VeskSymbols::draw(p, symbolName(), icon, kIcon, isError_ ? VeskGlassTokens::warning() : VeskGlassTokens::success());
    p.setFont(font());
    p.setPen(Qt::white);
    // Spans from the icon's right edge plus spacing to the right padding, inside the vertical
    // paddings. Long messages wrap within it.
    const QRectF text(icon.right() + kSpacing, c.top() + kVPad, c.right() - kHPad - icon.right() - kSpacing,
                      c.height() - 2 * kVPad);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, message_);
}
