/*
 * Builds and runs the teleprompter window. PrompterScriptView lays the script out into a
 * QTextLayout, stores each line's top, and on every paint draws only the lines that fall inside
 * the area at the current offset, onto a layer whose edges fade out. FloatingNotchPrompterView
 * stacks the header (state dot, title, badge, pace and five buttons), a divider and the script
 * view, and keeps them current through three separate observers: one for the header, one for the
 * script and font, and one for the offset alone. The controller creates the panel once, puts a
 * freshly built view into it on every show, sizes and places the panel from the settings and the
 * primary screen, then shapes the window and raises it.
 */
#include "FloatingNotchPrompterController.h"

#include "FloatingButtons.h"
#include "StudioObserve.h"
#include "StudioShellText.h"
#include "StudioViewModel.h"
#include "VeskContinuousShape.h"
#include "VeskFloatingPanel.h"
#include "VeskFonts.h"
#include "VeskGlassTokens.h"
#include "VeskScreenLayout.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using FloatingWindowsPresenter::PrompterAction;

namespace {

// Ground colour of the rounded panel; it is also given to the panel as its opaque background, and
// the view paints it with the settings' opacity.
const QColor prompterGround(22, 12, 38);
// Shared by the painted fill, the inner stroke and the window shape in show(), so all three
// outlines coincide.
constexpr double cornerRadius = 20;

QString qs(const std::string& s) { return QString::fromStdString(s); }

class StateDot : public QWidget {
public:
    explicit StateDot(QWidget* parent) : QWidget(parent) {
        setFixedSize(8, 8);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Returns early on an unchanged colour, because refreshHeader runs on every observed change
    // and would otherwise repaint the dot each time.
    void setColor(const QColor& c) {
        if (c == color_) return;
        color_ = c;
        update();
    }
    const QColor& color() const { return color_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor color_;
};

// One-pixel rule between the header and the script, ignoring the mouse like the dot.
class HorizontalDivider : public QWidget {
public:
    explicit HorizontalDivider(QWidget* parent) : QWidget(parent) {
        setFixedHeight(1);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), VeskGlassTokens::borderSubtle()); }
};

} // namespace

// ---- script ----------------------------------------------------------------

PrompterScriptView::PrompterScriptView(QWidget* parent) : QWidget(parent) {
    // The script takes no mouse input, so presses over it reach whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PrompterScriptView::setScript(const QString& body) {
    // An unchanged body keeps the cached layout. A new body or font drops it so the next query or
    // paint rebuilds it, while setOffset only repaints and never relays out.
    if (body == body_) return;
    body_ = body;
    layout_.reset();
    update();
}

void PrompterScriptView::setFontSize(double points) {
    if (points == fontSize_) return;
    fontSize_ = points;
    layout_.reset();
    update();
}

void PrompterScriptView::setOffset(double offset) {
    if (offset == offset_) return;
    offset_ = offset;
    update();
}

void PrompterScriptView::resizeEvent(QResizeEvent*) {
    // Only a change of text width invalidates the layout; height changes keep it.
    if (width() - 2 * sideInset != laidOutWidth_) layout_.reset();
}

void PrompterScriptView::ensureLayout() {
    // Text width is the widget width minus both 20-point insets, at least 1; a 400-wide view wraps
    // at 360. Every query and paint calls this, so the layout is built lazily and only once per
    // width.
    const double width = std::max(1.0, this->width() - 2 * sideInset);
    if (layout_ && width == laidOutWidth_) return;
    QString text = body_;
    // Paragraphs and line breaks of the script stay where the writer put them.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout_ = std::make_unique<QTextLayout>(text, VeskFonts::interface(fontSize_, QFont::Medium));
    QTextOption option(Qt::AlignLeft);
    // Breaks at word boundaries and cuts inside a word only when that word alone is wider than the
    // line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_->setTextOption(option);
    layout_->setCacheEnabled(true);
    lineTops_.clear();
    // Lines stack from y = 0 with 6 points between them, so lineTops_ is ascending, which the
    // binary searches in visibleLines need; 30-point lines give tops 0, 36, 72.
    double y = 0;
    layout_->beginLayout();
    // An empty script has no lines (a layout would make one empty line).
    for (QTextLine line = body_.isEmpty() ? QTextLine() : layout_->createLine(); line.isValid();
         line = layout_->createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        lineTops_.push_back(y);
        y += line.height() + lineSpacing;
    }
    layout_->endLayout();
    laidOutWidth_ = width;
    ++layoutCount_;
}

