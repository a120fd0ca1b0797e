/*
 * Builds a stage pane: a title row with a colour badge, a title, and, on interactive panes, a hint
 * placed by hand. Below the row is a dark well that fits the canvas to the output's aspect ratio.
 * The canvas stacks its children bottom to top: the frame view, the layer overlay and camera quick
 * bar on interactive panes only, the countdown veil, the call-to-action button on interactive
 * panes only, and the border frame created last. `resizeEvent` gives all of them the full canvas
 * rectangle and clips the canvas to rounded corners. `refreshOverlays` reacts to countdown,
 * capture, drawing and drop-target changes and raises the veil, then the frame, so the frame stays
 * on top. Dropped local files become image layers.
 */
#include "StagePane.h"

#include "CanvasInteractionState.h"
#include "StageCameraQuickBar.h"
#include "StageLayerOverlay.h"
#include "StudioCanvasView.h"
#include "StudioStagePresenter.h"
#include "StudioViewModel.h"
#include "VeskContinuousShape.h"
#include "VeskFonts.h"
#include "VeskGlassButtonStyle.h"
#include "VeskGlassTokens.h"
#include "VeskImageBlit.h"
#include "VeskPrimaryButtonStyle.h"
#include "VeskOutsideText.h"

#include <QDragEnterEvent>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Shared by the border and the canvas mask, so the frame follows the clipped corners exactly.
constexpr double canvasRadius = 8;

// Returns an empty list for null MIME data, for data without URLs, and when no URL is a local
// file.
QList<QUrl> localFiles(const QMimeData* mime) {
    QList<QUrl> files;
    if (!mime || !mime->hasUrls()) return files;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) files.push_back(url);
    return files;
}

// The dark well the canvas sits in; it fits the canvas to the output's aspect on
// every layout.
class CanvasArea : public QWidget {
public:
    CanvasArea(StudioViewModel& vm, QWidget* parent) : QWidget(parent), vm_(vm) {
        setAttribute(Qt::WA_TranslucentBackground);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // A new output can change the aspect ratio, so the canvas is fitted again.
        vm_.output.observe(this, [this] { placeCanvas(); });
    }
    void setCanvas(QWidget* canvas) {
        canvas_ = canvas;
        placeCanvas();
    }
    QSize minimumSizeHint() const override { return {40, 40}; }

protected:
    void resizeEvent(QResizeEvent*) override { placeCanvas(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        VeskContinuousShape::fill(p, VeskContinuousShape::roundedRect(rect(), 10), QColor::fromRgbF(0, 0, 0, 0.62));
    }

private:
    void placeCanvas() {
        if (!canvas_) return;
        // The fitted size is rounded to whole pixels and centred. For example, if the fit of a
        // 1000 by 600 area is 960 by 540, the canvas is placed at (20, 30).
        const QSizeF fitted = StudioStagePresenter::canvasFit(size(), aspectRatio(vm_.output().resolution));
        const QSize s(static_cast<int>(std::lround(fitted.width())), static_cast<int>(std::lround(fitted.height())));
        canvas_->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
    }
    StudioViewModel& vm_;
    QWidget* canvas_ = nullptr;
};

// The canvas border, drawn over everything and never in the pointer's way.
class CanvasFrame : public QWidget {
public:
    explicit CanvasFrame(StageCanvas* canvas) : QWidget(canvas), canvas_(canvas) {
        // The frame ignores the mouse so presses fall through to the overlay underneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    // Every picture the canvas shows repaints this frame over it. Stroking the rounded
    // border afresh each time (Qt's rasterizer hands it to its thread pool) cost more
    // than the picture: it is drawn once per size and look, and only the band it can
    // touch is copied, on this thread.
    void paintEvent(QPaintEvent* event) override {
        const QColor color = canvas_->borderColor();
        const double width = canvas_->borderWidth();
        const double ratio = devicePixelRatioF();
        const QSize pixels(static_cast<int>(std::ceil(this->width() * ratio)),
                           static_cast<int>(std::ceil(height() * ratio)));
        // The cached border is redrawn only when the pixel size, the device pixel ratio, the
        // colour or the width has changed. Otherwise the earlier image is reused.
        if (border_.size() != pixels || border_.devicePixelRatio() != ratio || color != color_ || width != width_) {
            border_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            border_.setDevicePixelRatio(ratio);
            border_.fill(Qt::transparent);
            QPainter painter(&border_);
            VeskContinuousShape::strokeInside(painter, rect(), canvasRadius, color, width);
            color_ = color;
            width_ = width;
        }
        // Straight edges reach `width` in; the corners' arcs stay within their radius.
        const int edge = static_cast<int>(std::ceil(width)) + 1;
        // For a width of 1 the band is 2 pixels deep along the edges, with 9 by 9 corner squares;
        // for a width of 2.5 the edges grow to 4 and the corners stay 9. Removing the two inner
        // rectangles from the full rectangle leaves just that frame-shaped band.
        const int corner = static_cast<int>(std::ceil(std::max(canvasRadius, width))) + 1;
        const QRegion band = QRegion(rect()) - QRegion(rect().adjusted(corner, edge, -corner, -edge)) -
                             QRegion(rect().adjusted(edge, corner, -edge, -corner));
        QPainter p(this);
        // Only the part of the repaint region that overlaps the band is copied. Each source
        // rectangle is scaled by the ratio to address the cached image's device pixels.
        for (const QRect& r : event->region() & band)
            VeskImageBlit::draw(p, QRectF(r), border_,
                                QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio).toAlignedRect());
    }

private:
    StageCanvas* canvas_;
    QImage border_;
    QColor color_;
    double width_ = 0;
};

// Black at 0.45 over the whole canvas: it takes the pointer while the countdown runs.
class CountdownVeil : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The veil has no mouse-transparency attribute, so while it is visible it takes the presses
    // meant for the layers beneath.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.45)); }
};

} // namespace

