#pragma once

// Windows for tests of the studio's views (header-only): the studio's ground behind
// the view under test, so screenshots look as in the window, and screenshot paths.

#include "VeskProductPalette.h"
#include "VeskTestSupport.h"

#include <QCoreApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <filesystem>
#include <string>

namespace StudioViewTesting {

inline QColor accent() { return VeskPalette::accentColor(VeskProductPalette::deepViolet); }
inline QColor coral() { return VeskPalette::accentColor(VeskProductPalette::deepCoral); }

// The deep-violet ground with a 12-point margin around what it holds.
class Ground : public QWidget {
public:
    Ground() {
        setAttribute(Qt::WA_OpaquePaintEvent);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(12, 12, 12, 12);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const auto stops = VeskPalette::groundStops(VeskProductPalette::deepViolet);
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setColorAt(0, stops.topLeft);
        g.setColorAt(0.5, stops.middle);
        g.setColorAt(1, stops.bottomRight);
        p.fillRect(rect(), g);
    }
};

// Lets queued work and repaints run for a moment.
inline void settle(int ms = 60) {
    QThread::msleep(ms);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Views replaced with deleteLater() go now, so a lookup by name finds the new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Writes the window to <test output>/<area>/<name>-<W>x<H>.png and returns the path.
inline std::filesystem::path shoot(QWidget& window, const std::string& area, const std::string& name) {
    settle(120);
    const auto dir = VeskTest::outputDirectory() / area;
    std::filesystem::create_directories(dir);
    const auto file =
        dir / (name + "-" + std::to_string(window.width()) + "x" + std::to_string(window.height()) + ".png");
    window.grab().save(QString::fromStdString(file.string()));
    return file;
}

} // namespace StudioViewTesting
