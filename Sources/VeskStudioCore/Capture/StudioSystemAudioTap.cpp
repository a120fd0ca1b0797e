/*
 * Follows the playing streams (sink inputs) on the default output and records each one through its
 * own monitor stream. start() connects and subscribes to sink-input and server events; those
 * events only set a dirty flag. refreshStreams() then queries the server, closes taps whose input
 * left or whose stream broke, and opens taps for new inputs. Each Tap's read callback runs on the
 * loop thread and appends samples to its queue under the shared queueLock_. pullBlock() on the
 * caller's thread sums the primed queues into one stereo block.
 */
#include "StudioSystemAudioTap.h"

#include "StudioPulseContext.h"

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <deque>

namespace {
// Counted in frames. Each queue holds two floats per frame, so the cap is 48000 floats, half a
// second at 48 kHz.
constexpr std::size_t maxQueuedFrames = 24000;     // 0.5 s per application
constexpr std::size_t primeFrames = 4096;          // jitter reserve (85 ms) before a tap is mixed
constexpr std::size_t monitorFragmentFrames = 480;   // 10 ms per monitor read
// The limit for each server query in start() and refreshStreams().
constexpr auto wait = std::chrono::milliseconds(2000);

struct SinkInput {
    std::uint32_t index = 0;
    std::uint32_t sink = 0;
    std::uint32_t pid = 0;
};
} // namespace

struct StudioSystemAudioTap::Tap {
    pa_stream* stream = nullptr;
    // Points at the owner's queueLock_, so one lock covers every queue and pullBlock().
    std::mutex* queueLock = nullptr;
    std::deque<float> queue;   // interleaved stereo
    bool primed = false;

    // Runs on the loop thread. It drains every readable fragment: peek exposes the server's
    // memory, the samples are copied, and drop releases the fragment. If peek fails, it returns
    // without a drop. The cap sheds the oldest samples first: a full queue of 48000 floats that
    // receives 960 more loses 960 from its front.
    static void onRead(pa_stream* s, size_t, void* user) {
        auto* tap = static_cast<Tap*>(user);
        const void* data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(s) > 0) {
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
            {
                std::lock_guard guard(*tap->queueLock);
                const std::size_t count = bytes / sizeof(float);
                if (data) {
                    const auto* f = static_cast<const float*>(data);
                    tap->queue.insert(tap->queue.end(), f, f + count);
                } else {
                    tap->queue.insert(tap->queue.end(), count, 0.0f);   // a hole is silence
                }
                while (tap->queue.size() > maxQueuedFrames * 2) tap->queue.pop_front();
            }
            pa_stream_drop(s);
        }
    }

    // The read callback is cleared before the disconnect, so onRead cannot reach a Tap that is
    // about to be freed. Every caller holds the loop lock.
    void close() {
        if (!stream) return;
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }
};

StudioSystemAudioTap::StudioSystemAudioTap() = default;

// Under the loop lock, the subscription callback that points at this object is detached and each
// stream is closed before the taps and the context go.
StudioSystemAudioTap::~StudioSystemAudioTap() {
    if (pulse_) {
        StudioPulseContext::Lock lock(*pulse_);
        pa_context_set_subscribe_callback(pulse_->context(), nullptr, nullptr);
        for (auto& [index, tap] : taps_) tap->close();
    }
    taps_.clear();
    pulse_.reset();
}

std::optional<std::string> StudioSystemAudioTap::start() {
    pulse_ = std::make_unique<StudioPulseContext>("VeskStudio system audio");
    if (auto error = pulse_->connect()) {
        // With pulse_ null, refreshStreams() does nothing.
        pulse_.reset();
        return error;
    }
    StudioPulseContext::Lock lock(*pulse_);
    // The callback runs on the loop thread and only sets dirty_. The queries and their waits
    // happen in refreshStreams() on the caller's thread.
    pa_context_set_subscribe_callback(
        pulse_->context(),
        [](pa_context*, pa_subscription_event_type_t, uint32_t, void* user) {
            auto* self = static_cast<StudioSystemAudioTap*>(user);
            std::lock_guard guard(self->dirtyLock_);
            self->dirty_ = true;
        },
        this);
    // A failed subscription is not reported; the half-second refresh still picks up changes.
    pulse_->waitForOperationLocked(
        pa_context_subscribe(pulse_->context(),
                             static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                                 PA_SUBSCRIPTION_MASK_SERVER),
                             nullptr, nullptr),
        wait);
    return std::nullopt;
}

