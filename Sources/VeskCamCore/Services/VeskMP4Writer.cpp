#include "VeskMP4Writer.h"

#include "VeskImageOps.h"
#include "VeskThreadPool.h"
#include "VeskThreadRole.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr AVRational videoTimeBase{1, 90000};

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

struct Item {
    enum class Kind { video, audio, end } kind;
    QImage frame;
    std::int64_t pts = 0;            // video: 1/90000 s since time zero
    std::vector<float> samples;      // audio: interleaved
    double seconds = 0;              // audio: start, seconds since time zero
    std::vector<std::uint8_t> planes;   // video given as 4:2:0 planes instead of `frame`
    VeskMP4Writer::ChangedRows changedRows;
};

void releasePlanes(void* opaque, std::uint8_t*) { delete static_cast<std::vector<std::uint8_t>*>(opaque); }

// A write that failed part-way (a full disk) leaves a box cut short at the end, which
// players report as damage. Cuts the file after its last whole top-level box, and a
// fragment header (moof) whose media (mdat) did not follow whole goes too.
void cutToWholeFragments(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return;
    }
    const std::int64_t size = st.st_size;
    std::int64_t offset = 0, keep = 0;
    while (offset + 8 <= size) {
        unsigned char h[16];
        if (::pread(fd, h, 8, offset) != 8) break;
        std::int64_t box = (std::int64_t(h[0]) << 24) | (h[1] << 16) | (h[2] << 8) | h[3];
        if (box == 1) {
            if (offset + 16 > size || ::pread(fd, h + 8, 8, offset + 8) != 8) break;
            box = 0;
            for (int i = 8; i < 16; ++i) box = (box << 8) | h[i];
        } else if (box == 0) {
            box = size - offset;   // to the end of the file
        }
        if (box < 8 || offset + box > size) break;
        offset += box;
        if (std::memcmp(h + 4, "moof", 4) != 0) keep = offset;
    }
    if (keep < size) (void)::ftruncate(fd, keep);
    ::close(fd);
}

} // namespace

struct VeskMP4Writer::Impl {
    std::filesystem::path path;
    Settings settings;

    AVFormatContext* format = nullptr;
    const AVCodec* videoCodec = nullptr;
    AVCodecContext* video = nullptr;
    AVStream* videoStream = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* videoFrame = nullptr;
    // The picture videoFrame holds converted, by cache key; 0 when none is known. The
    // encoders copy what they are given, so the planes stay ours between frames.
    qint64 convertedKey = 0;
    AVFrame* audioFrame = nullptr;
    AVPacket* packet = nullptr;
    AVPacket* audioPacket = nullptr;

    // Video and audio are encoded on threads of their own, so the AAC encoder never
    // holds up a picture; they meet only in the muxer.
    std::thread thread;
    std::thread audioThread;
    std::mutex muxMutex;
    mutable std::mutex mutex;
    std::condition_variable itemsReady;
    std::condition_variable audioReady;
    std::condition_variable spaceFree;
    std::deque<Item> queue;
    std::deque<Item> audioQueue;
    int queuedVideo = 0;
    bool accepting = true;      // false after finish/cancel began or a failure
    bool cancelled = false;
    bool failed = false;
    bool finished = false;
    // The header is written (once the video encoder is open); until then the audio
    // lane waits and nothing reaches the muxer.
    bool headerWritten = false;
    std::condition_variable headerReady;
    std::string error;
    int errorNumber = 0;   // errno of the first failure, when the system gave one
    bool haveOrigin = false;
    double origin = 0;
    std::int64_t lastVideoPts = -1;
    std::atomic<std::int64_t> written{0};

    // Sound is not signalled block by block: waking the audio lane would cost the
    // thread that delivers it a system call each time. The lane looks for queued
    // sound at this interval; the end of the file still wakes it.
    static constexpr auto audioPollInterval = std::chrono::milliseconds(10);
    // Sample buffers the audio lane is done with, reused by appendAudio so a steady
    // stream of sound allocates nothing per block.
    static constexpr std::size_t maxSpareSampleBuffers = 16;
    std::vector<std::vector<float>> spareSamples;

    // Audio-lane state.
    std::vector<float> pendingAudio;
    std::int64_t nextAudioSample = -1;

    ~Impl() { release(); }

    static bool refuseSetUp(std::string& message, std::string reason) {
        message = std::move(reason);
        return false;
    }

