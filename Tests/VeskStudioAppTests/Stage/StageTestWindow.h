#pragma once

// A top-level window holding one canvas stage over the real controller, on the suite's
// private X server, with helpers to drive it with xdotool and to photograph it.

#include "PrivateXServer.h"
#include "StageCameraQuickBar.h"
#include "StageLayerOverlay.h"
#include "StagePane.h"
#include "StageToolbar.h"
#include "StudioApplicationStyle.h"
#include "VeskGlassButtonStyle.h"
#include "VeskPrimaryButtonStyle.h"
#include "StudioCanvasStageView.h"
#include "StudioSceneTesting.h"
#include "StudioViewTesting.h"
#include "VeskGlassTokens.h"
#include "VeskProductPalette.h"
#include "VeskTestSupport.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <QLabel>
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
    // A point of `widget` in root coordinates, from where X put the window.
    QPoint root(VeskTest::PrivateXServer& x, const QWidget* widget, QPointF local) const {
        const QRect frame = x.windowGeometry(std::to_string(window.winId()));
        return frame.topLeft() + widget->mapTo(&window, local.toPoint());
    }
    QPoint root(VeskTest::PrivateXServer& x, QPointF overlayPoint) const { return root(x, &overlay(), overlayPoint); }

    // Presses at `from`, moves to `to` in `steps` pointer moves (each seen by Qt before
    // the next), and releases unless told not to.
    bool drag(VeskTest::PrivateXServer& x, QPoint from, QPoint to, int steps = 8, bool release = true) {
        if (!x.movePointer(from.x(), from.y())) return false;
        settle(30);
        if (!x.pressButton(1)) return false;
        settle(30);
        for (int i = 1; i <= steps; ++i) {
            const QPoint p = from + (to - from) * i / steps;
            if (!x.movePointer(p.x(), p.y())) return false;
            settle(15);
        }
        if (release) {
            if (!x.releaseButton(1)) return false;
            settle(40);
        }
        return true;
    }
    bool click(VeskTest::PrivateXServer& x, QPoint at, int button = 1) {
        if (!x.movePointer(at.x(), at.y())) return false;
        settle(30);
        if (!x.click(button)) return false;
        settle(60);
        return true;
    }

    std::filesystem::path shoot(const std::string& area, const std::string& name) {
        return StudioViewTesting::shoot(window, area, name);
    }
};

// A test on the suite's private X server (it fails under the rig when that is missing).
class StageTest : public ::testing::Test {
protected:
    void SetUp() override {
        x_ = VeskTest::PrivateXServer::suiteServer();
        VESK_REQUIRE_RIG_SERVICE(x_ && x_->isRunning(), "A private X server (Xvfb, openbox)");
        StudioApplicationStyle::install();
    }
    VeskTest::PrivateXServer* x_ = nullptr;
};

} // namespace StageTesting
