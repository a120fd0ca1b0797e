#include "StudioMainWindow.h"

#include <QPainter>

StudioMainWindow::StudioMainWindow(QWidget* parent) : QWidget(parent) {
    setObjectName("studio");
    setWindowTitle("VeskStudio");
    setWindowFlag(Qt::FramelessWindowHint, true);
    setMinimumSize(minimumContentWidth, minimumContentHeight);
    resize(defaultWidth, defaultHeight);
}

void StudioMainWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x0B, 0x0F, 0x1A));
}
