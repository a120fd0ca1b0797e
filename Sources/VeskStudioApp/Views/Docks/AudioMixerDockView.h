#pragma once

#include "StudioDocksPresenter.h"

#include "VeskGlassCard.h"

#include <array>
#include <vector>

class StudioCheckBox;
class QBoxLayout;
class QHBoxLayout;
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
// meters and badges; nothing else is rebuilt by them. In a narrow dock a channel
// whose name does not fit beside its slider puts the name on a line of its own, and
// the profile pills wrap, so no name or pill is cut.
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
    // True when the channel shows its name on a line above its slider.
    bool isChannelWrapped(StudioDocksPresenter::ChannelKind kind) const {
        return wrapped_[static_cast<std::size_t>(kind)];
    }
    // The height the dock needs to show everything at its present width.
    int heightNeeded() const;

signals:
    void heightNeededChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    StudioDocksPresenter::MixerInputs inputs() const;
    void refreshSettings();
    void refreshMeters();
    void refreshMicrophones();
    void retitle();
    void editAudio(const std::function<void(AudioMixerSettings&)>& edit);
    // Puts the pills and the channel rows on one or two lines for the present width.
    void arrange();
    void arrangePills(int room);
    void arrangeChannel(std::size_t index, bool wrap);

    StudioViewModel& vm_;
    StudioSymbolLabel* title_ = nullptr;
    std::array<StudioChip*, 3> profiles_{};
    StudioChip* micPicker_ = nullptr;
    QMenu* micMenu_ = nullptr;
    StudioChip* duckBadge_ = nullptr;
    StudioCheckBox* autoDuck_ = nullptr;
    std::array<ChannelWidgets, 3> channels_{};
    QBoxLayout* header_ = nullptr;
    std::array<QHBoxLayout*, 2> pillLines_{};
    std::array<QBoxLayout*, 3> rowBoxes_{};
    std::array<QHBoxLayout*, 3> nameLines_{};
    std::array<QHBoxLayout*, 3> sliderLines_{};
    std::array<bool, 3> wrapped_{};
    int pillsOnFirstLine_ = -1;
    bool pickerOnFirstLine_ = true;
    bool arranged_ = false;
    // What the last arrangement was measured from: the room and every measured width.
    std::vector<int> arrangedFrom_;
    int lastHeightNeeded_ = 0;
};