// ---- pane -------------------------------------------------------------------------

StagePane::StagePane(StudioViewModel& viewModel, CanvasInteractionState& interaction,
                     std::shared_ptr<StudioFrameSurface> surface, bool interactive, QColor accent, QColor coral,
                     QWidget* parent)
    : QWidget(parent), vm_(viewModel), interactive_(interactive), badgeColor_(accent) {
    setObjectName(interactive ? QStringLiteral("stagePaneInteractive") : QStringLiteral("stagePaneProgram"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    badge_ = new QWidget(this);
    badge_->setFixedSize(7, 7);
    badge_->setAttribute(Qt::WA_StyledBackground);
    titleLabel_ = new QLabel(this);
    titleLabel_->setTextFormat(Qt::PlainText);   // scene names come from the user
    titleLabel_->setFont(VeskFonts::monospace(10.5, QFont::Bold));
    titleLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(VeskGlassTokens::textSecondary().name(QColor::HexArgb)));
    // The ignored horizontal policy lets a long scene name shrink the label instead of widening
    // the pane, down to 60.
    titleLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleLabel_->setMinimumWidth(60);
    titleRow->addWidget(badge_, 0, Qt::AlignVCenter);
    titleRow->addWidget(titleLabel_, 1);
    if (interactive) {
        hintLabel_ = new QLabel(this);
        hintLabel_->setFont(VeskFonts::interface(10));
        hintLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(VeskGlassTokens::textMuted().name(QColor::HexArgb)));
        hintLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Placed by fitHint, outside the layout: it never widens the pane.
    }
    column->addLayout(titleRow);

    // The canvas is a child of the well, not of the pane, so the well alone decides its size and
    // position.
    auto* area = new CanvasArea(vm_, this);
    area_ = area;
    canvas_ = new StageCanvas(vm_, interaction, std::move(surface), interactive, accent, coral, area);
    area->setCanvas(canvas_);
    column->addWidget(area, 1);

    // Applies the badge's style once with the starting colour.
    setBadgeColor(badgeColor_);
    // The hint text depends on both the language and the drawing mode.
    vm_.language.observe(this, [this] { retitle(); });
    vm_.annotationDrawingEnabled.observe(this, [this] { retitle(); });
    retitle();
}

void StagePane::setTitle(const QString& title) {
    titleLabel_->setText(title);
    titleLabel_->setAccessibleName(title);
    // The tooltip shows the full name when the label is too narrow to show it.
    titleLabel_->setToolTip(veskPlainToolTip(title));
    fitHint();
}

void StagePane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitHint();
}

void StagePane::fitHint() {
    if (!hintLabel_) return;
    // The title counts as at least its 60-point minimum; the hint gets 2 spare points.
    const int title = std::max(titleLabel_->minimumWidth(), titleLabel_->fontMetrics().horizontalAdvance(titleLabel_->text()));
    const int hint = hintLabel_->fontMetrics().horizontalAdvance(hintLabel_->text()) + 2;
    // The hint is shown only if the badge, the title, the hint and the row's two 6-point gaps fit.
    // For example, 7 + 150 + 200 + 12 = 369 fits a 400-wide pane, and the hint is placed at x 200,
    // flush right and level with the title.
    const bool fits = badge_->width() + title + hint + 2 * 6 <= width();
    if (fits) hintLabel_->setGeometry(width() - hint, titleLabel_->y(), hint, titleLabel_->height());
    hintLabel_->setVisible(fits);
}

QString StagePane::title() const { return titleLabel_->text(); }

void StagePane::setBadgeColor(const QColor& color) {
    badgeColor_ = color;
    // A 3-point radius on the 7 by 7 badge makes it nearly round.
    badge_->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(color.name(QColor::HexArgb)));
}

