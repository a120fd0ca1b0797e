/*
 * Provides the studio shell's hand-painted widgets and the helpers around them. The widgets are
 * chips, a symbol label, a check box, a level meter, a divider and a slider that maps a double
 * range onto integer positions. The helpers cover checked state, wheel routing, focus moves in
 * reading order and deferred scrolling. Each setter compares against stored state, calls
 * updateGeometry only when something size-related changed, and then repaints. sizeHint and
 * paintEvent share one layout rule: a lead (dot or symbol box), a gap only when both lead and text
 * exist, then the text, all inside padding. Focus movement walks layouts and loose children into a
 * reading order, with hand-placed guests read where they stand. It then steps through that order,
 * wrapping at the ends.
 */
#include "StudioShellWidgets.h"

#include "VeskAccessibility.h"
#include "VeskChoiceGroup.h"
#include "VeskContinuousShape.h"
#include "VeskFonts.h"
#include "VeskGlassTokens.h"
#include "VeskSymbols.h"
#include "VeskOutsideText.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QWheelEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// A negative radius selects a capsule; zero or a positive radius gives a rounded rectangle with
// that radius.
QPainterPath chipShape(const QRectF& r, double radius) {
    return radius < 0 ? VeskContinuousShape::capsule(r) : VeskContinuousShape::roundedRect(r, radius);
}

// Diameter of the status dot. When a look has a dot, this replaces the symbol box as the lead in
// sizeHint, widthFor and paintEvent.
constexpr double kDotSize = 7;

} // namespace

// ---- StudioChip ------------------------------------------------------------

StudioChip::StudioChip(QWidget* parent) : QAbstractButton(parent) {
    // Default font only; setLook replaces it along with every other look field.
    look_.font = VeskFonts::interface(11, QFont::DemiBold);
    setFont(look_.font);
    setCursor(Qt::PointingHandCursor);
    // Tab focus only, so clicking a chip does not take keyboard focus.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // When a menu is set, each click pops it at the chip's left edge, 2 px below its bottom.
    // Without a menu, a click only emits clicked.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (menu_) menu_->popup(mapToGlobal(QPoint(0, height() + 2)));
    });
}

void StudioChip::setContent(const QString& symbol, const QString& text) {
    if (symbol == symbol_ && text == this->text()) return;
    symbol_ = symbol;
    veskSetOutsideButtonText(this, text);   // chips carry scene and device names
    // The accessible name can fall back to the text, so it is recomputed after the text changes.
    refreshAccessibleName();
    // Width depends on both text and symbol, so the layout must ask for a new size hint.
    updateGeometry();
    update();
}

void StudioChip::setLook(const StudioChipLook& look) {
    if (look == look_) return;
    // Computed before look_ is overwritten, so old and new looks are compared. Fields outside this
    // list, such as colors, fill, border and radius, only trigger a repaint.
    const bool resized = look.font != look_.font || look.fixedSize != look_.fixedSize || look.paddingH != look_.paddingH ||
                         look.paddingV != look_.paddingV || look.vertical != look_.vertical ||
                         look.symbolPoints != look_.symbolPoints || look.stretches != look_.stretches ||
                         look.dot.has_value() != look_.dot.has_value();
    look_ = look;
    setFont(look_.font);
    // A stretching chip grows horizontally with its layout, and minimumSizeHint lets it shrink
    // below its natural width.
    if (look_.stretches) setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    else setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (resized) updateGeometry();
    update();
}

void StudioChip::setToolTipText(const QString& tip) {
    if (tip == toolTip()) return;
    setToolTip(tip);
    refreshAccessibleName();
}

// Exclusive chips join a choice group; non-exclusive ones toggle on their own (see
// studioHoldCheckedState).
void StudioChip::setCheckedState(bool checked, bool exclusive) { studioHoldCheckedState(this, checked, exclusive); }

// The chip pops this menu on each click; passing null stops that.
void StudioChip::setMenu(QMenu* menu) { menu_ = menu; }

void StudioChip::setWaiting(bool waiting) {
    if (waiting == waiting_) return;
    waiting_ = waiting;
    // While waiting, the chip stays enabled but is reported as unavailable. hitButton and the key
    // handlers block activation, and paintEvent dims it.
    VeskAccessibility::setUnavailable(this, waiting);
    update();
}

void StudioChip::setSpokenName(const QString& name) {
    if (name == spokenName_) return;
    spokenName_ = name;
    refreshAccessibleName();
}

void StudioChip::setSpokenDescription(const QString& description) {
    if (description != accessibleDescription()) setAccessibleDescription(description);
}

// False while waiting, so mouse presses cannot press the chip even though it is enabled.
bool StudioChip::hitButton(const QPoint& pos) const { return !waiting_ && QAbstractButton::hitButton(pos); }

namespace {
// Keys that press a button from the keyboard. Only these are swallowed while a chip waits; other
// keys, such as Tab, keep working.
bool pressesButton(const QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Select:
    case Qt::Key_Enter:
    case Qt::Key_Return:
        return true;
    default:
        return false;
    }
}
} // namespace

void StudioChip::keyPressEvent(QKeyEvent* event) {
    // Accepting the event without calling the base class stops activation and keeps the key from
    // reaching the parent.
    if (waiting_ && pressesButton(event)) return event->accept();
    QAbstractButton::keyPressEvent(event);
}

