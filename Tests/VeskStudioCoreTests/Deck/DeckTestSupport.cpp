// The loopback HTTP helpers and the headless-Chromium driver are shared with the
// teleprompter remote's tests; they are compiled into this suite from there.
#include "../../VeskCamCoreTests/Teleprompter/HeadlessChromium.cpp"
#include "../../VeskCamCoreTests/Teleprompter/RemoteTestSupport.cpp"