double PrompterScriptView::lineTop(std::size_t index) {
    ensureLayout();
    // An out-of-range index yields 0 instead of failing.
    return index < lineTops_.size() ? lineTops_[index] : 0;
}

std::size_t PrompterScriptView::lineCount() {
    ensureLayout();
    return lineTops_.size();
}

std::pair<std::size_t, std::size_t> PrompterScriptView::visibleLines() {
    ensureLayout();
    // In layout coordinates: the area shows [top, bottom).
    const double top = offset_ - topInset;
    // Example: offset 100 gives top 74, and height 200 gives bottom 274. With tops 0, 36, 72 …
    // 288, upper_bound finds 108 (index 3), stepping back gives 2, and lower_bound finds 288
    // (index 8), so lines [2, 8) are drawn.
    const double bottom = top + height();
    auto first = std::upper_bound(lineTops_.begin(), lineTops_.end(), top);
    // Steps back to the line starting at or above top, which may still reach into the area.
    if (first != lineTops_.begin()) --first;
    auto last = std::lower_bound(lineTops_.begin(), lineTops_.end(), bottom);
    std::size_t a = static_cast<std::size_t>(first - lineTops_.begin());
    std::size_t b = static_cast<std::size_t>(last - lineTops_.begin());
    // The line holding `top` may end above it (in the spacing): skip it then.
    if (a < b && lineTops_[a] + layout_->lineAt(static_cast<int>(a)).height() <= top) ++a;
    // Returns a half-open range whose first index is never past its last.
    return {a, std::max(a, b)};
}

void PrompterScriptView::paintEvent(QPaintEvent*) {
    const auto [first, last] = visibleLines();
    // An empty script, or one scrolled fully past the area, paints nothing here; the ground comes
    // from the parent view.
    if (first >= last) return;
    // The lines go on a layer whose top and bottom edges fade out, so a line leaving
    // the area under the header dissolves instead of being cut through.
    const double ratio = devicePixelRatioF();
    // Sized in device pixels, so the text stays sharp on high-density screens.
    QImage layer(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::TextAntialiasing);
        lp.setPen(QColor(255, 255, 255, qRound(0.95 * 255)));
        // With offset 0, the first line sits 26 points below the top and 20 points in from the
        // left.
        const QPointF origin(sideInset, topInset - offset_);
        for (std::size_t i = first; i < last; ++i) layout_->lineAt(static_cast<int>(i)).draw(&lp, origin);
        // Gradient stops are fractions of the height: min(22, h/3)/h, so 300 gives about 0.073 and
        // 30 gives 0.33. max(1, …) avoids dividing by zero for a zero height.
        const double fade = std::min(fadeHeight, height() / 3.0) / std::max(1, height());
        QLinearGradient mask(0, 0, 0, height());
        mask.setColorAt(0, Qt::transparent);
        mask.setColorAt(fade, Qt::black);
        mask.setColorAt(1 - fade, Qt::black);
        mask.setColorAt(1, Qt::transparent);
        // DestinationIn scales the drawn text's alpha by the mask, leaving it opaque in the middle
        // and fading it to nothing at both edges.
        lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        lp.fillRect(rect(), mask);
    }
    QPainter(this).drawImage(0, 0, layer);
}

// ---- view ------------------------------------------------------------------

