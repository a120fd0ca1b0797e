/*
 * A frameless popup for quick control from a tray icon: a brand row with the recording timer,
 * record and clip, quick start and mini HUD, a list of scenes, and chapter, prompter and
 * open-studio buttons. Every button only calls the view model. refresh and refreshScenes rewrite
 * labels, looks and scene rows whenever the observed values change, and the constructor runs both
 * once so the first showing is already filled. popupNear sizes the popup, places it beside an
 * anchor rectangle on that screen, and shows it.
 */
#include "MenuBarStudioPopoverView.h"

#include "StudioBottomOverlay.h"
#include "StudioObserve.h"
#include "StudioShellText.h"
#include "StudioShellWidgets.h"
#include "StudioViewModel.h"
#include "VeskBrandMark.h"
#include "VeskFonts.h"
#include "VeskGlassTokens.h"
#include "VeskSheetFrame.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

using StudioShellStyle::qs;
using StudioShellText::text;

namespace {

// A bordered button; prominent ones are filled with their tint.
StudioChipLook buttonLook(bool prominent, const QColor& tint = QColor(), bool stretches = true) {
    // Non-stretching looks are used on the bottom row, so there the buttons keep their natural
    // width and the stretch pushes Open Studio to the right.
    StudioChipLook look;
    look.font = VeskFonts::interface(12, QFont::Medium);
    look.symbolPoints = 12;
    look.radius = 6;
    look.paddingH = 8;
    look.paddingV = 5;
    look.stretches = stretches;
    if (prominent) {
        look.fill = tint;
        look.textColor = Qt::white;
        look.symbolColor = Qt::white;
    } else {
        look.fill = VeskGlassTokens::surface2();
        look.border = VeskGlassTokens::borderSubtle();
        look.textColor = VeskGlassTokens::textPrimary();
        look.symbolColor = VeskGlassTokens::textPrimary();
    }
    return look;
}

} // namespace

