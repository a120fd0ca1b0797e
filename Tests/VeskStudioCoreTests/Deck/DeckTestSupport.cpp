// The loopback HTTP helpers are shared with the teleprompter remote's tests; they are
// compiled into this suite from there.
#include "../../VeskCamCoreTests/Teleprompter/RemoteTestSupport.cpp"
