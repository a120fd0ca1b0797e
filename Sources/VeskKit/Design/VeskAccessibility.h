#pragma once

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

} // namespace VeskAccessibility
