#include "VeskStudioApplication.h"

#include "StudioMainWindow.h"
#include "VeskAppActivationDelegate.h"
#include "VeskMainThread.h"
#include "VeskNotificationCenter.h"

#include <QApplication>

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

    StudioMainWindow window;
    VeskObservation reopen(veskReopenStudioWindow, [&window](const VeskNotification&) {
        window.show();
        VeskAppActivationDelegate::bringStudioWindowToFront();
    });
    window.show();
    activation.applicationDidFinishLaunching();
    return app.exec();
}

} // namespace VeskStudioApplication
