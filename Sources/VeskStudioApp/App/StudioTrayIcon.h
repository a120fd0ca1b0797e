#pragma once

#include "StudioShellPresenter.h"

#include <QIcon>
#include <QObject>

#include <functional>

class MenuBarStudioPopoverView;
class QMenu;
class QSystemTrayIcon;
class StudioViewModel;

// The studio in the desktop's tray: the status symbol (live or not) with a red
// (recording) or green (live) dot drawn into one picture; a click opens the popover
// next to the icon, the context menu opens the studio or quits. Without a tray host
// it says so once in the log and the window stays open as the way back in.
class StudioTrayIcon : public QObject {
    Q_OBJECT
public:
    StudioTrayIcon(StudioViewModel& viewModel, std::function<void()> openStudioWindow, QObject* parent = nullptr);
    ~StudioTrayIcon() override;

    // The tray icon's picture for a status, `side` pixels square.
    static QImage statusImage(const StudioShellPresenter::StatusIcon& status, int side);

    QSystemTrayIcon* trayIcon() const { return tray_; }
    MenuBarStudioPopoverView* popover() const { return popover_; }
    const StudioShellPresenter::StatusIcon& shownStatus() const { return status_; }
    // Opens the popover under (or above) the icon, or closes it when it is open.
    void togglePopover();

private:
    void refreshIcon();
    void retitle();

    StudioViewModel& vm_;
    std::function<void()> openStudioWindow_;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* menu_ = nullptr;
    MenuBarStudioPopoverView* popover_ = nullptr;
    StudioShellPresenter::StatusIcon status_;
    bool statusShown_ = false;
};
