#include "StudioMainWindow.h"

#include "VeskProductPalette.h"

#include <QLinearGradient>
#include <QPainter>

StudioMainWindow::StudioMainWindow(QWidget* parent) : QWidget(parent) {
    setObjectName("studio");
    setWindowTitle(QStringLiteral("VeskStudio — by Brennark"));
    // The header draws its own window controls, so the system frame is hidden.
    setWindowFlag(Qt::FramelessWindowHint, true);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setMinimumSize(minimumContentWidth, minimumContentHeight);
    resize(defaultWidth, defaultHeight);
}

void StudioMainWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto stops = VeskPalette::groundStops(VeskProductPalette::deepViolet);
    QLinearGradient ground(rect().topLeft(), rect().bottomRight());
    ground.setColorAt(0.0, stops.topLeft);
    ground.setColorAt(0.5, stops.middle);
    ground.setColorAt(1.0, stops.bottomRight);
    p.fillRect(rect(), ground);
}