void StudioChip::keyReleaseEvent(QKeyEvent* event) {
    if (waiting_ && pressesButton(event)) return event->accept();
    QAbstractButton::keyReleaseEvent(event);
}

// Turns the chip into a read-only status indicator: no focus, an arrow cursor, and mouse events
// pass through to whatever lies beneath.
void StudioChip::makeStatusTag() {
    VeskAccessibility::markStatus(this);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StudioChip::refreshAccessibleName() {
    // Priority is the spoken name, then the text, then the tool tip when there is no text, as on a
    // symbol-only chip.
    const QString name = !spokenName_.isEmpty() ? spokenName_ : text().isEmpty() ? toolTip() : text();
    if (name != accessibleName()) setAccessibleName(name);
}

QSize StudioChip::sizeHint() const {
    // A non-empty fixedSize overrides all measuring; an empty QSize (either side zero or less)
    // means measure the content.
    if (!look_.fixedSize.isEmpty()) return look_.fixedSize;
    const QFontMetricsF fm(look_.font);
    const double textW = text().isEmpty() ? 0 : fm.horizontalAdvance(text());
    // Lead is the dot diameter when a dot is set, else a square symbol box 1.15 times the symbol
    // point size, else 0. For example, 13 points gives 14.95 px.
    const double lead = look_.dot ? kDotSize : symbol_.isEmpty() ? 0 : look_.symbolPoints * 1.15;
    double w, h;
    if (look_.vertical) {
        w = std::max(textW, lead);
        // Vertical chips stack the symbol above the text, so the width is the wider of the two and
        // the heights add up, with spacing only between two present parts.
        h = lead + (text().isEmpty() || lead == 0 ? 0 : look_.spacing) + (text().isEmpty() ? 0 : fm.height());
    } else {
        // Horizontal example: text 40 px, lead 12.65 (11 points), spacing 6 gives 58.65. With
        // paddingH 10 the width is 78.65, which rounds up to 79.
        w = textW + lead + (text().isEmpty() || lead == 0 ? 0 : look_.spacing);
        h = std::max(fm.height(), lead);
    }
    // Rounding up keeps fractional font metrics from clipping the last pixel.
    return QSize(static_cast<int>(std::ceil(w + 2 * look_.paddingH)), static_cast<int>(std::ceil(h + 2 * look_.paddingV)));
}

// Measures a chip before one exists. It repeats sizeHint's horizontal width rule and ignores the
// vertical flag.
int StudioChip::widthFor(const StudioChipLook& look, const QString& symbol, const QString& text) {
    if (!look.fixedSize.isEmpty()) return look.fixedSize.width();
    const QFontMetricsF fm(look.font);
    const double lead = look.dot ? kDotSize : symbol.isEmpty() ? 0 : look.symbolPoints * 1.15;
    const double t = text.isEmpty() ? 0 : fm.horizontalAdvance(text);
    return static_cast<int>(std::ceil(t + lead + (text.isEmpty() || lead == 0 ? 0 : look.spacing) + 2 * look.paddingH));
}

QSize StudioChip::minimumSizeHint() const {
    // A non-stretching chip never reports a minimum below its natural size.
    if (!look_.stretches) return sizeHint();
    const QSize natural = sizeHint();
    // A stretching chip may shrink to its padding plus twice the symbol point size, but never to
    // more than its natural width. For example, paddingH 10 and 13 points give 46.
    return QSize(std::min(natural.width(), static_cast<int>(2 * look_.paddingH + look_.symbolPoints * 2)),
                 natural.height());
}

void StudioChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Disabled or waiting chips paint at 45% opacity, pressed ones at 78%. The opacity applies to
    // fill, border, symbol and text alike.
    if (!isEnabled() || waiting_) p.setOpacity(0.45);
    else if (isDown()) p.setOpacity(0.78);
    const QRectF r = QRectF(rect());
    const QPainterPath shape = chipShape(r, look_.radius);
    // A fully transparent fill or border is skipped, so a default look can be text only.
    if (look_.fill.alpha() > 0) VeskContinuousShape::fill(p, shape, look_.fill);
    if (look_.border.alpha() > 0 && look_.borderWidth > 0) {
        // A pen is stroked centred on the path, so insetting by half its width keeps the whole
        // border inside the widget. The radius shrinks by the same inset to stay concentric, and a
        // capsule stays a capsule.
        const double inset = look_.borderWidth / 2;
        const QRectF inner = r.adjusted(inset, inset, -inset, -inset);
        QPen pen(look_.border, look_.borderWidth);
        // Dash lengths are in units of pen width, so dividing by the width gives 4 px dashes and 3
        // px gaps at any border width.
        if (look_.dashedBorder) pen.setDashPattern({4 / look_.borderWidth, 3 / look_.borderWidth});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(chipShape(inner, look_.radius < 0 ? -1 : std::max(0.0, look_.radius - inset)));
    }

    QRectF content = r.adjusted(look_.paddingH, look_.paddingV, -look_.paddingH, -look_.paddingV);
    // The trailing symbol is drawn at the right edge first. The content rectangle is then narrowed
    // by its box plus spacing, so the leading run never overlaps it.
    if (look_.trailingSymbol) {
        const double side = look_.symbolPoints * 1.15;
        VeskSymbols::draw(p, look_.trailingSymbol->first, QRectF(content.right() - side, content.center().y() - side / 2, side, side),
                          look_.symbolPoints, look_.trailingSymbol->second);
        content.setRight(content.right() - side - look_.spacing);
    }
    const QFontMetricsF fm(look_.font);
    const double lead = look_.dot ? kDotSize : symbol_.isEmpty() ? 0 : look_.symbolPoints * 1.15;
    const bool hasText = !text().isEmpty();
    p.setFont(look_.font);
    if (look_.vertical) {
        // Height of the stacked symbol, gap and text, used to centre the block vertically in the
        // content rectangle.
        const double total = lead + (hasText && lead > 0 ? look_.spacing : 0) + (hasText ? fm.height() : 0);
        double y = content.center().y() - total / 2;
        if (lead > 0) {
            VeskSymbols::draw(p, symbol_, QRectF(content.center().x() - lead / 2, y, lead, lead), look_.symbolPoints,
                              look_.symbolColor);
            y += lead + look_.spacing;
        }
        if (hasText) {
            p.setPen(look_.textColor);
            // The extra pixel of elide width lets text that measures exactly the available width
            // stay whole.
            p.drawText(QRectF(content.left(), y, content.width(), fm.height()), Qt::AlignCenter | Qt::TextSingleLine,
                       fm.elidedText(text(), Qt::ElideRight, content.width() + 1));
        }
        return;
    }
    const double gap = hasText && lead > 0 ? look_.spacing : 0;
    // Text width is capped to the room left after the lead and gap, and never goes below zero.
    // Longer text is elided to fit.
    const double textW = hasText ? std::min(fm.horizontalAdvance(text()), std::max(0.0, content.width() - lead - gap))
                                 : 0;
    const double total = lead + gap + textW;
    double x = content.left();
    // Alignment sets where the lead, gap and text run starts. Horizontal centring is checked
    // first; left is the default.
    if (look_.alignment & Qt::AlignHCenter) x = content.center().x() - total / 2;
    else if (look_.alignment & Qt::AlignRight) x = content.right() - total;
    const double cy = content.center().y();
    // A dot takes the lead slot instead of the symbol, so a symbol is not drawn when a dot is set.
    if (look_.dot) {
        p.setPen(Qt::NoPen);
        p.setBrush(*look_.dot);
        p.drawEllipse(QRectF(x, cy - kDotSize / 2, kDotSize, kDotSize));
    } else if (lead > 0) {
        VeskSymbols::draw(p, symbol_, QRectF(x, cy - lead / 2, lead, lead), look_.symbolPoints, look_.symbolColor);
    }
    if (hasText) {
        p.setPen(look_.textColor);
        // The text starts after the lead and gap. Its rectangle spans the full content height, so
        // AlignVCenter centres it.
        p.drawText(QRectF(x + lead + gap, content.top(), textW + 1, content.height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   fm.elidedText(text(), Qt::ElideRight, textW + 1));
    }
}

// ---- StudioSymbolLabel -----------------------------------------------------

StudioSymbolLabel::StudioSymbolLabel(QWidget* parent) : QLabel(parent), font_(VeskFonts::interface(11)) {
    // A Preferred width lets layouts shrink the label to minimumSizeHint, where paintEvent elides
    // the text.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void StudioSymbolLabel::setContent(const QString& symbol, const QString& text) {
    if (symbol == symbol_ && text == text_) return;
    // Geometry is refreshed when the text changes or a symbol appears or disappears. Swapping one
    // symbol name for another only repaints, because the lead size depends only on whether a
    // symbol exists.
    const bool resized = text.size() != text_.size() || symbol.isEmpty() != symbol_.isEmpty() || text != text_;
    symbol_ = symbol;
    text_ = text;
    // Only the text is spoken; the symbol has no accessible name of its own.
    setAccessibleName(text);
    if (resized) updateGeometry();
    update();
}

void StudioSymbolLabel::setStyle(const QFont& font, double symbolPoints, const QColor& color, double spacing) {
    if (font == font_ && symbolPoints == symbolPoints_ && color == color_ && spacing == spacing_) return;
    // A color-only change repaints without asking the layout for a new size.
    const bool resized = font != font_ || symbolPoints != symbolPoints_ || spacing != spacing_;
    font_ = font;
    symbolPoints_ = symbolPoints;
    color_ = color;
    spacing_ = spacing;
    if (resized) updateGeometry();
    update();
}

void StudioSymbolLabel::setSymbolColor(const QColor& color) {
    // symbolColor_ is optional; while it is unset, paintEvent draws the symbol in the text color.
    if (symbolColor_ && *symbolColor_ == color) return;
    symbolColor_ = color;
    update();
}

// A positive width overrides the natural width in sizeHint; zero or less restores the measured
// width.
void StudioSymbolLabel::setPreferredWidth(int width) {
    if (width == preferredWidth_) return;
    preferredWidth_ = width;
    updateGeometry();
}

double StudioSymbolLabel::runWidth() const {
    const QFontMetricsF fm(font_);
    const double lead = symbol_.isEmpty() ? 0 : symbolPoints_ * 1.15;
    // Same run rule as a horizontal chip without padding: text plus lead, plus spacing only when
    // both exist.
    return fm.horizontalAdvance(text_) + lead + (lead > 0 && !text_.isEmpty() ? spacing_ : 0);
}

// The half-pixel tolerance keeps rounding in the integer width from counting a fitting run as
// elided.
bool StudioSymbolLabel::isElided() const { return width() + 0.5 < runWidth(); }

int StudioSymbolLabel::naturalWidth() const { return static_cast<int>(std::ceil(runWidth())); }

QSize StudioSymbolLabel::sizeHint() const {
    const QFontMetricsF fm(font_);
    const double lead = symbol_.isEmpty() ? 0 : symbolPoints_ * 1.15;
    return QSize(preferredWidth_ > 0 ? preferredWidth_ : naturalWidth(),
                 static_cast<int>(std::ceil(std::max(fm.height(), lead))));
}

QSize StudioSymbolLabel::minimumSizeHint() const {
    const QSize natural = sizeHint();
    const double lead = symbol_.isEmpty() ? 0 : symbolPoints_ * 1.15;
    // The minimum keeps the symbol, the spacing and 24 px of text. For example, 11 points with
    // spacing 4 gives 12.65 + 4 + 24, which rounds up to 41, capped at the natural width.
    return QSize(std::min(natural.width(), static_cast<int>(std::ceil(lead + spacing_ + 24))), natural.height());
}

void StudioSymbolLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF fm(font_);
    const double lead = symbol_.isEmpty() ? 0 : symbolPoints_ * 1.15;
    const double h = height();
    // The symbol sits at the left edge, centred vertically, in the override color when one is set.
    if (lead > 0) VeskSymbols::draw(p, symbol_, QRectF(0, (h - lead) / 2, lead, lead), symbolPoints_, symbolColor_.value_or(color_));
    const double x = lead > 0 ? lead + spacing_ : 0;
    p.setFont(font_);
    p.setPen(color_);
    // Room left for text after the symbol; never negative on a label narrower than its lead.
    const double room = std::max(0.0, width() - x);
    p.drawText(QRectF(x, 0, room + 1, h), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fm.elidedText(text_, Qt::ElideRight, room + 1));
}

