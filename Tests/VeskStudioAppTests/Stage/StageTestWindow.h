#pragma once

// A top-level window holding one canvas stage over the real controller, on the suite's
// private X server, with helpers to drive it with xdotool and to photograph it.

#include "PrivateXServer.h"
#include "StageLayerOverlay.h"
#include "StagePane.h"
#include "StageToolbar.h"
#include "StudioCanvasStageView.h"
#include "StudioSceneTesting.h"
#include "StudioViewTesting.h"
#include "VeskProductPalette.h"
#include "VeskTestSupport.h"

#include <QApplication>
#include <QPainter>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <filesystem>

namespace StageTesting {

using StudioViewTesting::Ground;
using StudioViewTesting::accent;
using StudioViewTesting::coral;
using StudioViewTesting::settle;

struct StageWindow {
    Ground window;
    StudioCanvasStageView* stage;

    StageWindow(StudioViewModel& vm, QSize size = {1100, 680}) {
        stage = new StudioCanvasStageView(vm, accent(), coral());
        window.layout()->addWidget(stage);
        window.setWindowTitle("Stage under test");
        window.resize(size);
        window.move(0, 0);
        window.show();
    }
    StagePane& pane() const { return *stage->interactivePane(); }
    StageCanvas& canvas() const { return *pane().canvas(); }
    StageLayerOverlay& overlay() const { return *canvas().overlay(); }

    // Waits until X has mapped the window where Qt thinks it is.
    bool waitMapped(VeskTest::PrivateXServer& x) {
        return VeskTest::waitUntil([&] {
            const QRect g = x.windowGeometry(std::to_string(window.winId()));
            return window.isVisible() && g.size() == window.size();
        }, 15);
    }
    // A point of the overlay in root coordinates.
    QPoint global(QPointF local) const { return overlay().mapToGlobal(local.toPoint()); }

    std::filesystem::path shoot(const std::string& area, const std::string& name) {
        return StudioViewTesting::shoot(window, area, name);
    }
};

} // namespace StageTesting
