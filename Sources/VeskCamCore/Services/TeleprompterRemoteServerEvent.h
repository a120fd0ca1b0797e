#pragma once

#include "VeskLANServerEvent.h"

// What the teleprompter remote server tells its host: started (URL with the pairing
// token, port), failed (message) or stopped.
using TeleprompterRemoteServerEvent = VeskLANServerEvent;