FloatingNotchPrompterView::FloatingNotchPrompterView(StudioViewModel& viewModel, QWidget* parent)
    : QWidget(parent), vm_(viewModel) {
    // Column of header row, divider, then the script, which takes all spare height through stretch
    // 1.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header_ = header;
    header->setContentsMargins(14, 10, 14, 6);
    header->setSpacing(8);
    dot_ = new StateDot(this);
    header->addWidget(dot_, 0, Qt::AlignVCenter);
    auto* title = new FloatingText(VeskFonts::interface(11, QFont::DemiBold), VeskGlassTokens::textSecondary(), this);
    title->setObjectName(QStringLiteral("prompterTitle"));
    header->addWidget(title, 0, Qt::AlignVCenter);
    auto* badge = new FloatingText(VeskFonts::interface(8.5, QFont::Bold), Qt::white, this);
    badge->setCapsule(veskWithOpacity(StudioShellText::coral(), 0.3), QMargins(6, 2, 6, 2));
    badge->setObjectName(QStringLiteral("prompterBadge"));
    header->addWidget(badge, 0, Qt::AlignVCenter);
    header->addStretch(1);
    // Each button's click is tied to a view model operation and its action is recorded for
    // button() and refreshHeader; symbols and accessible names are set later in refreshHeader.
    auto addButton = [&](PrompterAction action, std::function<void()> run) {
        auto* b = new FloatingPlainButton(15, 18, this);
        connect(b, &QAbstractButton::clicked, this, std::move(run));
        buttons_.emplace_back(action, b);
        return b;
    };
    header->addWidget(addButton(PrompterAction::slower, [this] { vm_.nudgePrompterWPM(-10); }), 0, Qt::AlignVCenter);
    auto* pace = new FloatingText(VeskFonts::monospace(10, QFont::Bold), StudioShellText::coral(), this);
    pace->setObjectName(QStringLiteral("prompterPace"));
    // The pace is kept at its full text width; isPaceWhole checks this against its size hint.
    pace->setKeepsWhole(true);
    header->addWidget(pace, 0, Qt::AlignVCenter);
    header->addWidget(addButton(PrompterAction::faster, [this] { vm_.nudgePrompterWPM(10); }), 0, Qt::AlignVCenter);
    header->addWidget(addButton(PrompterAction::restart, [this] { vm_.restartNotchPrompter(); }), 0,
                      Qt::AlignVCenter);
    header->addWidget(addButton(PrompterAction::playPause, [this] { vm_.toggleNotchPrompterPlayback(); }), 0,
                      Qt::AlignVCenter);
    header->addWidget(addButton(PrompterAction::close, [this] { vm_.hideNotchPrompterOverlay(); }), 0,
                      Qt::AlignVCenter);
    column->addLayout(header);
    column->addWidget(new HorizontalDivider(this));
    script_ = new PrompterScriptView(this);
    column->addWidget(script_, 1);

    titleLabel_ = title;
    badgeLabel_ = badge;
    paceLabel_ = pace;

    // The header also depends on the scrolling state and language, and the script does not. The
    // offset has its own observer, so a scroll tick touches neither the header nor the layout. The
    // three calls below fill the widgets right away.
    studioObserve(this, [this] { refreshHeader(); }, vm_.isNotchPrompterScrolling, vm_.veskCamTeleprompterSettings,
                  vm_.veskCamScripts, vm_.selectedScriptID, vm_.language);
    studioObserve(this, [this] { refreshScript(); }, vm_.veskCamTeleprompterSettings, vm_.veskCamScripts,
                  vm_.selectedScriptID);
    vm_.notchPrompterOffset.observe(this, [this] { refreshOffset(); });
    refreshHeader();
    refreshScript();
    refreshOffset();
}

FloatingPlainButton* FloatingNotchPrompterView::button(PrompterAction action) const {
    // Linear search over the recorded pairs; an action that was never added gives nullptr.
    for (const auto& [a, b] : buttons_)
        if (a == action) return b;
    return nullptr;
}

QString FloatingNotchPrompterView::titleText() const { return titleLabel_->text(); }
QString FloatingNotchPrompterView::paceText() const { return paceLabel_->text(); }
QString FloatingNotchPrompterView::badgeText() const { return badgeLabel_->text(); }
bool FloatingNotchPrompterView::isBadgeShown() const { return badgeLabel_->isVisibleTo(this); }
bool FloatingNotchPrompterView::isPaceWhole() const { return paceLabel_->width() >= paceLabel_->sizeHint().width(); }

void FloatingNotchPrompterView::refreshHeader() {
    const VeskLanguage language = vm_.language();
    const bool scrolling = vm_.isNotchPrompterScrolling();
    static_cast<StateDot*>(dot_)->setColor(scrolling ? VeskGlassTokens::success() : VeskGlassTokens::warning());
    titleLabel_->setText(qs(FloatingWindowsPresenter::prompterTitle(vm_.activePrompterScript())));
    badgeLabel_->setText(qs(FloatingWindowsPresenter::prompterBadge(language)));
    // Runs after the badge text is set, because the badge's size hint enters the room calculation.
    fitHeader();
    paceLabel_->setText(qs(FloatingWindowsPresenter::prompterPaceText(vm_.veskCamTeleprompterSettings().wordsPerMinute)));
    for (const auto& [action, b] : buttons_) {
        const auto shown = FloatingWindowsPresenter::prompterButton(action, scrolling, language);
        b->setSymbol(qs(shown.symbol));
        b->setAccessibleName(qs(shown.accessibleName));
    }
    const double opacity =
        FloatingWindowsPresenter::clampedPrompterSettings(vm_.veskCamTeleprompterSettings()).panelOpacity;
    if (opacity != opacity_) {
        opacity_ = opacity;
        update();
    }
}

