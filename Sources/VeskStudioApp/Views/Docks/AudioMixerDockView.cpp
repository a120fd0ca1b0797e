/*
 * Builds the audio mixer dock: a header with the title, a ducking badge, the auto-duck box, three
 * profile pills and a microphone picker, then one row per channel with mute chip, name, badge,
 * slider, percentage and level meter. User actions go to the view model through editAudio,
 * applyAudioProfilePreset or the mute and microphone calls. View model changes come back through
 * studioObserve into retitle and the refresh methods. refreshSettings and refreshMicrophones end
 * in arrange, which measures the widgets and, only when a measured width changed, moves pills and
 * channel names between lines, tightens spacing and emits heightNeededChanged when the needed
 * height moves.
 */
#include "AudioMixerDockView.h"

#include "AudioMixerEngine.h"
#include "StudioObserve.h"
#include "StudioShellText.h"
#include "StudioShellWidgets.h"
#include "StudioViewModel.h"
#include "VeskFonts.h"
#include "VeskGlassTokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

using StudioDocksPresenter::ChannelKind;
using StudioShellStyle::qs;
using StudioShellText::text;

namespace {
// Gap between pills, and the extra gap before the microphone picker when it shares a line with
// pills.
constexpr int kPillSpacing = 4, kPickerGap = 6;
// The mute chip is a fixed square of kMuteSize and the percentage label a fixed kPercentWidth;
// both enter the wrap test in arrange.
constexpr int kRowSpacing = 8, kMuteSize = 18, kPercentWidth = 36;
// Gaps between the dock's sections, the header's lines and a row's lines; a dock
// that wraps anything draws them tighter so it grows as little as it can.
constexpr int kSectionSpacing = 10, kHeaderSpacing = 6, kRowBoxSpacing = 4;
// Used together when a pill spills to the second line or any channel row wraps.
constexpr int kSectionSpacingTight = 6, kHeaderSpacingTight = 4, kRowBoxSpacingTight = 2;
// The least a slider keeps before its row gives the name a line of its own.
constexpr int kSliderLeast = 30;
// The badges show at most five characters ("48kHz"); the row keeps room for that
// much so a badge changing with the meters never moves the name to another line.
const QString kWidestBadge = QStringLiteral("00000");

// Pill i is labelled from and applies kProfiles[i].
constexpr AudioProfilePreset kProfiles[] = {AudioProfilePreset::educatorVoice, AudioProfilePreset::gamerBalanced,
                                            AudioProfilePreset::podcastClean};

// One look for every channel badge, differing only in text color; arrange measures the widest
// badge with this look and a default color.
StudioChipLook badgeLook(const QColor& color) {
    StudioChipLook look;
    look.font = VeskFonts::monospace(8.5, QFont::Bold);
    look.textColor = color;
    look.paddingH = 5;
    look.paddingV = 1.5;
    look.fill = VeskGlassTokens::surface2();
    return look;
}
} // namespace

