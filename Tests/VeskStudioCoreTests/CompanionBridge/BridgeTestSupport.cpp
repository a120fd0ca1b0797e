// Loopback helpers shared with the teleprompter remote's tests, compiled in from there.
#include "../../VeskCamCoreTests/Teleprompter/RemoteTestSupport.cpp"
