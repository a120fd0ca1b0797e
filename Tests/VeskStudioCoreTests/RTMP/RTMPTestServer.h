#pragma once

#include "VeskChildProcess.h"

#include <filesystem>
#include <optional>
#include <string>

// A private nginx with the RTMP module on free loopback ports, for tests that stop
// their server or put TLS in front of it (the rig's shared server must stay up for
// the other tests). With `withTLS`, the stream module terminates TLS with a
// self-signed certificate for 127.0.0.1 made here and passes the bytes on to the
// RTMP port.
class RTMPTestServer {
public:
    explicit RTMPTestServer(bool withTLS = false);
    ~RTMPTestServer();

    // Empty when nginx could not be started (the reason in error()).
    bool isRunning() const { return nginx_.has_value(); }
    const std::string& error() const { return error_; }

    // rtmp://127.0.0.1:<port>/live and, with TLS, rtmps://127.0.0.1:<port>/live.
    std::string rtmpURL() const;
    std::string rtmpsURL() const;
    const std::filesystem::path& certificate() const { return certificate_; }

    // Stops nginx (its fast shutdown closes every connection).
    void stop();

private:
    std::filesystem::path dir_;
    std::filesystem::path certificate_;
    int rtmpPort_ = 0;
    int tlsPort_ = 0;
    std::optional<VeskChildProcess> nginx_;
    std::string error_;
};

// A port on 127.0.0.1 that nothing listens on right now.
int freeLoopbackPort();
// Whether something accepts connections on 127.0.0.1:`port`.
bool acceptsConnections(int port);
