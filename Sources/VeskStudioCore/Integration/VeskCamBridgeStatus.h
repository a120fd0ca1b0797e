#pragma once

#include "TeleprompterRemoteState.h"
#include "VeskDate.h"

#include <cstdint>
#include <optional>

// What the bridge knows about the companion camera application right now.
struct VeskCamBridgeStatus {
    bool isAppInstalled = false;
    bool isAppRunning = false;
    bool storeFileExists = false;
    std::uint16_t remotePort = 8791;   // the store's remote port, clamped to 1024...65535
    bool isRemoteReachable = false;    // exactly when remoteState is present
    std::optional<TeleprompterRemoteState> remoteState;
    std::optional<VeskDate> lastSyncedAt;   // the caller's value, handed through

    bool operator==(const VeskCamBridgeStatus&) const = default;
};
