/*
 * Shows one saved export: an icon, a title, the file name and buttons to play it, reveal it, copy
 * its chapters, open it in the converter, or dismiss it. The constructor makes every widget once.
 * arrange() places them in one row or in two rows and runs again when setStacked flips. retitle()
 * relabels the buttons and the title on each language change. The buttons act on the banner's file
 * through the desktop helper or the view model, and the paint draws a soft shadow, a filled
 * capsule and its border inside a transparent margin.
 */
#include "PostExportActionCard.h"

#include "StudioObserve.h"
#include "StudioShellPresenter.h"
#include "StudioShellText.h"
#include "StudioShellWidgets.h"
#include "StudioViewModel.h"
#include "VeskContinuousShape.h"
#include "VeskDesktop.h"
#include "VeskFonts.h"
#include "VeskGlassButtonStyle.h"
#include "VeskGlassTokens.h"
#include "VeskPrimaryButtonStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using StudioShellStyle::qs;
using StudioShellText::text;

namespace {
// The capsule's shadow (black 0.45, radius 18, 6 down), drawn small and scaled up.
QImage shadowImage(QSizeF capsule, double ratio) {
    // At ratio 2, a 300×40 capsule gives a small image of (300+36)·2/4 = 168 by (40+36)·2/4 = 38,
    // which is scaled back up to 672×152. Smooth upscaling of the quarter-size shape softens its
    // edges. std::max keeps the image at least 1×1 for an empty capsule.
    const int down = 4;
    const double blur = 18;
    const QSize small(std::max(1, static_cast<int>((capsule.width() + 2 * blur) * ratio / down)),
                      std::max(1, static_cast<int>((capsule.height() + 2 * blur) * ratio / down)));
    QImage img(small, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawing in logical units then lands in the quarter-size image.
    p.scale(ratio / down, ratio / down);
    VeskContinuousShape::fill(p, VeskContinuousShape::capsule(QRectF(blur, blur, capsule.width(), capsule.height())),
                              veskColor(0x000000, 0.45));
    p.end();
    return img.scaled(small * down, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
} // namespace

PostExportActionCard::PostExportActionCard(StudioViewModel& viewModel, RecentExportBannerInfo banner, QWidget* parent)
    : QWidget(parent), vm_(viewModel), banner_(std::move(banner)) {
    setAttribute(Qt::WA_TranslucentBackground, true);
    // Symbol, colour, file name and whether chapters show are fixed here from the language at
    // construction; retitle recomputes only the title.
    const auto card = StudioShellPresenter::exportCard(banner_, vm_.language());
    auto* icon = new StudioSymbolLabel(this);
    icon->setStyle(VeskFonts::interface(20), 20, card.symbolColor, 0);
    icon->setContent(qs(card.symbol), {});
    icon_ = icon;

    title_ = new StudioSymbolLabel(this);
    title_->setStyle(VeskFonts::interface(12.5, QFont::Bold), 0, Qt::white, 0);
    fileName_ = new QLabel(this);
    fileName_->setTextFormat(Qt::PlainText);
    fileName_->setFont(VeskFonts::monospace(10.5));
    fileName_->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.72);"));
    fileName_->setText(qs(card.fileName));

    auto* play = new VeskPrimaryButtonStyle(QString(), this);
    play->setSymbol(QStringLiteral("play.fill"));
    play_ = play;
    auto* reveal = new VeskGlassButtonStyle(QString(), false, this);
    reveal->setSymbol(QStringLiteral("folder"));
    reveal_ = reveal;
    // Its text and accessible name are set once and retitle never touches them, so they stay the
    // same in every language and button() finds it by that name.
    auto* convert = new VeskGlassButtonStyle(QStringLiteral("VeskConvert"), false, this);
    convert->setSymbol(QStringLiteral("arrow.triangle.2.circlepath"));
    convert->setAccessibleName(QStringLiteral("VeskConvert"));
    convert_ = convert;
    // The chapters button exists only when the presenter says so; every later use checks for null.
    if (card.showsChapters) {
        auto* chapters = new VeskGlassButtonStyle(QString(), false, this);
        chapters->setSymbol(QStringLiteral("list.bullet.rectangle"));
        chapters_ = chapters;
    }
    auto* dismiss = new StudioChip(this);
    StudioChipLook look;
    look.symbolPoints = 13;
    look.symbolColor = VeskGlassTokens::textSecondary();
    look.paddingH = 4;
    look.paddingV = 4;
    dismiss->setLook(look);
    dismiss->setContent(QStringLiteral("xmark"), {});
    dismiss_ = dismiss;
    arrange();

    // The path is captured by value, so each button keeps acting on this banner's file.
    const std::filesystem::path file = banner_.url;
    connect(play_, &QAbstractButton::clicked, this, [file] { VeskDesktop::openPath(file); });
    connect(reveal_, &QAbstractButton::clicked, this, [file] { VeskDesktop::reveal(file); });
    if (chapters_)
        connect(chapters_, &QAbstractButton::clicked, this, [this, file] { vm_.copyRecordingChaptersToClipboard(file); });
    connect(convert_, &QAbstractButton::clicked, this, [this, file] { vm_.openFileInVeskConvert(file); });
    // Dismiss only tells the view model; the card leaves when the overlay sees the banner change.
    connect(dismiss_, &QAbstractButton::clicked, this, [this] { vm_.dismissRecentExportBanner(); });

    // The observer relabels on each language change; the direct call sets the first labels.
    studioObserve(this, [this] { retitle(); }, vm_.language);
    retitle();
}

void PostExportActionCard::retitle() {
    const VeskLanguage language = vm_.language();
    const auto card = StudioShellPresenter::exportCard(banner_, language);
    title_->setContent({}, qs(card.title));
    const auto label = [](QAbstractButton* b, const QString& t) {
        if (!b) return;
        b->setText(t);
        b->setAccessibleName(t);
        // updateGeometry makes the layout pick up the new text width before adjustSize.
        b->updateGeometry();
    };
    label(play_, qs(text(language, "Play", "Oynat")));
    label(reveal_, qs(text(language, "Show in Folder", "Klasörde Göster")));
    label(chapters_, qs(text(language, "YT Chapters", "YT Bölümleri")));
    const QString close = qs(text(language, "Dismiss", "Kapat"));
    dismiss_->setToolTip(close);
    dismiss_->setAccessibleName(close);
    adjustSize();
}

void PostExportActionCard::setStacked(bool stacked) {
    // An unchanged value returns early, so the layout is not rebuilt for nothing.
    if (stacked == stacked_) return;
    stacked_ = stacked;
    arrange();
}

void PostExportActionCard::arrange() {
    // A widget holds one layout, so the old one is deleted before the new one is set. The widgets
    // stay children of the card and are added to the new layout.
    delete layout();
    const auto buttons = [this](QHBoxLayout* row) {
        // Buttons go in the order play, reveal, chapters, convert, and a missing chapters button
        // is skipped.
        for (QWidget* b : {static_cast<QWidget*>(play_), static_cast<QWidget*>(reveal_), static_cast<QWidget*>(chapters_),
                           static_cast<QWidget*>(convert_)})
            if (b) row->addWidget(b);
    };
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addWidget(title_);
    texts->addWidget(fileName_);
    if (!stacked_) {
        auto* row = new QHBoxLayout(this);
        // Each margin is the shadow margin plus padding, so the capsule, inset by kShadowMargin,
        // has 16 px of padding at the sides and 10 px at the top and bottom.
        row->setContentsMargins(kShadowMargin + 16, kShadowMargin + 10, kShadowMargin + 16, kShadowMargin + 10);
        row->setSpacing(12);
        row->addWidget(icon_);
        row->addLayout(texts);
        buttons(row);
        row->addWidget(dismiss_);
    } else {
        // Narrow: what was saved over the next steps, so the card keeps every label.
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(kShadowMargin + 22, kShadowMargin + 12, kShadowMargin + 22, kShadowMargin + 12);
        column->setSpacing(8);
        auto* top = new QHBoxLayout();
        top->setSpacing(12);
        top->addWidget(icon_);
        // Stretch 1 lets the texts take the width, and dismiss stays at the top right.
        top->addLayout(texts, 1);
        top->addWidget(dismiss_, 0, Qt::AlignTop);
        column->addLayout(top);
        auto* steps = new QHBoxLayout();
        steps->setSpacing(8);
        buttons(steps);
        column->addLayout(steps);
    }
    adjustSize();
}

QAbstractButton* PostExportActionCard::button(const QString& accessibleName) const {
    // Dismiss's accessible name is the current language's text, so looking it up depends on the
    // language.
    for (QAbstractButton* b : {play_, reveal_, chapters_, convert_, dismiss_})
        if (b && b->accessibleName() == accessibleName) return b;
    return nullptr;
}

void PostExportActionCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
    // 18 px of blur room is added on each side and the shadow is shifted 6 px down, matching
    // shadowImage's padding.
    p.drawImage(QRectF(capsule.left() - 18, capsule.top() - 18 + 6, capsule.width() + 36, capsule.height() + 36),
                shadowImage(capsule.size(), devicePixelRatioF()));
    // The alpha is 0.95·255 = 242.25, truncated to 242.
    VeskContinuousShape::fill(p, VeskContinuousShape::capsule(capsule), QColor(22, 13, 43, static_cast<int>(0.95 * 255)));
    VeskContinuousShape::strokeCapsuleInside(p, capsule, VeskGlassTokens::borderStrong());
}
