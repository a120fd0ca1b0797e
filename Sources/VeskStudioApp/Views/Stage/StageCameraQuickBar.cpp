/*
 * A floating capsule of camera controls over the stage, shown for the selected camera layer:
 * mask-shape buttons, a portrait-blur button, a mirror button and a Style capsule. Clicks go
 * straight to the view model, except Style, which sets the shared interaction state's popover flag
 * for the stage pieces watching it. A single refresh, run on any of several published changes,
 * decides whether the bar shows, recolours the buttons to mark the current shape, blur and mirror,
 * and moves the bar to the spot the stage presenter computes from the layer's rectangle. Tooltips
 * and accessible names are set separately, on language changes.
 */
#include "StageCameraQuickBar.h"

#include "CanvasInteractionState.h"
#include "StudioStagePresenter.h"
#include "StudioViewModel.h"
#include "VeskContinuousShape.h"
#include "VeskFonts.h"
#include "VeskGlassTokens.h"
#include "VeskProductPalette.h"
#include "VeskSymbols.h"

#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>

namespace {

// The order of this array sets the button order, and retitle and refresh index it alongside
// maskButtons_, so button i always stands for shape i.
constexpr CameraMaskShape allShapes[] = {CameraMaskShape::fullFrame, CameraMaskShape::roundedRect,
                                         CameraMaskShape::circle,    CameraMaskShape::squircle,
                                         CameraMaskShape::hexagon,   CameraMaskShape::portraitPill};

// "Style": a white capsule with a dark label.
class StyleCapsuleButton : public QAbstractButton {
public:
    explicit StyleCapsuleButton(QWidget* parent) : QAbstractButton(parent) {
        setFont(VeskFonts::interface(10.5, QFont::Bold));
        setCursor(Qt::PointingHandCursor);
    }
    // The symbol is a square of the font's height, then a 3-px gap, the text, and 8 px padding
    // each side; the height adds 4 px above and below. Example: font height 14 and text 30 wide
    // give 14 + 3 + 30 + 16 = 63 by 22.
    QSize sizeHint() const override {
        const QFontMetricsF fm(font());
        return {static_cast<int>(std::ceil(fm.height() + 3 + fm.horizontalAdvance(text()) + 16)),
                static_cast<int>(std::ceil(fm.height() + 8))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A pressed button is drawn at 78% opacity.
        p.setOpacity(isDown() ? 0.78 : 1.0);
        VeskContinuousShape::fill(p, VeskContinuousShape::capsule(rect()), QColor::fromRgbF(1, 1, 1, 0.94));
        const QFontMetricsF fm(font());
        const double side = fm.height();
        const double total = side + 3 + fm.horizontalAdvance(text());
        // The symbol and text are centred together as one run, the same run sizeHint measures
        // without its padding.
        const double x = (width() - total) / 2;
        VeskSymbols::draw(p, QStringLiteral("slider.horizontal.3"), QRectF(x, (height() - side) / 2, side, side),
                          side * 0.9, Qt::black);
        p.setFont(font());
        p.setPen(Qt::black);
        p.drawText(QRectF(x + side + 3, 0, total - side - 3 + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

} // namespace

// ---- round symbol button ----------------------------------------------------

StageRoundSymbolButton::StageRoundSymbolButton(const QString& symbol, double points, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), points_(points) {
    // The circle is drawn over the whole widget, so the fixed 24 by 24 size is also the circle's
    // diameter.
    setFixedSize(24, 24);
    setCursor(Qt::PointingHandCursor);
}

void StageRoundSymbolButton::setColors(QColor symbol, QColor circle) {
    // refresh hands colours on every published change; returning early keeps unchanged buttons
    // from repainting.
    if (symbol == symbolColor_ && circle == circleColor_) return;
    symbolColor_ = symbol;
    circleColor_ = circle;
    update();
}

void StageRoundSymbolButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isDown() ? 0.78 : 1.0);
    p.setPen(Qt::NoPen);
    p.setBrush(circleColor_);
    p.drawEllipse(QRectF(rect()));
    // The symbol is drawn at 1.15 times the given point size, centred in the whole circle.
    VeskSymbols::draw(p, symbol_, QRectF(rect()), points_ * 1.15, symbolColor_);
}

// ---- the bar ------------------------------------------------------------------

StageCameraQuickBar::StageCameraQuickBar(StudioViewModel& viewModel, CanvasInteractionState& interaction, QColor coral,
                                         QWidget* parent)
    : QWidget(parent), vm_(viewModel), interaction_(interaction), coral_(coral) {
    setObjectName(QStringLiteral("cameraQuickBar"));
    // Translucent, so the stage shows around the capsule that paintEvent draws.
    setAttribute(Qt::WA_TranslucentBackground);
    // The size is a fixed presenter constant; the stretches at both ends of the row centre the
    // buttons inside it.
    setFixedSize(StudioStagePresenter::quickBarSize.toSize());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(4);
    row->addStretch(1);
    for (CameraMaskShape shape : allShapes) {
        auto* button = new StageRoundSymbolButton(QString::fromLatin1(symbolName(shape)), 11, this);
        // The selected layer is read at click time, not captured; with no selection the click does
        // nothing.
        connect(button, &QAbstractButton::clicked, this, [this, shape] {
            if (const auto layer = vm_.selectedLayer()) vm_.applyCameraShape(shape, layer->id());
        });
        maskButtons_.push_back(button);
        row->addWidget(button);
    }
    auto* divider = new QWidget(this);
    divider->setFixedSize(1, 16);
    divider->setAttribute(Qt::WA_StyledBackground);
    // 51 of 255 is a 20% white line.
    divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,51);"));
    row->addWidget(divider);
    blurButton_ = new StageRoundSymbolButton(QStringLiteral("aqi.medium"), 11.5, this);
    connect(blurButton_, &QAbstractButton::clicked, this, [this] { vm_.cycleVeskCamPortraitBlur(); });
    row->addWidget(blurButton_);
    mirrorButton_ = new StageRoundSymbolButton(QStringLiteral("arrow.left.and.right.righttriangle.left.righttriangle.right"),
                                               10.5, this);
    connect(mirrorButton_, &QAbstractButton::clicked, this,
            [this] { vm_.updateVeskCamAdjustments([](CameraAdjustments& look) { look.isMirrored = !look.isMirrored; }); });
    row->addWidget(mirrorButton_);
    styleButton_ = new StyleCapsuleButton(this);
    // Only raises the flag; the bar does not open the popover itself.
    connect(styleButton_, &QAbstractButton::clicked, this, [this] { interaction_.showCameraStylePopover.set(true); });
    row->addWidget(styleButton_);
    row->addStretch(1);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 115));
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 4);
    setGraphicsEffect(shadow);

    const auto changed = [this] { refresh(); };
    // The interaction state's active layer is watched so the bar hides while a layer is moved or
    // resized and comes back when the gesture ends.
    for (const auto* signal : {vm_.scenes.changeSignal(), vm_.selectedLayerID.changeSignal(),
                               vm_.activeSceneID.changeSignal(), vm_.previewSceneID.changeSignal(),
                               vm_.studioModeEnabled.changeSignal(), vm_.annotationDrawingEnabled.changeSignal(),
                               vm_.veskCamAdjustments.changeSignal(), interaction_.activeLayerID.changeSignal()})
        connect(signal, &StudioPublishedSignal::changed, this, changed);
    vm_.language.observe(this, [this] { retitle(); });
    retitle();
    refresh();
}

