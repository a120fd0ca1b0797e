/*
 * Builds the settings sheet as three glass cards (video and encoder, audio and workflow,
 * permissions with language and launch at login), followed by a version and logs view, plus a
 * small help dialog that each permission button opens. A control writes to the view model as soon
 * as the user acts. Observers on the model's values then redraw the matching card, and a language
 * change reruns refreshTexts and rebuilds the version view. Every picker is filled from a
 * presenter option list and maps a chosen index back to a value through that same list, so the
 * list order ties filling and picking together. Permission states come from a probe whose callback
 * stores them, run on each showing and after each help dialog closes; until it answers, every
 * permission reads as not granted.
 */
#include "StudioSettingsView.h"

#include "StudioObserve.h"
#include "StudioShellText.h"
#include "StudioShellWidgets.h"
#include "StudioViewModel.h"
#include "VeskAppVersion.h"
#include "VeskFonts.h"
#include "VeskGlassCard.h"
#include "VeskGlassTokens.h"
#include "VeskLanguagePicker.h"
#include "VeskMainThread.h"
#include "VeskPrimaryButtonStyle.h"
#include "VeskSheetFrame.h"
#include "VeskSystemPermissions.h"
#include "VeskVersionAndLogsView.h"
#include "VeskWindowDragArea.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

using StudioShellStyle::qs;
namespace P = SettingsSheetPresenter;

namespace {

// Keeps the presenter's order, so a widget's row or segment index is the same index the pick
// handlers look up again in a fresh copy of that option list.
template <typename T>
std::vector<QString> titlesOf(const std::vector<P::Option<T>>& options) {
    std::vector<QString> titles;
    for (const auto& o : options) titles.push_back(qs(o.title));
    return titles;
}

// A picker with its title before it, like a settings form's row. The title labels
// it for a screen reader, which names a combo box by its current entry.
QHBoxLayout* labelledRow(QLabel* label, QWidget* control) {
    label->setBuddy(control);
    // The row has no parent yet; the caller adds it to a card's layout, which then owns it.
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    row->addWidget(label);
    row->addWidget(control);
    // The trailing stretch keeps the label and control at their natural widths on the left instead
    // of spreading them across the card.
    row->addStretch(1);
    return row;
}

// Every toggle in the sheet is made here with the same font; its text arrives later through
// setBoxText in refreshTexts.
StudioCheckBox* checkBox(QWidget* parent) {
    auto* box = new StudioCheckBox(parent);
    box->setFont(VeskFonts::interface(11.5, QFont::Medium));
    return box;
}

void setBoxText(StudioCheckBox* box, const QString& text) {
    // Only a changed text is set and re-measured, so a refresh in the same language leaves the
    // geometry alone. The accessible name is set on every call either way.
    if (box->text() != text) {
        box->setText(text);
        box->updateGeometry();
    }
    box->setAccessibleName(text);
}

} // namespace

// ---- permission help ------------------------------------------------------------------