// Exclusive buttons are handed to a VeskChoiceGroup, which owns their checked state. Other buttons
// become independent checkable toggles.
void studioHoldCheckedState(QAbstractButton* button, bool checked, bool exclusive) {
    if (exclusive) {
        // A choice keeps to its own group: the one its owner made, else the group of
        // its parent's own buttons.
        if (!VeskChoiceGroup::of(button) && button->parentWidget())
            VeskChoiceGroup::defaultFor(button->parentWidget())->add(button);
        VeskChoiceGroup::setChosen(button, checked);
        return;
    }
    button->setCheckable(true);
    button->setAutoExclusive(false);
    // setChecked runs only when the state differs, so toggled is not emitted for a state the
    // button already has.
    if (button->isChecked() != checked) button->setChecked(checked);
}

// Hiding takes the widget out of painting and layout at once. Deletion waits for the event loop,
// so a widget may call this from its own signal handler.
void studioDiscard(QWidget* widget) {
    widget->hide();
    widget->deleteLater();
}

// ---- StudioCheckBox --------------------------------------------------------

namespace {
// Check box side and the gap to its label, in pixels.
constexpr double kBox = 13, kBoxGap = 5;
}

StudioCheckBox::StudioCheckBox(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFont(VeskFonts::interface(11, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // paintEvent reads isChecked, so each toggle needs a repaint.
    connect(this, &QAbstractButton::toggled, this, [this] { update(); });
}

QSize StudioCheckBox::sizeHint() const {
    const QFontMetricsF fm(font());
    // The extra pixel gives the label a little slack beyond its measured advance.
    return QSize(static_cast<int>(std::ceil(kBox + kBoxGap + fm.horizontalAdvance(text()) + 1)),
                 static_cast<int>(std::ceil(std::max(kBox, fm.height()))));
}

void StudioCheckBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown()) p.setOpacity(0.78);
    const QRectF box(0.5, (height() - kBox) / 2, kBox, kBox);
    // Fixed accent for the checked box, the same color as the slider's filled sub-page.
    const QColor violet = QColor(169, 139, 255);
    if (isChecked()) {
        VeskContinuousShape::fill(p, VeskContinuousShape::roundedRect(box, 3.5), violet);
        VeskSymbols::draw(p, QStringLiteral("checkmark"), box, 11, QColor(20, 14, 36));
    } else {
        VeskContinuousShape::fill(p, VeskContinuousShape::roundedRect(box, 3.5), VeskGlassTokens::surface2());
        VeskContinuousShape::strokeInside(p, box, 3.5, VeskGlassTokens::borderStrong());
    }
    p.setFont(font());
    p.setPen(VeskGlassTokens::textSecondary());
    p.drawText(QRectF(kBox + kBoxGap, 0, width() - kBox - kBoxGap, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---- sideways wheel ----------------------------------------------------------

namespace {
// Viewport event filter that turns a plain vertical wheel into horizontal scrolling.
class SidewaysWheel : public QObject {
public:
    // Parented to the scroll area, so the filter is deleted with it.
    explicit SidewaysWheel(QAbstractScrollArea* area) : QObject(area), area_(area) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheel->angleDelta();
        // Events with a horizontal component, or with no vertical one, pass through to the
        // viewport unchanged.
        if (delta.y() == 0 || delta.x() != 0) return false;
        QScrollBar* bar = area_->horizontalScrollBar();
        // Half the angle delta: one 120-unit notch moves the bar 60. A wheel turned down has a
        // negative y, so the value rises and the view moves right.
        bar->setValue(bar->value() - delta.y() / 2);
        // Consuming the event keeps the vertical scroll bar from also reacting.
        return true;
    }

private:
    QAbstractScrollArea* area_;
};
} // namespace

void studioWheelScrollsSideways(QAbstractScrollArea* area) {
    // Wheel events reach the viewport rather than the area, so the filter watches the viewport.
    area->viewport()->installEventFilter(new SidewaysWheel(area));
}

namespace {
// Handled but not accepted: the application passes the wheel on to the parents,
// where the page's scroll area takes it.
class WheelNeedsFocus : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        auto* slider = static_cast<QWidget*>(watched);
        // A focused slider handles the wheel as usual.
        if (slider->hasFocus()) return false;
        event->ignore();
        // Returning true keeps the event from the unfocused slider itself.
        return true;
    }
};
} // namespace