AudioMixerDockView::AudioMixerDockView(StudioViewModel& viewModel, QWidget* parent)
    : VeskGlassCard(12, 14, parent), vm_(viewModel) {
    // Starts loose; arrange switches between the loose and tight spacing.
    contentLayout()->setSpacing(kSectionSpacing);

    // Header: the title and ducking on the first line, profiles and microphone on the
    // second, so the dock stays readable at the narrow widths the window allows.
    auto* header = new QVBoxLayout();
    header->setSpacing(kHeaderSpacing);
    // Kept so arrange can change the header's spacing later.
    header_ = header;
    auto* first = new QHBoxLayout();
    first->setSpacing(10);
    title_ = new StudioSymbolLabel(this);
    title_->setStyle(VeskFonts::interface(13, QFont::Bold), 13, VeskGlassTokens::textPrimary(), 6);
    first->addWidget(title_, 1);
    duckBadge_ = new StudioChip(this);
    StudioChipLook duck;
    duck.font = VeskFonts::monospace(9.5, QFont::Bold);
    duck.textColor = Qt::black;
    duck.paddingH = 7;
    duck.paddingV = 2.5;
    duck.fill = VeskGlassTokens::warning();
    duckBadge_->setLook(duck);
    // Hidden until refreshMeters sees ducking active.
    duckBadge_->makeStatusTag();
    duckBadge_->hide();
    first->addWidget(duckBadge_);
    autoDuck_ = new StudioCheckBox(this);
    // refreshSettings sets this box under a signal blocker, so only a user click reaches
    // editAudio.
    connect(autoDuck_, &QAbstractButton::toggled, this,
            [this](bool on) { editAudio([on](AudioMixerSettings& a) { a.autoDuckingEnabled = on; }); });
    first->addWidget(autoDuck_);
    header->addLayout(first);

    // The pills and the microphone picker; arrange() moves them into the two lines.
    for (std::size_t i = 0; i < 3; ++i) {
        auto* pill = new StudioChip(this);
        StudioChipLook look;
        look.font = VeskFonts::interface(9.5, QFont::DemiBold);
        look.textColor = VeskGlassTokens::textSecondary();
        look.paddingH = 7;
        look.paddingV = 2.5;
        look.fill = VeskGlassTokens::surface2();
        pill->setLook(look);
        // Each pill captures its own preset by value.
        connect(pill, &QAbstractButton::clicked, this, [this, preset = kProfiles[i]] { vm_.applyAudioProfilePreset(preset); });
        profiles_[i] = pill;
    }
    micPicker_ = new StudioChip(this);
    StudioChipLook picker;
    picker.symbolPoints = 11;
    picker.symbolColor = VeskGlassTokens::textSecondary();
    picker.paddingH = 2;
    picker.paddingV = 1;
    micPicker_->setLook(picker);
    micPicker_->setContent(QStringLiteral("mic.badge.plus"), {});
    micMenu_ = StudioShellStyle::makeMenu(this);
    micPicker_->setMenu(micMenu_);
    // Both pill lines sit under the first header line; arrangePills puts as many pills as fit on
    // the first and the rest on the second.
    for (auto*& pillLine : pillLines_) {
        pillLine = new QHBoxLayout();
        pillLine->setSpacing(kPillSpacing);
        header->addLayout(pillLine);
    }
    contentLayout()->addLayout(header);

    // Rows are stored by the enum's value as index, and refreshSettings and refreshMeters pair
    // channels_[i] with the presenter's row i, so the enum values and the presenter's row order
    // must agree.
    for (const auto kind : {ChannelKind::microphone, ChannelKind::desktop, ChannelKind::soundboard}) {
        ChannelWidgets& w = channels_[static_cast<std::size_t>(kind)];
        auto* rowBox = new QVBoxLayout();
        rowBox->setSpacing(kRowBoxSpacing);
        rowBoxes_[static_cast<std::size_t>(kind)] = rowBox;
        auto* nameLine = new QHBoxLayout();
        nameLine->setSpacing(kRowSpacing);
        rowBox->addLayout(nameLine);
        // Each row is a name line, then the slider line, then the meter; arrangeChannel decides
        // what each line holds, so both stay empty until the first arrange.
        auto* line = new QHBoxLayout();
        line->setSpacing(kRowSpacing);
        nameLines_[static_cast<std::size_t>(kind)] = nameLine;
        sliderLines_[static_cast<std::size_t>(kind)] = line;
        w.mute = new StudioChip(this);
        StudioChipLook mute;
        mute.symbolPoints = 12;
        mute.paddingH = 0;
        mute.paddingV = 0;
        mute.fixedSize = QSize(kMuteSize, kMuteSize);
        w.mute->setLook(mute);
        w.title = new StudioSymbolLabel(this);
        w.title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        w.badge = new StudioChip(this);
        w.badge->makeStatusTag();
        // Microphone gain runs from 0 to 2.0, desktop and soundboard from 0 to 1.5.
        w.slider = new StudioSlider(0, kind == ChannelKind::microphone ? 2.0 : 1.5, this);
        w.slider->setMinimumWidth(kSliderLeast);
        w.percent = new QLabel(this);
        w.percent->setFont(VeskFonts::monospace(10.5));
        w.percent->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.72);"));
        w.percent->setFixedWidth(kPercentWidth);
        w.percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        w.slider->setShownUnits(100, w.percent);
        rowBox->addLayout(line);
        w.meter = new StudioLevelMeter(5, StudioLevelMeter::Shape::rounded3, false, this);
        rowBox->addWidget(w.meter);
        contentLayout()->addLayout(rowBox);

        // Microphone and desktop mutes go to their own view model toggles; the soundboard's goes
        // through editAudio as a new volume from soundboardVolumeAfterMute.
        connect(w.mute, &QAbstractButton::clicked, this, [this, kind] {
            switch (kind) {
            case ChannelKind::microphone: vm_.toggleMicrophoneMute(); break;
            case ChannelKind::desktop: vm_.toggleSystemAudioMute(); break;
            case ChannelKind::soundboard:
                editAudio([](AudioMixerSettings& a) {
                    a.soundboardVolume = StudioDocksPresenter::soundboardVolumeAfterMute(a.soundboardVolume);
                });
                break;
            }
        });
        // Each drag step writes the slider's value into the field of its channel.
        connect(w.slider, &StudioSlider::edited, this, [this, kind](double value) {
            editAudio([kind, value](AudioMixerSettings& a) {
                switch (kind) {
                case ChannelKind::microphone: a.micGain = value; break;
                case ChannelKind::desktop: a.systemAudioVolume = value; break;
                case ChannelKind::soundboard: a.soundboardVolume = value; break;
                }
            });
        });
    }
    contentLayout()->addStretch(1);

    // Settings refresh on audio settings and on microphone or screen capture activity; a meter
    // change only redraws meters and badges; the microphone menu rebuilds on the device list,
    // audio settings (for the tick) or language.
    studioObserve(this, [this] { refreshSettings(); }, vm_.audio, vm_.isMicrophoneActive, vm_.isScreenCaptureActive);
    studioObserve(this, [this] { refreshMeters(); }, vm_.audioMeters);
    studioObserve(this, [this] { refreshMicrophones(); }, vm_.availableMicrophones, vm_.audio, vm_.language);
    studioObserve(this, [this] { retitle(); }, vm_.language);
    // Texts, values and the menu are filled before the first arrange, so it measures real content;
    // until arrange sets arranged_, the refresh methods skip arranging.
    retitle();
    refreshSettings();
    refreshMicrophones();
    arrange();
}