StudioPermissionHelpDialog::StudioPermissionHelpDialog(const P::PermissionHelp& help, bool granted,
                                                       VeskLanguage language, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("permissionHelp"));
    VeskSheetFrame::attach(this, qs(help.title));
    // A new dialog is made on each button click and deletes itself when closed, so the sheet keeps
    // no pointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(12);
    // Its title is its only title bar: dragging it moves the window.
    auto* header = new VeskWindowDragArea(this);
    header->setDoubleClickFollowsDesktop(false);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    auto* title = studioSheetLabel(14, Qt::white, header, QFont::Bold);
    title->setText(qs(help.title));
    headerRow->addWidget(title);
    layout->addWidget(header);
    body_ = studioSheetLabel(11.5, VeskGlassTokens::textPrimary(), this);
    body_->setWordWrap(true);
    body_->setText(qs(help.body));
    // The body can be selected with the mouse, so its instructions can be copied, while it stays
    // out of keyboard focus.
    body_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(body_);
    auto* statusRow = new QHBoxLayout();
    statusRow->setSpacing(8);
    // A chip with no padding and no text shows only its status dot: the success colour when
    // granted, the warning colour otherwise. The status text beside it uses the same colour.
    auto* dot = new StudioChip(this);
    StudioChipLook look;
    look.dot = granted ? VeskGlassTokens::success() : VeskGlassTokens::warning();
    look.paddingH = 0;
    look.paddingV = 0;
    dot->setLook(look);
    dot->makeStatusTag();
    statusRow->addWidget(dot);
    status_ = studioSheetLabel(11, granted ? VeskGlassTokens::success() : VeskGlassTokens::warning(), this, QFont::Medium);
    status_->setText(qs(help.status));
    status_->setWordWrap(true);
    statusRow->addWidget(status_, 1);
    layout->addLayout(statusRow);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    // The button text is picked for the language passed in, the same language the presenter used
    // for the title and body.
    auto* ok = new VeskPrimaryButtonStyle(qs(StudioShellText::text(language, "OK", "Tamam")), this);
    ok->setAccessibleName(ok->text());
    ok->setDefault(true);
    // Accepting closes the dialog and emits finished, which the settings sheet uses to probe the
    // permissions again.
    connect(ok, &QAbstractButton::clicked, this, &QDialog::accept);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
}

// Painted with the same palette as the settings sheet, so the help reads as part of it.
void StudioPermissionHelpDialog::paintEvent(QPaintEvent*) { VeskSheetFrame::paint(this, VeskProductPalette::deepViolet); }

// ---- the sheet ----------------------------------------------------------------------

