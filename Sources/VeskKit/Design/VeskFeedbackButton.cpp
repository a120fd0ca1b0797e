/*
 * A push button on the glass button base that, when clicked, opens the web feedback form with its
 * stored app name, version, kind, language and base URL. In labeledPill style, sizing, hit testing
 * and painting all go to the base class. In compactIcon style the button reports a fixed size,
 * accepts clicks anywhere in its rect and paints its own capsule, border and centred symbol.
 */
#include "VeskFeedbackButton.h"

#include "VeskContinuousShape.h"
#include "VeskFonts.h"
#include "VeskGlassTokens.h"
#include "VeskSymbols.h"
#include "VeskText.h"

#include <QPainter>

#include <cmath>

namespace {
constexpr double kCompactPadH = 6.5, kCompactPadV = 3, kCompactSymbol = 10;
}

VeskFeedbackButton::VeskFeedbackButton(std::string appName, VeskAppVersion version, VeskFeedbackKind kind,
                                       VeskLanguage language, VeskFeedbackButtonStyle style,
                                       std::optional<std::string> baseURL, QWidget* parent)
    : VeskGlassButtonStyle({}, false, parent),
      appName_(std::move(appName)),
      version_(std::move(version)),
      kind_(kind),
      language_(language),
      style_(style),
      baseURL_(std::move(baseURL)) {
    // The tooltip text also serves as the accessible name in compactIcon style, where no label is
    // shown.
    const QString tip = QString::fromStdString(veskText("Listening to you — Report a bug or share an idea",
                                                        "Sizi dinliyoruz — Hata bildir veya fikir paylaş",
                                                        std::nullopt, language));
    setToolTip(tip);
    setObjectName(QStringLiteral("veskFeedbackButton"));
    if (style == VeskFeedbackButtonStyle::labeledPill) {
        const QString label = QString::fromStdString(
            veskText("Send Feedback & Ideas", "Geri Bildirim & Fikir Gönder", std::nullopt, language));
        setText(label);
        // As written: a button's own name would read the "&" as a mnemonic and drop it.
        setAccessibleName(label);
        setSymbol(QString::fromLatin1(symbolName));
        setFont(VeskFonts::interface(11, QFont::Medium));
    } else {
        setAccessibleName(tip);
    }
    // A fixed policy, with minimumSizeHint equal to sizeHint, keeps layouts from stretching or
    // squeezing the button.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QPushButton::clicked, this, [this] {
        VeskFeedbackService::openInBrowser(appName_, version_, kind_, language_, baseURL_);
    });
}

// Compact size: 10 + 2·6.5 = 23 wide and 10 + 2·3 = 16 tall; ceil rounds any fractional padding
// up.
QSize VeskFeedbackButton::sizeHint() const {
    if (style_ == VeskFeedbackButtonStyle::labeledPill) return VeskGlassButtonStyle::sizeHint();
    return QSize(static_cast<int>(std::ceil(kCompactSymbol + 2 * kCompactPadH)),
                 static_cast<int>(std::ceil(kCompactSymbol + 2 * kCompactPadV)));
}

// The whole rect counts, capsule corners included.
bool VeskFeedbackButton::hitButton(const QPoint& pos) const {
    if (style_ == VeskFeedbackButtonStyle::labeledPill) return VeskGlassButtonStyle::hitButton(pos);
    return rect().contains(pos);
}

void VeskFeedbackButton::paintEvent(QPaintEvent* event) {
    if (style_ == VeskFeedbackButtonStyle::labeledPill) {
        VeskGlassButtonStyle::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // While pressed, the whole drawing is dimmed to 78% opacity instead of changing its colours.
    if (isDown()) p.setOpacity(0.78);
    const QRectF r = rect();
    VeskContinuousShape::fill(p, VeskContinuousShape::capsule(r), VeskGlassTokens::surface2());
    VeskContinuousShape::strokeCapsuleInside(p, r, VeskGlassTokens::borderSubtle(), 1.0);
    const QRectF symbol(r.center().x() - kCompactSymbol / 2, r.center().y() - kCompactSymbol / 2, kCompactSymbol,
                        kCompactSymbol);
    VeskSymbols::draw(p, QString::fromLatin1(symbolName), symbol, kCompactSymbol, VeskGlassTokens::textSecondary());
}
