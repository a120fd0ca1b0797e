/*
 * Puts the studio in the desktop tray. The constructor builds the popover, the tray icon and the
 * context menu. It ties refreshIcon to the recording flag and the stream snapshot, and retitle to
 * the language, then runs each once so the icon and menu are filled before show(). refreshIcon
 * asks StudioShellPresenter for a status and repaints only when that status changes, drawing one
 * image per common tray size through statusImage. A trigger or double-click toggles the popover
 * beside the icon, or beside the cursor when the tray reports no geometry.
 */
#include "StudioTrayIcon.h"

#include "MenuBarStudioPopoverView.h"
#include "StudioObserve.h"
#include "StudioShellText.h"
#include "StudioShellWidgets.h"
#include "StudioViewModel.h"
#include "VeskAppLogger.h"
#include "VeskSymbols.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

#include <utility>

using StudioShellText::text;

StudioTrayIcon::StudioTrayIcon(StudioViewModel& viewModel, std::function<void()> openStudioWindow, QObject* parent)
    : QObject(parent), vm_(viewModel), openStudioWindow_(std::move(openStudioWindow)) {
    popover_ = new MenuBarStudioPopoverView(vm_, openStudioWindow_);
    tray_ = new QSystemTrayIcon(this);
    // The menu is made without a parent, and QSystemTrayIcon does not take ownership of a context
    // menu, so the destructor deletes it.
    menu_ = StudioShellStyle::makeMenu(nullptr);
    tray_->setContextMenu(menu_);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other activation reasons, such as the context-menu request, are ignored here, so
        // right-clicking shows only the menu and never toggles the popover as well.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) togglePopover();
    });
    // Said once per run, however often an icon is made.
    static bool toldNoTray = false;
    // std::exchange returns the old flag and sets it to true, so only the first icon made without
    // a tray host logs; the static flag outlives every instance.
    if (!QSystemTrayIcon::isSystemTrayAvailable() && !std::exchange(toldNoTray, true))
        vm_.logger().info("No system tray host on this desktop: the studio's tray icon and its popover are not shown; "
                          "the studio window stays open as the way back in.",
                          "lifecycle");
    // A change to either observed value recomputes the icon; the direct calls below fill the icon
    // and menu at once instead of waiting for a first change.
    studioObserve(this, [this] { refreshIcon(); }, vm_.isRecording, vm_.streamSnapshot);
    studioObserve(this, [this] { retitle(); }, vm_.language);
    refreshIcon();
    retitle();
    tray_->show();
}

StudioTrayIcon::~StudioTrayIcon() {
    // Neither object has a QObject parent, unlike tray_, which is deleted as a child of this
    // object.
    delete popover_;
    delete menu_;
}

QImage StudioTrayIcon::statusImage(const StudioShellPresenter::StatusIcon& status, int side) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = side;
    // The symbol fills the square; the dot sits at its lower right with a dark ring,
    // so it reads on light and dark panels alike.
    VeskSymbols::draw(p, QString::fromStdString(status.symbol), QRectF(0, 0, s, s), s * 0.9, Qt::white);
    if (status.dot) {
        // The dot is 42% of the side, inset 2% from the corner: at side 32 it is about 13.4 px
        // wide, starts at x = y ≈ 17.9, and its ring is about 2.2 px.
        const double d = s * 0.42;
        const QRectF dot(s - d - s * 0.02, s - d - s * 0.02, d, d);
        p.setPen(QPen(QColor(20, 16, 32), s * 0.07));
        p.setBrush(*status.dot);
        p.drawEllipse(dot);
    }
    return image;
}

void StudioTrayIcon::refreshIcon() {
    const auto status = StudioShellPresenter::statusIcon(vm_.isRecording(), vm_.streamSnapshot->isLive);
    // statusShown_ makes the very first call draw even when status_ already equals the computed
    // status; after that, snapshot updates that leave the icon unchanged skip redrawing six
    // pixmaps.
    if (statusShown_ && status == status_) return;
    status_ = status;
    statusShown_ = true;
    QIcon icon;
    // One pixmap per size lets the tray host pick the closest match instead of scaling a single
    // image.
    for (const int side : {16, 22, 24, 32, 48, 64}) icon.addPixmap(QPixmap::fromImage(statusImage(status, side)));
    tray_->setIcon(icon);
}

void StudioTrayIcon::retitle() {
    const VeskLanguage language = vm_.language();
    tray_->setToolTip(QStringLiteral("VeskStudio"));
    // clear() removes the previous actions, so rebuilding on each language change does not pile up
    // items; their connections go away with them.
    menu_->clear();
    connect(menu_->addAction(StudioShellStyle::menuText(text(language, "Open Studio", "Stüdyoyu Aç"))), &QAction::triggered,
            this, [this] {
                if (openStudioWindow_) openStudioWindow_();
            });
    menu_->addSeparator();
    // Queued, so the quit runs from the event loop after the action's triggered handler has
    // returned.
    connect(menu_->addAction(StudioShellStyle::menuText(text(language, "Quit VeskStudio", "VeskStudio'dan Çık"))),
            &QAction::triggered, qApp, &QApplication::quit, Qt::QueuedConnection);
}

void StudioTrayIcon::togglePopover() {
    if (popover_->isVisible()) {
        popover_->hide();
        return;
    }
    QRect anchor = tray_->geometry();
    // Some hosts report an invalid or empty tray geometry; the popover is then placed at the
    // cursor, which a click on the icon leaves over it.
    if (!anchor.isValid() || anchor.isEmpty()) anchor = QRect(QCursor::pos(), QSize(1, 1));
    popover_->popupNear(anchor);
}