StudioSettingsView::StudioSettingsView(StudioViewModel& viewModel, QColor accent, QWidget* parent)
    : StudioSheetDialog(VeskProductPalette::deepViolet, parent), vm_(viewModel), accent_(accent) {
    setObjectName(QStringLiteral("settingsSheet"));
    // StudioSheetDialog::reject runs this before closing, so the model learns that the settings
    // sheet is gone whether it was closed by the chip or by Esc.
    setOnClose([this] { vm_.closeSheet(StudioSheet::settings); });

    // ---- video canvas and encoder
    auto* video = studioSheetCard(16, this);
    videoTitle_ = studioSheetCardTitle(QStringLiteral("film.stack"), accent_, video);
    video->contentLayout()->addWidget(videoTitle_);
    resolutionLabel_ = studioSheetLabel(11.5, VeskGlassTokens::textPrimary(), video);
    resolution_ = studioSheetComboBox(QString(), video);
    // QComboBox::activated fires only on a user's choice, not when refreshVideo sets the index, so
    // a refresh never writes back to the model. An index outside the list, such as -1, is ignored.
    connect(resolution_, &QComboBox::activated, this, [this](int index) {
        const auto options = P::resolutionOptions();
        if (index < 0 || index >= static_cast<int>(options.size())) return;
        const CanvasResolutionPreset preset = options[static_cast<std::size_t>(index)].value;
        editOutput([preset](BroadcastOutputSettings& o) { o.resolution = preset; });
    });
    video->contentLayout()->addLayout(labelledRow(resolutionLabel_, resolution_));
    auto* rateRow = new QHBoxLayout();
    rateRow->setSpacing(16);
    frameRateLabel_ = studioSheetLabel(11.5, VeskGlassTokens::textPrimary(), video);
    rateRow->addWidget(frameRateLabel_);
    frameRate_ = new StudioSegmentedPicker(video);
    frameRate_->setLabel(frameRateLabel_);
    frameRate_->setFixedWidth(190);
    // picked is emitted only when a click moves the choice to a different segment, so clicking the
    // chosen rate does nothing.
    connect(frameRate_, &StudioSegmentedPicker::picked, this, [this](int index) {
        const auto options = P::frameRateOptions();
        if (index < 0 || index >= static_cast<int>(options.size())) return;
        const std::int64_t fps = options[static_cast<std::size_t>(index)].value;
        editOutput([fps](BroadcastOutputSettings& o) { o.fps = fps; });
    });
    rateRow->addWidget(frameRate_);
    codecLabel_ = studioSheetLabel(11.5, VeskGlassTokens::textPrimary(), video);
    rateRow->addWidget(codecLabel_);
    codec_ = studioSheetComboBox(QString(), video);
    codecLabel_->setBuddy(codec_);
    connect(codec_, &QComboBox::activated, this, [this](int index) {
        const auto options = P::codecOptions();
        if (index < 0 || index >= static_cast<int>(options.size())) return;
        const VideoCodecOption codec = options[static_cast<std::size_t>(index)].value;
        editOutput([codec](BroadcastOutputSettings& o) { o.codec = codec; });
    });
    rateRow->addWidget(codec_);
    rateRow->addStretch(1);
    video->contentLayout()->addLayout(rateRow);
    performanceLabel_ = studioSheetLabel(11.5, VeskGlassTokens::textPrimary(), video);
    performance_ = studioSheetComboBox(QString(), video);
    connect(performance_, &QComboBox::activated, this, [this](int index) {
        // The list is built from the language alone; only the option values are used here, not the
        // titles that refreshVideo shows.
        const auto options = P::performanceOptions(vm_.language());
        if (index < 0 || index >= static_cast<int>(options.size())) return;
        vm_.setPerformanceMode(options[static_cast<std::size_t>(index)].value);
        refreshVideo();   // a refused change puts the picker back
    });
    video->contentLayout()->addLayout(labelledRow(performanceLabel_, performance_));
    auto* countdownRow = new QHBoxLayout();
    countdownRow->setSpacing(16);
    countdownLabel_ = studioSheetLabel(11.5, VeskGlassTokens::textPrimary(), video);
    countdownRow->addWidget(countdownLabel_);
    countdownRow->addStretch(1);
    countdown_ = new StudioSegmentedPicker(video);
    countdown_->setLabel(countdownLabel_);
    countdown_->setFixedWidth(180);
    connect(countdown_, &StudioSegmentedPicker::picked, this, [this](int index) {
        // The countdown is a model value of its own rather than an output setting, so it goes to
        // its setter and not through editOutput. The observer on recordingCountdownSeconds redraws
        // the picker.
        const auto options = P::countdownOptions(vm_.language());
        if (index < 0 || index >= static_cast<int>(options.size())) return;
        vm_.setRecordingCountdownSeconds(options[static_cast<std::size_t>(index)].value);
    });
    countdownRow->addWidget(countdown_);
    video->contentLayout()->addLayout(countdownRow);
    qualityLabel_ = studioSheetLabel(11.5, VeskGlassTokens::textPrimary(), video);
    quality_ = studioSheetComboBox(QString(), video);
    connect(quality_, &QComboBox::activated, this, [this](int index) {
        const auto options = P::qualityOptions(vm_.language());
        if (index < 0 || index >= static_cast<int>(options.size())) return;
        const RecordingQualityPreset quality = options[static_cast<std::size_t>(index)].value;
        editOutput([quality](BroadcastOutputSettings& o) { o.quality = quality; });
    });
    video->contentLayout()->addLayout(labelledRow(qualityLabel_, quality_));
    chapters_ = checkBox(video);
    connect(chapters_, &QAbstractButton::clicked, this, [this](bool on) {
        // Goes straight to updateOutputSettings without editOutput's redraw on refusal; the
        // observer on vm_.output keeps the box in step with the stored value.
        vm_.updateOutputSettings([on](BroadcastOutputSettings& o) { o.exportYouTubeChapters = on; });
    });
    video->contentLayout()->addWidget(chapters_);
    reveal_ = checkBox(video);
    connect(reveal_, &QAbstractButton::clicked, this, [this](bool on) {
        vm_.updateOutputSettings([on](BroadcastOutputSettings& o) { o.revealInFinderOnStop = on; });
    });
    video->contentLayout()->addWidget(reveal_);
    column()->addWidget(video);

    // ---- audio and workflow
    auto* audio = studioSheetCard(16, this);
    audioTitle_ = studioSheetCardTitle(QStringLiteral("waveform"), VeskGlassTokens::textPrimary(), audio);
    audio->contentLayout()->addWidget(audioTitle_);
    // The microphone label and picker sit in one widget, so refreshAudio can hide both when the
    // model lists no microphones.
    microphoneRow_ = new QWidget(audio);
    auto* micRow = new QHBoxLayout(microphoneRow_);
    micRow->setContentsMargins(0, 0, 0, 0);
    micRow->setSpacing(10);
    microphoneLabel_ = studioSheetLabel(11.5, VeskGlassTokens::textPrimary(), microphoneRow_);
    micRow->addWidget(microphoneLabel_);
    microphone_ = studioSheetComboBox(QString(), microphoneRow_);
    microphoneLabel_->setBuddy(microphone_);
    connect(microphone_, &QComboBox::activated, this, [this](int index) {
        // Rebuilds the option list from the devices the model lists now and maps the index through
        // it to a device.
        const auto options = P::microphoneOptions(vm_.availableMicrophones(), vm_.language());
        if (index < 0 || index >= static_cast<int>(options.size())) return;
        vm_.selectMicrophoneDevice(options[static_cast<std::size_t>(index)].value);
    });
    micRow->addWidget(microphone_);
    micRow->addStretch(1);
    audio->contentLayout()->addWidget(microphoneRow_);
    // Puts a caption and a monospaced value readout on one row with the slider on the line below.
    // The pointer references let one lambda fill three different members for each slider.
    const auto sliderBlock = [audio](QLabel*& label, QLabel*& value, StudioSlider*& slider, double lowest,
                                     double highest) {
        auto* row = new QHBoxLayout();
        label = studioSheetLabel(10, VeskGlassTokens::textSecondary(), audio);
        row->addWidget(label);
        row->addStretch(1);
        value = studioSheetLabel(10, VeskGlassTokens::textPrimary(), audio, QFont::Normal, true);
        row->addWidget(value);
        audio->contentLayout()->addLayout(row);
        slider = new StudioSlider(lowest, highest, audio);
        label->setBuddy(slider);
        audio->contentLayout()->addWidget(slider);
    };
    sliderBlock(gateLabel_, gateValue_, gate_, 0, P::gateMaximum);
    gate_->setShownUnits(1, gateValue_);
    gateValue_->setObjectName(QStringLiteral("gateValue"));
    // Each edit writes the threshold to the audio settings; refreshAudio sets the slider back
    // through setValueQuietly and updates the readout from the stored value.
    connect(gate_, &StudioSlider::edited, this, [this](double value) {
        vm_.updateAudioSettings([value](AudioMixerSettings& a) { a.micNoiseGateThreshold = value; });
    });
    sliderBlock(duckingLabel_, duckingValue_, ducking_, P::duckingMinimum, P::duckingMaximum);
    // Shown as the cut in level: a reduction of 0.55 reads -55%.
    ducking_->setShownUnits(-100, duckingValue_);
    duckingValue_->setObjectName(QStringLiteral("duckingValue"));
    connect(ducking_, &StudioSlider::edited, this, [this](double value) {
        vm_.updateAudioSettings([value](AudioMixerSettings& a) { a.autoDuckingReduction = value; });
    });
    autoChapter_ = checkBox(audio);
    connect(autoChapter_, &QAbstractButton::clicked, this, [this](bool on) {
        vm_.setAutoChapterOnSceneSwitch(on);
    });
    audio->contentLayout()->addWidget(autoChapter_);
    column()->addWidget(audio);

    // ---- permissions, language, login
    auto* app = studioSheetCard(16, this);
    permissionsTitle_ = studioSheetCardTitle(QStringLiteral("lock.shield"), VeskGlassTokens::textPrimary(), app);
    app->contentLayout()->addWidget(permissionsTitle_);
    auto* permissionRow = new QHBoxLayout();
    permissionRow->setSpacing(8);
    // One chip per slot of permissionButtons_; the slot index is cast to P::Permission, so the
    // enum order must match the slot order and the order of the probe's array.
    for (std::size_t i = 0; i < permissionButtons_.size(); ++i) {
        auto* button = new StudioChip(app);
        connect(button, &QAbstractButton::clicked, this, [this, i] {
            const auto permission = static_cast<P::Permission>(i);
            // Before the first probe answers, permissions_ is empty and the help opens in its
            // not-granted form.
            const bool granted = permissions_ && (*permissions_)[i];
            // The dialog is parented to the sheet and deletes itself on close, so repeated clicks
            // leave no dialogs behind.
            auto* help = new StudioPermissionHelpDialog(P::permissionHelp(permission, granted, vm_.language()), granted,
                                                        vm_.language(), this);
            // Closing the help looks again: the user may have fixed something.
            connect(help, &QDialog::finished, this, [this] { probePermissions(); });
            VeskSheetFrame::present(help);
        });
        permissionRow->addWidget(button, 1);
        permissionButtons_[i] = button;
    }
    app->contentLayout()->addLayout(permissionRow);
    auto* appRow = new QHBoxLayout();
    languagePicker_ = new VeskLanguagePicker(std::nullopt, vm_.language(), true, [this](VeskLanguage language) {
        // The stored preference is the picker's; the studio follows at once.
        vm_.setLanguage(language);
    }, app);
    // The studio's look for the kit's picker: its title as the form's other titles.
    StudioShellStyle::styleComboBox(languagePicker_->comboBox());
    languagePicker_->titleLabel()->setFont(VeskFonts::interface(11.5));
    studioSheetSetTextColor(languagePicker_->titleLabel(), VeskGlassTokens::textPrimary());
    appRow->addWidget(languagePicker_);
    appRow->addStretch(1);
    // This box goes to a toggle call, not an output setting; the system's answer decides what it
    // shows.
    launchAtLogin_ = checkBox(app);
    connect(launchAtLogin_, &QAbstractButton::clicked, this, [this](bool on) {
        vm_.toggleLaunchAtLogin(on);
        // The toggle shows what the system has, whatever was asked.
        studioSheetSetChecked(launchAtLogin_, vm_.launchAtLogin());
    });
    appRow->addWidget(launchAtLogin_);
    app->contentLayout()->addLayout(appRow);
    column()->addWidget(app);

    // The version view gets a layout of its own, so rebuildVersionView can swap it in place
    // without moving the cards above it.
    versionSlot_ = new QVBoxLayout();
    column()->addLayout(versionSlot_);
    // The stretch after the slot keeps the cards packed at the top when the sheet is taller than
    // its content.
    column()->addStretch(1);
    rebuildVersionView();

    // Each observer redraws only its part of the sheet when any of the model values listed after
    // it changes; output, mode, render rate and countdown all drive the video card.
    studioObserve(this, [this] { refreshVideo(); }, vm_.output, vm_.performanceMode, vm_.renderFrameRate,
                  vm_.recordingCountdownSeconds);
    studioObserve(this, [this] { refreshAudio(); }, vm_.audio, vm_.availableMicrophones, vm_.autoChapterOnSceneSwitch);
    studioObserve(this, [this] { studioSheetSetChecked(launchAtLogin_, vm_.launchAtLogin()); }, vm_.launchAtLogin);
    studioObserve(this, [this] {
        refreshTexts();
        rebuildVersionView();
    }, vm_.language);
    // Initial fill: refreshTexts also runs refreshVideo, refreshAudio and refreshPermissions, so
    // every control shows the model's values before any change arrives.
    refreshTexts();
    // refreshTexts does not touch the launch-at-login state, so it is set here once and afterwards
    // by its observer.
    studioSheetSetChecked(launchAtLogin_, vm_.launchAtLogin());
}

