/*
 * Builds the floating control pill: a fixed-size capsule holding a recording status, one chip per
 * scene, a record capsule and a row of icon buttons, all driven by the StudioViewModel. The
 * content view observes three groups of view-model values. On a change it re-derives that group
 * through FloatingWindowsPresenter and pushes the results into the FloatingButtons controls, whose
 * setters skip unchanged values. The controller owns a draggable panel made on first use and
 * placed once on the primary screen. The panel gets a fresh content view on each show, and it is
 * moved only when screens change and the presenter yields a new origin.
 */
#include "FloatingControlPillController.h"

#include "AudioMixerEngine.h"
#include "FloatingButtons.h"
#include "StudioObserve.h"
#include "StudioShellText.h"
#include "StudioViewModel.h"
#include "VeskChoiceGroup.h"
#include "VeskContinuousShape.h"
#include "VeskFloatingPanel.h"
#include "VeskFonts.h"
#include "VeskGlassTokens.h"
#include "VeskOutsideText.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

using FloatingWindowsPresenter::PillIcon;

namespace {

// The capsule's ground colour, also given to the panel as its opaque background for when it cannot
// be translucent.
const QColor pillGround(22, 13, 43);
constexpr double pillGroundOpacity = 0.92;

// The status group: 4 px extra lead, an 8 px dot, 5 px, the text.
class PillStatus : public QWidget {
public:
    explicit PillStatus(QWidget* parent) : QWidget(parent), font_(VeskFonts::monospace(11, QFont::Bold)) {
        // Display only: clicks fall through to the pill.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void set(const QString& text, const QColor& dot) {
        if (text == text_ && dot == dot_) return;
        // The font is monospace, so the same character count means the same width; a ticking time
        // only repaints, and the layout is asked again only when the count changes.
        const bool resize = text.size() != text_.size();
        text_ = text;
        dot_ = dot;
        if (resize) updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const QFontMetricsF fm(font_);
        // 4 px lead, 8 px dot and 5 px gap make 17, matching where paintEvent starts the text; 1
        // px more keeps rounding from clipping it.
        return {4 + 8 + 5 + static_cast<int>(std::ceil(fm.horizontalAdvance(text_))) + 1,
                static_cast<int>(std::ceil(fm.height()))};
    }
    // The layout may never shrink the status below its full text.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double cy = height() / 2.0;
        p.setPen(Qt::NoPen);
        p.setBrush(dot_);
        // The 8 px dot is centred vertically, starting 4 px above the middle.
        p.drawEllipse(QRectF(4, cy - 4, 8, 8));
        p.setFont(font_);
        p.setPen(Qt::white);
        p.drawText(QRectF(17, 0, width() - 17, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
    }

private:
    QFont font_;
    QString text_;
    QColor dot_;
};

QString qs(const std::string& s) { return QString::fromStdString(s); }

} // namespace

// ---- content ---------------------------------------------------------------

FloatingControlPillContentView::FloatingControlPillContentView(StudioViewModel& viewModel,
                                                               std::function<void()> onReturnToStudio,
                                                               QWidget* parent)
    : QWidget(parent), vm_(viewModel), onReturnToStudio_(std::move(onReturnToStudio)) {
    // Fixed at the presenter's pill size, the same size the panel is given.
    setFixedSize(FloatingWindowsPresenter::pillSize);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);

    status_ = new PillStatus(this);
    row->addWidget(status_, 0, Qt::AlignVCenter);
    row->addWidget(new FloatingDivider(18, VeskGlassTokens::borderSubtle(), this), 0, Qt::AlignVCenter);
    chipRow_ = new QHBoxLayout;
    // One choice: the scene on air is the chip a screen reader hears as chosen.
    chipChoice_ = new VeskChoiceGroup(this);
    chipRow_->setSpacing(4);
    chipRow_->setContentsMargins(0, 0, 0, 0);
    row->addLayout(chipRow_);
    row->addWidget(new FloatingDivider(18, VeskGlassTokens::borderSubtle(), this), 0, Qt::AlignVCenter);