void StageCameraQuickBar::retitle() {
    for (std::size_t i = 0; i < maskButtons_.size(); ++i) {
        // vm_.text picks the English or Turkish string for the current language.
        const QString label = QString::fromStdString(vm_.text(labelEN(allShapes[i]), labelTR(allShapes[i])));
        maskButtons_[i]->setToolTip(label);
        maskButtons_[i]->setAccessibleName(label);
    }
    const QString blur = QString::fromStdString(vm_.text("Cycle AI Portrait Blur", "AI Arka Plan Bulanıklığı Değiştir"));
    blurButton_->setToolTip(blur);
    blurButton_->setAccessibleName(blur);
    const QString mirror = QString::fromStdString(vm_.text("Mirror Webcam", "Kamerayı Aynala"));
    mirrorButton_->setToolTip(mirror);
    mirrorButton_->setAccessibleName(mirror);
    styleButton_->setText(QString::fromStdString(vm_.text("Style", "Ayarlar")));
    // The capsule draws its own text, so its spoken name is set to that text.
    styleButton_->setAccessibleName(styleButton_->text());
    // The capsule's sizeHint depends on its text, so the layout must measure it again after a
    // retitle.
    styleButton_->updateGeometry();
}

void StageCameraQuickBar::refresh() {
    const auto layer = vm_.selectedLayer();
    // The bar shows only with a parent, annotation drawing off, a selected camera layer and no
    // gesture running; failing any of these hides it before it is recoloured or moved.
    const bool shown = parentWidget() && !vm_.annotationDrawingEnabled() && layer &&
                       layer->kind == StudioSourceKind::veskCam && !interaction_.isGestureRunning();
    if (!shown) {
        hide();
        return;
    }
    for (std::size_t i = 0; i < maskButtons_.size(); ++i) {
        const bool chosen = allShapes[i] == layer->cameraMaskShape;
        // The chosen shape is black on white; the others are white on a 12% white circle (31 of
        // 255).
        maskButtons_[i]->setColors(chosen ? Qt::black : Qt::white, chosen ? QColor(Qt::white) : QColor(255, 255, 255, 31));
    }
    const auto& look = vm_.veskCamAdjustments();
    // Any portrait background mode other than off counts as blurred and tints the button coral.
    const bool blurred = look.portraitBackgroundMode != PortraitBackgroundMode::off;
    blurButton_->setColors(blurred ? coral_ : QColor(Qt::white),
                           blurred ? veskWithOpacity(coral_, 0.28) : QColor(255, 255, 255, 31));
    mirrorButton_->setColors(look.isMirrored ? VeskPalette::accentColor(VeskProductPalette::deepCyan) : QColor(Qt::white),
                             QColor(255, 255, 255, 31));
    // The position comes from the layer's rectangle and the parent's size; the parent is known to
    // exist because shown required it.
    const QPointF origin = StudioStagePresenter::quickBarOrigin(layer->rect, parentWidget()->size());
    move(origin.toPoint());
    show();
}

void StageCameraQuickBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // A dark capsule at about 92% opacity (235 of 255), then a coral stroke drawn inside its edge
    // so the stroke is not clipped by the widget's bounds.
    VeskContinuousShape::fill(p, VeskContinuousShape::capsule(r), QColor(22, 12, 43, 235));
    VeskContinuousShape::strokeCapsuleInside(p, r, veskWithOpacity(coral_, 0.65));
}