void StudioSettingsView::showEvent(QShowEvent* event) {
    StudioSheetDialog::showEvent(event);
    // Probes on every showing, since permissions can change in the system while the sheet is
    // hidden.
    probePermissions();
}

StudioChip* StudioSettingsView::permissionButton(P::Permission permission) const {
    // Buttons are stored in P::Permission order, so the enum value is the slot.
    return permissionButtons_[static_cast<std::size_t>(permission)];
}

void StudioSettingsView::probePermissions() {
    // The callback stores what the three probes found and redraws the buttons. The showing, the
    // help dialog's close and any outside caller all come through here.
    vm_.checkCapturePermissions(this, [this](StudioViewModel::CapturePermissions found) {
        permissions_ = found;
        refreshPermissions();
    });
}

void StudioSettingsView::editOutput(const std::function<void(BroadcastOutputSettings&)>& edit) {
    // A refused change (canvas or frame rate while recording or live) leaves the
    // settings as they were: the pickers go back to them.
    if (!vm_.updateOutputSettings(edit)) refreshVideo();
}

void StudioSettingsView::rebuildVersionView() {
    // Its texts are fixed when it is made: a new language makes a new one.
    delete version_;
    version_ = new VeskVersionAndLogsView("VeskStudio", VeskAppVersion::current("1.0.0", "100"), vm_.logger(),
                                          VeskProductPalette::deepViolet, vm_.language(), {}, {}, this);
    versionSlot_->addWidget(version_);
}

