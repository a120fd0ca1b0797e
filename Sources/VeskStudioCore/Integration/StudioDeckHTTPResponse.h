#pragma once

#include "VeskLANHTTP.h"

#include <string_view>

// The phone remote's one fixed answer line besides "Connection: close".
struct StudioDeckHeaderLines {
    static constexpr std::string_view fixedLines = "Cache-Control: no-store\r\n";
};

// One answer of the phone remote before it becomes bytes.
using StudioDeckHTTPResponse = VeskLANResponse<StudioDeckHeaderLines>;
