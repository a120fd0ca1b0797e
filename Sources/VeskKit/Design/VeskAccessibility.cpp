/*
 * Shapes how the application's widgets appear to assistive technology. Setter functions record
 * roles, selection, labels, slider ranges and availability as dynamic properties on widgets, and
 * the factory installed by install reads those properties when Qt asks for an interface. Qt keeps
 * an interface once it is made, so a widget's first mark deletes any existing one, letting the
 * factory build the right class on the next query. moveQuietly briefly wraps Qt's update handler
 * so one widget's hide and show events are dropped while it is moved.
 */
#include "VeskAccessibility.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointF>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace VeskAccessibility {

namespace {

// These dynamic properties link the setters to the interfaces. Interfaces read them on every
// query, so a changed value needs no new interface.
constexpr const char* roleProperty = "veskAccessibleRole";
constexpr const char* selectedProperty = "veskAccessibleSelected";
constexpr const char* labelProperty = "veskAccessibleLabel";
constexpr const char* shownRangeProperty = "veskAccessibleShownRange";
constexpr const char* readOutProperty = "veskAccessibleReadOut";
constexpr const char* unavailableProperty = "veskAccessibleUnavailable";

bool usable(const QWidget* widget) { return widget->isEnabled() && !widget->property(unavailableProperty).toBool(); }

// Stored as a QPointer, so a deleted target reads as null.
QWidget* widgetIn(const QWidget* widget, const char* property) {
    return widget->property(property).value<QPointer<QWidget>>().data();
}

// The widget's own relations and, when it has one, the title it is labelled by.
QList<QPair<QAccessibleInterface*, QAccessible::Relation>> withLabel(
    const QWidget* widget, QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations,
    QAccessible::Relation match) {
    // The label relation is added only when the caller's mask asks for Label.
    if (!(match & QAccessible::Label)) return relations;
    if (QWidget* label = widgetIn(widget, labelProperty))
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label))
            relations.append({iface, QAccessible::Label});
    return relations;
}

// A widget marked with a role; a selectable one reports its selection, and a
// selectable button (a row a person picks) is pressed as a click would.
class MarkedWidget : public QAccessibleWidget {
public:
    MarkedWidget(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const QVariant selected = widget()->property(selectedProperty);
        // The property exists only once setSelectable has run, so unmarked widgets stay
        // non-selectable.
        if (selected.isValid()) {
            s.selectable = true;
            s.selected = selected.toBool();
        }
        return s;
    }
    QStringList actionNames() const override {
        QStringList names;
        if (pressable()) names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        // The static cast relies on pressable having confirmed a QAbstractButton.
        if (name == pressAction() && pressable()) static_cast<QAbstractButton*>(widget())->click();
        else QAccessibleWidget::doAction(name);
    }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override {
        return withLabel(widget(), QAccessibleWidget::relations(match), match);
    }

private:
    bool pressable() const {
        return widget()->isEnabled() && qobject_cast<QAbstractButton*>(widget()) &&
               widget()->property(selectedProperty).isValid();
    }
};

// Every button of ours, as Qt's own interface reports it, with one difference: its
// action is a click. Qt's "Toggle" flips the checked state without emitting clicked,
// so the controller never heard it and the control showed a state the studio was not
// in; our toggles only ask the controller, which then sets what they show.
class Button : public QAccessibleWidget {
public:
    explicit Button(QAbstractButton* button) : QAccessibleWidget(button) {}

