#pragma once

#include "StudioTelemetryPresenter.h"

#include <QWidget>

#include <vector>

class QMenu;
class StudioChip;
class StudioSymbolLabel;
class StudioViewModel;

// The bottom band: render, cache, output, processor and memory tags, the
// performance-profile menu, and the clip buffer, free disk and companion sync tags.
class StudioTelemetryBar : public QWidget {
    Q_OBJECT
public:
    explicit StudioTelemetryBar(StudioViewModel& viewModel, QWidget* parent = nullptr);

    // What is on screen now, for tests: the visible tags in order, the menu face.
    std::vector<StudioTelemetryPresenter::Tag> shownTags() const;
    StudioChip* profileMenuButton() const { return profileButton_; }
    QMenu* profileMenu() const { return profileMenu_; }
    // How many times the tags were refreshed (a meter tick must not refresh them).
    int refreshCount() const { return refreshes_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    // The menu's items, in the current language.
    void rebuildProfileMenu();
    // The menu's face and which item is ticked: the controller's profile.
    void refreshProfile();

    StudioViewModel& vm_;
    std::vector<StudioSymbolLabel*> leading_;
    std::vector<StudioSymbolLabel*> trailing_;
    StudioChip* profileButton_ = nullptr;
    QMenu* profileMenu_ = nullptr;
    int refreshes_ = 0;
};
