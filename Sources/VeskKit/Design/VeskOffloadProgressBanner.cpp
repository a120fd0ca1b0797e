/*
 * Shows a RAM-offload progress record as a painted card. present() turns the record into a model
 * with veskPresentOffloadBanner and then rebuilds the single action button that model calls for.
 * paintEvent and heightForWidth both work from model_ and metrics(), so the height a layout asks
 * for matches what is drawn. The card is a header row (spinner or seal, badge, title, optional
 * byte text, percent, button), a progress bar, optional wrapped detail lines and an optional grid
 * of four step pills. A timer turns the spinner while the model asks for one, and the last bar
 * geometry is kept in lastTrack_ and lastFill_.
 */
#include "VeskOffloadProgressBanner.h"

#include "VeskContinuousShape.h"
#include "VeskFonts.h"
#include "VeskGlassButtonStyle.h"
#include "VeskGlassTokens.h"
#include "VeskSymbols.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextLayout>
#include <QTimer>

#include <cmath>

namespace {

// A borderless button that shows one symbol; its tooltip names it.
class SymbolButton : public QPushButton {
public:
    // The size is fixed at 18×18, which placeButtons uses when it centres the button on the
    // header.
    SymbolButton(QString symbol, QString help, QWidget* parent) : QPushButton(parent), symbol_(std::move(symbol)) {
        setToolTip(help);
        setAccessibleName(help);
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(18, 18);
    }

protected:
    // The symbol is drawn in the muted text colour at 9.5 points, dimmed to 60% while pressed.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isDown()) p.setOpacity(0.6);
        VeskSymbols::draw(p, symbol_, QRectF(rect()), 9.5, VeskGlassTokens::textMuted());
    }

private:
    QString symbol_;
};

// Converts the model's std::string fields for Qt text calls.
QString q(const std::string& s) { return QString::fromStdString(s); }

// Text laid out in at most `lines` lines of `width`, the last one cut with an ellipsis.
QStringList wrapped(const QString& text, const QFont& font, double width, int lines) {
    // Each line before the last is cut where QTextLayout breaks it and trimmed of surrounding
    // spaces. The last allowed line takes all remaining text from its start, elided to `width`.
    // With `lines` = 2 and text that would need four lines, the result is the first line and then
    // the rest cut with an ellipsis. Text that fits in fewer lines stops early because
    // createLine() becomes invalid.
    QStringList out;
    QTextLayout layout(text, font);
    layout.beginLayout();
    int consumed = 0;
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (i == lines - 1) {
            out << QFontMetricsF(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            consumed = static_cast<int>(text.size());
        } else {
            out << text.mid(line.textStart(), line.textLength()).trimmed();
            consumed = line.textStart() + line.textLength();
        }
    }
    layout.endLayout();
    Q_UNUSED(consumed);
    return out;
}

} // namespace

// Sizes and fonts for one layout density, derived from compact_ alone.
struct VeskOffloadProgressBanner::Metrics {
    double insetX, insetY, spacing, radius;
    QFont badge, title, bytes, percent, detail, pill, pillStrong;
    double headerHeight, barHeight, detailLine, pillHeight, iconSize;
};

// Built anew on each call, so a compact_ change would take effect on the next paint or height
// query.
VeskOffloadProgressBanner::Metrics VeskOffloadProgressBanner::metrics() const {
    Metrics m;
    const bool c = compact_;
    m.insetX = c ? 10 : 14;
    m.insetY = c ? 8 : 10;
    m.spacing = c ? 6 : 8;
    m.radius = c ? 10 : 11;
    m.badge = VeskFonts::monospace(c ? 9 : 9.5, QFont::Bold);
    m.title = VeskFonts::interface(c ? 11 : 12.5, QFont::DemiBold);
    m.bytes = VeskFonts::monospace(c ? 9.5 : 10.5, QFont::DemiBold);
    m.percent = VeskFonts::monospace(c ? 10.5 : 11.5, QFont::Bold);
    m.detail = VeskFonts::monospace(c ? 9.5 : 10.5);
    m.pill = VeskFonts::interface(9.5);
    m.pillStrong = VeskFonts::interface(9.5, QFont::DemiBold);
    m.iconSize = c ? 12 : 14;
    // The header is as tall as the largest of the title font height, the icon plus 4 and 20,
    // rounded up. A compact 12-point icon gives 16, so the header is at least 20.
    m.headerHeight = std::ceil(std::max({QFontMetricsF(m.title).height(), m.iconSize + 4, 20.0}));
    m.barHeight = c ? 5 : 7;
    m.detailLine = std::ceil(QFontMetricsF(m.detail).height());
    // Pills are the bold pill font's height plus 6, rounded up.
    m.pillHeight = std::ceil(QFontMetricsF(m.pillStrong).height() + 6);
    return m;
}