void StudioSystemAudioTap::refreshStreams() {
    if (!pulse_) return;
    // Changes announced by the server, and twice a second anyway: a tap whose stream
    // failed to connect is retried rather than left silent.
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard guard(dirtyLock_);
        if (!dirty_ && now - lastRefresh_ < std::chrono::milliseconds(500)) return;
        // The flag is cleared before the queries, so an event that arrives during them forces
        // another refresh on the next call.
        dirty_ = false;
        lastRefresh_ = now;
    }
    StudioPulseContext::Lock lock(*pulse_);
    pa_context* ctx = pulse_->context();

    std::string defaultSink;
    // On a time-out the operation is cancelled and defaultSink stays empty.
    pulse_->waitForOperationLocked(pa_context_get_server_info(
                                       ctx,
                                       [](pa_context*, const pa_server_info* info, void* user) {
                                           if (info && info->default_sink_name)
                                               *static_cast<std::string*>(user) = info->default_sink_name;
                                       },
                                       &defaultSink),
                                   wait);
    struct SinkFacts {
        std::uint32_t index = PA_INVALID_INDEX;
        std::string monitor;
    } sink;
    // Without a default sink name, sink.index stays PA_INVALID_INDEX. Nothing is then wanted, and
    // every tap is closed below.
    if (!defaultSink.empty())
        pulse_->waitForOperationLocked(pa_context_get_sink_info_by_name(
                                           ctx, defaultSink.c_str(),
                                           [](pa_context*, const pa_sink_info* info, int eol, void* user) {
                                               if (eol || !info) return;
                                               auto* facts = static_cast<SinkFacts*>(user);
                                               facts->index = info->index;
                                               facts->monitor = info->monitor_source_name ? info->monitor_source_name : "";
                                           },
                                           &sink),
                                       wait);
    std::vector<SinkInput> inputs;
    pulse_->waitForOperationLocked(
        pa_context_get_sink_input_info_list(
            ctx,
            [](pa_context*, const pa_sink_input_info* info, int eol, void* user) {
                if (eol || !info) return;
                SinkInput input{info->index, info->sink, 0};
                if (const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID))
                    input.pid = static_cast<std::uint32_t>(std::strtoul(pid, nullptr, 10));
                static_cast<std::vector<SinkInput>*>(user)->push_back(input);
            },
            &inputs),
        wait);

    // Comparing process ids leaves out this program's own playback.
    const auto self = static_cast<std::uint32_t>(getpid());
    std::map<std::uint32_t, std::uint32_t> wanted;   // sink input -> pid
    // Only inputs on the default sink count. An input moved to another sink drops out, and its tap
    // closes.
    for (const SinkInput& input : inputs)
        if (input.sink == sink.index && sink.index != PA_INVALID_INDEX && input.pid != self)
            wanted[input.index] = input.pid;

    for (auto it = taps_.begin(); it != taps_.end();) {
        // A tap whose stream failed or terminated is closed. If its input is still wanted, the
        // loop below reopens it in this same pass.
        const bool broken = !it->second->stream || !PA_STREAM_IS_GOOD(pa_stream_get_state(it->second->stream));
        if (!wanted.count(it->first) || broken) {
            it->second->close();
            // The erase happens under queueLock_ because pullBlock() walks taps_ under that lock.
            std::lock_guard guard(queueLock_);
            it = taps_.erase(it);
        } else {
            ++it;
        }
    }
    // Float32 little-endian stereo at 48 kHz is the same format as pullBlock()'s output, so
    // samples are summed without conversion.
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    for (const auto& [index, pid] : wanted) {
        if (taps_.count(index)) continue;
        auto tap = std::make_unique<Tap>();
        tap->queueLock = &queueLock_;
        tap->stream = pa_stream_new(ctx, "VeskStudio system audio", &spec, nullptr);
        if (!tap->stream) continue;
        // Limits this recording of the sink's monitor to the one sink input.
        pa_stream_set_monitor_stream(tap->stream, index);
        pa_stream_set_read_callback(tap->stream, &Tap::onRead, tap.get());
        pa_buffer_attr attr{};
        // maxlength -1 takes the server default. fragsize is 480 × 2 × 4 = 3840 bytes, i.e. 10 ms,
        // and ADJUST_LATENCY asks the server to size latency by it.
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.fragsize = monitorFragmentFrames * 2 * sizeof(float);
        // Readiness is not awaited here. A stream that later fails is replaced on a later refresh
        // through the broken check.
        if (pa_stream_connect_record(tap->stream, sink.monitor.c_str(), &attr,
                                     static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) <
            0) {
            tap->close();
            continue;
        }
        std::lock_guard guard(queueLock_);
        taps_[index] = std::move(tap);
    }
}

double StudioSystemAudioTap::latencySeconds() {
    // (4096 + 480) / 48000 ≈ 0.095 s.
    return static_cast<double>(primeFrames + monitorFragmentFrames) / 48000.0;
}

StudioPCMBuffer StudioSystemAudioTap::pullBlock(std::size_t frames) {
    StudioPCMBuffer out;
    out.sampleRate = 48000;
    out.channelCount = 2;
    // The block starts silent, and each tap is added sample by sample; the sum is not limited.
    out.samples.assign(frames * 2, 0.0f);
    std::lock_guard guard(queueLock_);
    for (auto& [index, tap] : taps_) {
        auto& q = tap->queue;
        // A tap contributes nothing until it holds 4096 frames (8192 floats). After that it is
        // drained block by block. Example: a 480-frame pull from a tap holding 300 frames fills
        // the first 600 floats and leaves the rest silent. The queue empties, and the tap waits
        // for 4096 frames again.
        if (!tap->primed) {
            if (q.size() < primeFrames * 2) continue;
            tap->primed = true;
        }
        const std::size_t take = std::min(q.size(), frames * 2);
        for (std::size_t i = 0; i < take; ++i) out.samples[i] += q[i];
        q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(take));
        if (q.empty()) tap->primed = false;   // ran dry: rebuild the reserve
    }
    return out;
}

