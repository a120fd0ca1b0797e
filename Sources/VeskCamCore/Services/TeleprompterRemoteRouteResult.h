#pragma once

#include "TeleprompterHTTPResponse.h"
#include "TeleprompterRemoteCommand.h"

#include <optional>

// What routing one request yields: the answer, and the command when the request was
// an accepted command (the server then answers with the state after it).
struct TeleprompterRemoteRouteResult {
    TeleprompterHTTPResponse response;
    std::optional<TeleprompterRemoteCommand> command;

    bool operator==(const TeleprompterRemoteRouteResult&) const = default;
};