    // Sets up the container, the video encoder's context, the frame buffers and the
    // audio encoder, and opens the file for writing. False with the message and the
    // system's reason (0 when none) when any of it fails.
    bool setUp(std::string& message, int& errnum) {
        if (avformat_alloc_output_context2(&format, nullptr, "mp4", path.c_str()) < 0 || !format)
            return refuseSetUp(message, "Cannot set up the MP4 container.");
        video = avcodec_alloc_context3(videoCodec);
        packet = av_packet_alloc();
        videoFrame = av_frame_alloc();
        if (!video || !packet || !videoFrame) return refuseSetUp(message, "Out of memory.");

        AVCodecContext* v = video;
        v->width = settings.width;
        v->height = settings.height;
        v->pix_fmt = AV_PIX_FMT_YUV420P;
        v->time_base = videoTimeBase;
        v->framerate = av_d2q(settings.expectedFrameRate, 100000);
        v->gop_size = std::max(1, static_cast<int>(std::lround(settings.expectedFrameRate)));   // a fragment a second
        v->bit_rate = settings.videoBitrate;
        v->color_range = AVCOL_RANGE_MPEG;
        v->colorspace = AVCOL_SPC_SMPTE170M;   // libyuv's ARGBToI420 matrix
        v->color_primaries = AVCOL_PRI_BT709;
        v->color_trc = AVCOL_TRC_IEC61966_2_1;
        if (settings.encoderThreads > 0) v->thread_count = settings.encoderThreads;
        if (format->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(v->priv_data, "preset", settings.preset.c_str(), 0);
        if (settings.codec == VideoCodec::h264) {
            av_opt_set(v->priv_data, "profile", "high", 0);
            // The profile is only a ceiling: fast presets turn the 8x8 transform off and
            // drop to Baseline. Keep it on so every file is High as promised.
            const std::string params =
                "8x8dct=1" + (settings.x264Options.empty() ? std::string() : ":" + settings.x264Options);
            av_opt_set(v->priv_data, "x264-params", params.c_str(), 0);
        } else {
            v->codec_tag = MKTAG('h', 'v', 'c', '1');
            // x264 sizes its threads by the processors it may run on, x265 by the machine's:
            // held to fewer by a cpuset or taskset, its extra threads cost a tenth more
            // time waking each other. Give it the count x264 would see.
            const unsigned pool = settings.encoderThreads > 0 ? static_cast<unsigned>(settings.encoderThreads)
                                                              : VeskThreadPool::processorsAvailable();
            const std::string params = "pools=" + std::to_string(pool) + ":log-level=error";
            av_opt_set(v->priv_data, "x265-params", params.c_str(), 0);
            // libavcodec's default of one thread reaches x265 as one frame thread, so each
            // picture waited for the one before; ffmpeg passes "auto" and x265 sizes its
            // frame threads by the pool (two for 4 to 7 processors, three for 8 to 15).
            if (settings.encoderThreads <= 0) v->thread_count = 0;
        }
        // The video stream comes first in the file; its parameters follow the encoder's open.
        videoStream = avformat_new_stream(format, nullptr);
        if (!videoStream) return refuseSetUp(message, "Out of memory.");
        videoStream->time_base = videoTimeBase;

        videoFrame->format = AV_PIX_FMT_YUV420P;
        videoFrame->width = settings.width;
        videoFrame->height = settings.height;
        if (av_frame_get_buffer(videoFrame, 32) < 0) return refuseSetUp(message, "Out of memory.");

        if (settings.audio) {
            const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_AAC);
            if (!audioCodec) return refuseSetUp(message, "The AAC encoder is not available.");
            audio = avcodec_alloc_context3(audioCodec);
            audioFrame = av_frame_alloc();
            audioPacket = av_packet_alloc();
            if (!audio || !audioFrame || !audioPacket) return refuseSetUp(message, "Out of memory.");
            AVCodecContext* a = audio;
            a->sample_fmt = AV_SAMPLE_FMT_FLTP;
            a->sample_rate = settings.audioSampleRate;
            av_channel_layout_default(&a->ch_layout, settings.audioChannels);
            a->bit_rate = settings.audioBitrate;
            a->time_base = AVRational{1, settings.audioSampleRate};
            if (format->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            const int r = avcodec_open2(a, audioCodec, nullptr);
            if (r < 0) return refuseSetUp(message, "Cannot open the audio encoder: " + avError(r));
            audioStream = avformat_new_stream(format, nullptr);
            if (!audioStream) return refuseSetUp(message, "Out of memory.");
            audioStream->time_base = a->time_base;
            avcodec_parameters_from_context(audioStream->codecpar, a);
            audioFrame->format = AV_SAMPLE_FMT_FLTP;
            audioFrame->sample_rate = settings.audioSampleRate;
            av_channel_layout_copy(&audioFrame->ch_layout, &a->ch_layout);
            audioFrame->nb_samples = a->frame_size > 0 ? a->frame_size : 1024;
            if (av_frame_get_buffer(audioFrame, 0) < 0) return refuseSetUp(message, "Out of memory.");
        }

        int r = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (r < 0) {
            errnum = AVUNERROR(r);
            return refuseSetUp(message, "Cannot open " + path.string() + ": " + avError(r));
        }
        return true;
    }

    // Opens the video encoder and writes the file's header. False with the message and
    // the system's reason (0 when none) when either fails.
    bool openVideoAndWriteHeader(std::string& message, int& errnum) {
        int r = avcodec_open2(video, videoCodec, nullptr);
        if (r < 0) {
            message = "Cannot open the video encoder: " + avError(r);
            return false;
        }
        avcodec_parameters_from_context(videoStream->codecpar, video);
        if (settings.codec == VideoCodec::hevc) videoStream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
        format->flags |= AVFMT_FLAG_FLUSH_PACKETS;
        AVDictionary* options = nullptr;
        // Fragmented: a killed recording keeps every finished fragment playable. The moov
        // waits for the first fragment so it can carry edit lists: the video's B-frame
        // reorder delay and the AAC priming are cut there, and both tracks present their
        // first real frame and sample at time zero (an empty moov cannot know either).
        av_dict_set(&options, "movflags", "frag_keyframe+delay_moov+default_base_moof", 0);
        av_dict_set(&options, "use_editlist", "1", 0);
        av_dict_set(&options, "flush_packets", "1", 0);
        r = avformat_write_header(format, &options);
        av_dict_free(&options);
        if (r >= 0) {
            const AVRational tb = videoStream->time_base;
            videoFrameDuration = std::max<std::int64_t>(1, std::llround(tb.den / (tb.num * settings.expectedFrameRate)));
            avio_flush(format->pb);
            // A header that did not reach the disk (a full one) is a file that cannot be made.
            r = format->pb->error;
        }
        if (r < 0) {
            message = "Cannot write the MP4 header: " + avError(r);
            errnum = AVUNERROR(r);
            return false;
        }
        std::lock_guard lock(mutex);
        headerWritten = true;
        headerReady.notify_all();
        return true;
    }

    void release() {
        for (AVPacket*& p : leadIn) av_packet_free(&p);
        leadIn.clear();
        if (lastVideo) av_packet_free(&lastVideo);
        if (video) avcodec_free_context(&video);
        if (audio) avcodec_free_context(&audio);
        if (videoFrame) av_frame_free(&videoFrame);
        if (audioFrame) av_frame_free(&audioFrame);
        if (packet) av_packet_free(&packet);
        if (audioPacket) av_packet_free(&audioPacket);
        if (format) {
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
            format = nullptr;
        }
    }

    void fail(const std::string& message, int errnum = 0) {
        std::lock_guard lock(mutex);
        if (!failed) {
            error = message;
            errorNumber = errnum;
        }
        failed = true;
        accepting = false;
        spaceFree.notify_all();
        headerReady.notify_all();
    }

    bool isFailed() {
        std::lock_guard lock(mutex);
        return failed;
    }

    bool write(AVPacket* packet, bool isVideo) {
        int w;
        {
            std::lock_guard lock(muxMutex);
            w = av_interleaved_write_frame(format, packet);
        }
        if (w < 0) {
            fail("Writing the file failed: " + avError(w), AVUNERROR(w));
            return false;
        }
        if (isVideo) ++written;
        return true;
    }

    // A fragmented file's track is as long as its samples' decode-time steps: the
    // first packet's decode time to the last one's, plus the last one's duration. The
    // encoders date the packets decoded before the first picture (their reorder delay)
    // back by the time their first few frames span, and the last few pictures never
    // get a decode time of their own, so a late second frame (the first tick waits for
    // the encoder to open; a busy machine) or a slow end would lengthen or shorten the
    // track while the pictures stay where they are.
    // Those lead-in packets wait here for the first one decoded at or after the first
    // picture, then lie at most one frame apart (a frame at the expected rate, or the
    // pictures' own pace when it is faster). The last packet waits for the next or the
    // end; at the end its duration makes the track run from the first picture to one
    // frame past the last.
    std::vector<AVPacket*> leadIn;
    std::optional<std::int64_t> firstVideoPts;
    bool leadInDone = false;
    AVPacket* lastVideo = nullptr;
    std::optional<std::int64_t> firstVideoDts;
    std::int64_t latestVideoPts = 0;
    // One frame at the expected rate, in the video stream's time base (known once the
    // header is written).
    std::int64_t videoFrameDuration = 1;
    // Pictures handed to the encoder, with the time of the second and the last
    // (encoder time base).
    std::int64_t inputFrames = 0, secondInputPts = 0, lastInputPts = 0;

    void noteInput(std::int64_t pts) {
        if (++inputFrames == 2) secondInputPts = pts;
        lastInputPts = pts;
    }

    // Writes the packet held before this one and holds this one (its data moves out).
    bool writeVideo(AVPacket* p) {
        if (!firstVideoDts) firstVideoDts = p->dts;
        if (p->pts != AV_NOPTS_VALUE) latestVideoPts = std::max(latestVideoPts, p->pts);
        if (!lastVideo && !(lastVideo = av_packet_alloc())) {
            fail("Out of memory for a video packet.");
            return false;
        }
        bool ok = true;
        if (lastVideo->data) ok = write(lastVideo, true);
        av_packet_unref(lastVideo);
        av_packet_move_ref(lastVideo, p);
        return ok;
    }

    bool writeLeadIn() {
        leadInDone = true;
        std::int64_t frame = videoFrameDuration;
        if (inputFrames >= 3)
            frame = std::clamp<std::int64_t>(av_rescale_q((lastInputPts - secondInputPts) / (inputFrames - 2),
                                                          video->time_base, videoStream->time_base),
                                             1, frame);
        const auto n = static_cast<std::int64_t>(leadIn.size());
        bool ok = true;
        for (std::int64_t k = 0; k < n; ++k) {
            AVPacket* p = leadIn[static_cast<std::size_t>(k)];
            p->dts = std::max(p->dts, *firstVideoPts - (n - k) * frame);
            if (ok) ok = writeVideo(p);
            av_packet_free(&p);
        }
        leadIn.clear();
        return ok;
    }

    bool finishVideo() {
        if (!leadInDone && !writeLeadIn()) return false;
        if (!lastVideo || !lastVideo->data) return true;
        if (!firstVideoPts || *firstVideoDts == AV_NOPTS_VALUE || lastVideo->dts == AV_NOPTS_VALUE)
            return write(lastVideo, true);
        const std::int64_t wanted = latestVideoPts + videoFrameDuration - *firstVideoPts;
        lastVideo->duration = std::max<std::int64_t>(1, wanted - (lastVideo->dts - *firstVideoDts));
        return write(lastVideo, true);
    }

    bool drain(AVCodecContext* ctx, AVStream* stream) {
        const bool isVideo = stream == videoStream;
        AVPacket* packet = isVideo ? this->packet : audioPacket;
        for (;;) {
            const int r = avcodec_receive_packet(ctx, packet);
            if (r == AVERROR(EAGAIN)) return true;
            if (r == AVERROR_EOF) return !isVideo || finishVideo();
            if (r < 0) {
                fail("Encoding failed: " + avError(r));
                return false;
            }
            av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // A frame each; the last packet's is set again at the end (finishVideo).
            if (isVideo && packet->duration <= 0) packet->duration = videoFrameDuration;
            if (isVideo && !leadInDone && packet->pts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE) {
                if (!firstVideoPts) firstVideoPts = packet->pts;
                if (packet->dts < *firstVideoPts) {
                    AVPacket* held = av_packet_alloc();
                    if (!held) {
                        fail("Out of memory for a video packet.");
                        return false;
                    }
                    av_packet_move_ref(held, packet);
                    leadIn.push_back(held);
                    continue;
                }
                if (!writeLeadIn()) return false;
            }
            if (!(isVideo ? writeVideo(packet) : write(packet, false))) return false;
        }
    }

    bool encode(AVCodecContext* ctx, AVStream* stream, AVFrame* frame) {
        const int r = avcodec_send_frame(ctx, frame);
        if (r < 0 && r != AVERROR_EOF) {
            fail("Encoding failed: " + avError(r));
            return false;
        }
        return drain(ctx, stream);
    }

    // Planes handed in whole are lent to the encoder as they are (it copies them into
    // its own pictures), so no extra pass over the frame is made here.
    void encodePlanes(Item& item) {
        const int w = settings.width, h = settings.height;
        auto* owned = new std::vector<std::uint8_t>(std::move(item.planes));
        AVFrame* frame = av_frame_alloc();
        if (frame) frame->buf[0] = av_buffer_create(owned->data(), owned->size(), releasePlanes, owned, 0);
        if (!frame || !frame->buf[0]) {
            if (frame) av_frame_free(&frame);
            delete owned;
            return fail("Out of memory for a video frame.");
        }
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = w;
        frame->height = h;
        frame->data[0] = owned->data();
        frame->data[1] = frame->data[0] + std::size_t(w) * h;
        frame->data[2] = frame->data[1] + std::size_t(w / 2) * (h / 2);
        frame->linesize[0] = w;
        frame->linesize[1] = frame->linesize[2] = w / 2;
        frame->pts = item.pts;
        noteInput(item.pts);
        encode(video, videoStream, frame);
        av_frame_free(&frame);
    }

    void encodeVideo(Item& item) {
        if (!item.planes.empty()) return encodePlanes(item);
        if (av_frame_make_writable(videoFrame) < 0) return fail("Out of memory for a video frame.");
        const int w = settings.width, h = settings.height;
        QImage source = item.frame;
        const qint64 key = source.cacheKey();
        if (source.format() != QImage::Format_ARGB32_Premultiplied && source.format() != QImage::Format_RGB32 &&
            source.format() != QImage::Format_ARGB32)
            source = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (source.width() != w || source.height() != h) {
            // Placed at the top-left corner, black around it.
            QImage placed(w, h, QImage::Format_ARGB32_Premultiplied);
            placed.fill(0xff000000u);
            const int cw = std::min(w, source.width()), ch = std::min(h, source.height());
            for (int y = 0; y < ch; ++y)
                std::copy_n(source.constScanLine(y), std::size_t(cw) * 4, placed.scanLine(y));
            source = placed;
        }
        const bool asGiven = source.cacheKey() == key;
        std::optional<std::vector<VeskMP4Writer::ChangedPart>> rows;
        if (asGiven && convertedKey && item.changedRows) rows = item.changedRows(convertedKey);
        const VeskImageOps::I420Planes planes{videoFrame->data[0], videoFrame->linesize[0], videoFrame->data[1],
                                              videoFrame->linesize[1], videoFrame->data[2], videoFrame->linesize[2]};
        if (rows) {
            for (const auto& part : *rows)
                VeskImageOps::convertRowsToI420(source, w, h, planes, part.first, part.last, part.left, part.right);
        } else {
            VeskImageOps::convertRowsToI420(source, w, h, planes, 0, h);
        }
        convertedKey = asGiven ? key : 0;
        // The picture is let go before the encoder runs (which can wait for its own
        // threads): a compositor waiting to draw into that buffer again gets it back a
        // frame sooner.
        source = QImage();
        item.frame = QImage();
        item.changedRows = nullptr;
        videoFrame->pts = item.pts;
        noteInput(item.pts);
        encode(video, videoStream, videoFrame);
    }

    void encodePendingAudio(bool flushAll) {
        const int channels = settings.audioChannels;
        const int frameSize = audio->frame_size > 0 ? audio->frame_size : 1024;
        std::size_t offset = 0;
        while (!isFailed()) {
            const std::size_t available = (pendingAudio.size() - offset) / channels;
            if (available == 0 || (available < std::size_t(frameSize) && !flushAll)) break;
            const int n = static_cast<int>(std::min<std::size_t>(available, frameSize));
            if (av_frame_make_writable(audioFrame) < 0) return fail("Out of memory for an audio frame.");
            audioFrame->nb_samples = n;
            for (int c = 0; c < channels; ++c) {
                auto* plane = reinterpret_cast<float*>(audioFrame->data[c]);
                for (int i = 0; i < n; ++i) plane[i] = pendingAudio[offset + std::size_t(i) * channels + c];
            }
            audioFrame->pts = nextAudioSample;
            nextAudioSample += n;
            offset += std::size_t(n) * channels;
            if (!encode(audio, audioStream, audioFrame)) break;
            audioFrame->nb_samples = frameSize;
        }
        pendingAudio.erase(pendingAudio.begin(), pendingAudio.begin() + static_cast<std::ptrdiff_t>(offset));
    }

    // Encodes as it goes, so a long gap never sits in memory as one block.
    void addSilence(std::int64_t frames) {
        const std::int64_t step = settings.audioSampleRate;
        while (frames > 0 && !isFailed()) {
            const std::int64_t n = std::min(frames, step);
            pendingAudio.insert(pendingAudio.end(), std::size_t(n) * settings.audioChannels, 0.0f);
            frames -= n;
            encodePendingAudio(false);
        }
    }

    void takeAudio(const Item& item) {
        const int channels = settings.audioChannels;
        const int rate = settings.audioSampleRate;
        std::int64_t position = std::llround(item.seconds * rate);
        std::size_t skip = 0;
        const std::int64_t expected = nextAudioSample < 0 ? 0 : nextAudioSample + std::int64_t(pendingAudio.size() / channels);
        if (nextAudioSample < 0) {
            // The track starts at time zero like the video, so its edit list only has
            // to cut the priming: sound that starts later is preceded by silence.
            nextAudioSample = 0;
            if (position < 0) skip = std::size_t(-position);   // before time zero: cut
            else addSilence(position);
        } else if (position > expected + rate / 10) {
            // A gap of more than 100 ms: fill it with silence to keep sync.
            addSilence(position - expected);
        } else if (position < expected - rate / 10) {
            skip = std::size_t(expected - position);   // overlap: drop what was already written
        }
        const std::size_t frames = item.samples.size() / channels;
        if (skip < frames)
            pendingAudio.insert(pendingAudio.end(), item.samples.begin() + static_cast<std::ptrdiff_t>(skip * channels),
                                item.samples.end());
        encodePendingAudio(false);
    }

    // After both lanes flushed their encoders.
    void finishFile() {
        bool hasHeader;
        {
            std::lock_guard lock(mutex);
            hasHeader = headerWritten;
        }
        if (!hasHeader) {
            // The encoder never opened: there is nothing to play, so no file is left.
            if (format && format->pb) avio_closep(&format->pb);
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
            return;
        }
        if (!isFailed()) {
            const int r = av_write_trailer(format);
            if (r < 0) fail("Finishing the file failed: " + avError(r), AVUNERROR(r));
        }
        if (format && format->pb) {
            const int r = avio_closep(&format->pb);
            if (r < 0) fail("Closing the file failed: " + avError(r), AVUNERROR(r));
        }
        if (isFailed()) cutToWholeFragments(path);
    }

    // One lane: takes its queue's items in order; at the end item it flushes its
    // encoder unless the writer was cancelled or failed.
    void run(bool isVideo) {
        if (isVideo && settings.openInBackground) {
            std::string message;
            int errnum = 0;
            if (!setUp(message, errnum) || !openVideoAndWriteHeader(message, errnum)) fail(message, errnum);
        } else if (!isVideo) {
            std::unique_lock lock(mutex);
            headerReady.wait(lock, [&] { return headerWritten || failed || cancelled; });
        }
        std::deque<Item>& items = isVideo ? queue : audioQueue;
        std::condition_variable& ready = isVideo ? itemsReady : audioReady;
        std::vector<float> used;
        for (;;) {
            Item item;
            {
                std::unique_lock lock(mutex);
                if (used.capacity() > 0 && spareSamples.size() < maxSpareSampleBuffers)
                    spareSamples.push_back(std::move(used));
                used = {};
                while (items.empty()) {
                    if (isVideo) ready.wait(lock);
                    else ready.wait_for(lock, audioPollInterval);
                }
                item = std::move(items.front());
                items.pop_front();
                if (item.kind == Item::Kind::video) --queuedVideo;
                spaceFree.notify_all();
                if (cancelled && item.kind != Item::Kind::end) continue;
            }
            if (item.kind == Item::Kind::end) {
                bool drop;
                {
                    std::lock_guard lock(mutex);
                    drop = cancelled;
                }
                if (drop || isFailed()) return;
                if (isVideo) {
                    encode(video, videoStream, nullptr);
                } else {
                    encodePendingAudio(true);
                    if (!isFailed()) encode(audio, audioStream, nullptr);
                }
                return;
            }
            if (isFailed()) continue;
            if (item.kind == Item::Kind::video) {
                encodeVideo(item);
            } else {
                takeAudio(item);
                used = std::move(item.samples);
            }
        }
    }

    bool enqueueVideo(Item item, double seconds);

    void push(Item item) {
        if (item.kind == Item::Kind::audio) {
            audioQueue.push_back(std::move(item));   // the lane polls (audioPollInterval)
        } else {
            queue.push_back(std::move(item));
            itemsReady.notify_one();
        }
    }

    void stopThread(bool cancel) {
        {
            std::lock_guard lock(mutex);
            if (finished) return;
            finished = true;
            accepting = false;
            if (cancel) {
                cancelled = true;
                // Drop queued media at once.
                queue.clear();
                audioQueue.clear();
                queuedVideo = 0;
                headerReady.notify_all();
            }
            queue.push_back(Item{Item::Kind::end, {}, 0, {}, 0, {}, {}});
            audioQueue.push_back(Item{Item::Kind::end, {}, 0, {}, 0, {}, {}});
            itemsReady.notify_all();
            audioReady.notify_all();
            spaceFree.notify_all();
        }
        if (thread.joinable()) thread.join();
        if (audioThread.joinable()) audioThread.join();
        bool drop;
        {
            std::lock_guard lock(mutex);
            drop = cancelled;
        }
        if (!drop) finishFile();
        else if (format && format->pb) avio_closep(&format->pb);
    }
};

VeskMP4Writer::VeskMP4Writer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

VeskMP4Writer::~VeskMP4Writer() {
    if (impl_) impl_->stopThread(false);
}

std::unique_ptr<VeskMP4Writer> VeskMP4Writer::create(const std::filesystem::path& path, const Settings& s,
                                                     std::string& error, std::error_code* errorCode) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->settings = s;
    auto refuse = [&](const std::string& message, bool removeFile) -> std::unique_ptr<VeskMP4Writer> {
        error = message;
        impl->release();
        if (removeFile) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
        return nullptr;
    };
    if (s.width < 2 || s.height < 2 || s.width % 2 || s.height % 2 || s.width > 8192 || s.height > 8192)
        return refuse("Video size must be even and between 2 and 8192 pixels.", false);
    if (s.videoBitrate <= 0 || !std::isfinite(s.expectedFrameRate) || s.expectedFrameRate <= 0 ||
        s.expectedFrameRate > 1000 || s.queueCapacity < 1)
        return refuse("Video bitrate, frame rate and queue capacity must be positive.", false);
    if (s.audio && (s.audioChannels < 1 || s.audioChannels > 8 || s.audioSampleRate < 8000 || s.audioBitrate <= 0))
        return refuse("Audio needs 1 to 8 channels, a sample rate of at least 8000 Hz and a positive bitrate.", false);