void AudioMixerDockView::resizeEvent(QResizeEvent* event) {
    VeskGlassCard::resizeEvent(event);
    // Only a change of width can change what fits on a line, so a height change doesn't rearrange.
    if (event->size().width() != event->oldSize().width()) arrange();
}

// The content layout's size hint, valid after invalidateAll in arrange.
int AudioMixerDockView::heightNeeded() const { return contentLayout()->sizeHint().height(); }

namespace {
// Empties a line, keeping its widgets (they move to another line).
void clearLine(QLayout* line) {
    while (QLayoutItem* item = line->takeAt(0)) delete item;
}

// Invalidates nested layouts first, then this one.
void invalidateAll(QLayout* layout) {
    for (int i = 0; i < layout->count(); ++i)
        if (QLayout* inner = layout->itemAt(i)->layout()) invalidateAll(inner);
    layout->invalidate();
}
} // namespace

void AudioMixerDockView::arrange() {
    const QMargins margins = contentLayout()->contentsMargins();
    // The width the rows and pill lines can use inside the content margins.
    const int room = width() - margins.left() - margins.right();
    // A full refresh comes with every step of a volume drag: when nothing that is
    // measured changed, the arrangement stands and no layout is invalidated.
    const int badgeRoom = StudioChip::widthFor(badgeLook({}), {}, kWidestBadge);
    // The key: room, whether the picker shows, each pill's width, and each channel's name width
    // and badge room. A meter tick that turns a badge from "44kHz" into "48kHz" changes none of
    // them, so arrange returns early.
    std::vector<int> from{room, micPicker_->isHidden() ? 0 : 1};
    for (StudioChip* pill : profiles_) from.push_back(StudioChip::widthFor(pill->look(), pill->symbol(), pill->text()));
    std::vector<int> badges;
    for (const ChannelWidgets& w : channels_) {
        badges.push_back(std::max(badgeRoom, StudioChip::widthFor(w.badge->look(), {}, w.badge->text())));
        from.push_back(w.title->naturalWidth());
        from.push_back(badges.back());
    }
    // The first call always goes through, since arranged_ is still false.
    if (arranged_ && from == arrangedFrom_) return;
    arrangedFrom_ = std::move(from);
    arrangePills(room);
    // A row keeps its name on the slider's line only when the whole name, the widest
    // badge, the least slider and the percentage fit there; when one row wraps they
    // all do, so the sliders line up at one length.
    bool wrapAll = false;
    // The test for a row: mute chip, whole name, badge, least slider, percentage and four row
    // gaps. A 60-wide name with a 45-wide badge needs 18 + 60 + 45 + 30 + 36 + 32 = 221, so a room
    // of 220 wraps every row.
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        const ChannelWidgets& w = channels_[i];
        wrapAll = wrapAll ||
                  kMuteSize + w.title->naturalWidth() + badges[i] + kSliderLeast + kPercentWidth + 4 * kRowSpacing > room;
    }
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        const ChannelWidgets& w = channels_[i];
        arrangeChannel(i, wrapAll);
        // Never narrower than the whole name: the slider gives way, or the row wraps.
        w.title->setMinimumWidth(w.title->naturalWidth());
        // A wrapped row has three lines, so its lines sit closer.
        rowBoxes_[i]->setSpacing(wrapped_[i] ? kRowBoxSpacingTight : kRowBoxSpacing);
    }
    // A picker alone on the second line doesn't make the dock tight; only a pill there or a
    // wrapped row does.
    const bool tight = pillsOnFirstLine_ < static_cast<int>(profiles_.size()) ||
                       std::any_of(wrapped_.begin(), wrapped_.end(), [](bool w) { return w; });
    contentLayout()->setSpacing(tight ? kSectionSpacingTight : kSectionSpacing);
    header_->setSpacing(tight ? kHeaderSpacingTight : kHeaderSpacing);
    arranged_ = true;
    // Moving widgets dirties only the lines they left and joined; the height asked for
    // must come from every level.
    invalidateAll(contentLayout());
    // heightNeededChanged fires only when the height actually moves.
    const int needed = heightNeeded();
    if (needed != lastHeightNeeded_) {
        lastHeightNeeded_ = needed;
        emit heightNeededChanged();
    }
}

