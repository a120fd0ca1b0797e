/*
 * Opens an rtmp or rtmps output through libavformat's AVIO layer and guards every blocking call
 * with an interrupt callback. BusyStep stamps busySince_ while open, write or close runs, and
 * clears it afterwards. interrupted, which libavformat polls during those calls, reports a stall
 * after stalledSeconds, or at any time once abortAt_ has passed.
 */
#include "RTMPIngestConnection.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

namespace {

double monotonicNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string describe(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Marks a blocking step for the stall check.
class BusyStep {
public:
    // The mark is set on entry and cleared by the destructor, so even an early exit from the step
    // clears it.
    explicit BusyStep(std::atomic<double>& since) : since_(since) { since_ = monotonicNow(); }
    ~BusyStep() { since_ = 0; }

private:
    std::atomic<double>& since_;
};

} // namespace

RTMPIngestConnection::~RTMPIngestConnection() {
    // When no abort time is set, close gets two seconds, so a server that stops answering holds
    // the thread for about that long at most.
    if (io_ && abortAt_ == 0) abortAt_ = monotonicNow() + 2;
    close();
}

int RTMPIngestConnection::interrupted(void* opaque) {
    const auto* self = static_cast<const RTMPIngestConnection*>(opaque);
    const double now = monotonicNow();
    const double abortAt = self->abortAt_, busySince = self->busySince_;
    return (abortAt > 0 && now >= abortAt) || (busySince > 0 && now - busySince >= stalledSeconds);
}

bool RTMPIngestConnection::open(const std::string& address, std::string& error) {
    // libavformat looks protocols up by their lower-case names.
    std::string url = address;
    for (std::size_t k = 0; k < url.size() && url[k] != ':'; ++k)
        url[k] = static_cast<char>(std::tolower(static_cast<unsigned char>(url[k])));
    static std::once_flag networkReady;
    std::call_once(networkReady, [] { avformat_network_init(); });
    AVDictionary* options = nullptr;
    // Only what an rtmp or rtmps address needs, whatever the address names.
    av_dict_set(&options, "protocol_whitelist", "rtmp,rtmps,tcp,tls", 0);
    // The prefix test runs on the lower-cased text, so the case of the scheme does not matter.
    if (url.rfind("rtmps:", 0) == 0) {
        av_dict_set(&options, "tls_verify", "1", 0);
        if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) av_dict_set(&options, "ca_file", file, 0);
    }
    const AVIOInterruptCB interrupt{&RTMPIngestConnection::interrupted, this};
    int result = 0;
    {
        BusyStep busy(busySince_);
        result = avio_open2(&io_, url.c_str(), AVIO_FLAG_WRITE, &interrupt, &options);
    }
    av_dict_free(&options);
    // io_ is reset so that isOpen stays false after a failed connect.
    if (result < 0) {
        io_ = nullptr;
        error = describe(result);
        return false;
    }
    return true;
}

bool RTMPIngestConnection::write(const std::uint8_t* data, std::size_t size, std::string& error) {
    if (!io_) {
        error = describe(AVERROR(ENOTCONN));
        return false;
    }
    BusyStep busy(busySince_);
    // avio_write reports nothing itself; the flush sends the bytes now, so a failure shows up in
    // io_->error within this call.
    avio_write(io_, data, static_cast<int>(size));
    avio_flush(io_);
    if (io_->error < 0) {
        error = describe(io_->error);
        return false;
    }
    return true;
}

void RTMPIngestConnection::close() {
    if (!io_) return;
    BusyStep busy(busySince_);
    avio_closep(&io_);
}
