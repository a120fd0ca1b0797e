#include "VeskStudioApplication.h"

#include "StudioMainWindow.h"
#include "VeskMainThread.h"

#include <QApplication>

#include <malloc.h>

namespace VeskStudioApplication {

int run(int argc, char** argv) {
    // Frames are large and short-lived: keep their pages mapped between ticks instead
    // of handing them back to the kernel and faulting them in again every frame.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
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
