#include "AudioMixerEngine.h"

#include "VeskRegularFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace {
constexpr double twoPi = 2 * std::numbers::pi;

double envelope(double t, double d) {
    const double attack = std::min(t / 0.012, 1.0);
    const double u = (t - (d - 0.14)) / 0.14;
    const double release = u < 0 ? 1.0 : std::max(1 - u, 0.0);
    return attack * release;
}

double effectSample(BuiltInSoundEffect effect, double t, double d) {
    switch (effect) {
    case BuiltInSoundEffect::ggFanfare: {
        static constexpr double notes[] = {523.25, 659.25, 783.99, 1046.5};
        const int k = std::min(static_cast<int>(std::floor(t / 0.14)), 3);
        const double f = notes[k];
        return envelope(t, d) * (0.55 * std::sin(twoPi * f * t) + 0.2 * std::sin(2 * twoPi * f * t));
    }
    case BuiltInSoundEffect::hypeHorn: {
        const double f = t < 0.16 ? 392 : (t < 0.24 ? 380 : 410);
        const double w = twoPi * f;
        return envelope(t, d) * 0.36 *
               (std::sin(w * t) + 0.5 * std::sin(2 * w * t) + std::sin(3 * w * t) / 3 + 0.25 * std::sin(4 * w * t) +
                std::sin(5 * w * t) / 5);
    }
    case BuiltInSoundEffect::levelUp: {
        const double f = 440 * std::pow(2.0, 1.35 * t / d);
        return envelope(t, d) * 0.4 * (std::sin(twoPi * f * t) + 0.3 * std::sin(twoPi * 1.5 * f * t));
    }
    case BuiltInSoundEffect::quizCorrect: {
        const double f = t < 0.15 ? 880 : 1318.5;
        return std::exp(-5.2 * t) * 0.52 * std::sin(twoPi * f * t);
    }
    case BuiltInSoundEffect::buzzer: {
        const double square = std::sin(twoPi * 148 * t) >= 0 ? 0.22 : -0.22;
        return envelope(t, d) * (square + 0.18 * std::sin(twoPi * 222 * t));
    }
    case BuiltInSoundEffect::whooshTransition: {
        const double w = std::sin(std::numbers::pi * t / d);
        return 0.7 * w *
               (0.32 * std::sin(twoPi * (160 + 520 * w) * t) + 0.25 * std::sin(twoPi * (920 + 300 * w) * t));
    }
    case BuiltInSoundEffect::customFile:
        return envelope(t, d) * 0.3 * std::sin(twoPi * 660 * t);
    }
    return 0;
}

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct ResamplerCloser {
    void operator()(SwrContext* c) const { swr_free(&c); }
};
struct FrameCloser {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
} // namespace

double AudioMixerEngine::effectDuration(BuiltInSoundEffect effect) {
    switch (effect) {
    case BuiltInSoundEffect::ggFanfare: return 0.72;
    case BuiltInSoundEffect::hypeHorn: return 0.65;
    case BuiltInSoundEffect::levelUp: return 0.56;
    case BuiltInSoundEffect::quizCorrect: return 0.45;
    case BuiltInSoundEffect::buzzer: return 0.42;
    case BuiltInSoundEffect::whooshTransition: return 0.34;
    case BuiltInSoundEffect::customFile: return 0.25;
    }
    return 0.25;
}

std::optional<StudioPCMBuffer> AudioMixerEngine::synthesizeEffectBuffer(BuiltInSoundEffect effect,
                                                                        double sampleRate) {
    if (!(sampleRate >= 1) || sampleRate > 768000) return std::nullopt;
    const double d = effectDuration(effect);
    const auto n = static_cast<std::size_t>(d * sampleRate);
    if (n == 0) return std::nullopt;
    StudioPCMBuffer buffer;
    buffer.sampleRate = sampleRate;
    buffer.channelCount = 1;
    buffer.samples.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        buffer.samples[i] = static_cast<float>(std::clamp(effectSample(effect, t, d), -0.95, 0.95));
    }
    return buffer;
}

std::optional<StudioPCMBuffer> AudioMixerEngine::decodeAudioFile(const std::filesystem::path& path,
                                                                 double maxSeconds) {
    // libavformat would wait forever on a FIFO and read a device without end.
    if (!VeskRegularFile::open(path, maxSoundFileBytes)) return std::nullopt;
    // Only the pad formats, read from this one file: a playlist or concat file dressed
    // as audio would otherwise make libavformat open other files or network addresses.
    AVDictionary* openOptions = nullptr;
    av_dict_set(&openOptions, "format_whitelist", "mp3,wav,mov,aiff,ogg", 0);
    av_dict_set(&openOptions, "protocol_whitelist", "file", 0);
    AVFormatContext* rawFormat = nullptr;
    const int opened = avformat_open_input(&rawFormat, path.c_str(), nullptr, &openOptions);
    av_dict_free(&openOptions);
    if (opened < 0) return std::nullopt;
    std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) return std::nullopt;
    const AVCodec* codec = nullptr;
    const int streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (streamIndex < 0 || !codec) return std::nullopt;
    std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
    if (!decoder) return std::nullopt;
    if (avcodec_parameters_to_context(decoder.get(), format->streams[streamIndex]->codecpar) < 0) return std::nullopt;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return std::nullopt;
    if (decoder->sample_rate <= 0) return std::nullopt;

    AVChannelLayout inLayout;
    if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || decoder->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&inLayout, std::max(decoder->ch_layout.nb_channels, 1));
    else if (av_channel_layout_copy(&inLayout, &decoder->ch_layout) < 0)
        return std::nullopt;
    AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* rawResampler = nullptr;
    const int setup = swr_alloc_set_opts2(&rawResampler, &outLayout, AV_SAMPLE_FMT_FLT, 48000, &inLayout,
                                          decoder->sample_fmt, decoder->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    std::unique_ptr<SwrContext, ResamplerCloser> resampler(rawResampler);
    if (setup < 0 || swr_init(resampler.get()) < 0) return std::nullopt;

    StudioPCMBuffer out;
    out.sampleRate = 48000;
    out.channelCount = 1;
    const auto limit = static_cast<std::size_t>(std::max(maxSeconds, 0.0) * 48000);
    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    if (!packet || !frame) return std::nullopt;

    auto convert = [&](const AVFrame* f) {
        const int capacity = swr_get_out_samples(resampler.get(), f ? f->nb_samples : 0);
        if (capacity <= 0) return;
        const std::size_t start = out.samples.size();
        out.samples.resize(start + static_cast<std::size_t>(capacity));
        auto* dst = reinterpret_cast<std::uint8_t*>(out.samples.data() + start);
        const int got = swr_convert(resampler.get(), &dst, capacity,
                                    f ? const_cast<const std::uint8_t**>(f->extended_data) : nullptr,
                                    f ? f->nb_samples : 0);
        out.samples.resize(start + static_cast<std::size_t>(std::max(got, 0)));
    };
    auto drain = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            convert(frame.get());
            av_frame_unref(frame.get());
        }
    };
    bool decodedAny = false;
    while (out.samples.size() < limit && av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == streamIndex && avcodec_send_packet(decoder.get(), packet.get()) >= 0) {
            decodedAny = true;
            drain();
        }
        av_packet_unref(packet.get());
    }
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    convert(nullptr);
    if (!decodedAny || out.samples.empty()) return std::nullopt;
    if (out.samples.size() > limit) out.samples.resize(limit);
    return out;
}
