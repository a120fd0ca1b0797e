#pragma once

#include "StudioDocksPresenter.h"

#include "VeskGlassCard.h"

#include <array>

class StudioCheckBox;
class QLabel;
class QMenu;
class StudioChip;
class StudioLevelMeter;
class StudioSlider;
class StudioSymbolLabel;
class StudioViewModel;

// The workbench's audio mixer: profile pills, the microphone picker, the ducking
// badge and switch, and the microphone, desktop and soundboard channels, each with
// mute, badge, volume slider, percentage and meter. Meter ticks move only the
// meters and badges; nothing else is rebuilt by them.
class AudioMixerDockView : public VeskGlassCard {
    Q_OBJECT
public:
    explicit AudioMixerDockView(StudioViewModel& viewModel, QWidget* parent = nullptr);

    struct ChannelWidgets {
        StudioChip* mute = nullptr;
        StudioSymbolLabel* title = nullptr;
        StudioChip* badge = nullptr;
        StudioSlider* slider = nullptr;
        QLabel* percent = nullptr;
        StudioLevelMeter* meter = nullptr;
    };
    const ChannelWidgets& channel(StudioDocksPresenter::ChannelKind kind) const {
        return channels_[static_cast<std::size_t>(kind)];
    }
    StudioChip* profilePill(int index) const { return profiles_[static_cast<std::size_t>(index)]; }
    StudioChip* microphonePicker() const { return micPicker_; }
    QMenu* microphoneMenu() const { return micMenu_; }
    StudioChip* duckingBadge() const { return duckBadge_; }
    StudioCheckBox* autoDuckBox() const { return autoDuck_; }

private:
    StudioDocksPresenter::MixerInputs inputs() const;
    void refreshSettings();
    void refreshMeters();
    void refreshMicrophones();
    void retitle();
    void editAudio(const std::function<void(AudioMixerSettings&)>& edit);

    StudioViewModel& vm_;
    StudioSymbolLabel* title_ = nullptr;
    std::array<StudioChip*, 3> profiles_{};
    StudioChip* micPicker_ = nullptr;
    QMenu* micMenu_ = nullptr;
    StudioChip* duckBadge_ = nullptr;
    StudioCheckBox* autoDuck_ = nullptr;
    std::array<ChannelWidgets, 3> channels_{};
};