// Every caption, accessible name and toggle text comes from the presenter's texts for the current
// language. The three refreshes at the end refill the pickers, whose option titles are localized
// too.
void StudioSettingsView::refreshTexts() {
    const VeskLanguage l = vm_.language();
    const auto t = P::texts(l);
    setTitles(qs(t.title));
    setCloseText(qs(vm_.text("Close", "Kapat")));
    videoTitle_->setContent(QStringLiteral("film.stack"), qs(t.videoTitle));
    resolutionLabel_->setText(qs(t.resolution));
    resolution_->setAccessibleName(qs(t.resolution));
    frameRateLabel_->setText(qs(t.frameRate));
    frameRate_->setAccessibleName(qs(t.frameRate));
    codecLabel_->setText(qs(t.codec));
    codec_->setAccessibleName(qs(t.codec));
    performanceLabel_->setText(qs(t.performance));
    performance_->setAccessibleName(qs(t.performance));
    countdownLabel_->setText(qs(t.countdown));
    countdown_->setAccessibleName(qs(t.countdown));
    qualityLabel_->setText(qs(t.quality));
    quality_->setAccessibleName(qs(t.quality));
    setBoxText(chapters_, qs(t.exportChapters));
    setBoxText(reveal_, qs(t.revealAfterStop));
    audioTitle_->setContent(QStringLiteral("waveform"), qs(t.audioTitle));
    microphoneLabel_->setText(qs(t.microphone));
    microphone_->setAccessibleName(qs(t.microphone));
    gateLabel_->setText(qs(t.gate));
    gate_->setAccessibleName(qs(t.gate));
    duckingLabel_->setText(qs(t.ducking));
    ducking_->setAccessibleName(qs(t.ducking));
    setBoxText(autoChapter_, qs(t.autoChapters));
    permissionsTitle_->setContent(QStringLiteral("lock.shield"), qs(t.permissionsTitle));
    // Keeps the language picker showing the model's language when it was changed somewhere other
    // than this picker.
    languagePicker_->setLanguage(l);
    setBoxText(launchAtLogin_, qs(t.launchAtLogin));
    refreshVideo();
    refreshAudio();
    refreshPermissions();
}

