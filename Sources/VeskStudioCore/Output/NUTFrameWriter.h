#pragma once

#include <cstdint>
#include <vector>

struct AVFormatContext;
struct AVIOContext;

// The live video input as a NUT stream of raw yuv420p frames, each stamped in
// milliseconds with the moment it was pushed, so ffmpeg places frames by when they
// were made, not by when its reader got to them (nor by a wall clock that can step).
// Writes to a descriptor it does not own.
class NUTFrameWriter {
public:
    NUTFrameWriter(int fd, int width, int height) : fd_(fd), width_(width), height_(height) {}
    ~NUTFrameWriter();
    NUTFrameWriter(const NUTFrameWriter&) = delete;
    NUTFrameWriter& operator=(const NUTFrameWriter&) = delete;

    // The header goes out before the first frame. Stamps are made strictly
    // increasing. False once the pipe has failed.
    bool write(std::vector<std::uint8_t>& frame, std::int64_t milliseconds);

private:
    static int writePacket(void* opaque, std::uint8_t* data, int size);
    bool open();

    int fd_;
    int width_, height_;
    AVFormatContext* context_ = nullptr;
    AVIOContext* io_ = nullptr;
    std::int64_t lastStamp_ = -1;
    bool failed_ = false;
};
