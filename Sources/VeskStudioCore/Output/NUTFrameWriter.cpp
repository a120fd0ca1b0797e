/*
 * Wraps each raw frame as a key-frame packet and writes it through libavformat's NUT muxer into a
 * pipe descriptor. The first write opens everything: a custom AVIO context whose callback sends
 * bytes to the descriptor, the muxer, and one raw yuv420p stream. Any failure sets failed_, after
 * which every write returns false without retrying.
 */
#include "NUTFrameWriter.h"

#include "VeskFileDescriptor.h"

#include <algorithm>
#include <cerrno>

extern "C" {
#include <libavformat/avformat.h>
}

// With custom IO the muxer context does not release io_, so the buffer and the AVIO context are
// freed here, the buffer through io_.
NUTFrameWriter::~NUTFrameWriter() {
    if (context_) avformat_free_context(context_);
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

bool NUTFrameWriter::write(std::vector<std::uint8_t>& frame, std::int64_t milliseconds) {
    if (failed_ || (!context_ && !open())) return false;
    AVPacket* packet = av_packet_alloc();
    if (!packet) return false;
    packet->data = frame.data();
    packet->size = static_cast<int>(frame.size());
    // Example: stamps 100, 100, 99 come out as 100, 101, 102; on the first call, lastStamp_ of -1
    // lifts a negative stamp to 0.
    lastStamp_ = std::max(milliseconds, lastStamp_ + 1);
    // The muxer picks its own time base when it writes the header.
    packet->pts = packet->dts = av_rescale_q(lastStamp_, AVRational{1, 1000}, context_->streams[0]->time_base);
    packet->flags = AV_PKT_FLAG_KEY;
    packet->stream_index = 0;
    const int written = av_write_frame(context_, packet);
    av_packet_free(&packet);
    // The flush pushes the frame out now, so a broken pipe shows in io_->error during this call,
    // and failed_ then stays set.
    if (written < 0 || (avio_flush(io_), io_->error < 0)) failed_ = true;
    return !failed_;
}

int NUTFrameWriter::writePacket(void* opaque, std::uint8_t* data, int size) {
    const int fd = *static_cast<int*>(opaque);
    // When errno is 0, the callback still returns a negative error, built from EPIPE.
    if (!veskWriteAll(fd, data, static_cast<std::size_t>(size))) return AVERROR(errno ? errno : EPIPE);
    return size;
}

bool NUTFrameWriter::open() {
    constexpr int bufferSize = 1 << 16;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(bufferSize));
    if (!buffer) return failed_ = true, false;
    // The opaque pointer is the address of fd_, which writePacket reads back, so it must stay
    // valid while io_ exists.
    io_ = avio_alloc_context(buffer, bufferSize, 1, &fd_, nullptr, &NUTFrameWriter::writePacket, nullptr);
    if (!io_) {
        av_free(buffer);
        return failed_ = true, false;
    }
    io_->direct = 1;   // frames go straight to the pipe, not copied through the buffer
    if (avformat_alloc_output_context2(&context_, nullptr, "nut", nullptr) < 0 || !context_)
        return failed_ = true, false;
    context_->pb = io_;
    context_->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVStream* stream = avformat_new_stream(context_, nullptr);
    if (!stream) return failed_ = true, false;
    stream->time_base = AVRational{1, 1000};
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
    stream->codecpar->format = AV_PIX_FMT_YUV420P;
    stream->codecpar->codec_tag = MKTAG('I', '4', '2', '0');   // how NUT names raw planes
    stream->codecpar->width = width_;
    stream->codecpar->height = height_;
    if (avformat_write_header(context_, nullptr) < 0) return failed_ = true, false;
    return true;
}
