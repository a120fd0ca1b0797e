#include "VeskCamBridgeService.h"

#include "VeskAppLogger.h"
#include "VeskChildProcess.h"
#include "VeskDesktop.h"
#include "VeskDesktopEntry.h"
#include "VeskHTTPClient.h"
#include "VeskProcessTable.h"

#include <nlohmann/json.hpp>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kCategory = "veskcam-bridge";
constexpr const char* kDesktopEntry = "com.brennark.veskcam.desktop";
constexpr const char* kExecutable = "veskcam";
constexpr double kConnectTimeoutSeconds = 1.4;   // the request time-out
constexpr double kTotalTimeoutSeconds = 2.0;     // the resource time-out
// Reply cap handed to the HTTP client: 1 << 20 is 1,048,576 bytes.
constexpr size_t kMaxAnswerBytes = 1 << 20;

// Lowers ASCII byte by byte; the unsigned char cast keeps tolower defined for bytes above 127.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Our own user's processes named "veskcam".
std::vector<pid_t> veskCamProcesses() {
    const uid_t me = ::getuid();
    return VeskProcessTable::matching([me](const VeskProcessEntry& process) {
        // The name match ignores case and the owner check requires the same user, so another
        // user's veskcam on a shared machine is not treated as ours.
        return lower(process.commandName()) == kExecutable && process.ownerID() == me;
    });
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    // only_if_exists is 0, so the atom is created when it is missing. A failed reply yields
    // XCB_ATOM_NONE, and free on a null reply is harmless.
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    free(reply);
    return a;
}