    // A menu button outranks checkability. An auto-exclusive checkable button reports as a radio
    // button.
    QAccessible::Role role() const override {
        if (menu()) return QAccessible::ButtonMenu;
        if (button()->isCheckable())
            return button()->autoExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
        return QAccessible::Button;
    }
    QString text(QAccessible::Text t) const override {
        QString out;
        if (t == QAccessible::Name) {
            out = widget()->accessibleName();
            // Mnemonic markers are removed, so "&Record" is read as "Record".
            if (out.isEmpty()) out = QString(button()->text()).remove(QLatin1Char('&'));
        }
        return out.isEmpty() ? QAccessibleWidget::text(t) : out;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // An unavailable button reports disabled while staying enabled for focus.
        if (!usable(widget())) s.disabled = true;
        s.checkable = button()->isCheckable();
        s.checked = button()->isChecked();
        s.pressed = button()->isDown();
        if (auto* push = qobject_cast<QPushButton*>(button())) {
            s.defaultButton = push->isDefault();
            s.hasPopup = push->menu() != nullptr;
        }
        return s;
    }
    // At most one primary action is offered, chosen with the same precedence as role.
    QStringList actionNames() const override {
        QStringList names;
        if (usable(widget())) {
            if (menu()) names << showMenuAction();
            else if (button()->isCheckable()) names << toggleAction();
            else names << pressAction();
        }
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        // A waiting button does nothing, but it keeps the focus, so it may be given it.
        if (!usable(widget()) && name != setFocusAction()) return;
        if (name == showMenuAction() && menu()) menu()->showMenu();
        else if (name == pressAction() || name == toggleAction()) button()->click();
        else QAccessibleWidget::doAction(name);
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        // Only the press action reports the button's shortcut, in platform text.
        if (name == pressAction() && !button()->shortcut().isEmpty())
            return {button()->shortcut().toString(QKeySequence::NativeText)};
        return {};
    }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override {
        return withLabel(widget(), QAccessibleWidget::relations(match), match);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
    QPushButton* menu() const {
        auto* push = qobject_cast<QPushButton*>(button());
        return push && push->menu() ? push : nullptr;
    }
};

// A slider in the units its read-out shows (0.015, −55%), where Qt's own reports the
// raw position (1000 of 0–10000).
class Slider : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit Slider(QAbstractSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    // Exposes the value interface, which the plain widget interface does not provide.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            // The read-out text is spoken as shown, units included.
            if (const QString shown = readOutText(); !shown.isEmpty()) return shown;
            return QString::number(currentValue().toDouble());
        }
        return QAccessibleWidget::text(t);
    }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override {
        return withLabel(widget(), QAccessibleWidget::relations(match), match);
    }

    QVariant currentValue() const override {
        // The number on screen when there is one ("—" for a value that cannot be shown
        // has none), else the position in the shown units.
        static const QRegularExpression number(QStringLiteral(R"(([-+\x{2212}]?)\s*(\d+(?:[.,]\d+)?))"));
        // Example: "−55%" captures the sign "−" and 55, giving −55. "0,015 s" gives 0.015. Text
        // with no digits falls back to the position.
        const QRegularExpressionMatch m = number.match(readOutText());
        if (m.hasMatch()) {
            bool ok = false;
            const double magnitude = QString(m.captured(2)).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
            if (ok) return m.captured(1).isEmpty() || m.captured(1) == QLatin1String("+") ? magnitude : -magnitude;
        }
        return shownAt(slider()->value());
    }
    // Example: range (0, 0.03) on a 0–10000 slider with value 0.015 gives share 0.5 and position
    // 5000. A reversed range such as (10, 0) works because span is negative. A zero span does
    // nothing.
    void setCurrentValue(const QVariant& value) override {
        const QPointF range = shownRange();
        const double span = range.y() - range.x();
        if (span == 0) return;
        const double share = std::clamp((value.toDouble() - range.x()) / span, 0.0, 1.0);
        slider()->setValue(slider()->minimum() + qRound(share * (slider()->maximum() - slider()->minimum())));
    }
    // Minimum and maximum are ordered here, whichever end of the shown range is larger.
    QVariant maximumValue() const override {
        const QPointF range = shownRange();
        return std::max(range.x(), range.y());
    }
    QVariant minimumValue() const override {
        const QPointF range = shownRange();
        return std::min(range.x(), range.y());
    }
    // Example: range 0–0.03 over 10000 steps with single step 100 gives 0.0003.
    QVariant minimumStepSize() const override {
        const int steps = slider()->maximum() - slider()->minimum();
        const QPointF range = shownRange();
        return steps > 0 ? std::abs(range.y() - range.x()) * slider()->singleStep() / steps : 0.0;
    }

private:
    QAbstractSlider* slider() const { return static_cast<QAbstractSlider*>(widget()); }
    QPointF shownRange() const { return widget()->property(shownRangeProperty).toPointF(); }
    double shownAt(int position) const {
        const int steps = slider()->maximum() - slider()->minimum();
        const QPointF range = shownRange();
        const double share = steps > 0 ? double(position - slider()->minimum()) / steps : 0;
        return range.x() + (range.y() - range.x()) * share;
    }
    QString readOutText() const {
        // A QLabel read-out gives its text. Any other widget gives its accessible name.
        const QWidget* readOut = widgetIn(widget(), readOutProperty);
        if (!readOut) return {};
        if (const auto* label = qobject_cast<const QLabel*>(readOut)) return label->text();
        return readOut->accessibleName();
    }
};

// The application with its shown pop-up windows among its children, so a screen
// reader finds an open menu or popover by walking the tree.
class Application : public QAccessibleApplication {
public:
    // The roots are rebuilt on every call, so indexes hold only while the window list is
    // unchanged.
    int childCount() const override { return int(roots().size()); }
    QAccessibleInterface* child(int index) const override {
        const auto all = roots();
        return index >= 0 && index < all.size() ? all.at(index) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return int(roots().indexOf(const_cast<QAccessibleInterface*>(child)));
    }

private:
    static QList<QAccessibleInterface*> roots() {
        QList<QAccessibleInterface*> out;
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            if (w->type() == Qt::Desktop) continue;
            // Hidden pop-ups are skipped so closed menus do not linger in the tree.
            if (w->type() == Qt::Popup && !w->isVisible()) continue;
            if (QAccessibleInterface* root = w->accessibleRoot()) out << root;
        }
        return out;
    }
};

