#pragma once

#include "StudioEasyFocusPresenter.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

class QHBoxLayout;
class QMenu;
class QScrollArea;
class StudioChip;
class StudioLevelMeter;
class StudioSymbolLabel;
class StudioViewModel;
class VeskGlassButtonStyle;
class VeskPrimaryButtonStyle;

// One scene of the easy-focus strip: symbol, shortcut hint and name on a 158×64 card,
// wider while the strip has room for a longer name.
class StudioSceneCard : public QAbstractButton {
    Q_OBJECT
public:
    StudioSceneCard(QColor accent, QWidget* parent = nullptr);
    void setCard(const StudioEasyFocusPresenter::SceneCard& card);
    const StudioEasyFocusPresenter::SceneCard& card() const { return card_; }
    QSize sizeHint() const override { return {width(), 64}; }
    // The width that shows the whole name (at least the card's own 158).
    int neededWidth() const;

    static constexpr int baseWidth = 158;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    QColor accent_;
    StudioEasyFocusPresenter::SceneCard card_;
};

// The easy-focus workspace: the stage large on top, the row of quick-setup pills,
// and the scene strip beside the compact record/live deck.
class EasyFocusStudioView : public QWidget {
    Q_OBJECT
public:
    explicit EasyFocusStudioView(StudioViewModel& viewModel, QWidget* parent = nullptr, QColor accent = QColor(),
                                 QColor coral = QColor());

    // For tests.
    QWidget* stage() const { return stage_; }
    QWidget* pillRowCard() const { return pillCard_; }
    QWidget* sceneStripCard() const { return stripCard_; }
    QWidget* actionDeckCard() const { return deckCard_; }
    VeskPrimaryButtonStyle* oneClickButton() const { return oneClick_; }
    const std::vector<StudioChip*>& effectPills() const { return effectPills_; }
    const std::vector<StudioChip*>& personaPills() const { return personaPills_; }
    StudioChip* audioPresetButton() const { return audioPreset_; }
    QMenu* audioPresetMenu() const { return audioMenu_; }
    StudioChip* templatesButton() const { return templates_; }
    QMenu* templatesMenu() const { return templatesMenu_; }
    const std::vector<StudioSceneCard*>& sceneCards() const { return sceneCards_; }
    StudioChip* newSceneTile() const { return newScene_; }
    QScrollArea* sceneStrip() const { return sceneScroll_; }
    StudioChip* micButton() const { return mic_; }
    StudioChip* systemButton() const { return system_; }
    StudioLevelMeter* micMeter() const { return micMeter_; }
    StudioLevelMeter* systemMeter() const { return systemMeter_; }
    StudioChip* duckBadge() const { return duck_; }
    StudioChip* recordButton() const { return record_; }
    VeskGlassButtonStyle* pauseButton() const { return pause_; }
    VeskGlassButtonStyle* replayButton() const { return replay_; }
    VeskGlassButtonStyle* chapterButton() const { return chapter_; }
    VeskGlassButtonStyle* liveButton() const { return live_; }
    // How often the scene cards and persona pills were made anew (not merely updated).
    int sceneCardRebuilds() const { return sceneRebuilds_; }
    int personaPillRebuilds() const { return personaRebuilds_; }

    static constexpr int bottomRowHeight = 112;
    static constexpr int actionDeckWidth = 440;
    // 0: every pill with its label; 1: the persona group and the audio preset as
    // icons; 2: the effect pills too (labels stay as tooltips and accessible names).
    int pillCompactLevel() const { return pillCompact_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildPillRow();
    QWidget* buildSceneStrip();
    QWidget* buildActionDeck();
    void refreshPills();
    void refreshPersonaPills();
    void showAudioPreset();
    // The pill row gives up labels, group by group, before it has to scroll.
    int pillRowWidth(int level) const;
    void applyPillCompactLevel();
    void refreshScenes();
    // Widens cut cards into the strip's spare room, the shortest cut first.
    void fitSceneCards();
    void refreshDeck();
    void refreshMeters();
    void retitle();
    void toggleFaceFraming();
    void pillClicked(StudioEasyFocusPresenter::PillKind kind, const std::string& padID);
    void toggleMute(bool microphone);

    StudioViewModel& vm_;
    QColor accent_, coral_;
    QWidget* stage_ = nullptr;
    QWidget* pillCard_ = nullptr;
    QWidget* stripCard_ = nullptr;
    QWidget* deckCard_ = nullptr;
    VeskPrimaryButtonStyle* oneClick_ = nullptr;
    QScrollArea* pillScroll_ = nullptr;
    std::vector<StudioChip*> effectPills_;
    std::vector<StudioEasyFocusPresenter::Pill> effectShown_;
    int pillCompact_ = 0;
    QHBoxLayout* personaRow_ = nullptr;
    std::vector<StudioChip*> personaPills_;
    std::vector<StudioEasyFocusPresenter::Pill> personaShown_;
    StudioChip* audioPreset_ = nullptr;
    QMenu* audioMenu_ = nullptr;
    StudioSymbolLabel* stripTitle_ = nullptr;
    StudioChip* templates_ = nullptr;
    QMenu* templatesMenu_ = nullptr;
    QHBoxLayout* sceneRow_ = nullptr;
    QScrollArea* sceneScroll_ = nullptr;
    std::pair<std::string, std::size_t> scrolledFor_;
    std::vector<StudioSceneCard*> sceneCards_;
    StudioChip* newScene_ = nullptr;
    StudioChip* mic_ = nullptr;
    StudioChip* system_ = nullptr;
    StudioLevelMeter* micMeter_ = nullptr;
    StudioLevelMeter* systemMeter_ = nullptr;
    StudioChip* duck_ = nullptr;
    StudioChip* record_ = nullptr;
    VeskGlassButtonStyle* pause_ = nullptr;
    VeskGlassButtonStyle* replay_ = nullptr;
    VeskGlassButtonStyle* chapter_ = nullptr;
    VeskGlassButtonStyle* live_ = nullptr;
    int sceneRebuilds_ = 0;
    int personaRebuilds_ = 0;
};