namespace {

bool isTabStop(const QWidget* w) {
    // A scroll area is no stop of its own: its controls are, and it scrolls to them.
    if (!w->isEnabled() || w->focusProxy() || qobject_cast<const QScrollArea*>(w)) return false;
    // A choice is one stop, as a radio group is: its focused member, else the chosen
    // one, else the first (Qt leaves the others only the click); the arrows move
    // within it.
    if (const VeskChoiceGroup* group = VeskChoiceGroup::of(qobject_cast<const QAbstractButton*>(w)))
        return group->tabStop() == w;
    // Stops are widgets whose focus policy includes the tab bit, as TabFocus and StrongFocus do;
    // ClickFocus alone does not count.
    return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

// A walk of the widgets in reading order. A guest (a widget placed by hand over
// another, such as the saved card over the stage) is read where it stands: inside its
// host, handed down to the child it lies on, before the first control below its top.
struct ReadingWalk {
    bool everyWidget;   // hidden ones and non-stops too, to find where a widget stands
    // The caller's vector, appended to during the walk.
    std::vector<QWidget*>& out;
    struct Guest {
        QWidget* widget;
        const QWidget* host;
        // Set before a guest is visited, so each guest is read at most once even when visits nest.
        bool read = false;
    };
    // Filled by walk from plan.readWithin; hosts may be reassigned to deeper children during the
    // walk.
    std::vector<Guest> guests;

    // Window coordinates let widgets under different parents be compared by top and left.
    static QRect placeIn(const QWidget* w) {
        const QWidget* window = w->window();
        return QRect(w == window ? QPoint() : w->mapTo(window, QPoint(0, 0)), w->size());
    }
    // Guests are skipped in the normal child pass and are only read through readGuestsBefore.
    bool isGuest(const QWidget* w) const {
        return std::any_of(guests.begin(), guests.end(), [w](const Guest& g) { return g.widget == w; });
    }
    // Reads the guests of `host` that stand above `next` (every one left when null),
    // and hands those that lie on `next` down to it.
    void readGuestsBefore(const QWidget* host, const QWidget* next) {
        const QRect nextPlace = next ? placeIn(next) : QRect();
        for (std::size_t i = 0; i < guests.size(); ++i) {
            if (guests[i].host != host || guests[i].read) continue;
            const QRect place = placeIn(guests[i].widget);
            // A guest at or below next's top is not read yet. If its top also falls within next's
            // height and it overlaps next horizontally, it moves under next. For example, a guest
            // at top 100 beside a next spanning 80 to 200 is handed down, while one at top 250
            // waits for a later sibling or the host's end.
            if (next && place.top() >= nextPlace.top()) {
                if (place.top() <= nextPlace.bottom() && place.left() <= nextPlace.right() &&
                    nextPlace.left() <= place.right())
                    guests[i].host = next;
                continue;
            }
            guests[i].read = true;
            visit(guests[i].widget);
        }
    }

    void visit(QWidget* w) {
        // Skipping a hidden widget also skips all its children, unless every widget is wanted.
        if (w->isHidden() && !everyWidget) return;
        // A widget comes before its own children in the order.
        if (everyWidget || isTabStop(w)) out.push_back(w);
        // Children reached through the layout are recorded, so the loose pass does not visit them
        // twice.
        QSet<QWidget*> placed;
        if (QLayout* layout = w->layout()) visitLayout(w, layout, placed);
        std::vector<QWidget*> loose;
        for (QObject* o : w->children())
            if (auto* child = qobject_cast<QWidget*>(o); child && !child->isWindow() && !placed.contains(child) && !isGuest(child))
                loose.push_back(child);
        // Children outside any layout are read top to bottom, then left to right. The stable sort
        // keeps child order for equal positions.
        std::stable_sort(loose.begin(), loose.end(), [](const QWidget* a, const QWidget* b) {
            return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
        });
        for (QWidget* child : loose) visitChild(w, child);
        // Guests of this host still unread are read after all its children.
        readGuestsBefore(w, nullptr);
    }

    void visitChild(const QWidget* host, QWidget* child) {
        // Hidden children do not trigger guest reading in a stop-only walk, so they cannot pull
        // guests ahead of visible controls.
        if (!child->isHidden() || everyWidget) readGuestsBefore(host, child);
        visit(child);
    }

    // Nested layouts recurse with the same host and placed set; spacer items are neither widgets
    // nor layouts and are skipped.
    void visitLayout(QWidget* host, QLayout* layout, QSet<QWidget*>& placed) {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            if (QWidget* child = item->widget()) {
                placed.insert(child);
                // A guest found in a layout is still marked as placed, but it is read only through
                // the guest rule.
                if (!isGuest(child)) visitChild(host, child);
            } else if (QLayout* inner = item->layout()) {
                visitLayout(host, inner, placed);
            }
        }
    }
};

std::vector<QWidget*> walk(const StudioReadingPlan& plan, bool everyWidget) {
    std::vector<QWidget*> out;
    // A null root yields an empty order.
    if (!plan.root) return out;
    ReadingWalk reading{everyWidget, out, {}};
    for (const auto& [guest, host] : plan.readWithin)
        if (guest && host && plan.root->isAncestorOf(host)) reading.guests.push_back({guest, host});
    reading.visit(plan.root);
    if (const QWidget* last = plan.last)
        std::stable_partition(out.begin(), out.end(), [last](QWidget* w) { return w != last && !last->isAncestorOf(w); });
    return out;
}

// Focus on a control that is no stop (one just hidden, disabled or clicked) moves to
// the nearest stop from where it stands, after it (before it going back), else on
// the other side; null when it stands nowhere under the root.
QWidget* nearestStop(const StudioReadingPlan& plan, const std::vector<QWidget*>& order, QWidget* focused, bool next) {
    // The full walk, including hidden widgets and non-stops, finds where the focused widget stands
    // even when it no longer counts as a stop.
    const std::vector<QWidget*> every = walk(plan, true);
    const auto here = std::find(every.begin(), every.end(), focused);
    if (here == every.end()) return nullptr;
    const QSet<QWidget*> stops(order.begin(), order.end());
    const auto isStop = [&stops](QWidget* w) { return stops.contains(w); };
    const auto after = std::find_if(here, every.end(), isStop);
    const auto before = std::find_if(std::make_reverse_iterator(here), every.rend(), isStop);
    QWidget* const later = after != every.end() ? *after : nullptr;
    QWidget* const earlier = before != every.rend() ? *before : nullptr;
    // Going forward prefers the next stop after it and falls back to the one before; going back
    // does the reverse.
    return next ? (later ? later : earlier) : (earlier ? earlier : later);
}

} // namespace

