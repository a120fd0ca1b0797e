#pragma once

#include <QButtonGroup>

class QAbstractButton;
class QWidget;

// Buttons of which at most one is chosen (a segmented switch, tabs, a row of
// swatches), as a group of their own. Qt's auto-exclusive scope is every such button
// under one parent, found recursively, so two choices side by side ran into each
// other: the arrows crossed from one into the other and could change it, and focus
// in one took the Tab stop of the other. Here the chosen state a screen reader hears,
// the arrow keys and the group's one Tab stop stay inside the group.
//
// The owner decides what is chosen (setChosen); a click only asks it, so members
// must not flip themselves (an empty nextCheckState()).
class VeskChoiceGroup : public QButtonGroup {
    Q_OBJECT
public:
    explicit VeskChoiceGroup(QObject* parent);

    // Joins `button` to the group: it becomes checkable and reports whether it is
    // chosen. A button belongs to one group at a time.
    void add(QAbstractButton* button);

    // The group's one Tab stop: the member with focus, else the chosen one, else the
    // first shown and enabled one; null when no member can take focus.
    QAbstractButton* tabStop() const;

    // The group `button` belongs to, or null.
    static VeskChoiceGroup* of(const QAbstractButton* button);
    // The group of `parent`'s own buttons that joined no group of their own, made on
    // first use.
    static VeskChoiceGroup* defaultFor(QWidget* parent);

    // Shows `button` chosen or not without a click; choosing a member of a group
    // unchooses the others, and a member can also be unchosen, leaving none chosen.
    static void setChosen(QAbstractButton* button, bool chosen);

private:
    // Only the group's stop keeps Tab focus (the others keep the click), so Qt's own
    // focus chain also meets the group once.
    void keepOneTabStop();
};
