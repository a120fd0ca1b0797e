#pragma once

#include "VeskLANRequest.h"

// One parsed request of the phone remote (the remotes' shared request).
using StudioDeckHTTPRequest = VeskLANRequest;
