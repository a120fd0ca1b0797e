#pragma once

#include "StudioDeckCommand.h"
#include "StudioDeckHTTPResponse.h"

#include <optional>

// What the phone remote's router made of one request.
struct StudioDeckRouteResult {
    StudioDeckHTTPResponse response;
    std::optional<StudioDeckCommand> command;   // only for an accepted POST /api/command
    bool wantsPreviewImage = false;             // only for GET /api/preview.jpg

    bool operator==(const StudioDeckRouteResult&) const = default;
};
