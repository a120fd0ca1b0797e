#pragma once

#include "VeskLANRequest.h"

// One parsed request of the teleprompter remote: method (upper-cased), path (not
// percent-decoded), decoded query, headers (lower-case names) and body.
using TeleprompterHTTPRequest = VeskLANRequest;
