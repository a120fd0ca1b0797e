#include "VeskFocusRing.h"

#include "VeskContinuousShape.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFocusEvent>
#include <QHash>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>

#include <functional>

namespace {

// The ring's look: a light blue that stands out from the violet ground, the glass and
// the accent fills alike.
const QColor kRingColor(0x7A, 0xC8, 0xFF);
constexpr double kRingWidth = 2;
constexpr int kOutset = 3;     // the ring sits this far outside the control
constexpr double kRadius = 7;

// Where focus shows: not in menus and pop-up lists, which highlight their own item.
bool drawsFocus(const QWidget* w) {
    if (!w || w->focusPolicy() == Qt::NoFocus || qobject_cast<const QMenu*>(w)) return false;
    if (w->window()->windowType() == Qt::Popup && qobject_cast<const QAbstractItemView*>(w)) return false;
    return true;
}

// Scrolls every scroll area around `w` so it shows.
void scrollIntoView(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p); area && area->widget() && area->widget()->isAncestorOf(w))
            area->ensureWidgetVisible(w);
}

// Follows focus for the whole application. After a key press focus shows, after a
// pointer press it does not, until the next key.
class Tracker : public QObject {
public:
    using QObject::QObject;
    QPointer<VeskFocusRing> shown;
    bool keyboard = false;
    bool lastInputWasKey = false;
    std::function<void(QWidget*)> show;
    std::function<void()> hide;
    // The control each shown window last gave focus to: a window or pop-up that hands
    // focus back to it is a return, not a move.
    QHash<const QWidget*, QPointer<QWidget>> lastFocus;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::FocusIn: {
            auto* w = qobject_cast<QWidget*>(watched);
            if (!w || w != QApplication::focusWidget()) break;
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            QPointer<QWidget>& last = lastFocus[w->window()];
            const bool returned = (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) && last == w;
            last = w;
            // Focus that moves any way but a click (Tab, a shortcut, a program's or a
            // screen reader's SetFocus, a control hiding, a window's first focus)
            // brings its control into view. A clicked control is on screen already and
            // must not move under the pointer; focus that comes back as its window
            // returns to the front or a pop-up closes leaves the view where the person
            // scrolled it.
            if (reason != Qt::MouseFocusReason && !returned) scrollIntoView(w);
            // Focus also moves "by Tab" when the focused control hides (Stop turning
            // into the saved card): only a key pressed last makes that the keyboard's.
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
                keyboard = lastInputWasKey;
            else if (reason == Qt::MouseFocusReason)
                keyboard = false;
            if (keyboard && drawsFocus(w)) show(w);
            else hide();
            break;
        }
        case QEvent::Hide:
            // A window that closes opens again as new (a minimized one is hidden by
            // the window system and stays).
            if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow() && !event->spontaneous())
                lastFocus.remove(w);
            break;
        case QEvent::KeyPress:
            lastInputWasKey = true;
            if (!keyboard) {
                keyboard = true;
                QWidget* w = QApplication::focusWidget();
                if (w && drawsFocus(w)) show(w);
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            lastInputWasKey = false;
            if (keyboard && qobject_cast<QWidget*>(watched)) {
                keyboard = false;
                hide();
            }
            break;
        default:
            break;
        }
        return false;
    }
};

Tracker*& trackerSlot() {
    static Tracker* t = nullptr;
    return t;
}

} // namespace

void VeskFocusRing::install() {
    if (trackerSlot()) return;
    auto* t = new Tracker(qApp);
    trackerSlot() = t;
    t->show = [t](QWidget* target) {
        QWidget* window = target->window();
        if (t->shown && t->shown->parentWidget() != window) {
            t->shown->release();
            t->shown = nullptr;
        }
        if (!t->shown) {
            // One ring per window, made when that window first shows keyboard focus.
            auto* ring = window->findChild<VeskFocusRing*>(QString(), Qt::FindDirectChildrenOnly);
            t->shown = ring ? ring : new VeskFocusRing(window);
        }
        t->shown->follow(target);
    };
    t->hide = [t] {
        if (t->shown) t->shown->release();
    };
    qApp->installEventFilter(t);
}

VeskFocusRing* VeskFocusRing::shown() {
    Tracker* t = trackerSlot();
    return t && t->shown && t->shown->isVisible() ? t->shown.data() : nullptr;
}

VeskFocusRing::VeskFocusRing(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void VeskFocusRing::follow(QWidget* target) {
    release();
    target_ = target;
    // A control deleted while it has focus takes its ring with it.
    targetGone_ = connect(target, &QObject::destroyed, this, [this] { release(); });
    // The control and every widget between it and the window: a move or resize of
    // any of them (a scrolled list) moves the ring.
    for (QWidget* w = target; w && w != parentWidget(); w = w->parentWidget()) {
        w->installEventFilter(this);
        watched_ << w;
    }
    place();
}

void VeskFocusRing::release() {
    for (const auto& w : watched_)
        if (w) w->removeEventFilter(this);
    watched_.clear();
    disconnect(targetGone_);
    target_ = nullptr;
    hide();
}

void VeskFocusRing::place() {
    if (!target_ || !target_->isVisible() || !target_->hasFocus()) {
        hide();
        return;
    }
    QWidget* window = parentWidget();
    QRect ring(target_->mapTo(window, QPoint(0, 0)), target_->size());
    ring.adjust(-kOutset, -kOutset, kOutset, kOutset);
    // Inside a scrolled list the ring is cut where the list cuts its rows.
    QRect visible = window->rect();
    for (QWidget* w = target_->parentWidget(); w && w != window; w = w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget());
        if (area && area->viewport() == w)
            visible &= QRect(w->mapTo(window, QPoint(0, 0)), w->size()).adjusted(-kOutset, -kOutset, kOutset, kOutset);
    }
    const QRect shownPart = ring & visible;
    if (shownPart.isEmpty()) {
        hide();
        return;
    }
    setGeometry(shownPart);
    ring_ = ring.translated(-shownPart.topLeft());
    raise();
    show();
    update();
}

bool VeskFocusRing::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::FocusOut:
        if (event->type() == QEvent::FocusOut && watched != target_) break;
        place();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void VeskFocusRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = kRingWidth;
    QPen pen(kRingColor, w);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(VeskContinuousShape::roundedRect(QRectF(ring_).adjusted(w / 2, w / 2, -w / 2, -w / 2), kRadius));
}
