#pragma once

// Reads an MP4 back the way ffplay and mpv present it: libavformat's demuxer (edit
// lists applied), libavcodec's decoders (priming samples skipped where the file says
// so), and each decoded frame shown at its own presentation time. A flash's time is
// the presentation time of the first bright picture; a click's time is its audio
// frame's presentation time plus the offset of the first loud sample in that frame.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace PlaybackTiming {

struct Timeline {
    std::string error;                       // empty when the file decoded
    std::vector<double> videoTimes;          // presentation time of each picture, decode order of output
    std::vector<double> videoLuma;           // mean luma (0...255) of each picture
    int videoReorderDelay = 0;               // frames the decoder holds back (B-frames)
    double firstAudioTime = NAN;             // presentation time of the first decoded sample
    std::vector<double> audioTimes;          // presentation time of each loud sample's onset
    std::int64_t audioSamples = 0;           // decoded samples of the first channel
    // Largest jump between one audio frame's end and the next frame's time: a player
    // that plays decoded audio back to back (mpv) and one that follows every frame's
    // time (ffplay) only agree when this is zero.
    double largestAudioJump = 0;
};

namespace detail {

inline double seconds(std::int64_t ts, AVRational base) {
    return ts == AV_NOPTS_VALUE ? NAN : static_cast<double>(ts) * av_q2d(base);
}

inline double meanLuma(const AVFrame* f) {
    double sum = 0;
    for (int y = 0; y < f->height; ++y) {
        const std::uint8_t* row = f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0];
        for (int x = 0; x < f->width; ++x) sum += row[x];
    }
    return sum / (static_cast<double>(f->width) * f->height);
}

inline float sampleAt(const AVFrame* f, int i) {
    switch (f->format) {
    case AV_SAMPLE_FMT_FLTP: return reinterpret_cast<const float*>(f->data[0])[i];
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(f->data[0])[i * f->ch_layout.nb_channels];
    case AV_SAMPLE_FMT_S16P: return reinterpret_cast<const std::int16_t*>(f->data[0])[i] / 32768.0f;
    case AV_SAMPLE_FMT_S16:
        return reinterpret_cast<const std::int16_t*>(f->data[0])[i * f->ch_layout.nb_channels] / 32768.0f;
    default: return 0;
    }
}

} // namespace detail

// Loud samples are those at or above `loudLevel` (full scale 1.0); an onset counts
// when the previous loud sample lies more than `separation` seconds before it.
inline Timeline read(const std::filesystem::path& file, float loudLevel = 0.5f, double separation = 0.25) {
    Timeline t;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) {
        t.error = "cannot open " + file.string();
        return t;
    }
    AVCodecContext* decoders[2] = {nullptr, nullptr};   // video, audio
    int indices[2] = {-1, -1};
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    double lastLoud = -1e9;
    double audioEnd = NAN;
    auto cleanup = [&] {
        for (auto*& d : decoders)
            if (d) avcodec_free_context(&d);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avformat_close_input(&format);
    };
    if (avformat_find_stream_info(format, nullptr) < 0) {
        t.error = "no stream info";
        cleanup();
        return t;
    }
    const AVMediaType types[2] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO};
    for (int k = 0; k < 2; ++k) {
        const AVCodec* codec = nullptr;
        indices[k] = av_find_best_stream(format, types[k], -1, -1, &codec, 0);
        if (indices[k] < 0 || !codec) {
            indices[k] = -1;
            continue;
        }
        decoders[k] = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoders[k], format->streams[indices[k]]->codecpar);
        decoders[k]->pkt_timebase = format->streams[indices[k]]->time_base;
        decoders[k]->thread_count = 1;
        if (avcodec_open2(decoders[k], codec, nullptr) < 0) {
            t.error = "cannot open a decoder";
            cleanup();
            return t;
        }
    }
    if (indices[0] >= 0) t.videoReorderDelay = format->streams[indices[0]]->codecpar->video_delay;

    auto receive = [&](int k) {
        const AVRational base = format->streams[indices[k]]->time_base;
        while (avcodec_receive_frame(decoders[k], frame) == 0) {
            const double at = detail::seconds(frame->best_effort_timestamp, base);
            if (k == 0) {
                t.videoTimes.push_back(at);
                t.videoLuma.push_back(detail::meanLuma(frame));
            } else {
                if (std::isnan(t.firstAudioTime)) t.firstAudioTime = at;
                if (!std::isnan(audioEnd)) t.largestAudioJump = std::max(t.largestAudioJump, std::fabs(at - audioEnd));
                audioEnd = at + static_cast<double>(frame->nb_samples) / frame->sample_rate;
                for (int i = 0; i < frame->nb_samples; ++i) {
                    if (std::fabs(detail::sampleAt(frame, i)) < loudLevel) continue;
                    const double when = at + static_cast<double>(i) / frame->sample_rate;
                    if (when - lastLoud > separation) t.audioTimes.push_back(when);
                    lastLoud = when;
                }
                t.audioSamples += frame->nb_samples;
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        for (int k = 0; k < 2; ++k)
            if (packet->stream_index == indices[k] && avcodec_send_packet(decoders[k], packet) >= 0) receive(k);
        av_packet_unref(packet);
    }
    for (int k = 0; k < 2; ++k)
        if (decoders[k] && avcodec_send_packet(decoders[k], nullptr) >= 0) receive(k);
    cleanup();
    return t;
}

// Presentation times where the picture turns bright (mean luma above `level`).
inline std::vector<double> flashTimes(const Timeline& t, double level = 200) {
    std::vector<double> out;
    for (std::size_t i = 0; i < t.videoLuma.size(); ++i)
        if (t.videoLuma[i] > level && (i == 0 || t.videoLuma[i - 1] <= level)) out.push_back(t.videoTimes[i]);
    return out;
}

} // namespace PlaybackTiming