// present() runs at the end, so the first paint already has a model, its button and the spinner
// state.
VeskOffloadProgressBanner::VeskOffloadProgressBanner(VeskRAMOffloadLiveProgress progress, VeskLanguage language,
                                                     bool compact, std::function<void()> onCancel,
                                                     std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent),
      progress_(std::move(progress)),
      language_(language),
      compact_(compact),
      onCancel_(std::move(onCancel)),
      onDismiss_(std::move(onDismiss)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    spin_ = new QTimer(this);
    // The spinner advances 30 degrees every 80 ms, which is 12 steps and about 0.96 s per turn.
    spin_->setInterval(80);
    connect(spin_, &QTimer::timeout, this, [this] {
        spinAngle_ = (spinAngle_ + 30) % 360;
        update();
    });
    present();
}

// Each new record rebuilds the model and the button.
void VeskOffloadProgressBanner::setProgress(VeskRAMOffloadLiveProgress progress) {
    progress_ = std::move(progress);
    present();
}

void VeskOffloadProgressBanner::present() {
    // A cancel or dismiss button is offered only when the matching callback is set.
    model_ = veskPresentOffloadBanner(progress_, language_, compact_, static_cast<bool>(onCancel_),
                                      static_cast<bool>(onDismiss_));
    // Deferred: a host may update the banner from inside onCancel/onDismiss, while the
    // old button is still emitting clicked.
    for (QPushButton* old : {cancel_, dismiss_}) {
        // Each old button is hidden at once, so it cannot be painted or clicked in the moment
        // before deletion.
        if (!old) continue;
        old->hide();
        old->deleteLater();
    }
    cancel_ = dismiss_ = nullptr;
    // The model's button field picks at most one button: a text glass button for cancel or an
    // xmark symbol for dismiss.
    if (model_.button == VeskOffloadBannerModel::Button::cancel) {
        auto* b = new VeskGlassButtonStyle(q(model_.cancelTitle), false, this);
        b->setFont(VeskFonts::interface(compact_ ? 9.5 : 10.5, QFont::DemiBold));
        b->setAccessibleName(b->text());
        connect(b, &QPushButton::clicked, this, [this] {
            if (onCancel_) onCancel_();
        });
        cancel_ = b;
    } else if (model_.button == VeskOffloadBannerModel::Button::dismiss) {
        dismiss_ = new SymbolButton("xmark", q(model_.dismissHelp), this);
        connect(dismiss_, &QPushButton::clicked, this, [this] {
            if (onDismiss_) onDismiss_();
        });
    }
    if (cancel_) cancel_->show();
    if (dismiss_) dismiss_->show();
    // The timer runs only while the model shows a spinner, so a finished banner stops repainting.
    if (model_.showsSpinner) spin_->start();
    else spin_->stop();
    // The new model can add or drop detail lines and the step grid, which changes the height for
    // the same width.
    updateGeometry();
    placeButtons();
    update();
}

int VeskOffloadProgressBanner::gridColumns(double width) const {
    // A pill needs 135 points plus a 6-point gap, and there are at most four columns. An inner
    // width of 592 gives floor(598 / 141) = 4 columns, and 400 gives 2.
    const int cols = static_cast<int>(std::floor((width + 6) / (135 + 6)));
    return std::clamp(cols, 1, 4);
}

int VeskOffloadProgressBanner::heightForWidth(int width) const {
    const Metrics m = metrics();
    // Insets, header, gap and bar are always present, and the detail and grid below are added only
    // when the model shows them.
    double h = m.insetY * 2 + m.headerHeight + m.spacing + m.barHeight;
    const double inner = width - m.insetX * 2;
    if (model_.detail) {
        // Uses the same wrapping and width as paintEvent, so the line count here equals the lines
        // drawn.
        const int lines = static_cast<int>(wrapped(q(*model_.detail), m.detail, inner, model_.detailMaxLines).size());
        h += m.spacing + lines * m.detailLine;
    }
    if (model_.showsStepGrid) {
        const int cols = gridColumns(inner);
        // The four pills need ceil(4 / cols) rows; with 2 columns that is 2 rows, joined by one
        // 6-point gap.
        const int rows = (4 + cols - 1) / cols;
        h += m.spacing + rows * m.pillHeight + (rows - 1) * 6;
    }
    return static_cast<int>(std::ceil(h));
}

