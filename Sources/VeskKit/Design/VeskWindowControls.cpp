/*
 * Draws the three round window buttons and connects them to the enclosing top-level window. Each
 * VeskWindowControlButton paints a disc whose colour depends on its role and darkens while
 * pressed. It adds the role's glyph only while hovered_ is set by its own enter and leave events.
 * VeskWindowControls lays the buttons out in a fixed-width row and routes their clicks to close,
 * showMinimized and veskZoomWindow on window(). setLanguage later replaces the English accessible
 * names given at construction.
 */
#include "VeskWindowControls.h"

#include "VeskText.h"
#include "VeskUnifiedTitlebarMetrics.h"
#include "VeskWindowDragArea.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

VeskWindowControlButton::VeskWindowControlButton(Role role, QWidget* parent) : QAbstractButton(parent), role_(role) {
    setFixedSize(kDiameter, kDiameter);
    setCursor(Qt::ArrowCursor);
    // Reached with Tab like the header's other buttons.
    setFocusPolicy(Qt::TabFocus);
    // Each role gets its own object name and an English accessible name;
    // VeskWindowControls::setLanguage later overwrites only the accessible names.
    switch (role) {
    case Role::close:
        setObjectName(veskCloseButtonName);
        setAccessibleName(QStringLiteral("Close"));
        break;
    case Role::minimize:
        setObjectName(veskMinimizeButtonName);
        setAccessibleName(QStringLiteral("Minimise"));
        break;
    case Role::zoom:
        setObjectName(veskZoomButtonName);
        setAccessibleName(QStringLiteral("Zoom"));
        break;
    }
}

void VeskWindowControlButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void VeskWindowControlButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void VeskWindowControlButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The fill depends only on role_; a pressed button darkens it by factor 120, and the outline
    // is always drawn darker still (130) than the current fill.
    QColor fill = role_ == Role::close ? QColor(255, 95, 87) : role_ == Role::minimize ? QColor(254, 188, 46)
                                                                                       : QColor(40, 200, 64);
    if (isDown()) fill = fill.darker(120);
    // The half-pixel inset keeps the 1 px antialiased outline inside the 14 by 14 rect, so its
    // edge is not clipped.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(fill.darker(130), 1));
    p.setBrush(fill);
    p.drawEllipse(r);
    // Without hover only the disc shows; glyph arms reach 3.2 px from the centre: a cross for
    // close, a bar for minimize and a plus for zoom.
    if (!hovered_) return;
    p.setPen(QPen(QColor(0, 0, 0, 150), 1.3, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = r.center();
    const double a = 3.2;
    switch (role_) {
    case Role::close:
        p.drawLine(c + QPointF(-a, -a), c + QPointF(a, a));
        p.drawLine(c + QPointF(-a, a), c + QPointF(a, -a));
        break;
    case Role::minimize: p.drawLine(c + QPointF(-a, 0), c + QPointF(a, 0)); break;
    case Role::zoom:
        p.drawLine(c + QPointF(-a, 0), c + QPointF(a, 0));
        p.drawLine(c + QPointF(0, -a), c + QPointF(0, a));
        break;
    }
}

VeskWindowControls::VeskWindowControls(QWidget* parent)
    : QWidget(parent),
      close_(new VeskWindowControlButton(VeskWindowControlButton::Role::close, this)),
      minimize_(new VeskWindowControlButton(VeskWindowControlButton::Role::minimize, this)),
      zoom_(new VeskWindowControlButton(VeskWindowControlButton::Role::zoom, this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kLeadingMargin, 0, 0, 0);
    row->setSpacing(kSpacing);
    row->addWidget(close_);
    row->addWidget(minimize_);
    row->addWidget(zoom_);
    // Fixed horizontally so the header never stretches the row: a 12 px margin, three 14 px
    // buttons and two 8 px gaps make 12 + 42 + 16 = 70 px.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // Each click acts on window(), the top-level that contains this row, so the buttons work
    // however deeply the header is nested.
    connect(close_, &QAbstractButton::clicked, this, [this] { window()->close(); });
    connect(minimize_, &QAbstractButton::clicked, this, [this] { window()->showMinimized(); });
    connect(zoom_, &QAbstractButton::clicked, this, [this] { veskZoomWindow(window()); });
}

void VeskWindowControls::setLanguage(VeskLanguage language) {
    // Each name hands both the English and the Turkish text to veskText with the given language
    // and no third variant.
    const auto name = [language](std::string_view en, std::string_view tr) {
        return QString::fromStdString(veskText(en, tr, std::nullopt, language));
    };
    close_->setAccessibleName(name("Close", "Kapat"));
    minimize_->setAccessibleName(name("Minimise", "Simge Durumuna Küçült"));
    zoom_->setAccessibleName(name("Zoom", "Büyüt"));
}
