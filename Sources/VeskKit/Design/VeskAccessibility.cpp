#include "VeskAccessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QGuiApplication>
#include <QVariant>
#include <QWidget>
#include <QWindow>

namespace VeskAccessibility {

namespace {

constexpr const char* roleProperty = "veskAccessibleRole";
constexpr const char* selectedProperty = "veskAccessibleSelected";

// A widget marked with a role; a selectable one reports its selection.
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
