/*
 * Exposes the embedded page bytes as a view, without copying them.
 */
#include "TeleprompterRemoteProtocol.h"

#include "TeleprompterRemotePageData.h"

std::string_view TeleprompterRemoteProtocol::remoteWebPageHTML() {
    return {reinterpret_cast<const char*>(kTeleprompterRemotePage), sizeof kTeleprompterRemotePage};
}