// Tab stops only.
std::vector<QWidget*> studioReadingOrder(const StudioReadingPlan& plan) { return walk(plan, false); }

std::vector<QWidget*> studioReadingOrder(QWidget* root, const QWidget* last) {
    // Shorthand with no guests.
    return studioReadingOrder(StudioReadingPlan{root, last, {}});
}

bool studioMoveFocus(const StudioReadingPlan& plan, bool next) {
    const std::vector<QWidget*> order = studioReadingOrder(plan);
    // Returns false only when there are no stops; otherwise something always receives focus.
    if (order.empty()) return false;
    QWidget* focused = QApplication::focusWidget();
    const int count = static_cast<int>(order.size());
    QWidget* target = nullptr;
    // The focused control itself, else the stop that holds it (a combo's editor); a
    // stop may hold stops of its own (a row with its buttons).
    auto at = std::find(order.begin(), order.end(), focused);
    if (at == order.end() && focused)
        at = std::find_if(order.begin(), order.end(), [focused](QWidget* w) { return w->isAncestorOf(focused); });
    if (at != order.end()) {
        const int from = static_cast<int>(at - order.begin());
        // Wraps at both ends. With 5 stops, moving back from index 0 gives (0 - 1 + 5) % 5 = 4,
        // and moving forward from 4 gives 0.
        target = order[static_cast<std::size_t>((from + (next ? 1 : -1) + count) % count)];
    } else if (focused && plan.root->isAncestorOf(focused)) {
        // Focus under the root but neither a stop nor inside one goes to the nearest stop from its
        // position.
        target = nearestStop(plan, order, focused, next);
    }
    // No focus, focus outside the root, or no nearest stop: start from the first stop going
    // forward, or the last going back.
    if (!target) target = next ? order.front() : order.back();
    // The focus tracker brings it into view.
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void studioScrollIntoView(QScrollArea* area, QWidget* child) {
    // Deferred to the event loop so widgets just added or resized are laid out first. The timer's
    // context is the area, so it does not fire after the area is gone, and the QPointer skips a
    // child deleted meanwhile.
    QTimer::singleShot(0, area, [area, target = QPointer<QWidget>(child)] {
        if (!target) return;
        // The list's new size and the scroll bars' range come with layout requests.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Activating the content layout between two flushes of pending layout requests lets
        // geometry and scroll ranges settle before scrolling, with zero margins.
        if (QLayout* layout = area->widget() ? area->widget()->layout() : nullptr) layout->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        area->ensureWidgetVisible(target, 0, 0);
    });
}

void studioWheelNeedsFocus(QAbstractSlider* slider) {
    // StrongFocus lets a click or Tab give the slider the focus that unlocks its wheel.
    slider->setFocusPolicy(Qt::StrongFocus);
    slider->installEventFilter(new WheelNeedsFocus(slider));
}

// ---- StudioLevelMeter ------------------------------------------------------

StudioLevelMeter::StudioLevelMeter(int height, Shape shape, bool gradientOverFill, QWidget* parent)
    : QWidget(parent), height_(height), shape_(shape), gradientOverFill_(gradientOverFill),
      animation_(new QVariantAnimation(this)) {
    VeskAccessibility::markLevelMeter(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(height);
    // Each new level eases linearly to its target over 60 ms.
    animation_->setDuration(60);
    animation_->setEasingCurve(QEasingCurve::Linear);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // shown_ is the painted level and target_ the latest requested one.
        shown_ = v.toDouble();
        update();
    });
}

