/*
 * Builds the broadcast transport card in four rows: the title with a status badge, record and
 * pause, live and clip, then chapter, folder and teleprompter. Each button is wired to a single
 * view-model call. Labels, lit states, visibility and tips are all written by refresh, which runs
 * once at the end of construction and again whenever one of the observed recording, stream,
 * output, replay, health, chapter, teleprompter or language properties changes. So a click only
 * changes the view model, and the widgets follow from the observed change. The wording, colours
 * and enablement come from StudioDocksPresenter helpers; this file only applies them to the
 * widgets.
 */
#include "BroadcastControlsDockView.h"

#include "StudioDocksPresenter.h"
#include "StudioObserve.h"
#include "StudioShellText.h"
#include "StudioShellWidgets.h"
#include "StudioVideoRecorder.h"
#include "StudioViewModel.h"
#include "VeskFonts.h"
#include "VeskGlassButtonStyle.h"
#include "VeskGlassTokens.h"

#include <QHBoxLayout>
#include <QLabel>

using StudioShellStyle::qs;
using StudioShellText::text;

namespace {
// Identical text returns early, so repeated refreshes do not reset the accessible name or ask the
// layout for new geometry. When the text does change, updateGeometry lets the row lay out again
// for the new label width.
void setLabel(VeskGlassButtonStyle* b, const QString& label) {
    if (b->text() == label) return;
    b->setText(label);
    b->setAccessibleName(label);
    b->updateGeometry();
}

// Used for symbol-only buttons: the tip doubles as the accessible name, so a screen reader has
// something to announce. Unlike setLabel, it writes on every call without comparing first.
void setIconTip(VeskGlassButtonStyle* b, const QString& tip) {
    b->setToolTip(tip);
    b->setAccessibleName(tip);
}
} // namespace

BroadcastControlsDockView::BroadcastControlsDockView(StudioViewModel& viewModel, QWidget* parent)
    : VeskGlassCard(12, 14, parent), vm_(viewModel),
      // Looked up once: the XDG file is read to find it.
      recordingsFolder_(StudioVideoRecorder::defaultOutputDirectory()) {
    contentLayout()->setSpacing(8);

    auto* header = new QHBoxLayout();
    title_ = new StudioSymbolLabel(this);
    title_->setStyle(VeskFonts::interface(13, QFont::Bold), 13, VeskGlassTokens::textPrimary(), 6);
    header->addWidget(title_, 1);
    badge_ = new QLabel(this);
    header->addWidget(badge_);
    contentLayout()->addLayout(header);

    auto* transport = new QHBoxLayout();
    transport->setSpacing(8);
    // Record takes the row's spare width (stretch 1), and pause stays a fixed 34×32 symbol button
    // beside it.
    record_ = new StudioChip(this);
    transport->addWidget(record_, 1);
    pause_ = new VeskGlassButtonStyle(QString(), false, this);
    pause_->setFixedSize(34, 32);
    transport->addWidget(pause_);
    contentLayout()->addLayout(transport);

    auto* output = new QHBoxLayout();
    output->setSpacing(8);
    live_ = new VeskGlassButtonStyle(QString(), false, this);
    live_->setSymbol(QStringLiteral("antenna.radiowaves.left.and.right"));
    clip_ = new VeskGlassButtonStyle(QString(), false, this);
    clip_->setSymbol(QStringLiteral("bolt.circle.fill"));
    // Live and clip share their row equally, one stretch each, and never shrink below 60 px, so
    // their changing labels keep room in a narrow dock.
    for (auto* b : {live_, clip_}) {
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setMinimumWidth(60);
        output->addWidget(b, 1);
    }
    contentLayout()->addLayout(output);

    auto* tools = new QHBoxLayout();
    tools->setSpacing(8);
    chapter_ = new VeskGlassButtonStyle(QString(), false, this);
    chapter_->setSymbol(QStringLiteral("bookmark.fill"));
    chapter_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    chapter_->setMinimumWidth(60);
    tools->addWidget(chapter_, 1);
    // Folder and teleprompter keep their natural size while chapter takes the row's stretch.
    folder_ = new VeskGlassButtonStyle(QString(), false, this);
    folder_->setSymbol(QStringLiteral("folder.fill"));
    tools->addWidget(folder_);
    prompter_ = new VeskGlassButtonStyle(QString(), false, this);
    prompter_->setSymbol(QStringLiteral("text.viewfinder"));
    tools->addWidget(prompter_);
    contentLayout()->addLayout(tools);
    // The trailing stretch keeps the rows packed at the top when the dock is taller than the card
    // needs.
    contentLayout()->addStretch(1);

    connect(record_, &QAbstractButton::clicked, this, [this] { vm_.toggleRecordingWithCountdown(); });
    // Paused and live are states: their lit look is their checked state.
    pause_->setTogglesActive(true);
    live_->setTogglesActive(true);
    connect(pause_, &QAbstractButton::clicked, this, [this] { vm_.togglePauseRecording(); });
    connect(live_, &QAbstractButton::clicked, this, [this] { vm_.toggleLiveStreaming(); });
    connect(clip_, &QAbstractButton::clicked, this, [this] { vm_.saveInstantReplayClip(); });
    connect(chapter_, &QAbstractButton::clicked, this, [this] { vm_.addChapterMarker(std::nullopt, false); });
    connect(folder_, &QAbstractButton::clicked, this, [this] { vm_.openRecordingsFolder(); });
    // The teleprompter toggles by reading its present visibility. Its lit state is set from the
    // same property in refresh.
    connect(prompter_, &QAbstractButton::clicked, this, [this] {
        if (vm_.isNotchPrompterVisible()) vm_.hideNotchPrompterOverlay();
        else vm_.showNotchPrompterOverlay();
    });

    // Every property refresh reads should be listed here. One that is read but not listed would
    // leave the widgets stale until some other listed property changes.
    studioObserve(this, [this] { refresh(); }, vm_.isRecording, vm_.isRecordingPaused, vm_.isFinalizingRecording,
                  vm_.recordingCountdownRemaining, vm_.recordingElapsedSeconds, vm_.streamSnapshot, vm_.output,
                  vm_.isSavingReplay, vm_.healthMetrics, vm_.chapters, vm_.isNotchPrompterVisible, vm_.language);
    // This first call fills the widgets; the observer covers later changes.
    refresh();
}

