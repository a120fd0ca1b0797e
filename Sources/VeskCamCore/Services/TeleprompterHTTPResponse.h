#pragma once

#include "VeskLANHTTP.h"

#include <string_view>

// The teleprompter remote's fixed answer lines: no caching, the security lines, and no
// CORS header (the remote answers its own page and same-machine clients only).
struct TeleprompterRemoteHeaderLines {
    static constexpr std::string_view fixedLines =
        "Cache-Control: no-store, no-cache, must-revalidate\r\n"
        "X-Content-Type-Options: nosniff\r\n"
        // The page's address carries the pairing token: never hand it on as a referrer.
        "Referrer-Policy: no-referrer\r\n"
        "Content-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
        "connect-src 'self'; img-src data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n";
};

// One response of the teleprompter remote before it becomes bytes.
using TeleprompterHTTPResponse = VeskLANResponse<TeleprompterRemoteHeaderLines>;
