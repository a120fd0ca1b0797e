#pragma once

#include "VeskProductPalette.h"

#include <QString>

#include <functional>
#include <vector>

class QDialog;
class QWidget;

// One chrome for every sheet: the sheet's own header carries its title and close
// button, so the window manager draws none (frameless, window-modal over its parent's
// window). The sheet is placed centred over that window, near its top, when first
// shown and moves with it; its header (a VeskWindowDragArea) moves it on its own. When
// the window manager activates the blocked parent window, the sheet is activated
// instead, so its keys (Escape) keep working.
namespace VeskSheetFrame {

// Call before the sheet is first shown; `title` names its window and its accessible
// object.
void attach(QDialog* sheet, const QString& title);
void setTitle(QDialog* sheet, const QString& title);
// Places the sheet over its parent's window (centred, near the top, on the screen)
// and shows it; a sheet is shown this way.
void present(QDialog* sheet);

// Each time `window` (a sheet or a popover) shows, the keyboard focus goes to the first
// control of its content that has a name, whatever had it when the window last
// closed; `close` is never that control and is Tab's last stop. A plain scroll area
// in the window is no stop (its controls are, and focus scrolls them into view).
// `stops` lists the window's Tab stops in Tab's order (Qt's focus chain when empty).
void openOnContent(QWidget* window, QWidget* close = nullptr, std::function<std::vector<QWidget*>()> stops = {});

// The sheet's ground and its 1-pt edge (there is no window frame around it).
void paint(QWidget* sheet, VeskProductPalette palette);

// The thin, arrowless scroll bar of a sheet's scrolling column.
QString scrollStyle();

} // namespace VeskSheetFrame