MenuBarStudioPopoverView::MenuBarStudioPopoverView(StudioViewModel& viewModel, std::function<void()> onOpenMainWindow,
                                                   QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), vm_(viewModel), onOpenMainWindow_(std::move(onOpenMainWindow)) {
    setObjectName(QStringLiteral("studioPopover"));
    setWindowTitle(QStringLiteral("VeskStudio"));
    StudioBottomOverlay::showsToasts(this);
    // Only the width is fixed; the height follows the content through adjustSize in popupNear.
    setFixedWidth(popoverWidth);
    // Each opening starts on its first control, not where focus was when it closed.
    VeskSheetFrame::openOnContent(this, nullptr, [this] { return studioReadingOrder(this); });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    auto* brand = new QHBoxLayout();
    brand->addWidget(new VeskBrandMark(18, VeskBrandMarkStyle::currentApp(), this));
    auto* name = new QLabel(QStringLiteral("VeskStudio"), this);
    name->setFont(VeskFonts::interface(13.5, QFont::Bold));
    name->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.96);"));
    brand->addWidget(name);
    brand->addStretch(1);
    timer_ = new QLabel(this);
    timer_->setFont(VeskFonts::monospace(10.5, QFont::Bold));
    timer_->setStyleSheet(QStringLiteral("color: %1;").arg(VeskGlassTokens::danger().name()));
    brand->addWidget(timer_);
    column->addLayout(brand);
    column->addWidget(new StudioDivider(Qt::Horizontal, 0, this));

    auto* recordRow = new QHBoxLayout();
    recordRow->setSpacing(6);
    // The record button gets its look in refresh, because its tint depends on whether recording is
    // on.
    record_ = new StudioChip(this);
    clip_ = new StudioChip(this);
    clip_->setLook(buttonLook(false));
    recordRow->addWidget(record_, 1);
    recordRow->addWidget(clip_, 1);
    column->addLayout(recordRow);

    auto* toolsRow = new QHBoxLayout();
    toolsRow->setSpacing(6);
    quickStart_ = new StudioChip(this);
    miniHUD_ = new StudioChip(this);
    quickStart_->setLook(buttonLook(false));
    miniHUD_->setLook(buttonLook(false));
    toolsRow->addWidget(quickStart_, 1);
    toolsRow->addWidget(miniHUD_, 1);
    column->addLayout(toolsRow);

    caption_ = new QLabel(this);
    caption_->setFont(VeskFonts::interface(10, QFont::Bold));
    caption_->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.72);"));
    column->addWidget(caption_);
    sceneList_ = new QVBoxLayout();
    sceneList_->setSpacing(2);
    column->addLayout(sceneList_);
    column->addWidget(new StudioDivider(Qt::Horizontal, 0, this));

    auto* bottom = new QHBoxLayout();
    bottom->setSpacing(6);
    chapter_ = new StudioChip(this);
    prompter_ = new StudioChip(this);
    open_ = new StudioChip(this);
    chapter_->setLook(buttonLook(false, {}, false));
    prompter_->setLook(buttonLook(false, {}, false));
    open_->setLook(buttonLook(true, StudioShellText::accent().darker(135), false));
    bottom->addWidget(chapter_);
    bottom->addWidget(prompter_);
    bottom->addStretch(1);
    bottom->addWidget(open_);
    column->addLayout(bottom);

    connect(record_, &QAbstractButton::clicked, this, [this] { vm_.toggleRecordingWithCountdown(); });
    connect(clip_, &QAbstractButton::clicked, this, [this] { vm_.saveInstantReplayClip(); });
    connect(quickStart_, &QAbstractButton::clicked, this, [this] { vm_.quickStartAllCaptureSources(); });
    connect(miniHUD_, &QAbstractButton::clicked, this, [this] { vm_.toggleFloatingControlPill(); });
    connect(chapter_, &QAbstractButton::clicked, this, [this] { vm_.addChapterMarker(std::nullopt, false); });
    connect(prompter_, &QAbstractButton::clicked, this, [this] {
        // Reads the prompter's visibility at click time, so the button works as a toggle.
        if (vm_.isNotchPrompterVisible()) vm_.hideNotchPrompterOverlay();
        else vm_.showNotchPrompterOverlay();
    });
    connect(open_, &QAbstractButton::clicked, this, [this] {
        // Hides first, so the popup is gone whatever the callback then shows; an empty callback
        // just closes it.
        hide();
        if (onOpenMainWindow_) onOpenMainWindow_();
    });

    // Also fires on every change of the elapsed seconds, which keeps the timer text current while
    // recording.
    studioObserve(this, [this] { refresh(); }, vm_.isRecording, vm_.recordingElapsedSeconds, vm_.language);
    studioObserve(this, [this] { refreshScenes(); }, vm_.scenes, vm_.activeSceneID);
    refresh();
    refreshScenes();
}

void MenuBarStudioPopoverView::refresh() {
    const VeskLanguage language = vm_.language();
    const auto timer = StudioShellPresenter::popoverTimer(vm_.isRecording(), vm_.recordingElapsedSeconds());
    // With no timer value the label is emptied and hidden, so the brand row shows no gap.
    timer_->setText(timer ? qs(*timer) : QString());
    timer_->setVisible(timer.has_value());
    const auto record = StudioShellPresenter::popoverRecordButton(vm_.isRecording(), language);
    record_->setLook(buttonLook(true, record.tint));
    record_->setContent(qs(record.symbol), qs(record.label));
    clip_->setContent(QStringLiteral("bolt.fill"), qs(text(language, "Clip", "Klip")));
    quickStart_->setContent(QStringLiteral("bolt.circle"), qs(text(language, "1-Click Ready", "Tek Tık Hazır")));
    miniHUD_->setContent(QStringLiteral("capsule.portrait.tophalf.filled"), qs(text(language, "Mini HUD", "Mini Bar")));
    caption_->setText(qs(text(language, "Quick Scene Switch", "Hızlı Sahne Geçişi")));
    chapter_->setContent(QStringLiteral("bookmark.fill"), qs(text(language, "Chapter", "Bölüm")));
    prompter_->setContent(QStringLiteral("text.viewfinder"), QStringLiteral("Prompter"));   // the same in every language
    open_->setContent({}, qs(text(language, "Open Studio", "Stüdyoyu Aç")));
}

