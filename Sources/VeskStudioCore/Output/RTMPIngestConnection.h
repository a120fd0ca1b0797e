#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

struct AVIOContext;

// The studio's own connection to an ingest server: ffmpeg's FLV bytes go in, and
// libavformat's rtmp/rtmps protocol sends them on as RTMP messages (it takes FLV tags
// as they come). The full address, stream key included, stays in this process.
//
// rtmps certificates are verified against the system's trust store, or against the
// file named by $SSL_CERT_FILE when that is set. A blocking step (connecting, or one
// write) that makes no progress for stalledSeconds fails, as does every step once
// abortAt() has passed, so a dead server never holds a thread for good.
class RTMPIngestConnection {
public:
    static constexpr double stalledSeconds = 15;

    RTMPIngestConnection() = default;
    ~RTMPIngestConnection();   // closes without waiting on a dead server
    RTMPIngestConnection(const RTMPIngestConnection&) = delete;
    RTMPIngestConnection& operator=(const RTMPIngestConnection&) = delete;

    bool isOpen() const { return io_ != nullptr; }

    // Connects and starts publishing; false with `error` set when it cannot.
    bool open(const std::string& address, std::string& error);
    // Sends FLV bytes (any split); false with `error` once the connection has failed.
    bool write(const std::uint8_t* data, std::size_t size, std::string& error);
    // Ends the publication and disconnects.
    void close();

    // From any thread: every blocking step fails from `monotonicSeconds` on.
    void abortAt(double monotonicSeconds) { abortAt_ = monotonicSeconds; }

private:
    static int interrupted(void* opaque);

    AVIOContext* io_ = nullptr;
    std::atomic<double> abortAt_{0};     // 0: never
    std::atomic<double> busySince_{0};   // when the current blocking step began; 0: none
};