// Each picker is refilled from its presenter list and set to the index of the model's value. The
// combo helper blocks signals and only rebuilds when the titles differ, so redrawing causes no
// writes back to the model. An index of -1 leaves the segmented picker with no segment chosen.
void StudioSettingsView::refreshVideo() {
    const VeskLanguage l = vm_.language();
    const BroadcastOutputSettings& output = vm_.output();
    const auto resolutions = P::resolutionOptions();
    studioSheetSetComboEntries(resolution_, titlesOf(resolutions), P::indexOf(resolutions, output.resolution));
    const auto rates = P::frameRateOptions();
    frameRate_->setOptions(titlesOf(rates));
    frameRate_->setCurrentIndex(P::indexOf(rates, output.fps));
    const auto codecs = P::codecOptions();
    studioSheetSetComboEntries(codec_, titlesOf(codecs), P::indexOf(codecs, output.codec));
    // The current profile names the rate the pipeline runs at now, which a Frame Rate
    // choice may have moved away from the profile's own.
    const auto profiles = P::performanceOptions(l, vm_.performanceMode(), vm_.renderFrameRate());
    studioSheetSetComboEntries(performance_, titlesOf(profiles), P::indexOf(profiles, vm_.performanceMode()));
    const auto countdowns = P::countdownOptions(l);
    countdown_->setOptions(titlesOf(countdowns));
    countdown_->setCurrentIndex(P::indexOf(countdowns, vm_.recordingCountdownSeconds()));
    const auto qualities = P::qualityOptions(l);
    studioSheetSetComboEntries(quality_, titlesOf(qualities), P::indexOf(qualities, output.quality));
    studioSheetSetChecked(chapters_, output.exportYouTubeChapters);
    studioSheetSetChecked(reveal_, output.revealInFinderOnStop);
}