    // Claim the name first: an existing file is never overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int e = errno;
        if (errorCode) *errorCode = std::error_code(e, std::generic_category());
        return refuse("Cannot create " + path.string() + ": " + std::generic_category().message(e), false);
    }
    ::close(fd);

    const char* encoderName = s.codec == VideoCodec::h264 ? "libx264" : "libx265";
    const AVCodec* videoCodec = impl->videoCodec = avcodec_find_encoder_by_name(encoderName);
    if (!videoCodec) return refuse(std::string("The encoder ") + encoderName + " is not available.", true);

    if (!s.openInBackground) {
        std::string message;
        int errnum = 0;
        if (!impl->setUp(message, errnum)) {
            if (errorCode && errnum) *errorCode = std::error_code(errnum, std::generic_category());
            return refuse(message, true);
        }
        // The encoder makes its threads while it opens, and they inherit the opening
        // thread's role and name: open it on a bulk-work thread, not on the caller's
        // (often the render tick, whose deadlines the encoder's threads must not crowd).
        bool opened = false;
        std::thread([&] {
            VeskThreadRole::becomeBulkWorker("vesk-encoder");
            opened = impl->openVideoAndWriteHeader(message, errnum);
        }).join();
        if (!opened) {
            if (errorCode && errnum) *errorCode = std::error_code(errnum, std::generic_category());
            return refuse(message, true);
        }
    }

    Impl* raw = impl.get();
    impl->thread = std::thread([raw] {
        VeskThreadRole::becomeBulkWorker("vesk-video-lane");
        raw->run(true);
    });
    if (s.audio)
        impl->audioThread = std::thread([raw] {
            VeskThreadRole::becomeBulkWorker("vesk-audio-lane");
            raw->run(false);
        });
    return std::unique_ptr<VeskMP4Writer>(new VeskMP4Writer(std::move(impl)));
}