void BroadcastControlsDockView::refresh() {
    // The title and every tip are rewritten on each refresh, so an observed language switch
    // reaches all of them.
    const VeskLanguage language = vm_.language();
    title_->setContent(QStringLiteral("dot.radiowaves.left.and.right"),
                       qs(text(language, "Broadcast Controls", "Yayın & Kayıt")));

    const bool recording = vm_.isRecording();
    const bool live = vm_.streamSnapshot->isLive;
    // "ON AIR" only once the server accepted the stream.
    const bool onAir = live && !vm_.streamSnapshot->isConnecting;
    // An empty result hides the badge. Otherwise the result carries the text and colour and says
    // whether it is the elapsed time, which gets a 12-point bold monospaced font instead of the
    // smaller black-weight one.
    if (const auto badge = StudioDocksPresenter::statusBadge(recording, vm_.recordingElapsedSeconds(), onAir)) {
        badge_->setFont(badge->isElapsed ? VeskFonts::monospace(12, QFont::Bold) : VeskFonts::monospace(10, QFont::Black));
        badge_->setStyleSheet(QStringLiteral("color: %1;").arg(badge->color.name(QColor::HexArgb)));
        badge_->setText(qs(badge->text));
        badge_->show();
    } else {
        badge_->hide();
    }

    // The record chip's look depends only on whether recording is running. Its title also covers
    // the countdown and finalizing states.
    const auto look = StudioDocksPresenter::recordLook(recording);
    record_->setLook(StudioShellStyle::recordButtonLook(look.symbolColor, look.textColor, look.fill, 9, 8));
    record_->setContent(qs(look.symbol), qs(StudioDocksPresenter::recordTitle(vm_.recordingCountdownRemaining(),
                                                                            vm_.isFinalizingRecording(), recording,
                                                                            language)));
    // Saving waits rather than disables, so the keyboard focus stays on the button.
    record_->setWaiting(vm_.isFinalizingRecording());

    // Pause appears only while recording. While paused, its symbol flips to play, so it shows what
    // a click would do.
    pause_->setVisible(recording);
    pause_->setActive(vm_.isRecordingPaused());
    pause_->setSymbol(vm_.isRecordingPaused() ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"));
    setIconTip(pause_, qs(text(language, "Pause / Resume Recording", "Kaydı Duraklat / Devam Et")));

    live_->setActive(live);
    setLabel(live_, qs(StudioDocksPresenter::liveLabel(live, language)));

    const BroadcastOutputSettings& out = vm_.output();
    // Clip is lit whenever the replay buffer is on. It is enabled according to clipEnabled, from
    // the buffer flag and whether a save is running, and its label is built from the save state
    // and the buffered seconds.
    clip_->setActive(out.replayBufferEnabled);
    clip_->setEnabled(StudioDocksPresenter::clipEnabled(out.replayBufferEnabled, vm_.isSavingReplay()));
    setLabel(clip_, qs(StudioDocksPresenter::clipLabel(vm_.isSavingReplay(), vm_.healthMetrics->replayBufferedSeconds(),
                                                       language)));
    clip_->setToolTip(qs(text(language, "Save Instant Replay Clip (⌥⌘R)", "Anlık Klip Kaydet (⌥⌘R)")));

    // The chapter label is built from the number of chapters stamped so far.
    setLabel(chapter_, qs(StudioDocksPresenter::chapterLabel(vm_.chapters().size(), language)));
    chapter_->setToolTip(
        qs(text(language, "Stamp YouTube Chapter Marker (⌥⌘B)", "YouTube Bölüm Damgası Ekle (⌥⌘B)")));

    // The tip names the folder looked up once in the constructor. It does not follow a change to
    // the default directory while the dock exists.
    setIconTip(folder_, qs(StudioDocksPresenter::folderTooltip(recordingsFolder_, language)));
    prompter_->setActive(vm_.isNotchPrompterVisible());
    setIconTip(prompter_, qs(text(language, "Toggle VeskCam Teleprompter", "VeskCam Teleprompter Aç/Kapat")));
}