void StudioSettingsView::refreshAudio() {
    const VeskLanguage l = vm_.language();
    const AudioMixerSettings& audio = vm_.audio();
    const auto& microphones = vm_.availableMicrophones();
    // With no microphones the whole row is hidden, while the gate and ducking sliders stay
    // visible.
    microphoneRow_->setVisible(!microphones.empty());
    studioSheetSetComboEntries(microphone_, titlesOf(P::microphoneOptions(microphones, l)),
                               P::microphoneIndex(microphones, audio.selectedMicDeviceID));
    gateValue_->setText(qs(P::gateText(audio.micNoiseGateThreshold)));
    // The readout text and the slider position both come from the stored value, so a value the
    // model adjusted shows as stored rather than as dragged.
    gate_->setValueQuietly(audio.micNoiseGateThreshold);
    duckingValue_->setText(qs(P::duckingText(audio.autoDuckingReduction)));
    ducking_->setValueQuietly(audio.autoDuckingReduction);
    studioSheetSetChecked(autoChapter_, vm_.autoChapterOnSceneSwitch());
}

void StudioSettingsView::refreshPermissions() {
    // Until the probe has answered, all three permissions read as not granted. The entries are
    // passed by position in the same order as permissionButtons_.
    const auto found = permissions_.value_or(std::array<bool, 3>{false, false, false});
    const auto buttons = P::permissionButtons(found[0], found[1], found[2], vm_.language());
    // Indexes permissionButtons_ by the presenter's button list, so that list must not be longer
    // than the three slots.
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        StudioChipLook look;
        look.font = VeskFonts::interface(10.5, QFont::Medium);
        look.dot = buttons[i].granted ? VeskGlassTokens::success() : VeskGlassTokens::warning();
        look.fill = buttons[i].granted ? VeskGlassTokens::surface3() : VeskGlassTokens::surface2();
        look.border = buttons[i].granted ? VeskGlassTokens::borderStrong() : VeskGlassTokens::borderSubtle();
        look.radius = 8;
        look.paddingH = 11;
        look.paddingV = 6;
        // Together with the stretch factor of 1 each chip got in the row, the three chips share
        // the card's width evenly.
        look.stretches = true;
        permissionButtons_[i]->setLook(look);
        permissionButtons_[i]->setContent(QString(), qs(buttons[i].title));
    }
}
