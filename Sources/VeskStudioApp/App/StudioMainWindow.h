#pragma once

#include <QWidget>

class MainStudioShellView;
class QMenuBar;
class StudioMenuCommands;
class StudioViewModel;
class VeskUnifiedHeaderBar;

// The main window "studio": frameless (our own header draws the window controls),
// 1440×880 by default, never smaller than 1240×760, holding the studio shell and the
// menu bar with the studio's commands. It opens wholly inside the free area of the
// screen it opens on: a laptop's smaller screen takes the default size down to fit,
// and a screen smaller than the minimum takes the minimum down too.
class StudioMainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1440;
    static constexpr int defaultHeight = 880;
    static constexpr int minimumContentWidth = 1240;
    static constexpr int minimumContentHeight = 760;

    explicit StudioMainWindow(StudioViewModel& viewModel, QWidget* parent = nullptr);

    MainStudioShellView* shell() const { return shell_; }
    VeskUnifiedHeaderBar* header() const;
    QMenuBar* menuBar() const { return menuBar_; }
    StudioMenuCommands* commands() const { return commands_; }

    // The open-studio-window steps: show (and de-minimise) the window, raise and
    // activate it.
    void openStudioWindow();

    // Sizes and places the window for a screen whose free area (without panels) is
    // `available`: the default size held to that area, centred in it.
    void fitToScreen(const QRect& available);

protected:
    // Closing leaves the studio running in the tray when a tray host is there at this
    // moment (one may have come or gone since the start); without one it quits.
    void closeEvent(QCloseEvent* event) override;

private:
    MainStudioShellView* shell_;
    QMenuBar* menuBar_;
    StudioMenuCommands* commands_;
};