    record_ = new FloatingLabelButton(FloatingLabelButton::Shape::capsule, VeskFonts::interface(10.5, QFont::Bold),
                                      QMargins(9, 5, 9, 5), this);
    connect(record_, &QAbstractButton::clicked, this, [this] { vm_.toggleRecordingWithCountdown(); });
    row->addWidget(record_, 0, Qt::AlignVCenter);

    // Each icon is a 28 px pill-look circle with a 12 pt symbol. It is stored with its kind so
    // refreshButtons can find it, and the order of the calls below is the order in the row.
    auto addIcon = [&](PillIcon icon, std::function<void()> action) {
        auto* b = new FloatingCircleButton(FloatingCircleButton::Look::pill, 28, 12, this);
        connect(b, &QAbstractButton::clicked, this, std::move(action));
        row->addWidget(b, 0, Qt::AlignVCenter);
        icons_.emplace_back(icon, b);
    };
    addIcon(PillIcon::pause, [this] { vm_.togglePauseRecording(); });
    addIcon(PillIcon::replay, [this] { vm_.saveInstantReplayClip(); });
    addIcon(PillIcon::chapter, [this] { vm_.addChapterMarker(std::nullopt, false); });
    addIcon(PillIcon::microphone, [this] { vm_.toggleMicrophoneMute(); });
    addIcon(PillIcon::cursorZoom, [this] { vm_.toggleLiveCursorZoom(); });
    addIcon(PillIcon::screenDraw, [this] { vm_.toggleFullScreenDrawOverlay(); });
    addIcon(PillIcon::prompter, [this] {
        // A single button both shows and hides the prompter, choosing by its current visibility.
        if (vm_.isNotchPrompterVisible()) vm_.hideNotchPrompterOverlay();
        else vm_.showNotchPrompterOverlay();
    });
    // The expanding spacer pushes the open-studio and close buttons to the right end.
    row->addSpacerItem(new QSpacerItem(2, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    addIcon(PillIcon::openStudio, [this] {
        if (onReturnToStudio_) onReturnToStudio_();
    });
    // Close goes through the view model's pill toggle instead of hiding the window directly.
    addIcon(PillIcon::close, [this] { vm_.toggleFloatingControlPill(); });

    // Each observer group refreshes only its own part when any of its values changes; isRecording
    // is in two groups.
    studioObserve(this, [this] { refreshStatus(); }, vm_.isRecording, vm_.recordingElapsedSeconds,
                  vm_.streamSnapshot);
    studioObserve(this, [this] { refreshChips(); }, vm_.scenes, vm_.activeSceneID);
    studioObserve(this, [this] { refreshButtons(); }, vm_.isRecording, vm_.isRecordingPaused, vm_.audio,
                  vm_.isCursorZoomEnabled, vm_.isFullScreenDrawVisible, vm_.isNotchPrompterVisible, vm_.language);
    // All three parts are filled once now, so the pill shows the current state before any value
    // changes.
    refreshStatus();
    refreshChips();
    refreshButtons();
}

FloatingCircleButton* FloatingControlPillContentView::iconButton(PillIcon icon) const {
    // A linear search over the nine icons; it returns nullptr for a kind that was never added.
    for (const auto& [kind, button] : icons_)
        if (kind == icon) return button;
    return nullptr;
}

void FloatingControlPillContentView::refreshStatus() {
    statusText_ = qs(FloatingWindowsPresenter::pillStatusText(vm_.isRecording(), vm_.recordingElapsedSeconds()));
    dotColor_ = FloatingWindowsPresenter::pillStatusDotColor(vm_.isRecording(), vm_.streamSnapshot().isLive);
    // status_ is always the PillStatus made in the constructor, so the cast holds.
    static_cast<PillStatus*>(status_)->set(statusText_, dotColor_);
}

void FloatingControlPillContentView::refreshChips() {
    auto chips = FloatingWindowsPresenter::pillChips(vm_.scenes(), vm_.activeSceneID());
    // The same chip list as last time means there is nothing to touch.
    if (chips == chipState_) return;
    // Chips are kept while their number stays; only their texts and fills change.
    while (chips_.size() > chips.size()) {
        // Surplus chips are deleted from the end; a deleted widget leaves its layout.
        delete chips_.back();
        chips_.pop_back();
    }
    while (chips_.size() < chips.size()) {
        auto* chip = new FloatingLabelButton(FloatingLabelButton::Shape::roundedSquare,
                                             VeskFonts::monospace(10.5, QFont::Bold), QMargins(), this);
        chip->setFixedBox({24, 24});
        chipChoice_->add(chip);
        // The handler captures the position, not the scene. After a reorder, the chip at position
        // 1 switches to whichever scene chipState_ now holds there.
        const std::size_t index = chips_.size();
        connect(chip, &QAbstractButton::clicked, this, [this, index] {
            // The scene that holds this place now, by id.
            if (index < chipState_.size()) vm_.transitionProgramToScene(chipState_[index].sceneID);
        });
        chipRow_->addWidget(chip, 0, Qt::AlignVCenter);
        chips_.push_back(chip);
    }
    const QColor accent = StudioShellText::accent();
    for (std::size_t i = 0; i < chips.size(); ++i) {
        auto* chip = chips_[i];
        chip->setLabel(qs(chips[i].label));
        // The active chip takes the accent at 0.65 opacity; the others take white at 0.1.
        chip->setFill(chips[i].isActive ? veskWithOpacity(accent, 0.65) : QColor(255, 255, 255, qRound(0.1 * 255)));
        VeskChoiceGroup::setChosen(chip, chips[i].isActive);
        chip->setToolTip(veskPlainToolTip(qs(chips[i].tooltip)));
        chip->setAccessibleName(qs(chips[i].tooltip));
        chip->setObjectName(qs(chips[i].sceneID));
        chip->setVisible(true);
    }
    // Stored after the widgets are updated, so the click handlers read the new scene ids from
    // here.
    chipState_ = std::move(chips);
}

void FloatingControlPillContentView::refreshButtons() {
    const VeskLanguage language = vm_.language();
    // The record capsule depends only on the recording state and the language.
    const auto rec = FloatingWindowsPresenter::pillRecordButton(vm_.isRecording(), language);
    record_->setLabel(qs(rec.label));
    record_->setSymbol(qs(rec.symbol));
    record_->setFill(rec.fill);
    record_->setAccessibleName(qs(rec.accessibleName));

    FloatingWindowsPresenter::PillState state;
    state.isRecording = vm_.isRecording();
    state.isRecordingPaused = vm_.isRecordingPaused();
    state.isMicMuted = vm_.audio().micMuted;
    state.isCursorZoomEnabled = vm_.isCursorZoomEnabled();
    state.isFullScreenDrawVisible = vm_.isFullScreenDrawVisible();
    state.isNotchPrompterVisible = vm_.isNotchPrompterVisible();
    for (const auto& b : FloatingWindowsPresenter::pillIconButtons(state, language)) {
        FloatingCircleButton* button = iconButton(b.icon);
        button->setSymbol(qs(b.symbol));
        button->setTint(b.tint);
        button->setActive(b.isActive);
        // Tooltip and visibility are set only when they differ, in the same way as the button
        // setters.
        if (button->toolTip() != qs(b.tooltip)) button->setToolTip(qs(b.tooltip));
        button->setAccessibleName(qs(b.accessibleName));
        // isVisibleTo(this) checks the button's own hidden state, not whether the pill window is
        // on screen.
        if (button->isVisibleTo(this) != b.isShown) button->setVisible(b.isShown);
    }
}

void FloatingControlPillContentView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    // The ground is drawn at 0.92 opacity, then a capsule stroke inside the edge.
    VeskContinuousShape::fill(p, VeskContinuousShape::capsule(r), veskWithOpacity(pillGround, pillGroundOpacity));
    VeskContinuousShape::strokeCapsuleInside(p, r, VeskGlassTokens::borderStrong());
}

// ---- window ----------------------------------------------------------------

FloatingControlPillController::FloatingControlPillController(StudioViewModel& viewModel,
                                                             std::function<void()> onReturnToStudio, QObject* parent)
    : QObject(parent), vm_(viewModel), onReturnToStudio_(std::move(onReturnToStudio)) {
    // Changes to a screen's geometry or available geometry re-check where the pill sits.
    auto watchScreen = [this](QScreen* screen) {
        auto changed = [this] { screensChanged(VeskScreenLayout::screens()); };
        connect(screen, &QScreen::geometryChanged, this, changed);
        connect(screen, &QScreen::availableGeometryChanged, this, changed);
    };
    for (QScreen* screen : QGuiApplication::screens()) watchScreen(screen);
    // New screens are watched as well, and the position is checked at once.
    connect(qApp, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen* screen) {
        watchScreen(screen);
        screensChanged(VeskScreenLayout::screens());
    });
    // Sent while the screen is still listed: look again once it is gone.
    connect(qApp, &QGuiApplication::screenRemoved, this, [this] {
        // Queued so that the check runs after the screen has left the list.
        QMetaObject::invokeMethod(this, [this] { screensChanged(VeskScreenLayout::screens()); }, Qt::QueuedConnection);
    });
}

