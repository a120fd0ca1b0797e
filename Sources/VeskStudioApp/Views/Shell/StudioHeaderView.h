#pragma once

#include "StudioShellPresenter.h"

#include <QWidget>

#include <map>

class QLabel;
class StudioChip;
class StudioSymbolLabel;
class StudioViewModel;
class VeskGlassButtonStyle;
class VeskVersionBadgeButton;

// The header's content: product identity with version badge and the recording and
// live pills, the layout and persona switches, and the action buttons (mini HUD,
// studio mode, camera, library, deck, settings). Sits in the window's header bar;
// its empty parts leave presses to the bar, which drags the window.
class StudioHeaderView : public QWidget {
    Q_OBJECT
public:
    explicit StudioHeaderView(StudioViewModel& viewModel, QWidget* parent = nullptr);

    // For tests: the pills (hidden when not shown) and the buttons by their action.
    StudioChip* recordingPill() const { return recordingPill_; }
    StudioChip* livePill() const { return livePill_; }
    QWidget* actionButton(StudioShellPresenter::HeaderAction action) const;
    StudioChip* layoutButton(int index) const { return layoutButtons_[index]; }
    StudioChip* personaButton(int index) const { return personaButtons_[index]; }
    StudioSymbolLabel* subtitleLabel() const { return subtitle_; }
    VeskVersionBadgeButton* versionBadge() const { return versionBadge_; }

    // How much the header gave up to fit its width: 0 shows every label; 1 shows the
    // action buttons (but the camera's) as icons; 2 also puts the recording and live
    // pills in the subtitle's place; 3 also shows the personas as icons; 4 also the
    // layouts. The texts stay as tooltips and accessible names.
    int compactLevel() const { return compactLevel_; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    // The width the row needs at a compact level (the subtitle at its least).
    int neededWidth(int level) const;
    int identityWidth(int level) const;
    int widestPills() const;
    void applyCompactLevel();
    void refreshPills();
    void refreshPillContent();
    void rebuildVersionBadge();
    void clickPersona(StudioPersonaMode persona);
    void clickAction(StudioShellPresenter::HeaderAction action);

    StudioViewModel& vm_;
    QWidget* titleRow_ = nullptr;
    StudioSymbolLabel* subtitle_ = nullptr;
    VeskVersionBadgeButton* versionBadge_ = nullptr;
    StudioChip* recordingPill_ = nullptr;
    StudioChip* livePill_ = nullptr;
    StudioChip* layoutButtons_[2] = {};
    StudioChip* personaButtons_[3] = {};
    std::map<StudioShellPresenter::HeaderAction, QWidget*> actions_;
    VeskLanguage badgeLanguage_ = VeskLanguage::en;
    int compactLevel_ = 0;
    QWidget* identity_ = nullptr;
    QWidget* pillRow_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    class QVBoxLayout* identityColumn_ = nullptr;
    QWidget* layoutPlate_ = nullptr;
};