// The checks run in order: a role mark wins over the slider and button cases, a slider qualifies
// only after setShownValue, and tool buttons fall through. Returning nullptr lets Qt's own
// factories answer.
QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (object == qApp) return new Application;
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    const QVariant role = widget->property(roleProperty);
    if (role.isValid()) return new MarkedWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
    if (auto* slider = qobject_cast<QAbstractSlider*>(widget); slider && widget->property(shownRangeProperty).isValid())
        return new Slider(slider);
    // Tool buttons (Qt's own, inside its menus and scroll areas) keep Qt's interface.
    if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !qobject_cast<QToolButton*>(widget))
        return new Button(button);
    // Reached only for classes no other factory claims: a plain widget.
    if (className == QLatin1String("QWidget") && widget->isWindow())
        return new QAccessibleWidget(widget, widget->windowType() == Qt::Popup ? QAccessible::Dialog : QAccessible::Window);
    return nullptr;
}

// Tells a screen reader that `changed` (one flag) changed on `widget`.
void announceState(QWidget* widget, QAccessible::State changed) {
    // Events are built only while a screen reader is listening.
    if (!QAccessible::isActive()) return;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

// An interface made before a mark goes, so the next one carries it.
void forgetInterface(QWidget* widget) {
    if (QAccessible::isActive())
        if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

// An unchanged role returns early, so repeated calls keep the existing interface.
void mark(QWidget* widget, QAccessible::Role role) {
    const QVariant before = widget->property(roleProperty);
    if (before.isValid() && before.toInt() == role) return;
    forgetInterface(widget);
    widget->setProperty(roleProperty, int(role));
}

} // namespace

// The static flag is not guarded against concurrent calls, which is why install belongs on the GUI
// thread.
void install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(factory);
    // The application's interface may have been made before the factory was there.
    QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
    // A stale application interface is deleted, and the re-query then builds an Application
    // through the factory.
    if (app && !dynamic_cast<Application*>(app)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(app));
        QAccessible::queryAccessibleInterface(qApp);
    }
}

void setSelectable(QWidget* widget, bool selected) {
    mark(widget, QAccessible::ListItem);
    const QVariant before = widget->property(selectedProperty);
    // The first call always stores and announces, because the property starts unset.
    if (before.isValid() && before.toBool() == selected) return;
    widget->setProperty(selectedProperty, selected);
    QAccessible::State changed;
    changed.selected = true;
    announceState(widget, changed);
}

void markLevelMeter(QWidget* widget) { mark(widget, QAccessible::ProgressBar); }

void markStatus(QWidget* widget) { mark(widget, QAccessible::StaticText); }

void setUnavailable(QWidget* widget, bool unavailable) {
    // An unset property reads false, so a first call with false does nothing.
    if (widget->property(unavailableProperty).toBool() == unavailable) return;
    widget->setProperty(unavailableProperty, unavailable);
    QAccessible::State changed;
    changed.disabled = true;
    announceState(widget, changed);
}

void markNotification(QWidget* widget) { mark(widget, QAccessible::Notification); }

void markGroup(QWidget* widget) { mark(widget, QAccessible::Grouping); }

void setLabelledBy(QWidget* widget, QWidget* label) {
    if (widgetIn(widget, labelProperty) == label) return;
    widget->setProperty(labelProperty, QVariant::fromValue(QPointer<QWidget>(label)));
}

void setShownValue(QAbstractSlider* slider, double shownAtMinimum, double shownAtMaximum, const QWidget* readOut) {
    const QPointF range(shownAtMinimum, shownAtMaximum);
    const bool known = slider->property(shownRangeProperty).isValid();
    if (known && slider->property(shownRangeProperty).toPointF() == range && widgetIn(slider, readOutProperty) == readOut)
        return;
    // Only a slider's first marking needs a new interface. Later range or read-out changes are
    // read at query time.
    if (!known) forgetInterface(slider);
    slider->setProperty(shownRangeProperty, range);
    slider->setProperty(readOutProperty, QVariant::fromValue(QPointer<QWidget>(const_cast<QWidget*>(readOut))));
}

namespace {

// This state is shared by moveQuietly and passQuietly for the length of one move only.
QPointer<QWidget> quietWidget;
QAccessible::UpdateHandler outerHandler = nullptr;

void passQuietly(QAccessibleEvent* event) {
    const QAccessible::Event type = event->type();
    // Only show and hide events of the moved widget or its descendants are dropped. Every other
    // event passes on.
    if (type == QAccessible::ObjectShow || type == QAccessible::ObjectHide)
        if (auto* widget = qobject_cast<QWidget*>(event->object());
            widget && quietWidget && (widget == quietWidget || quietWidget->isAncestorOf(widget)))
            return;
    if (outerHandler) {
        outerHandler(event);
        return;
    }
    // Without a handler, Qt hands the event to its own bridge.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(passQuietly);
}

} // namespace

void moveQuietly(QWidget* widget, const std::function<void()>& move) {
    // With no screen reader active, or during a move already in progress, `move` runs plainly.
    if (!QAccessible::isActive() || quietWidget) {
        move();
        return;
    }
    quietWidget = widget;
    // installUpdateHandler returns the previous handler, which is kept for forwarding and restored
    // afterwards.
    outerHandler = QAccessible::installUpdateHandler(passQuietly);
    move();
    QAccessible::installUpdateHandler(outerHandler);
    outerHandler = nullptr;
    quietWidget = nullptr;
}

} // namespace VeskAccessibility
