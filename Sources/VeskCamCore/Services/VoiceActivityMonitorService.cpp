/*
 * Measures the level of a PulseAudio source and hands each read buffer's level to the handler on
 * the sound server's thread. start() builds a Session with the mainloop locked: it starts the
 * threaded mainloop, connects a context, asks for the source's format and opens a float record
 * stream, waiting up to five seconds at each step. Only a session whose stream is ready is moved
 * into Shared, and only then is isMonitoringState set. Shared's mutex guards the handler, the
 * session and the flag. onRead copies the handler out under that mutex and calls it unlocked, and
 * stop() takes the session out under the mutex and destroys it outside.
 */
#include "VoiceActivityMonitorService.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

// What the sound server's thread needs, kept apart from the service so a late
// callback never touches a destroyed object.
struct VoiceActivityMonitorService::Shared {
    std::mutex lock;
    // Const and reference-counted so onRead can call its own copy unlocked; a handler replaced
    // meanwhile lives until that call returns.
    std::shared_ptr<const LevelHandler> handler;
    // Set only by a start() that succeeded; stop() moves it out.
    std::unique_ptr<Session> session;
    bool isMonitoringState = false;
};

struct VoiceActivityMonitorService::Session {
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    std::weak_ptr<Shared> shared;
    // Set before the read callback is installed, because onRead divides by it.
    int channels = 0;
    // Filled by the source-info callback.
    bool infoDone = false;
    pa_sample_spec sourceSpec{};
    pa_channel_map sourceMap{};

    // Callbacks are cleared before disconnecting, and the stream goes before its context. The lock
    // is released before stop, which waits for the mainloop thread and must not run under its
    // lock.
    ~Session() {
        // start() already freed a mainloop that failed to start and set this to null.
        if (!mainloop) return;
        pa_threaded_mainloop_lock(mainloop);
        if (stream) {
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        pa_threaded_mainloop_unlock(mainloop);
        pa_threaded_mainloop_stop(mainloop);
        pa_threaded_mainloop_free(mainloop);
    }

    // Waits (mainloop locked) until `done` or the time runs out.
    template <class Pred>
    bool waitFor(Pred done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            // False on timeout; start() treats that as failure.
            if (std::chrono::steady_clock::now() >= end) return false;
            // Woken by the callbacks' signal; a short tick keeps the time limit honest.
            pa_threaded_mainloop_unlock(mainloop);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            pa_threaded_mainloop_lock(mainloop);
        }
        return true;
    }

    static void onRead(pa_stream* s, size_t, void* userdata) {
        auto* self = static_cast<Session*>(userdata);
        const void* data = nullptr;
        size_t bytes = 0;
        // Drains everything readable in one call; each successful peek is matched by a drop.
        while (pa_stream_readable_size(s) > 0) {
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
            if (data) {
                // E.g. 8192 bytes of stereo float: 8192 / (4 × 2) = 1024 frames.
                const size_t frames = bytes / (sizeof(float) * static_cast<size_t>(self->channels));
                if (auto value = level(static_cast<const float*>(data), frames, self->channels)) {
                    std::shared_ptr<const LevelHandler> handler;
                    // The handler runs without the lock held; once Shared is gone nothing is
                    // called.
                    if (auto shared = self->shared.lock()) {
                        std::lock_guard guard(shared->lock);
                        handler = shared->handler;
                    }
                    if (handler && *handler) (*handler)(*value);
                }
            }
            pa_stream_drop(s);   // a hole (no data) is dropped too
        }
    }

    // Called once per matching source, then once more with eol set, including on error. A failed
    // query leaves sourceSpec zeroed, which start() rejects.
    static void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata) {
        auto* self = static_cast<Session*>(userdata);
        if (info) {
            self->sourceSpec = info->sample_spec;
            self->sourceMap = info->channel_map;
        }
        if (eol != 0) self->infoDone = true;
    }
};

VoiceActivityMonitorService::VoiceActivityMonitorService(std::optional<std::string> sourceName)
    : sourceName_(std::move(sourceName)), shared_(std::make_shared<Shared>()) {}

VoiceActivityMonitorService::~VoiceActivityMonitorService() { stop(); }

