#pragma once

// The inspector column at the workbench's width over the real controller, on the
// suite's private X server.

#include "InspectorAndToolsPanelView.h"
#include "PrivateXServer.h"
#include "StudioSceneTesting.h"
#include "StudioViewTesting.h"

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
};

} // namespace InspectorTesting
