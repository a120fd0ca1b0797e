#pragma once

#include "CompanionSheetPresenter.h"
#include "StudioSheetWidgets.h"

#include <QAbstractButton>
#include <QColor>

#include <vector>

class QLabel;
class QLineEdit;
class QVBoxLayout;
class StudioCheckBox;
class StudioSymbolLabel;
class StudioViewModel;
class VeskChoiceGroup;
class VeskGlassButtonStyle;
class VeskPrimaryButtonStyle;

// One status of the companion: a dot (green when all is well, amber otherwise), a
// small title and the state on a plate.
class CompanionStatusChip : public QWidget {
    Q_OBJECT
public:
    explicit CompanionStatusChip(QWidget* parent = nullptr);
    void setChip(const CompanionSheetPresenter::StatusChip& chip);
    const CompanionSheetPresenter::StatusChip& chip() const { return chip_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CompanionSheetPresenter::StatusChip chip_;
};

// One teleprompter script: title, a one-line preview and its word count; the selected
// one tinted with the sheet's colour (and reported chosen). The whole row takes the
// click.
class TeleprompterScriptRow : public QAbstractButton {
    Q_OBJECT
public:
    TeleprompterScriptRow(QColor coral, QWidget* parent = nullptr);
    void setRow(const CompanionSheetPresenter::ScriptRow& row);
    const CompanionSheetPresenter::ScriptRow& row() const { return row_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Chosen by the controller's selection only: a click asks it.
    void nextCheckState() override {}

private:
    QColor coral_;
    CompanionSheetPresenter::ScriptRow row_;
};

// The companion camera sheet: the companion's status (installed, running, store,
// remote) with Check, auto sync, Pull, Push and Open; the lower third both
// applications share; and the teleprompter card (pace, commands, scripts, the
// built-in top-of-screen prompter). It keeps nothing of its own.
class VeskCamIntegrationSheetView : public StudioSheetDialog {
    Q_OBJECT
public:
    VeskCamIntegrationSheetView(StudioViewModel& viewModel, QColor coral, QWidget* parent = nullptr);

    const std::vector<CompanionStatusChip*>& statusChips() const { return chips_; }
    VeskGlassButtonStyle* checkButton() const { return check_; }
    StudioCheckBox* autoSyncToggle() const { return autoSync_; }
    VeskGlassButtonStyle* pullButton() const { return pull_; }
    VeskGlassButtonStyle* pushButton() const { return push_; }
    VeskPrimaryButtonStyle* openButton() const { return open_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* roleField() const { return role_; }
    QLabel* paceLabel() const { return pace_; }
    VeskPrimaryButtonStyle* playPauseButton() const { return playPause_; }
    VeskGlassButtonStyle* rewindButton() const { return rewind_; }
    VeskGlassButtonStyle* slowerButton() const { return slower_; }
    VeskGlassButtonStyle* fasterButton() const { return faster_; }
    VeskGlassButtonStyle* notchButton() const { return notch_; }
    const std::vector<TeleprompterScriptRow*>& scriptRows() const { return scriptRows_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshTexts();
    void refreshStatus();
    void refreshLowerThird();
    void refreshPrompter();
    void refreshScripts();

    StudioViewModel& vm_;
    QColor coral_;
    StudioSymbolLabel* statusTitle_;
    VeskGlassButtonStyle* check_;
    std::vector<CompanionStatusChip*> chips_;
    StudioCheckBox* autoSync_;
    QLabel* autoSyncLabel_;
    VeskGlassButtonStyle* pull_;
    VeskGlassButtonStyle* push_;
    VeskPrimaryButtonStyle* open_;
    StudioSymbolLabel* lowerThirdTitle_;
    QLineEdit* name_;
    QLineEdit* role_;
    StudioSymbolLabel* prompterTitle_;
    QLabel* pace_;
    VeskPrimaryButtonStyle* playPause_;
    VeskGlassButtonStyle* rewind_;
    VeskGlassButtonStyle* slower_;
    VeskGlassButtonStyle* faster_;
    VeskGlassButtonStyle* notch_;
    QVBoxLayout* scriptList_;
    VeskChoiceGroup* scriptChoice_;
    std::vector<TeleprompterScriptRow*> scriptRows_;
};