std::optional<double> VoiceActivityMonitorService::level(const float* interleaved, std::size_t frames, int channels) {
    if (!interleaved || frames == 0 || channels <= 0) return std::nullopt;
    double sum = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        // Stride by `channels` reads only the first channel.
        const double v = interleaved[i * static_cast<std::size_t>(channels)];
        sum += v * v;
    }
    // E.g. a steady 0.2 gives RMS 0.2, so 0.5; anything from 0.4 up clamps to 1.
    const double value = 2.5 * std::sqrt(sum / static_cast<double>(frames));
    // Catches NaN as well as zero, giving 0.
    if (!(value > 0)) return 0.0;
    return std::min(value, 1.0);
}

void VoiceActivityMonitorService::start() {
    {
        std::lock_guard guard(shared_->lock);
        if (shared_->isMonitoringState) return;
    }
    auto session = std::make_unique<Session>();
    session->shared = shared_;
    session->mainloop = pa_threaded_mainloop_new();
    if (!session->mainloop) return;
    // freed here and nulled so ~Session does not lock or stop a loop that never ran.
    if (pa_threaded_mainloop_start(session->mainloop) < 0) {
        pa_threaded_mainloop_free(session->mainloop);
        session->mainloop = nullptr;
        return;
    }
    Session& s = *session;
    // Every context and stream call below runs with the mainloop lock held; each failure breaks to
    // the single unlock.
    pa_threaded_mainloop_lock(s.mainloop);
    bool ok = false;
    do {
        s.context = pa_context_new(pa_threaded_mainloop_get_api(s.mainloop), "VeskCam voice activity");
        // NOAUTOSPAWN: no server is started when none runs, so start() fails instead.
        if (!s.context || pa_context_connect(s.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) break;
        auto contextSettled = [&] {
            auto st = pa_context_get_state(s.context);
            return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
        };
        if (!s.waitFor(contextSettled, std::chrono::seconds(5)) || pa_context_get_state(s.context) != PA_CONTEXT_READY)
            break;

        const char* source = sourceName_ ? sourceName_->c_str() : "@DEFAULT_SOURCE@";
        pa_operation* op = pa_context_get_source_info_by_name(s.context, source, Session::onSourceInfo, &s);
        if (!op) break;
        const bool answered = s.waitFor([&] { return s.infoDone; }, std::chrono::seconds(5));
        pa_operation_unref(op);
        if (!answered || s.sourceSpec.channels == 0 || s.sourceSpec.rate == 0) break;   // no usable source

        s.channels = s.sourceSpec.channels;
        // Keeps the source's rate and channels but asks for native float, which onRead reads
        // directly.
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, s.sourceSpec.rate, s.sourceSpec.channels};
        s.stream = pa_stream_new(s.context, "Voice activity", &spec, &s.sourceMap);
        if (!s.stream) break;
        pa_stream_set_read_callback(s.stream, Session::onRead, &s);
        // Fields we leave to the server must be -1, not 0.
        pa_buffer_attr attr;
        attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
        // 1024 frames per read, e.g. stereo 1024 × 4 × 2 = 8192 bytes.
        attr.fragsize = static_cast<uint32_t>(1024 * sizeof(float) * s.channels);
        if (pa_stream_connect_record(s.stream, source, &attr, PA_STREAM_NOFLAGS) < 0) break;
        auto streamSettled = [&] {
            auto st = pa_stream_get_state(s.stream);
            return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
        };
        if (!s.waitFor(streamSettled, std::chrono::seconds(5)) || pa_stream_get_state(s.stream) != PA_STREAM_READY)
            break;
        ok = true;
    } while (false);
    pa_threaded_mainloop_unlock(s.mainloop);
    if (!ok) return;   // the session's destructor tears everything down

    std::lock_guard guard(shared_->lock);
    // Published only when ready, so isMonitoring() true means a running stream.
    shared_->session = std::move(session);
    shared_->isMonitoringState = true;
}

void VoiceActivityMonitorService::stop() {
    std::unique_ptr<Session> session;
    {
        std::lock_guard guard(shared_->lock);
        shared_->isMonitoringState = false;
        session = std::move(shared_->session);
    }
    // Done outside the lock because onRead may be waiting on it on the thread being stopped.
    session.reset();   // disconnects and joins the sound server's thread outside the lock
}

bool VoiceActivityMonitorService::isMonitoring() const {
    std::lock_guard guard(shared_->lock);
    return shared_->isMonitoringState;
}

void VoiceActivityMonitorService::setOnRMSLevel(LevelHandler handler) {
    // An empty function is stored as null, so onRead skips it.
    auto shared = handler ? std::make_shared<const LevelHandler>(std::move(handler)) : nullptr;
    std::lock_guard guard(shared_->lock);
    shared_->handler = std::move(shared);
}
