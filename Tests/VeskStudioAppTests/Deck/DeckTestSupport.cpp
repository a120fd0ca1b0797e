// The loopback HTTP helpers shared with the teleprompter remote's and the deck
// server's own tests, compiled into this suite from there.
#include "../../VeskCamCoreTests/Teleprompter/RemoteTestSupport.cpp"