void StudioLevelMeter::setFraction(double fraction) {
    // Non-finite input reads as 0; everything else is clamped to 0 to 1.
    const double clamped = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    // A repeated target does not restart an animation already heading there.
    if (clamped == target_) return;
    target_ = clamped;
    animation_->stop();
    // A hidden meter jumps straight to the target, so it shows the right level when it appears.
    if (!isVisible()) {
        shown_ = target_;
        return;
    }
    // Starting from the current shown value lets an update that arrives mid-animation continue
    // from where the bar is.
    animation_->setStartValue(shown_);
    animation_->setEndValue(target_);
    animation_->start();
}

void StudioLevelMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, 0, width(), height_);
    const auto shapeOf = [this](const QRectF& r) {
        return shape_ == Shape::capsule ? VeskContinuousShape::capsule(r) : VeskContinuousShape::roundedRect(r, 3);
    };
    VeskContinuousShape::fill(p, shapeOf(track), QColor::fromRgbF(0, 0, 0, 0.45f));
    // Fill width is proportional to the shown level; a 200 px track at 0.25 fills 50 px. Anything
    // under half a pixel paints only the track.
    const double w = track.width() * shown_;
    if (w <= 0.5) return;
    const QRectF filled(0, 0, w, height_);
    // With gradientOverFill the success-to-danger ramp spans only the filled part, so the full
    // ramp is always visible. Otherwise it spans the whole track, so the color at the tip reflects
    // the level.
    QLinearGradient gradient(0, 0, gradientOverFill_ ? w : track.width(), 0);
    gradient.setColorAt(0, VeskGlassTokens::success());
    gradient.setColorAt(0.5, VeskGlassTokens::warning());
    gradient.setColorAt(1, VeskGlassTokens::danger());
    p.setPen(Qt::NoPen);
    p.setBrush(gradient);
    p.drawPath(shapeOf(filled));
}