// Deletes the panel, and with it, as its Qt child, the content view.
FloatingControlPillController::~FloatingControlPillController() { delete panel_; }

VeskDraggableFloatingPanel* FloatingControlPillController::ensurePanel() {
    if (panel_) return panel_;
    panel_ = new VeskDraggableFloatingPanel(
        {.raiseOrder = 25, .takesFocus = false, .translucent = true, .opaqueBackground = pillGround,
         .focusOnRequest = true});
    panel_->setObjectName(QStringLiteral("floatingControlPill"));
    // Captures the panel and a pointer to the view model, not this, and runs again on every
    // language change.
    const auto retitle = [panel = panel_, vm = &vm_] {
        panel->setWindowTitle(QString::fromStdString(vm->text("VeskStudio Floating Mini HUD", "VeskStudio Yüzen Mini Yayın Çubuğu")));
    };
    retitle();
    vm_.language.observe(panel_, retitle);
    panel_->setFixedSize(FloatingWindowsPresenter::pillSize);
    auto* layout = new QHBoxLayout(panel_);
    layout->setContentsMargins(0, 0, 0, 0);
    // Placed once; later shows keep where the user dragged it.
    if (const auto screen = VeskScreenLayout::primary()) panel_->move(FloatingWindowsPresenter::pillOrigin(*screen));
    return panel_;
}

void FloatingControlPillController::show() {
    VeskDraggableFloatingPanel* panel = ensurePanel();
    // A fresh content view on every show.
    delete content_;
    content_ = new FloatingControlPillContentView(vm_, onReturnToStudio_, panel);
    panel->layout()->addWidget(content_);
    panel->show();
    // The mask is set after showing, from the panel's rect at that moment.
    FloatingWindowShape::fitOpaqueWindow(*panel, VeskContinuousShape::capsule(QRectF(panel->rect())));
    VeskOverlayWindow::raiseAll();
}

void FloatingControlPillController::hide() {
    // Only hides: the panel and its content remain until the next show replaces the content.
    if (panel_) panel_->hide();
}

void FloatingControlPillController::screensChanged(const std::vector<VeskScreen>& screens) {
    if (!panel_) return;
    // The presenter decides; no origin means the pill stays where it is.
    if (const auto origin = FloatingWindowsPresenter::pillOriginAfterScreensChanged(panel_->frameGeometry(), screens))
        panel_->move(*origin);
}
