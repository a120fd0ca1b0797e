#pragma once

#include <QWidget>

class AudioMixerDockView;
class StudioViewModel;

// The pro-workbench workspace: the scenes and sources dock (264 wide), a centre
// column of the stage over the mixer and broadcast docks (196 high, more when a
// narrow mixer wraps its names; the broadcast dock 340 wide), and the inspector (318 wide), 12 apart and 12 from the edges.
class StudioWorkbenchView : public QWidget {
    Q_OBJECT
public:
    explicit StudioWorkbenchView(StudioViewModel& viewModel, QWidget* parent = nullptr);

    QWidget* scenesDock() const { return scenes_; }
    QWidget* centreColumn() const { return centre_; }
    QWidget* stage() const { return stage_; }
    AudioMixerDockView* mixerDock() const { return mixer_; }
    QWidget* broadcastDock() const { return broadcast_; }
    QWidget* inspector() const { return inspector_; }

    static constexpr int spacing = 12;
    static constexpr int scenesDockWidth = 264;
    static constexpr int inspectorWidth = 318;
    static constexpr int broadcastDockWidth = 340;
    static constexpr int dockRowHeight = 196;

private:
    QWidget* scenes_;
    QWidget* centre_;
    QWidget* stage_;
    AudioMixerDockView* mixer_;
    QWidget* broadcast_;
    QWidget* inspector_;
};
