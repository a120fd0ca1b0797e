// The floating windows' visibility; their controllers show and hide themselves as
// these flags change.
#include "StudioViewModel.h"

void StudioViewModel::toggleFloatingControlPill() { isFloatingPillVisible.set(!isFloatingPillVisible()); }

void StudioViewModel::toggleFullScreenDrawOverlay() { isFullScreenDrawVisible.set(!isFullScreenDrawVisible()); }