// ---- StudioDivider ---------------------------------------------------------

StudioDivider::StudioDivider(Qt::Orientation orientation, int length, QWidget* parent)
    : QWidget(parent), orientation_(orientation) {
    // Horizontal dividers are 1 px high and expand in width. Vertical ones are 1 px wide, with a
    // fixed height only when a positive length is given.
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        if (length > 0) setFixedHeight(length);
    }
}

void StudioDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), VeskGlassTokens::borderSubtle());
}

// ---- StudioSlider ----------------------------------------------------------

namespace {
// About this many positions, so a drag stays continuous.
constexpr int kSliderSteps = 10000;

// Arrow steps across a range `shownSpan` wide in the read-out's units: each the power
// of ten nearest a hundredth of it (0.001 of 0–0.15, 1% of 0–200%, 10 ms of 100–1000 ms).
int arrowStepsAcross(double shownSpan) {
    // Non-finite or non-positive spans fall back to 100 arrow steps.
    if (!std::isfinite(shownSpan) || shownSpan <= 0) return 100;
    // For example, a span of 0.15 gives 0.0015, whose log10 of about -2.82 rounds to -3, so each
    // arrow is 0.001 and there are 150 steps.
    const double arrow = std::pow(10.0, std::round(std::log10(shownSpan / 100)));
    // At least one step, for spans that round down to zero.
    return std::max(1, static_cast<int>(std::lround(shownSpan / arrow)));
}
} // namespace

StudioSlider::StudioSlider(double minimum, double maximum, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), minimum_(minimum), maximum_(maximum) {
    // Initial position range; setShownUnits in the constructor resizes it to fit the arrow steps.
    setRange(0, kSliderSteps);
    studioWheelNeedsFocus(this);
    setMinimumWidth(36);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(
        "QSlider { min-height: 16px; max-height: 16px; background: transparent; }"
        "QSlider::groove:horizontal { height: 4px; border-radius: 2px; background: rgba(255,255,255,0.16); }"
        "QSlider::sub-page:horizontal { height: 4px; border-radius: 2px; background: rgba(169,139,255,0.9); }"
        "QSlider::handle:horizontal { width: 14px; height: 14px; margin: -5px 0; border-radius: 7px;"
        " background: rgba(255,255,255,0.96); }");
    // Every position change emits the mapped double, except changes made under a QSignalBlocker.
    connect(this, &QSlider::valueChanged, this, [this](int) { emit edited(doubleValue()); });
    // A key from a dragged value lands on the nearest value the arrows reach.
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (action == SliderSingleStepAdd || action == SliderSingleStepSub || action == SliderPageStepAdd ||
            action == SliderPageStepSub)
            setSliderPosition(static_cast<int>(std::lround(double(sliderPosition()) / singleStep())) * singleStep());
    });
    // Never the raw position (0–10000) to a screen reader.
    setShownUnits(1);
}

