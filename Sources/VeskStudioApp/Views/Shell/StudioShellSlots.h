#pragma once

#include "StudioSheet.h"

#include <QColor>
#include <QString>

class QDialog;
class QObject;
class QWidget;
class StudioViewModel;

// Where views that live in other areas plug into the shell. The shell calls only
// these functions; each area that lands puts its own view behind its function in
// StudioShellSlots.cpp and keeps the signature. Every function runs on the main
// thread; what it returns is owned by `parent` (or `owner`).
namespace StudioShellSlots {

// What the shell hands the stage.
struct StageOptions {
    QColor accent;                                          // deep violet
    QColor coral;                                           // deep coral
    QString coordinateSpace = QStringLiteral("studioCanvasStage");
};

// The canvas stage: the workbench's centre (above the docks row) and the top of the
// easy-focus workspace. It fills the space it is given; the shell makes a new one
// whenever the layout changes, so the stage keeps no state the user would miss.
QWidget* makeCanvasStage(StudioViewModel& viewModel, const StageOptions& options, QWidget* parent);

// The inspector column at the workbench's right edge (the shell fixes it at 318 wide
// and the full height of the row).
QWidget* makeInspectorPanel(StudioViewModel& viewModel, const QColor& accent, const QColor& coral, QWidget* parent);

// The four sheets of the studio window. The shell presents the sheet while its
// controller flag is true: it makes the dialog with this function, sets it
// window-modal over the studio with the sheet's minimum size, shows it, and clears
// the flag when the dialog closes in any way (Escape, close, accept, reject). A
// null result means the sheet does not exist yet: the shell clears the flag again.
using Sheet = StudioSheet;
QDialog* makeSheet(Sheet sheet, StudioViewModel& viewModel, const QColor& accent, const QColor& coral,
                   QWidget* parent);

// The windows that float above other applications (control pill, teleprompter,
// full-screen drawing), made once by the application entry after the studio window;
// they follow the controller's visibility flags and live as long as `owner`.
void installFloatingWindows(StudioViewModel& viewModel, QObject* owner);

} // namespace StudioShellSlots
