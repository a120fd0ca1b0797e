/*
 * Lays out the pro-workbench: the scenes dock at a fixed width on the left, a centre column of the
 * stage over a row of the mixer and broadcast docks, and the inspector at a fixed width on the
 * right. Only the centre column and, within it, the stage and the mixer take up a change in window
 * size. The dock row's height follows the mixer's heightNeeded through its change signal, so the
 * stage gives up height when the mixer needs more.
 */
#include "StudioWorkbenchView.h"

#include "AudioMixerDockView.h"
#include "BroadcastControlsDockView.h"
#include "ScenesAndSourcesDockView.h"
#include "StudioShellSlots.h"
#include "StudioShellText.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

StudioWorkbenchView::StudioWorkbenchView(StudioViewModel& viewModel, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(spacing, spacing, spacing, spacing);
    row->setSpacing(spacing);

    scenes_ = new ScenesAndSourcesDockView(viewModel, StudioShellText::accent(), this);
    // The side parts are fixed: margins, spacing and the two docks take 12 + 264 + 12 + 12 + 318 +
    // 12 = 630 px, so with the centre at its 200 minimum the row needs 830 px.
    scenes_->setFixedWidth(scenesDockWidth);
    row->addWidget(scenes_);

    centre_ = new QWidget(this);
    centre_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The docks squeeze before the window grows: the minimum window leaves 610.
    centre_->setMinimumWidth(200);
    auto* column = new QVBoxLayout(centre_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    StudioShellSlots::StageOptions stageOptions;
    stageOptions.accent = StudioShellText::accent();
    stageOptions.coral = StudioShellText::coral();
    stage_ = StudioShellSlots::makeCanvasStage(viewModel, stageOptions, centre_);
    column->addWidget(stage_, 1);
    auto* docks = new QHBoxLayout();
    docks->setSpacing(spacing);
    mixer_ = new AudioMixerDockView(viewModel, centre_);
    mixer_->setFixedHeight(dockRowHeight);
    mixer_->setMinimumWidth(120);
    mixer_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    docks->addWidget(mixer_, 1);
    broadcast_ = new BroadcastControlsDockView(viewModel, centre_);
    broadcast_->setFixedSize(broadcastDockWidth, dockRowHeight);
    docks->addWidget(broadcast_);
    // A narrow mixer that wraps its names may need more than the row's height; both
    // docks grow together and the stage gives way.
    const auto fitDocks = [this] {
        const int height = std::max(dockRowHeight, mixer_->heightNeeded());
        mixer_->setFixedHeight(height);
        broadcast_->setFixedHeight(height);
    };
    connect(mixer_, &AudioMixerDockView::heightNeededChanged, this, fitDocks);
    // Run once here so a need above 196 at construction applies before any change signal arrives.
    fitDocks();
    column->addLayout(docks);
    row->addWidget(centre_, 1);

    // The inspector's fixed width and vertical expanding policy keep it full height beside the
    // centre column.
    inspector_ = StudioShellSlots::makeInspectorPanel(viewModel, StudioShellText::accent(), StudioShellText::coral(), this);
    inspector_->setFixedWidth(inspectorWidth);
    inspector_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    row->addWidget(inspector_);
}