void MenuBarStudioPopoverView::refreshScenes() {
    const auto rows = StudioShellPresenter::popoverScenes(vm_.scenes(), vm_.activeSceneID());
    // Buttons are reused: extra ones are discarded from the end and missing ones are appended, so
    // each row keeps its position.
    while (sceneButtons_.size() > rows.size()) {
        studioDiscard(sceneButtons_.back());
        sceneButtons_.pop_back();
    }
    while (sceneButtons_.size() < rows.size()) {
        auto* button = new StudioChip(this);
        sceneList_->addWidget(button);
        const std::size_t index = sceneButtons_.size();
        // The lambda keeps a position, not a scene ID, and reads the list again at click time. If
        // the list has shrunk, the bounds check drops the click; for example, index 2 against 2
        // rows does nothing.
        connect(button, &QAbstractButton::clicked, this, [this, index] {
            const auto current = StudioShellPresenter::popoverScenes(vm_.scenes(), vm_.activeSceneID());
            if (index < current.size()) vm_.transitionProgramToScene(current[index].id);
        });
        sceneButtons_.push_back(button);
    }
    // Looks are rebuilt on every refresh, because the active row changes its symbol colour,
    // trailing checkmark and checked state.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        StudioChipLook look;
        look.font = VeskFonts::interface(12.5);
        look.symbolPoints = 13;
        look.textColor = VeskGlassTokens::textPrimary();
        look.symbolColor = rows[i].isActive ? StudioShellText::accent() : VeskGlassTokens::textSecondary();
        look.paddingH = 2;
        look.paddingV = 3;
        look.alignment = Qt::AlignLeft | Qt::AlignVCenter;
        look.stretches = true;
        look.radius = 5;
        if (rows[i].isActive) look.trailingSymbol = {QStringLiteral("checkmark.circle.fill"), StudioShellPresenter::systemGreen()};
        sceneButtons_[i]->setLook(look);
        sceneButtons_[i]->setContent(qs(rows[i].symbol), qs(rows[i].name));
        sceneButtons_[i]->setCheckedState(rows[i].isActive, true);
    }
}

// Tries the studio's own focus order first, and falls back to Qt's order only when that finds no
// target.
bool MenuBarStudioPopoverView::focusNextPrevChild(bool next) {
    // The scene list is one choice, one stop, as in the studio window.
    return studioMoveFocus(StudioReadingPlan{this, nullptr, {}}, next) || QWidget::focusNextPrevChild(next);
}

void MenuBarStudioPopoverView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(29, 23, 48));
    p.setPen(VeskGlassTokens::borderStrong());
    // The border is inset half a pixel so the 1-pixel stroke lands on whole pixels inside the
    // window.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void MenuBarStudioPopoverView::popupNear(const QRect& anchor) {
    // Sized first so that sizeHint reflects the current content before the position is worked out.
    adjustSize();
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    // If no screen is found at all, a 1920 by 1080 area stands in for it.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    const QSize s = sizeHint().expandedTo(size());
    // Below the icon when it sits in the upper half of the screen, else above it.
    int x = anchor.center().x() - s.width() / 2;
    // For example, on a screen 1080 high, an anchor centred at y 12 lies above the centre at 540,
    // so the popup opens 4 below the anchor.
    int y = anchor.center().y() < area.center().y() ? anchor.bottom() + 4 : anchor.top() - 4 - s.height();
    // The std::max keeps the lower bound at or below the upper one, as std::clamp needs, when the
    // popup is wider than the area. For example, on a 1920-wide area a 340-wide popup whose anchor
    // is centred at 1900 starts at 1730 and is pulled back to 1919 − 340 − 4 = 1575.
    x = std::clamp(x, area.left() + 4, std::max(area.left() + 4, area.right() - s.width() - 4));
    y = std::clamp(y, area.top() + 4, std::max(area.top() + 4, area.bottom() - s.height() - 4));
    move(x, y);
    show();
    raise();
}