// Asks the window manager to activate the first managed window whose _NET_WM_PID is
// one of `pids`. False without a display or such a window.
bool activateWindowOf(const std::vector<pid_t>& pids) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // xcb_connect returns a connection object even on failure, so it must still be disconnected.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t clientList = atom(c, "_NET_CLIENT_LIST"), wmPid = atom(c, "_NET_WM_PID"),
                     active = atom(c, "_NET_ACTIVE_WINDOW");
    bool done = false;
    // The length argument counts 32-bit units, so up to 4096 window ids are read; the value length
    // returned is in bytes, hence the division by 4 below.
    auto* list = xcb_get_property_reply(c, xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, 4096), nullptr);
    if (list) {
        const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
        const int count = xcb_get_property_value_length(list) / 4;
        for (int i = 0; i < count && !done; ++i) {
            auto* pid = xcb_get_property_reply(c, xcb_get_property(c, 0, windows[i], wmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            // Only a value of exactly four bytes is taken as a pid; windows without the property
            // are skipped.
            if (pid && xcb_get_property_value_length(pid) == 4) {
                const auto value = static_cast<pid_t>(*static_cast<const uint32_t*>(xcb_get_property_value(pid)));
                if (std::find(pids.begin(), pids.end(), value) != pids.end()) {
                    // An EWMH _NET_ACTIVE_WINDOW client message sent to the root window with the
                    // substructure masks, which is the form the window manager expects for
                    // activation requests. The loop stops after the first match.
                    xcb_client_message_event_t event{};
                    event.response_type = XCB_CLIENT_MESSAGE;
                    event.format = 32;
                    event.window = windows[i];
                    event.type = active;
                    event.data.data32[0] = 1;   // a normal application's request
                    event.data.data32[1] = XCB_CURRENT_TIME;
                    xcb_send_event(c, 0, root,
                                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                   reinterpret_cast<const char*>(&event));
                    xcb_flush(c);
                    done = true;
                }
            }
            free(pid);
        }
        free(list);
    }
    xcb_disconnect(c);
    return done;
}

// One loopback exchange; the body of a 200 answer, none otherwise.
std::optional<std::string> exchange(std::uint16_t port, const char* route, const std::string* postBody) {
    VeskHTTPRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(port) + route;
    request.method = postBody ? "POST" : "GET";
    if (postBody) {
        request.headers = {"Content-Type: application/json"};
        request.body = *postBody;
    }
    request.timeoutSeconds = kTotalTimeoutSeconds;
    request.connectTimeoutSeconds = kConnectTimeoutSeconds;
    request.maxReplyBytes = kMaxAnswerBytes;
    request.maxRedirects = 0;
    request.useProxy = false;   // the companion is on this machine
    try {
        auto response = VeskHTTPClient::perform(request);
        // Any status other than 200, including other 2xx codes, counts as failure.
        if (response.statusCode != 200) return std::nullopt;
        return std::move(response.body);
    } catch (const VeskHTTPError&) {
        return std::nullopt;
    }
}

// Any std::exception from decoding, such as one raised for a missing or mistyped member, becomes
// no state.
std::optional<TeleprompterRemoteState> decodeState(const nlohmann::json& j) {
    try {
        return TeleprompterRemoteState::fromJSON(j);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<fs::path> VeskCamBridgeService::installedVeskCamURL() {
    return VeskDesktop::findApplication(kDesktopEntry, kExecutable);
}

bool VeskCamBridgeService::isVeskCamRunning() { return !veskCamProcesses().empty(); }

// Returns true as soon as a process is found, even if focusing fails; a launch is tried only when
// nothing is running.
bool VeskCamBridgeService::launchOrFocusVeskCam() {
    if (auto running = veskCamProcesses(); !running.empty()) {
        if (activateWindowOf(running)) logger_.info("Focused running VeskCam app.", kCategory);
        else logger_.warn("VeskCam is running but its window could not be brought to the front.", kCategory);
        return true;
    }
    auto installed = installedVeskCamURL();
    if (!installed) {
        logger_.warn("VeskCam is not installed (no com.brennark.veskcam.desktop entry and no veskcam program found).",
                     kCategory);
        return false;
    }
    // The found path is turned into an argv by VeskDesktopEntry; an empty argv counts as a failed
    // launch.
    const auto argv = VeskDesktopEntry::commandLine(*installed);
    if (argv.empty() || !VeskChildProcess::startDetached(argv)) {
        logger_.error("Could not launch companion VeskCam from " + installed->string() + ".", kCategory);
        return false;
    }
    logger_.info("Launched companion VeskCam.", kCategory);
    return true;
}

VeskCamBridgeStatus VeskCamBridgeService::refreshBridgeStatus(const std::optional<VeskDate>& lastSyncedAt) const {
    // Clamped as int64 before the cast, so 70000 becomes 65535 instead of wrapping to 4464, and 80
    // becomes 1024.
    const auto port = static_cast<std::uint16_t>(
        std::clamp<std::int64_t>(store_.load().teleprompter.remoteControlPort, 1024, 65535));
    // This exchange can block for up to the two-second total time-out before the remaining checks
    // run.
    auto state = fetchVeskCamRemoteState(port);
    VeskCamBridgeStatus status;
    status.isAppInstalled = installedVeskCamURL().has_value();
    status.isAppRunning = isVeskCamRunning();
    status.storeFileExists = storeExistsOnDisk();
    status.remotePort = port;
    status.isRemoteReachable = state.has_value();
    status.remoteState = std::move(state);
    status.lastSyncedAt = lastSyncedAt;
    return status;
}

std::optional<TeleprompterRemoteState> VeskCamBridgeService::fetchVeskCamRemoteState(std::uint16_t port) const {
    auto body = exchange(port, "/api/state", nullptr);
    if (!body) return std::nullopt;
    // Parsed without exceptions: bad JSON gives a discarded value and so no state.
    auto j = nlohmann::json::parse(*body, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return decodeState(j);
}

std::string VeskCamBridgeService::commandRequestBody(const TeleprompterRemoteCommand& command) {
    nlohmann::json j{{"command", command.wireName()}};
    // Only selectScript carries a scriptId; every other command sends just its wire name.
    if (command.kind() == TeleprompterRemoteCommand::Kind::selectScript) j["scriptId"] = command.scriptId();
    return j.dump();
}

std::optional<TeleprompterRemoteState> VeskCamBridgeService::stateFromCommandAnswer(const std::string& body) {
    auto j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    if (j.is_object()) {
        auto state = j.find("state");
        // A present, non-null state member is tried first. If it does not decode, the whole answer
        // is tried as a bare state, so either shape of answer can be decoded.
        if (state != j.end() && !state->is_null())
            if (auto decoded = decodeState(*state)) return decoded;
    }
    return decodeState(j);
}

std::optional<TeleprompterRemoteState> VeskCamBridgeService::sendVeskCamTeleprompterCommand(
    const TeleprompterRemoteCommand& command, std::uint16_t port) const {
    std::string body;
    try {
        body = commandRequestBody(command);
    } catch (const std::exception&) {
        return std::nullopt;   // a script id that is not UTF-8
    }
    auto answer = exchange(port, "/api/command", &body);
    if (!answer) return std::nullopt;
    return stateFromCommandAnswer(*answer);
}
