#pragma once

#include "BroadcastOutputSettings.h"
#include "SettingsSheetPresenter.h"
#include "StudioSheetWidgets.h"

#include <QColor>

#include <array>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QVBoxLayout;
class StudioCheckBox;
class StudioChip;
class StudioSlider;
class StudioSymbolLabel;
class StudioViewModel;
class VeskGlassButtonStyle;
class VeskLanguagePicker;
class VeskVersionAndLogsView;

// What a permission button opens: what Linux needs for the facility and whether the
// probe found it, with one button to close.
class StudioPermissionHelpDialog : public QDialog {
    Q_OBJECT
public:
    StudioPermissionHelpDialog(const SettingsSheetPresenter::PermissionHelp& help, bool granted, VeskLanguage language,
                               QWidget* parent);
    QLabel* bodyLabel() const { return body_; }
    QLabel* statusLabel() const { return status_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* body_;
    QLabel* status_;
};

// The settings sheet: video canvas and encoder, audio and workflow, permissions,
// language and launch at login, then the version and logs. Every control applies and
// saves at once; the canvas size and the frame rate are refused while a recording or
// a live stream runs (the running file and stream were opened with them).
class StudioSettingsView : public StudioSheetDialog {
    Q_OBJECT
public:
    StudioSettingsView(StudioViewModel& viewModel, QColor accent, QWidget* parent = nullptr);

    QComboBox* resolutionPicker() const { return resolution_; }
    StudioSegmentedPicker* frameRatePicker() const { return frameRate_; }
    QComboBox* codecPicker() const { return codec_; }
    QComboBox* performancePicker() const { return performance_; }
    StudioSegmentedPicker* countdownPicker() const { return countdown_; }
    QComboBox* qualityPicker() const { return quality_; }
    StudioCheckBox* chaptersToggle() const { return chapters_; }
    StudioCheckBox* revealToggle() const { return reveal_; }
    QComboBox* microphonePicker() const { return microphone_; }
    StudioSlider* gateSlider() const { return gate_; }
    QLabel* gateValue() const { return gateValue_; }
    StudioSlider* duckingSlider() const { return ducking_; }
    QLabel* duckingValue() const { return duckingValue_; }
    StudioCheckBox* autoChapterToggle() const { return autoChapter_; }
    StudioChip* permissionButton(SettingsSheetPresenter::Permission permission) const;
    VeskLanguagePicker* languagePicker() const { return languagePicker_; }
    StudioCheckBox* launchAtLoginToggle() const { return launchAtLogin_; }
    VeskVersionAndLogsView* versionView() const { return version_; }
    // What the probes found: none until they have answered.
    std::optional<std::array<bool, 3>> permissionStates() const { return permissions_; }
    // Asks the three probes again (off the main thread).
    void probePermissions();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshTexts();
    void refreshVideo();
    void refreshAudio();
    void refreshPermissions();
    void rebuildVersionView();
    // One output edit through the controller (which refuses a canvas or frame-rate
    // change while recording or live).
    void editOutput(const std::function<void(BroadcastOutputSettings&)>& edit);

    StudioViewModel& vm_;
    QColor accent_;
    std::optional<std::array<bool, 3>> permissions_;

    StudioSymbolLabel* videoTitle_;
    QLabel* resolutionLabel_;
    QComboBox* resolution_;
    QLabel* frameRateLabel_;
    StudioSegmentedPicker* frameRate_;
    QLabel* codecLabel_;
    QComboBox* codec_;
    QLabel* performanceLabel_;
    QComboBox* performance_;
    QLabel* countdownLabel_;
    StudioSegmentedPicker* countdown_;
    QLabel* qualityLabel_;
    QComboBox* quality_;
    StudioCheckBox* chapters_;
    StudioCheckBox* reveal_;
    StudioSymbolLabel* audioTitle_;
    QWidget* microphoneRow_;
    QLabel* microphoneLabel_;
    QComboBox* microphone_;
    QLabel* gateLabel_;
    QLabel* gateValue_;
    StudioSlider* gate_;
    QLabel* duckingLabel_;
    QLabel* duckingValue_;
    StudioSlider* ducking_;
    StudioCheckBox* autoChapter_;
    StudioSymbolLabel* permissionsTitle_;
    std::array<StudioChip*, 3> permissionButtons_{};
    VeskLanguagePicker* languagePicker_;
    StudioCheckBox* launchAtLogin_;
    QVBoxLayout* versionSlot_;
    VeskVersionAndLogsView* version_ = nullptr;
};