// Fills the first line with pills in order until the next one would overflow room; every pill
// after the first counts kPillSpacing too. With room 200 and three 70-wide pills: 70, then 144,
// then 218, so two go on the first line and the picker goes to the second.
void AudioMixerDockView::arrangePills(int room) {
    int used = 0, first = 0;
    for (StudioChip* pill : profiles_) {
        const int w = StudioChip::widthFor(pill->look(), pill->symbol(), pill->text()) + (first > 0 ? kPillSpacing : 0);
        if (used + w > room) break;
        used += w;
        ++first;
    }
    const bool picker = !micPicker_->isHidden();
    const int pickerWidth = StudioChip::widthFor(micPicker_->look(), micPicker_->symbol(), {}) + kPickerGap + 2 * kPillSpacing;
    // The picker joins the first line only when all pills are there and it is hidden or its width,
    // gap and two spacings still fit.
    const bool pickerFirst = first == static_cast<int>(profiles_.size()) && (!picker || used + pickerWidth <= room);
    // Rebuilding the lines only when the split changes keeps repeated arranges from churning the
    // layouts.
    if (arranged_ && first == pillsOnFirstLine_ && pickerFirst == pickerOnFirstLine_) return;
    pillsOnFirstLine_ = first;
    pickerOnFirstLine_ = pickerFirst;
    for (QHBoxLayout* line : pillLines_) clearLine(line);
    for (int i = 0; i < static_cast<int>(profiles_.size()); ++i)
        pillLines_[i < first ? 0 : 1]->addWidget(profiles_[static_cast<std::size_t>(i)]);
    QHBoxLayout* pickerLine = pillLines_[pickerFirst ? 0 : 1];
    // The gap is added only when pills are already on the picker's line.
    if (pickerLine->count() > 0) pickerLine->addSpacing(kPickerGap);
    pickerLine->addWidget(micPicker_);
    // The stretch keeps each line's items packed to the left.
    for (QHBoxLayout* line : pillLines_) line->addStretch(1);
}

