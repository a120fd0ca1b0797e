#include "VeskAccessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QToolButton>
#include <QVariant>
#include <QWidget>
#include <QWindow>

namespace VeskAccessibility {

namespace {

constexpr const char* roleProperty = "veskAccessibleRole";
constexpr const char* selectedProperty = "veskAccessibleSelected";

// A widget marked with a role; a selectable one reports its selection, and a
// selectable button (a row a person picks) is pressed as a click would.
class MarkedWidget : public QAccessibleWidget {
public:
    MarkedWidget(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const QVariant selected = widget()->property(selectedProperty);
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
        if (name == pressAction() && pressable()) static_cast<QAbstractButton*>(widget())->click();
        else QAccessibleWidget::doAction(name);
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
            if (out.isEmpty()) out = QString(button()->text()).remove(QLatin1Char('&'));
        }
        return out.isEmpty() ? QAccessibleWidget::text(t) : out;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = button()->isCheckable();
        s.checked = button()->isChecked();
        s.pressed = button()->isDown();
        if (auto* push = qobject_cast<QPushButton*>(button())) {
            s.defaultButton = push->isDefault();
            s.hasPopup = push->menu() != nullptr;
        }
        return s;
    }
    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled()) {
            if (menu()) names << showMenuAction();
            else if (button()->isCheckable()) names << toggleAction();
            else names << pressAction();
        }
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (!widget()->isEnabled()) return;
        if (name == showMenuAction() && menu()) menu()->showMenu();
        else if (name == pressAction() || name == toggleAction()) button()->click();
        else QAccessibleWidget::doAction(name);
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == pressAction() && !button()->shortcut().isEmpty())
            return {button()->shortcut().toString(QKeySequence::NativeText)};
        return {};
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
    QPushButton* menu() const {
        auto* push = qobject_cast<QPushButton*>(button());
        return push && push->menu() ? push : nullptr;
    }
};

// The application with its shown pop-up windows among its children, so a screen
// reader finds an open menu or popover by walking the tree.
class Application : public QAccessibleApplication {
public:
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
            if (w->type() == Qt::Popup && !w->isVisible()) continue;
            if (QAccessibleInterface* root = w->accessibleRoot()) out << root;
        }
        return out;
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (object == qApp) return new Application;
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    const QVariant role = widget->property(roleProperty);
    if (role.isValid()) return new MarkedWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
    // Tool buttons (Qt's own, inside its menus and scroll areas) keep Qt's interface.
    if (auto* button = qobject_cast<QAbstractButton*>(widget); button && !qobject_cast<QToolButton*>(widget))
        return new Button(button);
    // Reached only for classes no other factory claims: a plain widget.
    if (className == QLatin1String("QWidget") && widget->isWindow())
        return new QAccessibleWidget(widget, widget->windowType() == Qt::Popup ? QAccessible::Dialog : QAccessible::Window);
    return nullptr;
}

void mark(QWidget* widget, QAccessible::Role role) {
    const QVariant before = widget->property(roleProperty);
    if (before.isValid() && before.toInt() == role) return;
    // An interface made before the mark goes, so the next one carries it.
    if (QAccessible::isActive())
        if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    widget->setProperty(roleProperty, int(role));
}

} // namespace

void install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(factory);
    // The application's interface may have been made before the factory was there.
    QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
    if (app && !dynamic_cast<Application*>(app)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(app));
        QAccessible::queryAccessibleInterface(qApp);
    }
}

void setSelectable(QWidget* widget, bool selected) {
    mark(widget, QAccessible::ListItem);
    const QVariant before = widget->property(selectedProperty);
    if (before.isValid() && before.toBool() == selected) return;
    widget->setProperty(selectedProperty, selected);
    if (!QAccessible::isActive()) return;
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

void markLevelMeter(QWidget* widget) { mark(widget, QAccessible::ProgressBar); }

void markStatus(QWidget* widget) { mark(widget, QAccessible::StaticText); }

} // namespace VeskAccessibility