void StudioSlider::setValueQuietly(double value) {
    const QSignalBlocker quiet(this);
    // Non-finite values fall back to the minimum. The mapping needs maximum_ to differ from
    // minimum_.
    if (!std::isfinite(value)) value = minimum_;
    const double t = (std::clamp(value, minimum_, maximum_) - minimum_) / (maximum_ - minimum_);
    // maximum() is the current position range, which setShownUnits may have moved away from 10000.
    setValue(static_cast<int>(std::lround(t * maximum())));
}

void StudioSlider::setShownUnits(double scale, const QWidget* readOut) {
    // A whole number of positions per arrow, so every arrow and page lands on a value
    // the read-out shows; a page is about a tenth of the range.
    const int arrows = arrowStepsAcross(std::abs(scale * (maximum_ - minimum_)));
    // For example, 150 arrows give 10000 / 150, which rounds to 67 positions per arrow, so the
    // range becomes 10050. With 200 arrows it stays 10000 at 50 per arrow.
    const int perArrow = std::max(1, static_cast<int>(std::lround(double(kSliderSteps) / arrows)));
    if (maximum() != arrows * perArrow) {
        // The double value is captured before the range changes and then reapplied, so resizing
        // the range keeps the shown value without emitting edited.
        const double shown = doubleValue();
        {
            const QSignalBlocker quiet(this);
            setRange(0, arrows * perArrow);
        }
        setValueQuietly(shown);
    }
    setSingleStep(perArrow);
    // A page is about a tenth of the arrows, so 150 arrows give 15 arrows per page.
    setPageStep(perArrow * std::max(1, static_cast<int>(std::lround(arrows / 10.0))));
    // The bus's minimum increment follows the single step.
    VeskAccessibility::setShownValue(this, scale * minimum_, scale * maximum_, readOut);
}

double StudioSlider::doubleValue() const {
    // Maps the position back linearly; maximum() is at least 1, because arrows and perArrow are
    // each at least 1.
    return minimum_ + (maximum_ - minimum_) * static_cast<double>(value()) / maximum();
}

// ---- style helpers ---------------------------------------------------------

namespace StudioShellStyle {

// Builds a look for a stretching record-style button: bold 12.5 font, 13-point symbol, symbol and
// text 6 px apart, with the caller's colors, radius and vertical padding.
StudioChipLook recordButtonLook(const QColor& symbolColor, const QColor& textColor, const QColor& fill, double radius,
                                double paddingV) {
    StudioChipLook look;
    look.font = VeskFonts::interface(12.5, QFont::Bold);
    look.symbolPoints = 13;
    look.symbolColor = symbolColor;
    look.textColor = textColor;
    look.fill = fill;
    look.radius = radius;
    look.paddingH = 10;
    look.paddingV = paddingV;
    look.spacing = 6;
    look.stretches = true;
    return look;
}

StudioChipLook switchSegmentLook(bool current, QFont::Weight currentWeight, const QColor& currentFill,
                                 const QColor& idleFill, double paddingH) {
    StudioChipLook look;
    // The current segment uses the caller's weight, white text and the current fill; idle segments
    // use medium weight, secondary text and the idle fill. The symbol color always follows the
    // text color.
    look.font = VeskFonts::interface(11, current ? currentWeight : QFont::Medium);
    look.textColor = current ? QColor(Qt::white) : VeskGlassTokens::textSecondary();
    look.symbolColor = look.textColor;
    look.symbolPoints = 11;
    look.paddingH = paddingH;
    look.paddingV = 5.5;
    look.radius = 7;
    look.fill = current ? currentFill : idleFill;
    return look;
}

QMenu* makeMenu(QWidget* parent) {
    // The look is the application's (StudioApplicationStyle), shared by every menu.
    return new QMenu(parent);
}

void styleComboBox(QWidget* combo) {
    // Works on any widget, because it only sets a font and a QComboBox style sheet.
    combo->setFont(VeskFonts::interface(12));
    combo->setStyleSheet(
        "QComboBox { color: rgba(255,255,255,0.94); background: rgba(255,255,255,0.10);"
        " border: 1px solid rgba(255,255,255,0.14); border-radius: 7px; padding: 3px 8px; }"
        "QComboBox::drop-down { border: none; width: 18px; }"
        "QComboBox QAbstractItemView { background: #1d1730; color: rgba(255,255,255,0.94);"
        " selection-background-color: rgba(169,139,255,0.38); border: 1px solid rgba(255,255,255,0.16); }");
}

// QString::fromStdString reads the bytes as UTF-8.
QString qs(const std::string& text) { return QString::fromStdString(text); }

// Doubles each ampersand so a menu shows it literally instead of taking it as a mnemonic marker;
// "Save & Load" becomes "Save && Load".
QString menuText(const std::string& text) { return qs(text).replace('&', QStringLiteral("&&")); }

} // namespace StudioShellStyle