void StagePane::retitle() {
    if (!hintLabel_) return;
    hintLabel_->setText(QString::fromStdString(
        vm_.annotationDrawingEnabled()
            ? vm_.text("Draw directly on stage", "Doğrudan sahne üzerine çizin")
            : vm_.text("120Hz smooth drag · Corners resize · Click camera for quick style",
                       "Akıcı sürükle · Köşelerden boyutlandır · Kameraya tıklayıp stil seç")));
    fitHint();
}

// ---- canvas -------------------------------------------------------------------------

StageCanvas::StageCanvas(StudioViewModel& viewModel, CanvasInteractionState& interaction,
                         std::shared_ptr<StudioFrameSurface> surface, bool interactive, QColor accent, QColor coral,
                         QWidget* parent)
    : QWidget(parent), vm_(viewModel), interaction_(interaction), interactive_(interactive), accent_(accent),
      coral_(coral) {
    setObjectName(QStringLiteral("studioCanvasStage"));
    setAcceptDrops(true);
    // Created first, so the picture stays below every later child.
    frameView_ = new StudioCanvasView(std::move(surface), this);
    if (interactive_) {
        overlay_ = new StageLayerOverlay(vm_, interaction_, accent_, coral_, this);
        quickBar_ = new StageCameraQuickBar(vm_, interaction_, coral_, this);
    }

    countdown_ = new CountdownVeil(this);
    countdown_->setObjectName(QStringLiteral("recordingCountdown"));
    auto* column = new QVBoxLayout(countdown_);
    column->setSpacing(10);
    column->addStretch(1);
    countdownNumber_ = new QLabel(countdown_);
    countdownNumber_->setFont(VeskFonts::interface(76, QFont::Black));
    countdownNumber_->setStyleSheet(QStringLiteral("color: white;"));
    countdownNumber_->setAlignment(Qt::AlignCenter);
    auto* glow = new QGraphicsDropShadowEffect(countdownNumber_);
    glow->setColor(veskWithOpacity(accent_, 0.9));
    glow->setBlurRadius(36);
    glow->setOffset(0, 0);
    countdownNumber_->setGraphicsEffect(glow);
    column->addWidget(countdownNumber_, 0, Qt::AlignHCenter);
    auto* cancel = new VeskGlassButtonStyle(QString(), false, countdown_);
    connect(cancel, &QPushButton::clicked, this, [this] { vm_.cancelRecordingCountdown(); });
    cancelCountdown_ = cancel;
    column->addWidget(cancel, 0, Qt::AlignHCenter);
    column->addStretch(1);

    if (interactive_) {
        callToAction_ = new VeskPrimaryButtonStyle(QString(), this);
        callToAction_->setObjectName(QStringLiteral("oneClickActivate"));
        callToAction_->setSymbol(QStringLiteral("bolt.circle.fill"));
        auto* shadow = new QGraphicsDropShadowEffect(callToAction_);
        shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.45));
        shadow->setBlurRadius(28);
        shadow->setOffset(0, 4);
        callToAction_->setGraphicsEffect(shadow);
        connect(callToAction_, &QPushButton::clicked, this, [this] { vm_.quickStartAllCaptureSources(); });
    }
    // Created last, so the border starts above every other child.
    frame_ = new CanvasFrame(this);

    const auto overlays = [this] { refreshOverlays(); };
    // Countdown, capture state, drawing mode and drop targeting all change what the overlays show
    // and how the border looks.
    for (const auto* signal : {vm_.recordingCountdownRemaining.changeSignal(), vm_.isScreenCaptureActive.changeSignal(),
                               vm_.isVeskCamLive.changeSignal(), vm_.annotationDrawingEnabled.changeSignal(),
                               interaction_.isDropTargeted.changeSignal()})
        connect(signal, &StudioPublishedSignal::changed, this, overlays);
    vm_.language.observe(this, [this] { retitle(); });
    retitle();
    refreshOverlays();
}

QColor StageCanvas::borderColor() const {
    // Drop targeting wins over drawing mode. The coral drawing border appears only on interactive
    // panes.
    if (interaction_.isDropTargeted()) return VeskGlassTokens::success();
    if (interactive_ && vm_.annotationDrawingEnabled()) return veskWithOpacity(coral_, 0.85);
    return VeskGlassTokens::borderSubtle();
}

double StageCanvas::borderWidth() const {
    // Same conditions as `borderColor`. Both values feed the frame's cache key, so a change
    // redraws the cached border.
    if (interaction_.isDropTargeted() || (interactive_ && vm_.annotationDrawingEnabled())) return 2.5;
    return 1;
}

