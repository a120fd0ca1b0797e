#pragma once

#include <functional>

class QAbstractSlider;
class QWidget;

// How the studio's windows and painted controls show to a screen reader over AT-SPI.
// Qt reports a plain top-level widget as a filler and leaves pop-up windows (menus,
// popovers) out of the application's children; both are mended here in one place.
namespace VeskAccessibility {

// Installs the interface factory (once; after the QApplication exists): plain
// top-level widgets report as frames (pop-ups as dialogs), shown pop-up windows are
// children of the application, the widgets marked below report their role and
// state, and a button's accessibility action clicks it (so a toggle asks its owner,
// as a pointer click does, instead of flipping its own checked state).
void install();

// A painted row a person selects (a source in a list): a selectable list item,
// selected while `selected`. Call again whenever the selection changes.
void setSelectable(QWidget* widget, bool selected);

// A painted level meter: a progress bar, named by the widget's accessible name.
void markLevelMeter(QWidget* widget);

// A status tag drawn like a button but not one ("REC 01:05", a badge): a label.
void markStatus(QWidget* widget);

// A control that is unavailable for a moment but keeps the keyboard focus (a button
// waiting for a save): reported as disabled, and its action does nothing; a screen
// reader may still give it the focus.
void setUnavailable(QWidget* widget, bool unavailable);

// A notice that comes and goes by itself (a toast): a notification, named by the
// widget's accessible name, which a screen reader speaks as it shows.
void markNotification(QWidget* widget);

// Controls that belong together under one title (the segments of a titled choice): a
// panel named by the widget's accessible name.
void markGroup(QWidget* widget);

// A control whose title is another widget (a choice's segment and the choice's
// title): the bus reports it labelled by `label`, so a reader says the title with it.
void setLabelledBy(QWidget* widget, QWidget* label);

// A slider that reports its value in the units the screen shows, not its raw
// position: the position's share of the way from `shownAtMinimum` to
// `shownAtMaximum`, or, with a `readOut`, the number that label shows (rounded as it
// is there). Setting the value over the bus moves the knob as a drag would.
void setShownValue(QAbstractSlider* slider, double shownAtMinimum, double shownAtMaximum,
                   const QWidget* readOut = nullptr);

// Runs `move`, which takes `widget` to another window (a toast following the sheet in
// front), without the bus hearing `widget` and what it holds hide and show again: a
// screen reader speaks a notification as it shows, and one that only moved is not new.
void moveQuietly(QWidget* widget, const std::function<void()>& move);

} // namespace VeskAccessibility
