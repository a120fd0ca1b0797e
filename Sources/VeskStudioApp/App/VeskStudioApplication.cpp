#include "VeskStudioApplication.h"

#include "StudioApplicationStyle.h"
#include "StudioMainWindow.h"
#include "StudioQuitSignals.h"
#include "StudioShellSlots.h"
#include "StudioTrayIcon.h"
#include "StudioViewModel.h"
#include "VeskAppActivationDelegate.h"
#include "VeskMainThread.h"
#include "VeskNotificationCenter.h"

#include <QApplication>
#include <QSystemTrayIcon>

#include <cstdlib>

namespace VeskStudioApplication {

int run(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("VeskStudio");
    QApplication::setOrganizationName("Brennark");
    QApplication::setDesktopFileName("com.brennark.veskstudio");
    VeskMainThread::installQtHook();
    StudioApplicationStyle::install();

    // One studio per user: a second launch asks the running one to show its window.
    VeskAppActivationDelegate activation;
    if (!activation.claimSingleInstance(QStringLiteral("veskstudio"))) return 0;

    // Signals end the studio as quitting does.
    StudioQuitSignals quitSignals;
    // The one controller, alive until the process ends.
    StudioViewModel viewModel;

    StudioMainWindow window(viewModel);
    StudioShellSlots::installFloatingWindows(viewModel, &window);
    StudioTrayIcon tray(viewModel, [&window] { window.openStudioWindow(); });
    // With a tray icon, closing the window leaves the studio running in the tray (it
    // keeps recording); without one, closing the window quits. The window asks again
    // when it is closed, since a tray host may come after the studio.
    QApplication::setQuitOnLastWindowClosed(!QSystemTrayIcon::isSystemTrayAvailable());

    VeskObservation reopen(veskReopenStudioWindow, [&window](const VeskNotification&) { window.openStudioWindow(); });
    window.show();
    activation.applicationDidFinishLaunching();
    const int rc = app.exec();
    // A recording that did not finish within the quit's wait is left to the kernel:
    // its finished fragments stay playable, and nothing else may block the exit.
    if (!viewModel.performGracefulShutdown()) std::_Exit(rc);
    return rc;
}

} // namespace VeskStudioApplication
