// The floating windows' visibility; their windows (Views/Floating) show and hide
// themselves as these flags change.
#include "StudioViewModel.h"

void StudioViewModel::toggleFloatingControlPill() {
    if (isFloatingPillVisible()) {
        isFloatingPillVisible.set(false);
        return;
    }
    isFloatingPillVisible.set(true);
    // X11 cannot keep the pill out of a screen capture: the toast says what is true.
    showToast(text("Floating Mini HUD active (stays above every app).",
                   "Yüzen Mini Yayın Çubuğu aktif (tüm uygulamaların üzerinde)."),
              false);
}

void StudioViewModel::toggleFullScreenDrawOverlay() {
    if (isFullScreenDrawVisible()) {
        hideFullScreenDrawOverlay();
        return;
    }
    isFullScreenDrawVisible.set(true);
    showToast(text("Full-Screen Draw active over all apps — press ESC or ⌥⌘D to exit.",
                   "Tam Ekran Sunum Çizimi aktif — çıkmak için ESC veya ⌥⌘D basın."),
              false);
}

void StudioViewModel::hideFullScreenDrawOverlay() { isFullScreenDrawVisible.set(false); }
