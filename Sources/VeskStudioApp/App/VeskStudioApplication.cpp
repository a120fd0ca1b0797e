#include "VeskStudioApplication.h"

#include "StudioMainWindow.h"
#include "StudioQuitSignals.h"
#include "StudioViewModel.h"
#include "VeskAppActivationDelegate.h"
#include "VeskMainThread.h"
#include "VeskNotificationCenter.h"

#include <QApplication>

#include <cstdlib>

namespace VeskStudioApplication {

int run(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("VeskStudio");
    QApplication::setOrganizationName("Brennark");
    QApplication::setDesktopFileName("com.brennark.veskstudio");
    VeskMainThread::installQtHook();

    // One studio per user: a second launch asks the running one to show its window.
    VeskAppActivationDelegate activation;
    if (!activation.claimSingleInstance(QStringLiteral("veskstudio"))) return 0;

    // Signals end the studio as quitting does.
    StudioQuitSignals quitSignals;
    // The one controller, alive until the process ends.
    StudioViewModel viewModel;

    StudioMainWindow window;
    VeskObservation reopen(veskReopenStudioWindow, [&window](const VeskNotification&) {
        window.show();
        VeskAppActivationDelegate::bringStudioWindowToFront();
    });
    window.show();
    activation.applicationDidFinishLaunching();
    const int rc = app.exec();
    // A recording that did not finish within the quit's wait is left to the kernel:
    // its finished fragments stay playable, and nothing else may block the exit.
    if (!viewModel.performGracefulShutdown()) std::_Exit(rc);
    return rc;
}

} // namespace VeskStudioApplication
