#include "VeskStudioApplication.h"

#include "StudioMainWindow.h"
#include "VeskMainThread.h"

#include <QApplication>

namespace VeskStudioApplication {

int run(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("VeskStudio");
    QApplication::setOrganizationName("Brennark");
    QApplication::setDesktopFileName("com.brennark.veskstudio");
    VeskMainThread::installQtHook();

    StudioMainWindow window;
    window.show();
    return app.exec();
}

} // namespace VeskStudioApplication
