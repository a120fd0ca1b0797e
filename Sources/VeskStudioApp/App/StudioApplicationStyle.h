#pragma once

#include <QPalette>

// The look every pop-up menu of the studio shares (menu bar menus, the tray's menu,
// the docks' and the stage's menus, a text field's own menu): dark glass from the
// kit's tokens instead of the platform's light menus. Set once for the application,
// so no menu styles itself. A palette, not a style sheet: a style sheet rule for
// menus makes Qt drop the titles of menu sections.
namespace StudioApplicationStyle {
QPalette menuPalette();
// Puts the menu palette and the menu font on the running application, the keyboard
// focus ring on every window, and the studio's accessibility interfaces.
void install();
} // namespace StudioApplicationStyle