// The preferred width is 420 compact or 620 full, at the height that width needs.
QSize VeskOffloadProgressBanner::sizeHint() const { return QSize(compact_ ? 420 : 620, heightForWidth(compact_ ? 420 : 620)); }
QSize VeskOffloadProgressBanner::minimumSizeHint() const {
    const int minimum = compact_ ? 320 : 360;
    // Once the widget is resized or visible, its real width is used, so the minimum height fits
    // the current wrapping rather than the default width.
    const int w = testAttribute(Qt::WA_Resized) || isVisible() ? width() : sizeHint().width();
    return QSize(minimum, heightForWidth(std::max(w, minimum)));
}

void VeskOffloadProgressBanner::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only a width change alters wrapping and grid rows, so a height-only resize does not ask the
    // layout again. The buttons are re-placed on every resize.
    if (event->size().width() != event->oldSize().width()) updateGeometry();
    placeButtons();
}

void VeskOffloadProgressBanner::placeButtons() {
    const Metrics m = metrics();
    const double right = width() - m.insetX;
    // Buttons are centred vertically on the header row and right-aligned to the inset.
    const double cy = m.insetY + m.headerHeight / 2;
    if (cancel_) {
        const QSize s = cancel_->sizeHint();
        cancel_->setGeometry(static_cast<int>(right - s.width()), static_cast<int>(std::lround(cy - s.height() / 2.0)),
                             s.width(), s.height());
    }
    // The 9 is half the dismiss button's fixed 18-point height.
    if (dismiss_) dismiss_->move(static_cast<int>(right - dismiss_->width()), static_cast<int>(std::lround(cy - 9)));
}

