/*
 * Views the embedded phone page bytes without copying them.
 */
#include "StudioDeckRemoteProtocol.h"

#include "StudioDeckPageData.h"

std::string_view StudioDeckRemoteProtocol::phonePageHTML() {
    return {reinterpret_cast<const char*>(kStudioDeckPage), sizeof kStudioDeckPage};
}