const std::filesystem::path& VeskMP4Writer::path() const { return impl_->path; }
const VeskMP4Writer::Settings& VeskMP4Writer::settings() const { return impl_->settings; }

bool VeskMP4Writer::hasRoomForVideoFrame() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->accepting && impl_->queuedVideo < impl_->settings.queueCapacity;
}

std::size_t VeskMP4Writer::planarFrameBytes(int width, int height) {
    if (width < 2 || height < 2 || width % 2 || height % 2) return 0;
    return std::size_t(width) * height + 2 * (std::size_t(width / 2) * (height / 2));
}

bool VeskMP4Writer::appendVideo(const QImage& frame, double seconds, ChangedRows changedRows) {
    if (frame.isNull()) return false;
    return impl_->enqueueVideo(Item{Item::Kind::video, frame, 0, {}, 0, {}, std::move(changedRows)}, seconds);
}

bool VeskMP4Writer::appendPlanarVideo(std::vector<std::uint8_t> planes, double seconds) {
    if (planes.empty() || planes.size() != planarFrameBytes(impl_->settings.width, impl_->settings.height)) return false;
    return impl_->enqueueVideo(Item{Item::Kind::video, {}, 0, {}, 0, std::move(planes), {}}, seconds);
}

bool VeskMP4Writer::Impl::enqueueVideo(Item item, double seconds) {
    if (!std::isfinite(seconds)) return false;
    Impl& d = *this;
    std::unique_lock lock(d.mutex);
    if (!d.accepting) return false;
    const double zero = d.haveOrigin ? d.origin : seconds;
    const double offset = (seconds - zero) * videoTimeBase.den;
    if (!std::isfinite(offset) || std::fabs(offset) > 9e15) return false;
    const std::int64_t pts = std::llround(offset);
    if (pts <= d.lastVideoPts) return false;
    if (d.queuedVideo >= d.settings.queueCapacity) {
        if (d.settings.expectsRealTime) return false;
        d.spaceFree.wait(lock, [&] { return !d.accepting || d.queuedVideo < d.settings.queueCapacity; });
        if (!d.accepting) return false;
    }
    d.haveOrigin = true;
    d.origin = zero;
    d.lastVideoPts = pts;
    ++d.queuedVideo;
    item.pts = pts;
    d.push(std::move(item));
    return true;
}

