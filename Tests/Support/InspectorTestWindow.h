#pragma once

// The inspector column at the workbench's width over the real controller, on the
// suite's private X server.

#include "InspectorAndToolsPanelView.h"
#include "PrivateXServer.h"
#include "StudioSceneTesting.h"
#include "StudioViewTesting.h"

#include <QAbstractButton>

#include <gtest/gtest.h>

#include <QLayout>

namespace InspectorTesting {

struct InspectorWindow {
    StudioViewTesting::Ground window;
    InspectorAndToolsPanelView* panel;

    // The shell fixes the column at 318 points; the ground adds its 12-point margin.
    explicit InspectorWindow(StudioViewModel& vm, int height = 820) {
        panel = new InspectorAndToolsPanelView(vm, StudioViewTesting::accent(), StudioViewTesting::coral());
        panel->setFixedWidth(318);
        window.layout()->addWidget(panel);
        window.setWindowTitle("Inspector under test");
        window.resize(318 + 24, height);
        window.move(0, 0);
        window.show();
    }
    bool waitMapped(VeskTest::PrivateXServer& x) {
        return VeskTest::waitUntil([&] {
            const QRect g = x.windowGeometry(std::to_string(window.winId()));
            return window.isVisible() && g.size() == window.size();
        }, 15);
    }
    template <typename T = QWidget>
    T* find(const QString& name) const {
        return panel->findChild<T*>(name);
    }
    // The control whose accessible name is `name` (the first found), or null.
    template <typename T = QWidget>
    T* named(const QString& name) const {
        for (T* w : panel->findChildren<T*>())
            if (w->accessibleName() == name && w->isVisible()) return w;
        return nullptr;
    }
    QPoint root(VeskTest::PrivateXServer& x, const QWidget* widget, QPointF local) const {
        const QRect frame = x.windowGeometry(std::to_string(window.winId()));
        return frame.topLeft() + widget->mapTo(&window, local.toPoint());
    }
    bool click(VeskTest::PrivateXServer& x, const QWidget* widget) {
        if (!widget) return false;
        const QPoint at = root(x, widget, QRectF(widget->rect()).center());
        if (!x.movePointer(at.x(), at.y())) return false;
        StudioViewTesting::settle(30);
        if (!x.click(1)) return false;
        StudioViewTesting::settle(60);
        return true;
    }
    bool drag(VeskTest::PrivateXServer& x, QPoint from, QPoint to, int steps = 8) {
        if (!x.movePointer(from.x(), from.y())) return false;
        StudioViewTesting::settle(30);
        if (!x.pressButton(1)) return false;
        for (int i = 1; i <= steps; ++i) {
            const QPoint p = from + (to - from) * i / steps;
            if (!x.movePointer(p.x(), p.y())) return false;
            StudioViewTesting::settle(15);
        }
        if (!x.releaseButton(1)) return false;
        StudioViewTesting::settle(60);
        return true;
    }
};

// A test on the suite's private X server (it fails under the rig when that is missing).
class InspectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        x_ = VeskTest::PrivateXServer::suiteServer();
        VESK_REQUIRE_RIG_SERVICE(x_ && x_->isRunning(), "A private X server (Xvfb, openbox)");
    }
    VeskTest::PrivateXServer* x_ = nullptr;
};

} // namespace InspectorTesting
