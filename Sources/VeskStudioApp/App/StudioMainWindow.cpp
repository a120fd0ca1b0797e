#include "StudioMainWindow.h"

#include "VeskAppVersion.h"
#include "VeskLanguage.h"
#include "VeskProductPalette.h"
#include "VeskTitlebarModifiers.h"
#include "VeskVersionBadgeButton.h"

#include <QVBoxLayout>

#include <QLinearGradient>
#include <QPainter>

StudioMainWindow::StudioMainWindow(QWidget* parent)
    : QWidget(parent),
      header_(new VeskUnifiedHeaderBar(52, 16, 8, Qt::transparent)),
      versionBadge_(new VeskVersionBadgeButton("VeskStudio", VeskAppVersion::current("1.0.0", "100"), nullptr,
                                               VeskProductPalette::deepViolet, VeskLanguage::current(), false, true)) {
    setObjectName("studio");
    setWindowTitle(QStringLiteral("VeskStudio — by Brennark"));
    // The header draws its own window controls, so the system frame is hidden.
    setWindowFlag(Qt::FramelessWindowHint, true);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setMinimumSize(minimumContentWidth, minimumContentHeight);
    resize(defaultWidth, defaultHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_->contentLayout()->addStretch(1);
    header_->contentLayout()->addWidget(versionBadge_);
    column->addWidget(header_);
    column->addStretch(1);
    veskUnifiedTitlebarWindow(this, VeskUnifiedTitlebarMode::unifiedHeader,
                              VeskUnifiedTitlebarMetrics::fullscreenLeadingMargin,
                              VeskUnifiedTitlebarMetrics::trafficLightGap);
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