void FloatingNotchPrompterView::resizeEvent(QResizeEvent*) { fitHeader(); }

void FloatingNotchPrompterView::fitHeader() {
    // What the header needs without the badge, and the badge with some of the title.
    constexpr int titleRoom = 60;
    const int spacing = header_->spacing();
    // Example: a header needing 300 without the badge, a 50-wide badge and 8 spacing shows the
    // badge from width 418 (300 + 50 + 8 + 60) and hides it at 417.
    int without = header_->minimumSize().width();
    if (badgeLabel_->isVisibleTo(this)) without -= badgeLabel_->sizeHint().width() + spacing;
    const bool room = width() >= without + badgeLabel_->sizeHint().width() + spacing + titleRoom;
    if (badgeLabel_->isVisibleTo(this) != room) badgeLabel_->setVisible(room);
}

void FloatingNotchPrompterView::refreshScript() {
    const auto settings = FloatingWindowsPresenter::clampedPrompterSettings(vm_.veskCamTeleprompterSettings());
    const auto script = vm_.activePrompterScript();
    // With no active script, the empty body leaves the view with zero lines.
    script_->setScript(script ? QString::fromStdString(script->body) : QString());
    script_->setFontSize(settings.fontSize);
}

void FloatingNotchPrompterView::refreshOffset() {
    const double offset = vm_.notchPrompterOffset();
    // NaN or infinite offsets become 0, so the text is never drawn at an undefined position.
    script_->setOffset(std::isfinite(offset) ? offset : 0);
}

void FloatingNotchPrompterView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRegion(event->region());
    const QRectF r(rect());
    // Fill and inner stroke use the same rounded shape, so the border lies along the fill's edge.
    VeskContinuousShape::fill(p, VeskContinuousShape::roundedRect(r, cornerRadius),
                              veskWithOpacity(prompterGround, opacity_));
    VeskContinuousShape::strokeInside(p, r, cornerRadius, VeskGlassTokens::borderStrong());
}

// ---- window ----------------------------------------------------------------

FloatingNotchPrompterController::FloatingNotchPrompterController(StudioViewModel& viewModel, QObject* parent)
    : QObject(parent), vm_(viewModel) {}

// The panel is created here without a parent, so the controller deletes it; QPointer reads null if
// the window is already gone, and deleting null does nothing. The view goes with the panel as its
// child.
FloatingNotchPrompterController::~FloatingNotchPrompterController() { delete panel_; }

void FloatingNotchPrompterController::show(const TeleprompterSettings& settings) {
    // Created only once; later shows reuse the panel and its layout.
    if (!panel_) {
        panel_ = new VeskDraggableFloatingPanel(
            {.raiseOrder = 25, .takesFocus = false, .translucent = true, .opaqueBackground = prompterGround});
        panel_->setObjectName(QStringLiteral("notchTeleprompter"));
        panel_->setWindowTitle(QStringLiteral("VeskCam Prompter"));
        auto* layout = new QVBoxLayout(panel_);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    // Every show replaces the view with a fresh one bound to the view model; on the first show the
    // pointer is null and nothing is deleted.
    delete view_;
    view_ = new FloatingNotchPrompterView(vm_, panel_);
    panel_->layout()->addWidget(view_);
    // X11 has no way to keep a window out of a screen capture: hideFromScreenShare
    // changes nothing here (and no text claims it does).
    const QSize size = FloatingWindowsPresenter::prompterPanelSize(settings);
    panel_->setFixedSize(size);
    // Placed on every show, so a dragged prompter returns to its origin on the primary screen;
    // with no primary screen, it keeps its last position.
    if (const auto screen = VeskScreenLayout::primary())
        panel_->move(FloatingWindowsPresenter::prompterOrigin(size, *screen));
    panel_->show();
    // Shaped after show at the new fixed size, so the window outline matches the painted rounded
    // rectangle.
    FloatingWindowShape::fitOpaqueWindow(*panel_,
                                         VeskContinuousShape::roundedRect(QRectF(panel_->rect()), cornerRadius));
    VeskOverlayWindow::raiseAll();
}

void FloatingNotchPrompterController::hide() {
    // Hiding keeps the panel and view for the next show, and does nothing before the first one.
    if (panel_) panel_->hide();
}