void AudioMixerDockView::arrangeChannel(std::size_t index, bool wrap) {
    // Rows are rebuilt only when their wrap state flips, or on the first arrange.
    if (arranged_ && wrap == wrapped_[index]) return;
    wrapped_[index] = wrap;
    const ChannelWidgets& w = channels_[index];
    QHBoxLayout* nameLine = nameLines_[index];
    QHBoxLayout* line = sliderLines_[index];
    clearLine(nameLine);
    clearLine(line);
    if (wrap) {
        // Name and badge above; the slider starts under the name.
        w.title->setPreferredWidth(0);
        nameLine->addWidget(w.mute);
        nameLine->addWidget(w.title);
        nameLine->addWidget(w.badge);
        nameLine->addStretch(1);
        // The indent equals the mute chip's fixed size; changing one without the other breaks the
        // line-up.
        line->addSpacing(kMuteSize);
        line->addWidget(w.slider, 1);
        line->addWidget(w.percent);
    } else {
        // 112 wide when there is room, so the badges and sliders line up.
        w.title->setPreferredWidth(112);
        line->addWidget(w.mute);
        // Name and slider share leftover width 2 to 3; the badge and percentage keep their own
        // sizes.
        line->addWidget(w.title, 2);
        line->addWidget(w.badge);
        line->addWidget(w.slider, 3);
        line->addWidget(w.percent);
    }
}

void AudioMixerDockView::editAudio(const std::function<void(AudioMixerSettings&)>& edit) {
    // The settings chain: edit in place, hand the whole record to the mixer, save.
    vm_.updateAudioSettings(edit);
}

// Every language-dependent text is reset here, then refreshSettings, since the presenter's row
// titles and badges also follow the language.
void AudioMixerDockView::retitle() {
    const VeskLanguage language = vm_.language();
    title_->setContent(QStringLiteral("slider.horizontal.3"), qs(text(language, "Audio Mixer", "Ses Mikseri")));
    for (std::size_t i = 0; i < 3; ++i)
        profiles_[i]->setContent({}, qs(text(language, labelEN(kProfiles[i]), labelTR(kProfiles[i]))));
    const QString pickerTip = qs(text(language, "Select Hardware Microphone", "Donanım Mikrofonu Seç"));
    micPicker_->setToolTipText(pickerTip);
    duckBadge_->setContent({}, qs(text(language, "DUCKING ACTIVE", "OTO-KISMA AKTİF")));
    autoDuck_->setText(qs(text(language, "Auto-Duck", "Oto-Kısma")));
    autoDuck_->setAccessibleName(autoDuck_->text());
    // The new label can change the box's width, so its size hint must be recomputed.
    autoDuck_->updateGeometry();
    autoDuck_->setToolTip(qs(text(language, "Automatically lowers game/desktop audio while you speak.",
                                  "Konuşurken oyun ve sistem sesini otomatik kısar.")));
    refreshSettings();
}

// A snapshot of the four view model values the presenter turns into channel rows.
StudioDocksPresenter::MixerInputs AudioMixerDockView::inputs() const {
    StudioDocksPresenter::MixerInputs in;
    in.audio = vm_.audio();
    in.meters = vm_.audioMeters();
    in.isMicrophoneActive = vm_.isMicrophoneActive();
    in.isScreenCaptureActive = vm_.isScreenCaptureActive();
    return in;
}

