#pragma once

#include <QByteArray>
#include <QGuiApplication>

// The one Qt GUI application of a benchmark process (text drawing needs the font
// database; capture cases need an event loop on the X display). It is made on first
// use and never destroyed: tearing a QGuiApplication down among the other static
// objects at exit crashes inside Qt once Qt's own statics are gone.
inline QGuiApplication& benchmarkApplication(const char* platform = "offscreen") {
    static QGuiApplication* app = [platform] {
        qputenv("QT_QPA_PLATFORM", platform);
        static int argc = 1;
        static char name[] = "VeskStudioBenchmarks";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}
