// The floating windows on a private X server with openbox and no compositing manager:
// the overlays paint opaque grounds and the drawing canvas works on a still.
#include "PrivateXServer.h"

VESK_TEST_PRIVATE_X_SERVER({.screens = {QSize(1600, 1000)}, .windowManager = true, .compositor = false});