void VeskOffloadProgressBanner::paintEvent(QPaintEvent*) {
    const Metrics m = metrics();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QColor accent = model_.accent;
    const QRectF card = QRectF(rect());
    // The card is the accent at 12% opacity, and its inner hairline is the accent at 40%.
    VeskContinuousShape::fill(p, VeskContinuousShape::roundedRect(card, m.radius), veskWithOpacity(accent, 0.12));
    VeskContinuousShape::strokeInside(p, card, m.radius, veskWithOpacity(accent, 0.40));

    // Header row.
    double x = m.insetX;
    const double top = m.insetY, hh = m.headerHeight, cy = top + hh / 2;
    if (model_.showsSpinner) {
        const double d = compact_ ? 12 : 14;
        QPen pen(VeskGlassTokens::textSecondary(), 2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        // Qt arc angles are in sixteenths of a degree. A negative start turns the 270-degree gap
        // clockwise as spinAngle_ grows, and the 1-point inset keeps the 2-point pen inside the
        // d-sized box.
        p.drawArc(QRectF(x + 1, cy - d / 2 + 1, d - 2, d - 2), -spinAngle_ * 16, 270 * 16);
        x += d;
    } else {
        VeskSymbols::draw(p, "checkmark.seal.fill", QRectF(x, cy - m.iconSize / 2 - 1, m.iconSize + 2, m.iconSize + 2),
                          m.iconSize, VeskGlassTokens::success());
        x += m.iconSize + 2;
    }
    x += 8;
    QFontMetricsF badgeFm(m.badge);
    const QString badge = q(model_.badge);
    // The badge is the text plus 6 points on each side and 2 above and below, centred on the
    // header.
    const QRectF badgeRect(x, cy - (badgeFm.height() + 4) / 2, badgeFm.horizontalAdvance(badge) + 12, badgeFm.height() + 4);
    VeskContinuousShape::fill(p, VeskContinuousShape::capsule(badgeRect), veskWithOpacity(accent, 0.24));
    p.setFont(m.badge);
    p.setPen(accent);
    p.drawText(badgeRect, Qt::AlignCenter, badge);
    x = badgeRect.right() + 8;

    double right = width() - m.insetX;
    // Space for the button and an 8-point gap is reserved before the percent is placed at the
    // right.
    if (cancel_) right -= cancel_->width() + 8;
    if (dismiss_) right -= dismiss_->width() + 8;
    QFontMetricsF pctFm(m.percent);
    const QString pct = q(model_.percentText);
    const double pctW = pctFm.horizontalAdvance(pct);
    p.setFont(m.percent);
    p.setPen(accent);
    p.drawText(QRectF(right - pctW, top, pctW, hh), Qt::AlignVCenter | Qt::AlignRight, pct);
    right -= pctW + 8;
    // A narrow banner gives the phase title the room of the byte text rather than
    // cutting the title to nothing; the percent still tells the progress.
    const double bytesW = model_.byteText ? QFontMetricsF(m.bytes).horizontalAdvance(q(*model_.byteText)) : 0;
    // Byte text is shown only if at least 96 points would remain for the title after it, the
    // 8-point gap and the 4-point margin. With x = 120, right = 400 and byte text 150 wide, 400 −
    // 150 − 12 − 120 = 118, so it is shown.
    const bool showBytes = model_.byteText && right - bytesW - 8 - 4 - x >= 96;
    if (showBytes) {
        QFontMetricsF fm(m.bytes);
        const QString bytes = q(*model_.byteText);
        const double w = fm.horizontalAdvance(bytes);
        p.setFont(m.bytes);
        p.setPen(VeskGlassTokens::textSecondary());
        p.drawText(QRectF(right - w, top, w, hh), Qt::AlignVCenter | Qt::AlignRight, bytes);
        right -= w + 8;
    }
    // The title takes whatever width is left, elided, and never a negative width.
    const double titleW = std::max(0.0, right - 4 - x);
    p.setFont(m.title);
    p.setPen(VeskGlassTokens::textPrimary());
    p.drawText(QRectF(x, top, titleW, hh), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(m.title).elidedText(q(model_.phaseTitle), Qt::ElideRight, titleW));

    // Progress bar: the fill stays inside the track whatever the record says.
    double y = top + hh + m.spacing;
    const QRectF track(m.insetX, y, width() - m.insetX * 2, m.barHeight);
    // The empty track is white at alpha 26 of 255, about 10%.
    VeskContinuousShape::fill(p, VeskContinuousShape::capsule(track), QColor(255, 255, 255, 26));
    // The fill width comes from veskProgressFillWidth given the fraction, the track width and 6.
    const double fillW = veskProgressFillWidth(model_.fillFraction, track.width(), 6);
    // The bar geometry of the latest paint is kept in these members.
    lastTrack_ = track;
    lastFill_ = QRectF(track.left(), track.top(), fillW, track.height());
    if (fillW > 0) {
        QLinearGradient g(lastFill_.topLeft(), lastFill_.topRight());
        g.setColorAt(0, veskWithOpacity(accent, 0.75));
        g.setColorAt(1, accent);
        p.fillPath(VeskContinuousShape::capsule(lastFill_), g);
    }
    y += m.barHeight;

    if (model_.detail) {
        y += m.spacing;
        p.setFont(m.detail);
        p.setPen(VeskGlassTokens::textSecondary());
        // Wrapped to the track width, which equals the inner width heightForWidth measured, so the
        // height reserved matches the lines drawn.
        for (const QString& line : wrapped(q(*model_.detail), m.detail, track.width(), model_.detailMaxLines)) {
            p.drawText(QRectF(m.insetX, y, track.width(), m.detailLine), Qt::AlignVCenter | Qt::AlignLeft, line);
            y += m.detailLine;
        }
    }

    if (model_.showsStepGrid) {
        y += m.spacing;
        const int cols = gridColumns(track.width());
        // Columns share the track width after the 6-point gaps; with 592 points and 4 columns each
        // cell is (592 − 18) / 4 = 143.5.
        const double cellW = (track.width() - (cols - 1) * 6) / cols;
        for (int i = 0; i < 4; ++i) {
            // Exactly four pills are drawn, indexed 0 to 3 from model_.steps, and pill i goes to
            // column i % cols and row i / cols.
            const auto& pill = model_.steps[static_cast<size_t>(i)];
            const QRectF r(m.insetX + (i % cols) * (cellW + 6), y + (i / cols) * (m.pillHeight + 6), cellW, m.pillHeight);
            VeskContinuousShape::fill(p, VeskContinuousShape::capsule(r), veskWithOpacity(pill.color, pill.backgroundOpacity));
            // Pending steps use the regular weight, and every other state uses the bold pill font.
            const QFont f = pill.state == VeskStepState::pending ? m.pill : m.pillStrong;
            QFontMetricsF fm(f);
            // The title is elided to the pill width less 14 points at each end, leaving room for
            // the symbol and padding.
            const QString title = fm.elidedText(q(pill.title), Qt::ElideRight, r.width() - 14 - 14);
            const double contentW = 10 + 4 + fm.horizontalAdvance(title);
            const double cx = r.left() + (r.width() - contentW) / 2;
            // The 10-point symbol, a 4-point gap and the title are centred as one group inside the
            // pill.
            VeskSymbols::draw(p, q(pill.symbol), QRectF(cx, r.top(), 10, r.height()), 9.5, pill.color);
            p.setFont(f);
            p.setPen(pill.color);
            p.drawText(QRectF(cx + 14, r.top(), contentW - 14 + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, title);
        }
    }
}
