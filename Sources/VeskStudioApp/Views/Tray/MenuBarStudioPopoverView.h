#pragma once

#include "StudioShellPresenter.h"

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QVBoxLayout;
class StudioChip;
class StudioSymbolLabel;
class StudioViewModel;

// The tray icon's popover: the product mark with the recording time, record and clip,
// the one-click start and the mini HUD, a switch among the first five scenes, the
// chapter and teleprompter buttons and "Open Studio". A frameless popup placed next
// to the tray icon; it closes when the user clicks elsewhere.
class MenuBarStudioPopoverView : public QWidget {
    Q_OBJECT
public:
    MenuBarStudioPopoverView(StudioViewModel& viewModel, std::function<void()> onOpenMainWindow,
                             QWidget* parent = nullptr);

    // Shows the popover next to `anchor` (the icon's rectangle on screen), inside the
    // screen that holds it.
    void popupNear(const QRect& anchor);

    // For tests.
    QLabel* timerLabel() const { return timer_; }
    StudioChip* recordButton() const { return record_; }
    StudioChip* clipButton() const { return clip_; }
    StudioChip* quickStartButton() const { return quickStart_; }
    StudioChip* miniHUDButton() const { return miniHUD_; }
    const std::vector<StudioChip*>& sceneButtons() const { return sceneButtons_; }
    StudioChip* chapterButton() const { return chapter_; }
    StudioChip* prompterButton() const { return prompter_; }
    StudioChip* openStudioButton() const { return open_; }

    static constexpr int popoverWidth = 300;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void refresh();
    void refreshScenes();

    StudioViewModel& vm_;
    std::function<void()> onOpenMainWindow_;
    QLabel* timer_ = nullptr;
    StudioChip* record_ = nullptr;
    StudioChip* clip_ = nullptr;
    StudioChip* quickStart_ = nullptr;
    StudioChip* miniHUD_ = nullptr;
    QLabel* caption_ = nullptr;
    QVBoxLayout* sceneList_ = nullptr;
    std::vector<StudioChip*> sceneButtons_;
    StudioChip* chapter_ = nullptr;
    StudioChip* prompter_ = nullptr;
    StudioChip* open_ = nullptr;
};
