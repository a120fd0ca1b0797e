#pragma once

#include "VeskLANServerEvent.h"

// What the phone remote server tells its owner: started (URL with the pairing token,
// port), failed (message) or stopped.
using StudioDeckServerEvent = VeskLANServerEvent;