bool VeskMP4Writer::appendAudio(const float* interleaved, int frameCount, double seconds) {
    Impl& d = *impl_;
    if (!d.settings.audio || !interleaved || frameCount <= 0 || !std::isfinite(seconds)) return false;
    std::lock_guard lock(d.mutex);
    if (!d.accepting || !d.haveOrigin) return false;   // time zero is the first video frame
    Item item{Item::Kind::audio, {}, 0, {}, seconds - d.origin, {}, {}};
    if (!d.spareSamples.empty()) {
        item.samples = std::move(d.spareSamples.back());
        d.spareSamples.pop_back();
    }
    item.samples.assign(interleaved, interleaved + std::size_t(frameCount) * d.settings.audioChannels);
    d.push(std::move(item));
    return true;
}

bool VeskMP4Writer::finish(std::string& error) {
    impl_->stopThread(false);
    std::lock_guard lock(impl_->mutex);
    if (impl_->failed) {
        error = impl_->error;
        return false;
    }
    return true;
}

void VeskMP4Writer::cancel() {
    impl_->stopThread(true);
    std::error_code ignored;
    std::filesystem::remove(impl_->path, ignored);
}

std::int64_t VeskMP4Writer::writtenVideoFrames() const { return impl_->written.load(); }

std::string VeskMP4Writer::lastError() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->error;
}

bool VeskMP4Writer::hasFailed() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->failed;
}

std::error_code VeskMP4Writer::lastErrorCode() const {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->failed || impl_->errorNumber == 0) return {};
    return {impl_->errorNumber, std::generic_category()};
}