// Refreshes every row from the presenter, then the auto-duck box, then rearranges, since new
// titles or badges can change measured widths.
void AudioMixerDockView::refreshSettings() {
    const auto rows = StudioDocksPresenter::channels(inputs(), vm_.language());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        ChannelWidgets& w = channels_[i];
        StudioChipLook mute = w.mute->look();
        mute.symbolColor = row.symbolColor;
        w.mute->setLook(mute);
        w.mute->setContent(qs(row.symbol), {});
        w.mute->setToolTipText(qs(row.title));
        // The switch sounds the channel; the slider and the meter carry the title too.
        w.mute->setSpokenName(qs(row.title + text(vm_.language(), " on", " açık")));
        // Checked means the channel sounds, so a muted channel shows unchecked.
        w.mute->setCheckedState(!row.isMuted);
        w.meter->setAccessibleName(qs(row.title + text(vm_.language(), " level", " seviyesi")));
        w.title->setStyle(VeskFonts::interface(11.5, QFont::DemiBold), 0, row.titleColor, 0);
        w.title->setContent({}, qs(row.title));
        w.badge->setLook(badgeLook(row.badgeColor));
        w.badge->setContent({}, qs(row.badge));
        // Skipped while the user holds the slider, so an incoming value doesn't move the handle
        // mid-drag; the value is set quietly.
        if (!w.slider->isSliderDown()) w.slider->setValueQuietly(row.volume);
        w.slider->setAccessibleName(qs(row.title + text(vm_.language(), " volume", " ses düzeyi")));
        w.percent->setText(qs(row.percent));
        w.meter->setFraction(row.meterFraction);
    }
    {
        // Blocking signals keeps toggled from firing, which would call editAudio and write the
        // same value back.
        const QSignalBlocker quiet(autoDuck_);
        autoDuck_->setChecked(vm_.audio->autoDuckingEnabled);
    }
    // Before the first arrange, the constructor's own arrange call covers this.
    if (arranged_) arrange();
}

// Doesn't rearrange: arrange reserves five characters of badge room, so a meter-driven badge
// within that width moves nothing.
void AudioMixerDockView::refreshMeters() {
    // A meter tick touches the meters and the two badges that follow the meters.
    const StudioDocksPresenter::MixerInputs in = inputs();
    const auto rows = StudioDocksPresenter::channels(in, vm_.language());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        channels_[i].meter->setFraction(rows[i].meterFraction);
        channels_[i].badge->setLook(badgeLook(rows[i].badgeColor));
        channels_[i].badge->setContent({}, qs(rows[i].badge));
    }
    // The ducking badge shows only while the meters report ducking active.
    duckBadge_->setVisible(in.meters.isAutoDuckingActive());
}

void AudioMixerDockView::refreshMicrophones() {
    const auto& mics = vm_.availableMicrophones();
    // Shown only when microphones are listed; arrange's key includes the picker's visibility, so
    // the pill lines follow.
    micPicker_->setVisible(!mics.empty());
    if (arranged_) arrange();
    const VeskLanguage language = vm_.language();
    // The menu is rebuilt from the current list on each call.
    micMenu_->clear();
    connect(micMenu_->addAction(qs(text(language, "System Default Mic", "Sistem Varsayılanı"))), &QAction::triggered,
            this, [this] { vm_.selectMicrophoneDevice(std::nullopt); });
    micMenu_->addSeparator();
    const auto& selected = vm_.audio->selectedMicDeviceID;
    for (const auto& mic : mics) {
        QAction* action = micMenu_->addAction(StudioShellStyle::menuText(mic.name));
        action->setCheckable(true);
        // Ticked only when its ID equals the selected device; with no device selected no entry is
        // ticked.
        action->setChecked(selected && *selected == mic.id);
        // Choosing the selected microphone again would untick it: the choice is ticked.
        connect(action, &QAction::triggered, this, [this, action, id = mic.id] {
            action->setChecked(true);
            vm_.selectMicrophoneDevice(id);
        });
    }
}
