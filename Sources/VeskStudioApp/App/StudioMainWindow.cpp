#include "StudioMainWindow.h"

#include "MainStudioShellView.h"
#include "StudioMenuCommands.h"
#include "VeskAppActivationDelegate.h"
#include "VeskTitlebarModifiers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <algorithm>

StudioMainWindow::StudioMainWindow(StudioViewModel& viewModel, QWidget* parent)
    : QWidget(parent), shell_(new MainStudioShellView(viewModel, this)), menuBar_(new QMenuBar(this)),
      commands_(nullptr) {
    setObjectName("studio");
    // A fixed literal, the same in every language.
    setWindowTitle(QStringLiteral("VeskStudio — by Brennark"));
    // The header draws its own window controls, so the system frame is hidden.
    setWindowFlag(Qt::FramelessWindowHint, true);
    setMinimumSize(minimumContentWidth, minimumContentHeight);
    resize(defaultWidth, defaultHeight);
    // The screen under the pointer is where a window manager opens a new window.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) fitToScreen(screen->availableGeometry());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(shell_);
    commands_ = new StudioMenuCommands(viewModel, this, menuBar_);
    // The menus sit in the header, after the window controls; a desktop with a global
    // menu takes them there instead.
    shell_->placeMenuBar(menuBar_);
    veskUnifiedTitlebarWindow(this, VeskUnifiedTitlebarMode::unifiedHeader,
                              VeskUnifiedTitlebarMetrics::fullscreenLeadingMargin,
                              VeskUnifiedTitlebarMetrics::trafficLightGap);
}

VeskUnifiedHeaderBar* StudioMainWindow::header() const { return shell_->headerBar(); }

void StudioMainWindow::fitToScreen(const QRect& available) {
    if (available.isEmpty()) return;
    // Controls no one can see are worse than a tighter layout: the screen wins over
    // the minimum size.
    setMinimumSize(std::min(minimumContentWidth, available.width()), std::min(minimumContentHeight, available.height()));
    const QSize size = QSize(defaultWidth, defaultHeight).boundedTo(available.size());
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, available));
}

void StudioMainWindow::openStudioWindow() {
    if (isMinimized()) showNormal();
    else show();
    VeskAppActivationDelegate::bringStudioWindowToFront();
}

void StudioMainWindow::closeEvent(QCloseEvent* event) {
    // Asked now, not at the start: a panel started after the studio brings its tray later.
    QApplication::setQuitOnLastWindowClosed(!QSystemTrayIcon::isSystemTrayAvailable());
    QWidget::closeEvent(event);
}