void StageCanvas::retitle() {
    static_cast<QPushButton*>(cancelCountdown_)->setText(QString::fromStdString(vm_.text("Cancel Countdown", "İptal Et")));
    cancelCountdown_->setAccessibleName(static_cast<QPushButton*>(cancelCountdown_)->text());
    if (callToAction_) {
        callToAction_->setText(QString::fromStdString(
            vm_.text("1-Click Activate Screen + VeskCam + Mic", "Tek Tıkla Ekran + VeskCam + Mikrofon Başlat")));
        callToAction_->setAccessibleName(callToAction_->text());
        // New text changes the button's size hint, so the button is laid out again.
        placeCallToAction();
    }
}

void StageCanvas::refreshOverlays() {
    const std::int64_t remaining = vm_.recordingCountdownRemaining();
    // The veil shows while at least one second remains, and the number shows the seconds left.
    countdown_->setVisible(remaining >= 1);
    countdownNumber_->setText(QString::number(remaining));
    if (callToAction_)
        callToAction_->setVisible(!vm_.isScreenCaptureActive() && !vm_.isVeskCamLive() && remaining == 0);
    if (overlay_) overlay_->update();
    frame_->update();
    // The veil is raised first and the frame after it, so the frame ends on top and the veil
    // covers the button.
    countdown_->raise();
    frame_->raise();
}

void StageCanvas::placeCallToAction() {
    if (!callToAction_) return;
    // `room` is the canvas width less 8 points on each side, never below 40.
    const QSize hint = callToAction_->sizeHint() + QSize(12, 6);   // the label's own 6 x 3 padding
    const int room = std::max(40, width() - 16);
    const int w = std::min(hint.width(), room);
    // In a narrow pane the label wraps onto as many lines as it needs rather than losing
    // its end: the button's text room is its width less what the label does not use.
    int h = hint.height();
    if (hint.width() > room) {
        const QFontMetricsF fm(callToAction_->font());
        const QString text = callToAction_->text();
        // The text room is the button width less the part of the size hint that is not text. For
        // example, with `w` 300, a hint of 408 and a text advance of 360, the text gets 252.
        const double textRoom = std::max(1.0, w - (callToAction_->sizeHint().width() - fm.horizontalAdvance(text)));
        const double wrapped = fm.boundingRect(QRectF(0, 0, textRoom, 1e6), Qt::TextWordWrap, text).height();
        // Subtracting 0.01 keeps an exact multiple of the line spacing from rounding up. The
        // button always grows by at least one extra line once it is narrower than its hint.
        const int lines = std::max(2, static_cast<int>(std::ceil(wrapped / fm.lineSpacing() - 0.01)));
        h += static_cast<int>(std::ceil((lines - 1) * fm.lineSpacing()));
    }
    callToAction_->setFixedSize(w, h);
    // Centred horizontally, with the bottom 16 above the canvas's bottom edge.
    callToAction_->move((width() - w) / 2, height() - 16 - h);
}

void StageCanvas::resizeEvent(QResizeEvent*) {
    const QRect all = rect();
    // Every layer covers the whole canvas, so widget coordinates match across the picture, the
    // overlay and the frame.
    frameView_->setGeometry(all);
    if (overlay_) overlay_->setGeometry(all);
    countdown_->setGeometry(all);
    frame_->setGeometry(all);
    placeCallToAction();
    if (quickBar_) quickBar_->refresh();
    // The picture and everything over it are cut to the canvas's rounded corners.
    setMask(QRegion(VeskContinuousShape::roundedRect(all, canvasRadius).toFillPolygon().toPolygon()));
    // Re-raises the veil and the frame and repaints the overlays after the new layout.
    refreshOverlays();
}

void StageCanvas::dragEnterEvent(QDragEnterEvent* event) {
    // Only files on this machine are taken: a URL from elsewhere would need a download.
    if (localFiles(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Setting the flag triggers `refreshOverlays`, which repaints the frame with the drop colour
    // and a 2.5 width.
    interaction_.isDropTargeted.set(true);
}

void StageCanvas::dragMoveEvent(QDragMoveEvent* event) {
    // Checked on every move, so the accept answer stays right for the data under the pointer.
    if (localFiles(event->mimeData()).isEmpty()) event->ignore();
    else event->acceptProposedAction();
}

void StageCanvas::dragLeaveEvent(QDragLeaveEvent*) { interaction_.isDropTargeted.set(false); }

void StageCanvas::dropEvent(QDropEvent* event) {
    // Cleared before anything else, so the border returns to normal even if the drop is ignored.
    interaction_.isDropTargeted.set(false);
    const QList<QUrl> files = localFiles(event->mimeData());
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // One call per file: each image becomes its own layer and its own undo step, at
    // the default place whatever the drop point.
    for (const QUrl& file : files) vm_.handleDroppedImageFiles({file}, std::nullopt);
}
