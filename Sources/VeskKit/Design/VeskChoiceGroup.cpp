#include "VeskChoiceGroup.h"

#include <QAbstractButton>
#include <QSignalBlocker>
#include <QWidget>

namespace {
constexpr const char* kDefaultName = "veskDefaultChoiceGroup";

// Hidden on purpose, not merely not shown yet (a new child is hidden until its
// window shows).
bool canTakeFocus(const QAbstractButton* b) {
    const bool hidden = b->isHidden() && b->testAttribute(Qt::WA_WState_ExplicitShowHide);
    return !hidden && b->isEnabled() && b->focusPolicy() != Qt::NoFocus;
}
} // namespace

VeskChoiceGroup::VeskChoiceGroup(QObject* parent) : QButtonGroup(parent) { setExclusive(true); }

void VeskChoiceGroup::add(QAbstractButton* button) {
    if (button->group() == this) return;
    if (QButtonGroup* old = button->group()) old->removeButton(button);
    button->setCheckable(true);
    // Auto-exclusive as well: Qt's arrow keys then move to any member, whatever its
    // focus policy, within the group's own list.
    button->setAutoExclusive(true);
    // Qt leaves a group's other members only the click when one of them takes focus;
    // with that they stay focusable for a screen reader.
    button->setFocusPolicy(Qt::FocusPolicy(button->focusPolicy() | Qt::ClickFocus));
    addButton(button);
    keepOneTabStop();
}

void VeskChoiceGroup::keepOneTabStop() {
    // As Qt does for a group that has had focus, from the start: windows that walk
    // Qt's own focus chain also meet the group once.
    QAbstractButton* stop = tabStop();
    for (QAbstractButton* b : buttons()) {
        const Qt::FocusPolicy policy = b->focusPolicy();
        const auto wanted = Qt::FocusPolicy(b == stop ? (policy | Qt::TabFocus) : (policy & ~Qt::TabFocus));
        if (wanted != policy) b->setFocusPolicy(wanted);
    }
}

QAbstractButton* VeskChoiceGroup::tabStop() const {
    QAbstractButton* chosen = nullptr;
    QAbstractButton* first = nullptr;
    for (QAbstractButton* b : buttons()) {
        if (!canTakeFocus(b)) continue;
        if (b->hasFocus()) return b;
        if (!chosen && b->isChecked()) chosen = b;
        if (!first) first = b;
    }
    return chosen ? chosen : first;
}

VeskChoiceGroup* VeskChoiceGroup::of(const QAbstractButton* button) {
    return button ? qobject_cast<VeskChoiceGroup*>(button->group()) : nullptr;
}

VeskChoiceGroup* VeskChoiceGroup::defaultFor(QWidget* parent) {
    if (auto* group = parent->findChild<VeskChoiceGroup*>(QLatin1String(kDefaultName), Qt::FindDirectChildrenOnly))
        return group;
    auto* group = new VeskChoiceGroup(parent);
    group->setObjectName(QLatin1String(kDefaultName));
    return group;
}

void VeskChoiceGroup::setChosen(QAbstractButton* button, bool chosen) {
    button->setCheckable(true);
    if (button->isChecked() == chosen) return;
    const QSignalBlocker quiet(button);
    QButtonGroup* group = button->group();
    if (!chosen && group && group->exclusive()) {
        // The chosen member of an exclusive group cannot be unchosen directly; here
        // no other member is chosen instead.
        group->setExclusive(false);
        button->setChecked(false);
        group->setExclusive(true);
    } else {
        button->setChecked(chosen);
    }
    if (chosen && group && group->exclusive()) {
        // Qt unchecks the one chosen before by its nextCheckState(), which members
        // leave empty: the group unchecks the others itself.
        group->setExclusive(false);
        for (QAbstractButton* other : group->buttons())
            if (other != button && other->isChecked()) {
                const QSignalBlocker quietOther(other);
                other->setChecked(false);
            }
        group->setExclusive(true);
    }
    if (auto* choice = qobject_cast<VeskChoiceGroup*>(group)) choice->keepOneTabStop();
}
